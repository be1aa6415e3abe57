#include "services-manager/sharedwidgets.h"

#include <QDialog>
#include <QDropEvent>

namespace selkor {
namespace SharedWidgets {

QDialog* makeFeatureNotice()
{
    return nullptr;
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

bool uploadDropToDefaultFolder(QDropEvent* /*event*/)
{
    return false;
}

DialogSettings::AccountCheck accountCheck()
{
    return DialogSettings::AccountCheck();
}

} // namespace SharedWidgets
} // namespace selkor
