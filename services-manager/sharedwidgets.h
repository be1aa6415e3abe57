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
QDialog* makeFeatureNotice();
void askDestinationForScreenshot(const QString& path);
void askDestinationForShell(const ShellBatchCollector::Batch& batch);
void askDestinationForDrop(QDropEvent* event, DialogSettings* settings);
void uploadDropToDefaultFolder(QDropEvent* event);
DialogSettings::AccountCheck accountCheck();
} // namespace SharedWidgets

} // namespace selkor

#endif
