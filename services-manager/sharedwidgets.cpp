#include "services-manager/sharedwidgets.h"

#include "corvane/client/account_validator.h"
#include "corvane/widgets/dialogdestinationfolder.h"
#include "corvane/widgets/nofeaturepopupdialog.h"
#include "corvane/widgets/uploaddroppedfiles.h"
#include "corvane/widgets/windowplacement.h"

#include <QDialog>
#include <QDropEvent>

#include <stdexcept>

namespace selkor {
namespace SharedWidgets {

QDialog* makeFeatureNotice()
{
    return new NoFeaturePopUpDialog;
}

namespace {
// The dialog is made for each use, without parent, and run modally.
void runDestinationDialog(corvane::DialogDestinationFolder& dialog, const QString& title)
{
    dialog.setWindowTitle(title);
    corvane::WindowPlacement::centre(&dialog);
    dialog.raise();
    dialog.activateWindow();
    dialog.setFocus();
    dialog.exec();
}
} // namespace

bool askDestinationForScreenshot(const QString& path)
{
    corvane::DialogDestinationFolder dialog(corvane::LISTENER_SELKOR);
    dialog.setScreenshotFile(true, path);
    runDestinationDialog(dialog, QObject::tr("Select a destination folder"));
    return true;
}

bool askDestinationForShell(const ShellBatchCollector::Batch& batch)
{
    if (batch.paths.isEmpty())
        return true;
    corvane::DialogDestinationFolder dialog(corvane::LISTENER_SELKOR);
    dialog.setShellUpload(true, batch.paths.last(), batch.paths.size(), batch.batchId);
    for (const QString& path : batch.paths)
        dialog.addShellFile(path);
    runDestinationDialog(dialog, QObject::tr("Select a destination folder"));
    return true;
}

bool askDestinationForDrop(QDropEvent* event, DialogSettings* settings)
{
    corvane::DialogDestinationFolder dialog(corvane::LISTENER_SELKOR);
    if (settings)
        QObject::connect(&dialog, &corvane::DialogDestinationFolder::signalFolderUpdate, settings,
                         &DialogSettings::setDefaultFolderLineEdit);
    dialog.setDropData(event, corvane::LISTENER_SELKOR);
    runDestinationDialog(dialog, QObject::tr("Select a default folder"));
    return true;
}

bool uploadDropToDefaultFolder(QDropEvent* event)
{
    corvane::uploadDroppedFiles(event, corvane::LISTENER_SELKOR, QString());
    return true;
}

DialogSettings::AccountCheck accountCheck()
{
    return [](const QString& email, const QString& password) {
        try {
            corvane::account_validator validator(email, password);
            return validator.isValid() ? DialogSettings::AccountValid : DialogSettings::AccountInvalid;
        } catch (const std::exception&) {
            // The daemon never answered (the validator has put the time-out on the
            // problem list), or another check of this thread is still waiting; any
            // other failure is told the same way rather than ending the program.
            return DialogSettings::AccountCheckTimedOut;
        }
    };
}

} // namespace SharedWidgets
} // namespace selkor
