/*
 * Shows the part of an image that lies under the widget by using it as the palette's background
 * brush. Callers queue a rectangle, a repeating timer applies the latest one, and the resulting
 * move and resize events cut out the matching piece again.
 */
#include "screenshot/overlay/unselectedhighlightedwidget.h"

#include "screenshot/geometry.h"

#include <QImage>
#include <QTimer>

UnselectedHighlightedWidget::UnselectedHighlightedWidget(QWidget* parent)
    : ChildWidget(parent)
    , m_timer(new QTimer(this))
{
    setMouseTracking(true);
    connect(m_timer, &QTimer::timeout, this, &UnselectedHighlightedWidget::UpdateDisplay);
    m_timer->start(66);
}

UnselectedHighlightedWidget::~UnselectedHighlightedWidget() = default;

void UnselectedHighlightedWidget::setPendingGeometry(QWidget* stackUnder, const QRect& rect)
{
    // A second call before the next tick overwrites the first, so intermediate rectangles are
    // skipped.
    m_pending = true;
    m_stackUnder = stackUnder;
    m_pendingRect = rect;
}

void UnselectedHighlightedWidget::UpdateDisplay()
{
    if (!m_pending)
        return;
    // Changing the geometry is also what refreshes the background, through moveEvent and
    // resizeEvent.
    setGeometry(m_pendingRect);
    show();
    if (m_stackUnder)
        stackUnder(m_stackUnder);
    m_pending = false;
}

void UnselectedHighlightedWidget::updateBackground()
{
    if (!m_image)
        return;
    QPalette pal = palette();
    pal.setBrush(backgroundRole(), QBrush(m_image->copy(toDevice(geometry(), m_image->devicePixelRatio()))));
    setPalette(pal);
}

void UnselectedHighlightedWidget::moveEvent(QMoveEvent* e)
{
    updateBackground();
    ChildWidget::moveEvent(e);
}

void UnselectedHighlightedWidget::resizeEvent(QResizeEvent* e)
{
    updateBackground();
    ChildWidget::resizeEvent(e);
}
