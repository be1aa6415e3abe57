/*
 * Two one-shot timers and finish() decide when the splash goes. Each sets its flag and hides the
 * splash once the rule is met, and m_hidden prevents a second hide. With 1500 and 15000 ms,
 * finish() at 900 ms leaves the hiding to minReached().
 */
#include "splashtimer.h"

SplashTimer::SplashTimer(const QString& imagePath, int minMs, int maxMs)
    : m_splash(QPixmap(imagePath))
{
    // Both times count from construction, not from show().
    QTimer::singleShot(minMs, this, &SplashTimer::minReached);
    QTimer::singleShot(maxMs, this, &SplashTimer::maxReached);
}

SplashTimer::~SplashTimer() = default;

void SplashTimer::show()
{
    m_splash.show();
}

void SplashTimer::showMessage(const QString& text, int alignment, const QColor& colour)
{
    m_splash.showMessage(text, alignment, colour);
}

void SplashTimer::hideSplash()
{
    m_splash.hide();
    m_hidden = true;
}

void SplashTimer::finish()
{
    m_finished = true;
    if (m_minReached && !m_hidden)
        hideSplash();
}

void SplashTimer::minReached()
{
    m_minReached = true;
    if (m_finished && !m_hidden)
        hideSplash();
}

void SplashTimer::maxReached()
{
    m_maxReached = true;
    if (!m_hidden)
        hideSplash();
}
