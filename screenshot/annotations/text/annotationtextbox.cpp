/*
 * Draws a bordered note and keeps its rectangle fitted to the child text. Text changes reach
 * syncRect() through the document's signal, and paint() calls it again before drawing. A colour
 * change goes to the text first and then focuses it, because the text recolours its selection on
 * focus-in. Presses on the box select the note and take the focus from the text.
 */
#include "screenshot/annotations/text/annotationtextbox.h"

#include "screenshot/annotations/text/annotationtext.h"

#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTextDocument>

AnnotationTextBox::AnnotationTextBox(QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
    , m_text(new AnnotationText(this))
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(5.0);
    shadow->setOffset(4.0, 4.0);
    // The item takes ownership of the effect.
    setGraphicsEffect(shadow);
    m_text->setPos(0, 0);
    // The box grows and shrinks with its text.
    QObject::connect(m_text->document(), &QTextDocument::contentsChanged, m_text, [this] { syncRect(); });
    setPen(QPen(QBrush(QColor(255, 20, 147)), m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    setRect(textArea());
}

void AnnotationTextBox::syncRect()
{
    const QRectF area = textArea();
    // paint() comes through here too; without this test every paint would announce a geometry
    // change and ask for another paint.
    if (area != rect()) {
        prepareGeometryChange();
        setRect(area);
    }
}

QRectF AnnotationTextBox::textArea() const
{
    // A text of 100 x 25 at the origin gives a box from (-5, -5) sized 110 x 35.
    return m_text->boundingRect().adjusted(-5.0, -5.0, 5.0, 5.0);
}

void AnnotationTextBox::setColor(const QColor& color)
{
    m_color = color;
    applyColors();
}

void AnnotationTextBox::applyColors()
{
    m_text->setColor(m_color);
    m_text->update();
    // Focus must follow setColor(), as focusInEvent() reads the colour. A valid stored colour wins
    // there, so the text can take another colour than the border.
    m_text->setFocus(Qt::OtherFocusReason);
    setPen(QPen(QBrush(m_color), m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

QRectF AnnotationTextBox::boundingRect() const
{
    // Half of the 8-wide border lies outside the rectangle: the 110 x 35 box needs 118 x 43.
    const qreal half = m_penWidth / 2.0;
    return textArea().normalized().adjusted(-half, -half, half, half);
}

void AnnotationTextBox::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Catches size changes that came without contentsChanged, so the border never lags behind the
    // text.
    syncRect();
    const QRectF area = rect();
    painter->setBrush(QBrush(shown(fillColor()), Qt::SolidPattern));
    painter->setPen(pen());
    painter->drawRect(area);
}

void AnnotationTextBox::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    hoverChanged(true);
}

void AnnotationTextBox::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    hoverChanged(false);
}

void AnnotationTextBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A press on the border picks the whole note (so Delete removes it) and leaves
    // the text.
    grabbed(event);
    m_text->clearFocus();
    // The base class press is not called, so its selection handling does not run and the note is
    // selected here.
    setSelected(true);
}

void AnnotationTextBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    released(event);
    QGraphicsRectItem::mouseReleaseEvent(event);
}

void AnnotationTextBox::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_text->textInteractionFlags() == Qt::NoTextInteraction)
        m_text->setTextInteractionFlags(Qt::TextEditorInteraction);
    // A double click makes the text editable again if its interaction was turned off.
    event->accept();
    QGraphicsRectItem::mouseDoubleClickEvent(event);
}
