/*
 * Draws the status as two stacked labels whose pictures setState picks. After each change both
 * labels are fitted to their pictures and centred in the widget, and move and resize events centre
 * them again.
 */
#include "services-manager/statusgfx.h"

#include <QLabel>

StatusGfx::StatusGfx(QWidget* parent)
    : QWidget(parent)
    , m_currentBack(QStringLiteral(":/images/qv_manager_biggreen.png"))
    , m_currentFront(QStringLiteral(":/images/qv_manager_status_current.png"))
    , m_workingFront(QStringLiteral(":/images/qv_manager_status_working.png"))
    , m_problemsBack(QStringLiteral(":/images/qv_manager_bigblue.png"))
    , m_problemsFront(QStringLiteral(":/images/qv_selkor_status_warning.png"))
    , m_notCurrentBack(QStringLiteral(":/images/qv_manager_bigblue.png"))
    , m_notCurrentFront(QStringLiteral(":/images/qv_manager_status_notcurrent.png"))
    , m_back(new QLabel(this))
    , m_front(new QLabel(this))
{
    setState(0);
    // The order matters: the label raised last lies on top, so the front picture covers the back
    // one.
    m_back->raise();
    m_front->raise();
    setMinimumSize(110, 110);
}

void StatusGfx::setState(int state)
{
    m_state = state;
    // State 1 hides the back label, so both are shown first; otherwise the back would stay hidden
    // after leaving that state.
    m_back->show();
    m_front->show();
    switch (state) {
    case 2:
        m_back->setPixmap(m_problemsBack);
        m_front->setPixmap(m_problemsFront);
        break;
    case 3:
        m_back->setPixmap(m_notCurrentBack);
        m_front->setPixmap(m_notCurrentFront);
        break;
    case 1:
        m_back->hide();
        m_front->setPixmap(m_workingFront);
        break;
    default:
        m_back->setPixmap(m_currentBack);
        m_front->setPixmap(m_currentFront);
        break;
    }
    const QPixmap back = m_back->pixmap();
    const QPixmap front = m_front->pixmap();
    // A picture that could not be loaded has no size, so the label takes the size of the state 0
    // picture instead.
    m_back->resize(back.isNull() ? m_currentBack.size() : back.size());
    m_front->resize(front.isNull() ? m_currentFront.size() : front.size());
    centreLabels();
}

void StatusGfx::centreLabels()
{
    // In a widget 110 wide, a label 90 wide lands at 55 - 45 = 10. A label wider than the widget
    // gets a negative position and is cut equally on both sides.
    for (QLabel* l : { m_back, m_front })
        l->move(width() / 2 - l->width() / 2, height() / 2 - l->height() / 2);
}

void StatusGfx::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    centreLabels();
}

void StatusGfx::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    centreLabels();
}
