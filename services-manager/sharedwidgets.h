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
// Each function returns false when its shared widget is not part of this build;
// the caller then takes the safe way (the default folder, no dialog).
QDialog* makeFeatureNotice();
bool askDestinationForScreenshot(const QString& path);
bool askDestinationForShell(const ShellBatchCollector::Batch& batch);
bool askDestinationForDrop(QDropEvent* event, DialogSettings* settings);
bool uploadDropToDefaultFolder(QDropEvent* event);
DialogSettings::AccountCheck accountCheck();
} // namespace SharedWidgets

} // namespace selkor

#endif
