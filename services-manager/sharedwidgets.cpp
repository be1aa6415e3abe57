#include "services-manager/sharedwidgets.h"

#include "corvane/widgets/nofeaturepopupdialog.h"
#include "corvane/widgets/uploaddroppedfiles.h"

#include <QDialog>
#include <QDropEvent>

namespace selkor {
namespace SharedWidgets {

QDialog* makeFeatureNotice()
{
    return new NoFeaturePopUpDialog;
}

bool askDestinationForScreenshot(const QString& /*path*/)
{
    return false;
}

bool askDestinationForShell(const ShellBatchCollector::Batch& /*batch*/)
{
    return false;
}

bool askDestinationForDrop(QDropEvent* /*event*/, DialogSettings* /*settings*/)
{
    return false;
}

bool uploadDropToDefaultFolder(QDropEvent* event)
{
    corvane::uploadDroppedFiles(event, corvane::LISTENER_SELKOR, QString());
    return true;
}

DialogSettings::AccountCheck accountCheck()
{
    return DialogSettings::AccountCheck();
}

} // namespace SharedWidgets
} // namespace selkor
