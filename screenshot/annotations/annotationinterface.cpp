/*
 * Turns mouse gestures on empty scene space into annotations. A left press in an arrow, frame or
 * highlight mode adds a temporary item without handles, each move stretches it between m_start and
 * the cursor, and the release replaces it with a new item that has handles, or with nothing if the
 * gesture was too small. Text boxes are complete on the press, and the blur mode only emits
 * signals. Colour, fill and frame settings are kept in the scene, so they apply both to the items
 * passed in and to whatever is drawn next.
 */
#include "screenshot/annotations/annotationinterface.h"

#include "screenshot/annotations/arrow/annotationarrow.h"
#include "screenshot/annotations/frame/annotationframe.h"
#include "screenshot/annotations/handle/annotationhandle.h"
#include "screenshot/annotations/highlight/annotationhighlight.h"
#include "screenshot/annotations/text/annotationtext.h"
#include "screenshot/annotations/text/annotationtextbox.h"

#include <QGraphicsSceneMouseEvent>
#include <QSet>
#include <QTransform>

AnnotationInterface::AnnotationInterface(QObject* parent)
    : QGraphicsScene(parent)
{
    // The scene filters its own events, so eventFilter() sees each one before the scene handles
    // it.
    installEventFilter(this);
}

QList<AnnotationItem*> AnnotationInterface::annotations() const
{
    // Ascending order lists the bottom item first. Children such as handles are skipped, so
    // callers may move or recolour each annotation once without touching its parts.
    QList<AnnotationItem*> list;
    for (QGraphicsItem* i : items(Qt::AscendingOrder)) {
        if (i->parentItem())
            continue;
        if (AnnotationItem* a = AnnotationItem::from(i))
            list.append(a);
    }
    return list;
}

bool AnnotationInterface::eventFilter(QObject* watched, QEvent* event)
{
    // Holds only for the latest event: whatever follows the press sets it back to false.
    m_mousePress = (event->type() == QEvent::GraphicsSceneMousePress);
    return QGraphicsScene::eventFilter(watched, event);
}

void AnnotationInterface::setFont(const QFont& font)
{
    m_font = font;
    const QList<QGraphicsItem*> selected = selectedItems();
    if (selected.isEmpty() || selected.first()->type() != AnnotationItem::TextBoxType)
        return;
    // Only the first selected item is considered, and the type test above is what makes this cast
    // valid.
    static_cast<AnnotationTextBox*>(selected.first())->text()->setFont(font);
}

void AnnotationInterface::setColorForSelectedItem(const QList<QGraphicsItem*>& list, const QColor& color)
{
    m_color = color;
    for (QGraphicsItem* i : list) {
        if (i->type() == AnnotationItem::TextType)
            static_cast<AnnotationText*>(i)->setColor(color);
        else if (AnnotationItem* a = AnnotationItem::from(i))
            a->setColor(color);
    }
}

void AnnotationInterface::setFillStatusForSelectedItem(const QList<QGraphicsItem*>& list, bool on)
{
    m_fill = on;
    // Items other than frames are passed over, so a mixed selection is fine.
    for (QGraphicsItem* i : list) {
        if (i->type() == AnnotationItem::FrameType)
            static_cast<AnnotationFrame*>(i)->setFillStatus(on);
    }
}

void AnnotationInterface::setFrameStatusForSelectedItem(const QList<QGraphicsItem*>& list, bool on)
{
    m_frame = on;
    for (QGraphicsItem* i : list) {
        if (i->type() == AnnotationItem::FrameType)
            static_cast<AnnotationFrame*>(i)->setFrameStatus(on);
    }
}

void AnnotationInterface::clearAllSelection()
{
    clearSelection();
    for (AnnotationItem* a : annotations()) {
        const int t = a->graphicsItem()->type();
        if (t == AnnotationItem::ArrowType || t == AnnotationItem::FrameType || t == AnnotationItem::HighlightType) {
            // Idle takes effect in the item's paint(), which hides the handles, so the update()
            // below is needed to make them disappear.
            a->setState(AnnotationItem::Idle);
            a->graphicsItem()->update();
        }
    }
}

void AnnotationInterface::deleteCurrentObject()
{
    // The pointer is taken by reference so that the member itself becomes null; a later move or
    // release then finds no item to work on.
    auto drop = [this](auto*& item) {
        if (!item)
            return;
        removeItem(item);
        delete item;
        item = nullptr;
    };
    switch (m_mode) {
    case ArrowMode: drop(m_arrow); break;
    case FrameMode: drop(m_frameItem); break;
    case HighlightMode: drop(m_highlight); break;
    default: break;
    }
}

void AnnotationInterface::hideAllActiveItems()
{
    for (QGraphicsItem* i : items())
        i->setVisible(false);
}

void AnnotationInterface::showAllActiveItems()
{
    // items() includes children, so handles become visible here too; an idle arrow or frame hides
    // its own again when it is painted.
    for (QGraphicsItem* i : items()) {
        i->update();
        i->setVisible(true);
    }
    update();
}

