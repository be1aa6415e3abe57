#ifndef SELKOR_MAINSTATUSRULES_H
#define SELKOR_MAINSTATUSRULES_H

#include "services-manager/selkortypes.h"

#include <QString>

namespace selkor {

// The main window's status area: the big picture, the line under it, the
// spinner and the one action button, for an account status, whether uploads
// are running and whether they are paused. The window only shows the result.
enum status_picture_t : int {
    STATUS_PICTURE_CURRENT = 0,
    STATUS_PICTURE_WORKING = 1,
    STATUS_PICTURE_PROBLEMS = 2,
    STATUS_PICTURE_NOT_CURRENT = 3
};

// What a click on the action button does; the numbers are the window's
// actionMode().
enum status_action_t : int {
    STATUS_ACTION_NONE = 0,
    STATUS_ACTION_PAUSE_OR_RESUME = 1,
    STATUS_ACTION_VIEW_WARNING = 2,
    STATUS_ACTION_VIEW_ERRORS = 3
};

enum class StatusSpinner { Stopped, Running, Paused };
enum class StatusActionIcon { None, Pause, Resume, Warning, Fix };

struct MainStatusView {
    status_picture_t picture = STATUS_PICTURE_CURRENT;
    QString text;
    StatusSpinner spinner = StatusSpinner::Stopped;
    status_action_t action = STATUS_ACTION_NONE;
    StatusActionIcon icon = StatusActionIcon::None;
    QString actionText;
    QString actionToolTip;
};

// warnings: the error log's warning count; a problem state names at least one.
MainStatusView mainStatusView(accnt_status_t account, bool uploading, bool paused, int warnings);

// The account status that the problem list's top problem (a
// corvane::WarningSystem kind) puts the window in.
accnt_status_t accountStatusForProblem(int kind);

} // namespace selkor

#endif
