#ifndef SELKOR_SHAREDWIDGETS_H
#define SELKOR_SHAREDWIDGETS_H

#include "services-manager/dialogsettings.h"
#include "services-manager/shellbatchcollector.h"

class QDialog;
class QDropEvent;

namespace selkor {

// The suite's shared dialogs as the main window uses them: the feature notice,
// the destination-folder dialog, the drop handler and the account check.
namespace SharedWidgets {
// The ask and upload functions return true once the files are handed to the
// dialog or the daemon.
QDialog* makeFeatureNotice();
bool askDestinationForScreenshot(const QString& path);
bool askDestinationForShell(const ShellBatchCollector::Batch& batch);
bool askDestinationForDrop(QDropEvent* event, DialogSettings* settings);
bool uploadDropToDefaultFolder(QDropEvent* event);
DialogSettings::AccountCheck accountCheck();
} // namespace SharedWidgets

} // namespace selkor

#endif
