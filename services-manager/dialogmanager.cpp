/*
 * Handles the steps after the first run: half a second after its dialog completes, a request for
 * the first drop zone goes out over IPC, and the tour page opens through the desktop on demand.
 */
#include "services-manager/dialogmanager.h"

#include "corvane/ipc/communication.h"
#include "services-manager/webpages.h"

#include <QDesktopServices>
#include <QTimer>

namespace selkor {

DialogManager::DialogManager(QObject* parent)
    : QObject(parent)
{
    QTimer::singleShot(0, this, &DialogManager::onMainLoop);
}

void DialogManager::onMainLoop()
{
}

void DialogManager::initialRunDialogComplete(int /*result*/)
{
    QTimer::singleShot(500, this, &DialogManager::showFirstDropZone);
}

void DialogManager::showFirstDropZone()
{
    try {
        // An UnableToListenError ends this step silently, without a retry.
        corvane::Communication::instance(corvane::LISTENER_SELKOR)->sendShowFirstDropZone();
    } catch (const corvane::Communication::UnableToListenError&) {
    }
}

void DialogManager::showTourVideo()
{
    QDesktopServices::openUrl(WebPages::tour());
}

} // namespace selkor
