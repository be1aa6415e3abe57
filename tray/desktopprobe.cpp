/*
 * Turns one run of gnome-session into a single answer. Process end, failed start and time limit
 * all lead to finish(), where the first to arrive fixes the result and emits done(). A failed
 * start or a timeout counts as not suppressed.
 */
#include "desktopprobe.h"

DesktopProbe::DesktopProbe(QObject* parent)
    : QObject(parent)
    , m_process(this)
    , m_limit(this)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // kill() does not wait, so the process's finished signal still comes later; finish() then
        // drops it.
        m_process.kill();
        finish(false);
    });
    connect(&m_process, &QProcess::finished, this, [this] {
        m_limit.stop();
        finish(isGnome3(m_process.readAllStandardOutput()));
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_limit.stop();
            finish(false);
        }
    });
}

bool DesktopProbe::needsVersionProbe(const QString& currentDesktop)
{
    return currentDesktop.isEmpty() || currentDesktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

bool DesktopProbe::isGnome3(const QByteArray& versionOutput)
{
    QByteArray text = versionOutput;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return QString::fromLocal8Bit(text).contains(QLatin1String("gnome-session 3."), Qt::CaseInsensitive);
}

// When no probe is needed, done() is emitted before this call returns, so a listener must be
// connected by then or ask isDone().
void DesktopProbe::start(const QString& currentDesktop)
{
    if (!needsVersionProbe(currentDesktop)) {
        finish(false);
        return;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("gnome-session"), { QStringLiteral("--version") });
    m_limit.start(ProbeTimeoutMs);
}

void DesktopProbe::finish(bool suppressed)
{
    if (m_done)
        return;
    m_done = true;
    m_suppressed = suppressed;
    Q_EMIT done();
}