bool AnnotationInterface::hideAllHandles()
{
    // The items must be idle first, or their next paint would bring the handles back. The result
    // is false only for an empty scene.
    clearAllSelection();
    if (items().isEmpty())
        return false;
    for (AnnotationItem* a : annotations())
        a->hideHandles();
    return true;
}

void AnnotationInterface::adjustAnnotationPos(const QPoint& offset)
{
    // The offset is absolute, and only the change since the last call is applied: (10, 0) followed
    // by (15, 0) moves the items by 10 and then by 5. After resetPrevPos() the next offset counts
    // in full.
    const QPointF delta = QPointF(offset) - m_prevOffset;
    for (AnnotationItem* a : annotations())
        a->graphicsItem()->setPos(a->graphicsItem()->pos() + delta);
    m_prevOffset = offset;
}

void AnnotationInterface::removeAllAnnotations()
{
    deleteCurrentObject();
    // Deletes every item still in the scene, including a temporary one that the current mode did
    // not cover, so all three pointers must be nulled afterwards.
    clear();
    m_arrow = nullptr;
    m_frameItem = nullptr;
    m_highlight = nullptr;
    m_blurActive = false;
}

int AnnotationInterface::deleteSelectedAnnotations()
{
    // A selected child (the text of a box) takes its whole annotation with it;
    // each annotation is freed once.
    QSet<QGraphicsItem*> doomed;
    for (QGraphicsItem* i : selectedItems())
        doomed.insert(i->topLevelItem());
    for (QGraphicsItem* i : doomed) {
        // An item still being drawn may be among the doomed ones; its pointer is dropped before
        // the delete so that no mouse handler uses freed memory.
        if (i == m_arrow)
            m_arrow = nullptr;
        if (i == m_frameItem)
            m_frameItem = nullptr;
        if (i == m_highlight)
            m_highlight = nullptr;
        removeItem(i);
        delete i;
    }
    // Counts annotations, not selected items: a text box selected together with its text gives 1.
    return int(doomed.size());
}

bool AnnotationInterface::anyItemHovered() const
{
    for (AnnotationItem* a : annotations()) {
        if (a->isHovered())
            return true;
    }
    return false;
}

void AnnotationInterface::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    clearAllSelection();
    const QPointF pos = event->scenePos();
    // A press on an existing item goes to that item and starts no drawing, whatever the mode.
    if (itemAt(pos, QTransform()) || anyItemHovered()) {
        QGraphicsScene::mousePressEvent(event);
        return;
    }
    switch (m_mode) {
    case ArrowMode:
        event->accept();
        clearSelection();
        setFocusItem(nullptr);
        m_start = pos;
        m_arrow = new AnnotationArrow(nullptr, nullptr);
        m_arrow->setColor(m_color);
        // setColor() alone only stores the colour while the arrow is unselected, so the pen has to
        // be set explicitly.
        m_arrow->applyColors();
        // The cursor end comes first because the first point carries the arrow head; m_start stays
        // the tail.
        m_arrow->setLine(QLineF(pos, m_start));
        addItem(m_arrow);
        return;
    case FrameMode:
        event->accept();
        clearSelection();
        setFocusItem(nullptr);
        m_start = pos;
        m_frameItem = new AnnotationFrame(nullptr, nullptr, nullptr, nullptr);
        // The switches go before applyColors(), which copies the colour to the pen or brush only
        // where the matching one is on.
        if (m_frame)
            m_frameItem->setFrameStatus(true);
        if (m_fill)
            m_frameItem->setFillStatus(true);
        m_frameItem->setColor(m_color);
        m_frameItem->applyColors();
        m_frameItem->setRect(QRectF(m_start, QSizeF(0, 0)).normalized());
        addItem(m_frameItem);
        return;
    case HighlightMode:
        event->accept();
        clearSelection();
        setFocusItem(nullptr);
        m_start = pos;
        m_highlight = new AnnotationHighlight(nullptr, nullptr, nullptr, nullptr);
        m_highlight->setColor(m_color);
        m_highlight->applyColors();
        m_highlight->setRect(QRectF(m_start, QSizeF(0, 0)).normalized());
        addItem(m_highlight);
        return;
    case TextMode: {
        // Another text has the focus, so it gives up focus and selection before the new box is
        // made.
        if (m_textFocus) {
            setFocusItem(nullptr);
            clearSelection();
            m_textFocus = false;
        }
        auto* box = new AnnotationTextBox;
        box->setPos(pos);
        QFont italic;
        italic.setPointSize(15);
        italic.setItalic(true);
        box->text()->setFont(italic);
        box->text()->setDefaultTextColor(Qt::darkGray);
        box->text()->setPlainText(tr("[Start typing to enter text]"));
        // Follows the font and text changes, so that the box is fitted to the placeholder.
        box->syncRect();
        addItem(box);
        box->setColor(m_color);
        connect(box->text(), &AnnotationText::hasFocusSignal, this, &AnnotationInterface::textBoxHasFocus);
        // Cleared before the press is passed on, so that a focus signal sent during that call is
        // still recorded. The box is already in the scene by then and can receive the press.
        m_textFocus = false;
        QGraphicsScene::mousePressEvent(event);
        return;
    }
    case BlurMode:
        // The press itself counts as the first brush position; moves report further ones while
        // m_blurActive is set.
        Q_EMIT blurToolClicked(pos);
        event->accept();
        clearSelection();
        setFocusItem(nullptr);
        m_blurActive = true;
        m_start = pos;
        return;
    case NoMode:
        m_textFocus = false;
        QGraphicsScene::mousePressEvent(event);
        return;
    }
}

