#include "suitestarter.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSystemSemaphore>

#include <cstdio>
#include <unistd.h>

namespace {
const int TrayPingMs = 600;
const int SuiteProgramWaitMs = 60000;
} // namespace

SuiteStarter::SuiteStarter(corvane::Communication* channel)
    : m_channel(channel)
{
}

QString SuiteStarter::semaphoreKey()
{
    return QStringLiteral("QvShellExUploader_") + QString::number(::getuid());
}

QString SuiteStarter::trayProgramPath()
{
    corvane::registry settings;
    QString folder = settings.get_location();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    return folder + QStringLiteral("/qv_tarvik");
}

bool SuiteStarter::startTray(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) {
        std::fprintf(stderr, "Pimsel: no tray program at %s\n", QFile::encodeName(path).constData());
        return false;
    }
    // The path is the program itself, never a command line to split.
    return QProcess::startDetached(info.absoluteFilePath(), QStringList());
}

bool SuiteStarter::ensureSuiteRuns(QSystemSemaphore& semaphore)
{
    if (!semaphore.acquire())
        return false;

    bool started = false;
    if (!m_channel->ping(corvane::LISTENER_TARVIK, corvane::Communication::createRandomId(8), true, TrayPingMs)) {
        // The tray lives on an X11 display; without one it cannot start, and
        // the files go straight to a daemon that runs on its own.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            std::fprintf(stderr, "Pimsel: no display, so the tray is not started.\n");
        else
            started = startTray(trayProgramPath());
        // Waiting for programs nobody started would only delay the upload.
        if (started) {
            m_channel->ping(corvane::LISTENER_SELKOR, corvane::Communication::createRandomId(8), true,
                            SuiteProgramWaitMs);
            m_channel->ping(corvane::LISTENER_OLVEX, corvane::Communication::createRandomId(8), true,
                            SuiteProgramWaitMs);
        }
    }
    semaphore.release();
    return started;
}

bool SuiteStarter::pingDaemon(int timeLimitMs)
{
    return m_channel->ping(corvane::LISTENER_DRAXLE, corvane::Communication::createRandomId(8), true, timeLimitMs);
}
