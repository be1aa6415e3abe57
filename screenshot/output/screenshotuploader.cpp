/*
 * Runs an upload in a fixed order: write the file, make sure the tray answers, then send the path
 * over the channel. Each failure returns at once with a result that names the stage. The picture
 * travels as a path, so the file has to outlive the call; it is not removed here, even when a
 * later stage fails, and the outcome then still carries its path.
 */
#include "screenshot/output/screenshotuploader.h"

#include "screenshot/output/tempscreenshotfile.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

ScreenshotUploader::ScreenshotUploader(corvane::Communication* channel)
    : m_channel(channel)
{
}

corvane::Communication* ScreenshotUploader::channel()
{
    // The shared endpoint is fetched on first use and kept. A channel given to the constructor
    // takes precedence and is not deleted by this class.
    if (!m_channel)
        m_channel = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    return m_channel;
}

bool ScreenshotUploader::trayRunning(int waitMs)
{
    return channel()->ping(corvane::LISTENER_TARVIK, corvane::Communication::createRandomId(8), true, waitMs);
}

bool ScreenshotUploader::startTray(const QString& location, QString* error)
{
    // A relative folder would be resolved against the current directory and could name a different
    // program.
    if (location.isEmpty() || !QDir::isAbsolutePath(location)) {
        *error = QObject::tr("The install folder of Quovra Tandro is not known.");
        return false;
    }
    const QString program = QDir(location).absoluteFilePath(QStringLiteral("qv_tarvik"));
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        *error = QObject::tr("%1 is not a program that can be started.").arg(program);
        return false;
    }
    // A detached tray keeps running after this process ends. Success means only that the process
    // was launched, not that it answers yet.
    if (!QProcess::startDetached(program, QStringList(), location)) {
        *error = QObject::tr("%1 could not be started.").arg(program);
        return false;
    }
    return true;
}

ScreenshotUploader::Outcome ScreenshotUploader::upload(const QImage& image, const QString& fileName)
{
    const TempScreenshotFile file(image, fileName);
    if (!file.ok())
        return { FileNotWritten, QString(), file.error() };
    const QString path = file.path();

    // A running tray costs one short ping; the start and the longer waits follow only when that
    // goes unanswered.
    if (!trayRunning(trayPingMs)) {
        QString error;
        if (!startTray(corvane::registry().get_location(), &error))
            return { TrayNotStarted, path, error };
        // The same ping with the longer limit waits for the new tray to answer. The panel's ping
        // after it is not checked, so a silent panel does not stop the upload.
        if (!trayRunning(trayStartMs))
            return { TrayNotStarted, path, QObject::tr("Quovra Tandro did not start in time.") };
        // The status panel shows the upload; give it the time to come up.
        channel()->ping(corvane::LISTENER_OLVEX, corvane::Communication::createRandomId(8), true, panelStartMs);
    }

    Draxle::Communication draxle(channel());
    corvane::registry settings;
    // Both settings must be on for the manager to ask for a folder; otherwise the file goes
    // straight to the upload service.
    if (settings.get_folder_selection() && settings.get_folder_selection_type_screenshot()) {
        if (!draxle.showDestinationFolderForScreenshot(corvane::Communication::createRandomId(8), path, true))
            return { SendFailed, path, QObject::tr("The services manager did not take the screenshot.") };
        return { HandedToManager, path, QString() };
    }
    if (!draxle.batchUploadTempFile(corvane::Communication::createRandomId(8), path,
                                    corvane::Communication::createRandomId(8), 1, QByteArray(), true))
        return { SendFailed, path, QObject::tr("The upload service did not take the screenshot.") };
    return { HandedToDaemon, path, QString() };
}
