/*
 * Handles typing, focus and colour for a text box's editable text. The first key other than a
 * plain Escape clears the starting text, and Escape gives up the focus. On gaining focus, the text
 * takes the stored colour if there is one and applies it to the selected characters.
 */
#include "screenshot/annotations/text/annotationtext.h"

#include "screenshot/colorsetting.h"

#include <QCursor>
#include <QFocusEvent>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTextCursor>

namespace {
QFont uprightFont()
{
    QFont f;
    f.setPointSize(15);
    f.setItalic(false);
    return f;
}
} // namespace

AnnotationText::AnnotationText(QGraphicsItem* parent)
    : QGraphicsTextItem(parent)
{
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setFont(uprightFont());
    setDefaultTextColor(Qt::black);
    setAcceptHoverEvents(true);
}

void AnnotationText::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    QGraphicsTextItem::mousePressEvent(event);
}

void AnnotationText::keyPressEvent(QKeyEvent* event)
{
    // Escape ends the typing only; passed on, it would reach the capture and
    // throw away every annotation with the selection.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The selection goes first, since characters still selected would be recoloured at the
        // next focus-in.
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
        if (scene())
            scene()->setFocusItem(nullptr);
        event->accept();
        return;
    }
    // The clearing must come before the base class handles the key, or the first typed character
    // would be wiped too. Any key counts, even Shift alone.
    if (!m_typed) {
        m_typed = true;
        setFont(uprightFont());
        setPlainText(QString());
        setDefaultTextColor(Qt::black);
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void AnnotationText::focusInEvent(QFocusEvent* event)
{
    Q_EMIT hasFocusSignal();
    // A valid stored colour replaces the one given to setColor(); with an empty setting, load()
    // returns an invalid colour and the earlier one stays.
    const QColor stored = ColorSetting::load();
    if (stored.isValid())
        m_color = stored;
    QTextCursor cursor = textCursor();
    // Without a selection nothing is recoloured, and the colour is only remembered.
    if (cursor.hasSelection() && m_color.isValid()) {
        QTextCharFormat format;
        format.setForeground(QBrush(m_color, Qt::SolidPattern));
        cursor.setCharFormat(format);
    }
    event->accept();
    QGraphicsTextItem::focusInEvent(event);
}

void AnnotationText::focusOutEvent(QFocusEvent* event)
{
    clearFocus();
    QGraphicsTextItem::focusOutEvent(event);
}

void AnnotationText::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    setCursor(Qt::IBeamCursor);
}

// Left empty so the I-beam set on entering stays; it shows only over this item.
void AnnotationText::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
}
