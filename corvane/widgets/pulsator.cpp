/*
 * Pulses a widget's background by stepping a colour on a timer and writing it into the widget's
 * style sheet. The constructor fixes both end colours and a step per channel; a tick moves the
 * current colour toward one end and turns round on reaching it. Stopping only clears a flag, read
 * once the colour is back at the window end.
 */
#include "pulsator.h"

#include <QTimer>
#include <QWidget>
#include <cmath>

namespace corvane {

namespace {

// One channel one step nearer the goal, never past it.
double approach(double value, double goal, double step)
{
    // Clamping to the goal lets doUpdate test for equality: 0.49 with step 0.02 toward 0.5 gives
    // 0.5, not 0.51.
    if (value < goal)
        return std::min(value + step, goal);
    if (value > goal)
        return std::max(value - step, goal);
    return value;
}

} // namespace

Pulsator::Pulsator(QWidget* widget, const QColor& color, int durationMs, QObject* parent)
    : QObject(parent)
    , m_widget(widget)
    , m_target(color)
    , m_durationMs(durationMs)
{
    m_window = widget->palette().color(QPalette::Current, QPalette::Window);
    m_current = m_window;
    // A duration shorter than one tick is one tick: the colour jumps at once
    // (a zero divisor would make every step infinite or NaN).
    const int ticks = std::max(1, durationMs / kTickMs);
    // 600 ms make 20 ticks, so a channel going from 1.0 to 0.5 moves 0.025 a tick.
    m_stepRed = std::fabs(m_window.redF() - m_target.redF()) / ticks;
    m_stepGreen = std::fabs(m_window.greenF() - m_target.greenF()) / ticks;
    m_stepBlue = std::fabs(m_window.blueF() - m_target.blueF()) / ticks;
    m_stepAlpha = std::fabs(m_window.alphaF() - m_target.alphaF()) / ticks;
    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &Pulsator::doUpdate);
    m_timer->start();
}

bool Pulsator::isRunning() const
{
    return m_timer->isActive();
}

void Pulsator::start()
{
    m_keepPulsing = true;
    // After a stop that is still pending the timer is active, and the cycle carries on from its
    // present colour.
    if (!m_timer->isActive())
        m_timer->start();
}

void Pulsator::stop()
{
    m_keepPulsing = false;
}

void Pulsator::doUpdate()
{
    const QColor goal = m_towardTarget ? m_target : m_window;
    QColor next;
    next.setRgbF(float(approach(m_current.redF(), goal.redF(), m_stepRed)),
                 float(approach(m_current.greenF(), goal.greenF(), m_stepGreen)),
                 float(approach(m_current.blueF(), goal.blueF(), m_stepBlue)),
                 float(approach(m_current.alphaF(), goal.alphaF(), m_stepAlpha)));
    if (m_widget)
        m_widget->setStyleSheet(QStringLiteral("background: ") + next.name() + QLatin1Char(';'));
    m_current = next;
    if (m_current == goal) {
        if (m_towardTarget) {
            m_towardTarget = false;
        } else {
            m_towardTarget = true;
            if (!m_keepPulsing)
                m_timer->stop();
        }
    }
}

} // namespace corvane
