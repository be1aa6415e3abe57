/*
 * Each function serves one drop and returns only when its dialog or the shared handler is done, so
 * the QDropEvent has to stay valid for the whole call.
 */
#include "traydrop.h"

#include "corvane/ipc/receivers.h"
#include "corvane/widgets/dialogdestinationfolder.h"
#include "corvane/widgets/nofeaturepopupdialog.h"
#include "corvane/widgets/uploaddroppedfiles.h"
#include "corvane/widgets/windowplacement.h"

#include <QDropEvent>

namespace traydrop {

void showFeatureUnavailable()
{
    NoFeaturePopUpDialog notice(nullptr);
    notice.exec();
}

void chooseFolderAndUpload(QDropEvent* event)
{
    corvane::DialogDestinationFolder dialog(corvane::LISTENER_TARVIK, nullptr);
    dialog.setWindowTitle(QStringLiteral("Select a destination folder"));
    // The drop data goes in before exec(), which blocks until the dialog is closed.
    dialog.setDropData(event, corvane::LISTENER_TARVIK);
    corvane::WindowPlacement::centre(&dialog);
    dialog.raise();
    dialog.activateWindow();
    dialog.setFocus();
    dialog.exec();
}

void upload(QDropEvent* event)
{
    corvane::uploadDroppedFiles(event, corvane::LISTENER_TARVIK, QString());
}

} // namespace traydrop
