/*
 * Turns account status and upload state into what the main window displays, as plain values with
 * no widget touched. mainStatusView picks a picture first and derives text, spinner, icon and
 * action from it, so these fields cannot disagree. accountStatusForProblem reduces a problem kind
 * to the account status that mainStatusView takes as its first argument; the window keeps that
 * status in between.
 */
#include "services-manager/mainstatusrules.h"

#include "corvane/client/warningsystem.h"

#include <QCoreApplication>

namespace selkor {

// The texts are the window's own, translated in its context.
MainStatusView mainStatusView(accnt_status_t account, bool uploading, bool paused, int warnings)
{
    MainStatusView view;
    // Uploading outranks the account: with uploading true and ACCNT_STATUS_ERROR the picture is
    // still the working one, and the error appears once uploading is false. An account value not
    // tested here keeps the default picture.
    if (uploading)
        view.picture = STATUS_PICTURE_WORKING;
    else if (account == ACCNT_STATUS_WARNING)
        view.picture = STATUS_PICTURE_PROBLEMS;
    else if (account == ACCNT_STATUS_ERROR)
        view.picture = STATUS_PICTURE_NOT_CURRENT;

    switch (view.picture) {
    case STATUS_PICTURE_WORKING:
        // The paused flag matters in this case alone; without a running upload it changes nothing
        // in the view.
        if (paused) {
            view.text = QCoreApplication::translate("MainWindow", "Paused...");
            view.spinner = StatusSpinner::Paused;
            view.icon = StatusActionIcon::Resume;
            view.actionToolTip = QCoreApplication::translate("MainWindow", "Click here to unpause uploads");
            view.actionText = QCoreApplication::translate("MainWindow", "Resume");
        } else {
            view.text = QCoreApplication::translate("MainWindow", "Working...");
            view.spinner = StatusSpinner::Running;
            view.icon = StatusActionIcon::Pause;
            view.actionToolTip = QCoreApplication::translate("MainWindow", "Click here to pause uploads");
            view.actionText = QCoreApplication::translate("MainWindow", "Pause");
        }
        view.action = STATUS_ACTION_PAUSE_OR_RESUME;
        break;
    case STATUS_PICTURE_PROBLEMS:
        // This state means at least one problem, also when its record is not a
        // warning (or was dismissed meanwhile).
        view.text = QCoreApplication::translate("MainWindow", "%1 Problem(s) Detected").arg(qMax(1, warnings));
        view.icon = StatusActionIcon::Warning;
        view.actionToolTip = QCoreApplication::translate("MainWindow", "Detected warnings, click to view warning");
        view.actionText = QCoreApplication::translate("MainWindow", "View warning");
        view.action = STATUS_ACTION_VIEW_WARNING;
        break;
    case STATUS_PICTURE_NOT_CURRENT:
        view.text = QCoreApplication::translate("MainWindow", "Services not up to date");
        view.icon = StatusActionIcon::Fix;
        view.actionToolTip = QCoreApplication::translate("MainWindow", "Detected errors, click to view errors");
        view.actionText = QCoreApplication::translate("MainWindow", "View errors");
        view.action = STATUS_ACTION_VIEW_ERRORS;
        break;
    // Action, icon and spinner keep their defaults, so the window hides its button.
    case STATUS_PICTURE_CURRENT: view.text = QCoreApplication::translate("MainWindow", "All services current"); break;
    }
    return view;
}

accnt_status_t accountStatusForProblem(int kind)
{
    // Kinds are ordered by weight: a failed log-in and anything after it stop
    // the services; an interrupted connection (and the kind after it) warns.
    if (kind >= corvane::WarningSystem::PROBLEM_INVALID_LOGIN)
        return ACCNT_STATUS_ERROR;
    // The higher threshold must be tested first: a failed log-in would pass this test too and come
    // out as a mere warning.
    if (kind >= corvane::WarningSystem::PROBLEM_CONNECTION_INTERRUPTED)
        return ACCNT_STATUS_WARNING;
    return ACCNT_STATUS_CURRENT;
}

} // namespace selkor