void AnnotationInterface::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF pos = event->scenePos();
    if (m_mode == ArrowMode && m_arrow)
        m_arrow->setLine(QLineF(pos, m_start));
    else if (m_mode == FrameMode && m_frameItem)
        m_frameItem->setRect(QRectF(m_start, QSizeF(pos.x() - m_start.x(), pos.y() - m_start.y())).normalized());
    else if (m_mode == HighlightMode && m_highlight)
        m_highlight->setRect(QRectF(m_start, QSizeF(pos.x() - m_start.x(), pos.y() - m_start.y())).normalized());
    else if (m_mode == BlurMode && m_blurActive)
        Q_EMIT blurToolClicked(pos);
    // Passed on in every mode, since hovering and dragging of existing items depend on it.
    QGraphicsScene::mouseMoveEvent(event);
}

void AnnotationInterface::finishArrow(const QPointF&)
{
    const QLineF l = m_arrow->line();
    // A plain click or a line of 20 or less leaves no arrow; only the temporary one is removed
    // below.
    if (l.length() > 20.0) {
        // Both ends use index 6, as the arrow ignores the index and reads both handle positions
        // whenever one moves.
        auto* head = new AnnotationHandle(6, nullptr, l.x1(), l.y1());
        auto* tail = new AnnotationHandle(6, nullptr, l.x2(), l.y2());
        auto* arrow = new AnnotationArrow(head, tail);
        arrow->setLine(l);
        arrow->showHandles();
        // Needed after setLine(), because an arrow with handles does not rebuild its head while
        // painting.
        arrow->buildArrowHead();
        arrow->setColor(m_color);
        arrow->applyColors();
        head->setOwner(arrow);
        tail->setOwner(arrow);
        addItem(arrow);
    }
    removeItem(m_arrow);
    delete m_arrow;
    m_arrow = nullptr;
}

template <class Item> void AnnotationInterface::finishRect(Item*& current, const QPointF& releasePos, bool isFrame)
{
    const QRectF r = current->rect();
    // One side over 16 is enough: 100 by 4 is kept, 16 by 16 is dropped.
    if (r.width() > 16.0 || r.height() > 16.0) {
        // Indices run clockwise from the top left, in the order the item's constructor takes its
        // corners.
        auto* h0 = new AnnotationHandle(0, nullptr, r.x(), r.y());
        auto* h1 = new AnnotationHandle(1, nullptr, r.x() + r.width(), r.y());
        auto* h2 = new AnnotationHandle(2, nullptr, r.x() + r.width(), r.y() + r.height());
        auto* h3 = new AnnotationHandle(3, nullptr, r.x(), r.y() + r.height());
        auto* item = new Item(h0, h1, h2, h3);
        item->setRect(QRectF(m_start, QSizeF(releasePos.x() - m_start.x(), releasePos.y() - m_start.y())).normalized());
        item->showHandles();
        // The branch is compiled for frames only, so other item types need no frame or fill
        // setters.
        if constexpr (std::is_same_v<Item, AnnotationFrame>) {
            if (isFrame && m_frame)
                item->setFrameStatus(true);
            if (isFrame && m_fill)
                item->setFillStatus(true);
        }
        for (AnnotationHandle* h : { h0, h1, h2, h3 })
            h->setOwner(item);
        item->setColor(m_color);
        item->applyColors();
        addItem(item);
    }
    removeItem(current);
    delete current;
    // The reference is to the scene's own member, so this ends the gesture.
    current = nullptr;
}

void AnnotationInterface::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF pos = event->scenePos();
    if (m_mode == ArrowMode && m_arrow)
        finishArrow(pos);
    else if (m_mode == FrameMode && m_frameItem)
        finishRect(m_frameItem, pos, true);
    else if (m_mode == HighlightMode && m_highlight)
        finishRect(m_highlight, pos, false);
    else if (m_mode == BlurMode) {
        m_blurActive = false;
        // Sent for every release in this mode, even when no brush stroke was started.
        Q_EMIT blurToolUnClicked();
    }
    QGraphicsScene::mouseReleaseEvent(event);
}
