#ifndef SELKOR_FIRSTRUN_H
#define SELKOR_FIRSTRUN_H

#include "services-manager/selkortypes.h"

#include <QObject>
#include <QString>

class QWidget;

namespace selkor {

// The first run as the start-up drives it: the licence agreement, then the log-in
// page. The log-in window, the licence dialog and the usage steps plug in here;
// until they do, this base asks for nothing and shows nothing.
class FirstRun : public QObject {
    Q_OBJECT
public:
    explicit FirstRun(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    virtual bool eulaNeedsAcceptance() { return false; }
    // Runs the licence dialog modally; true when the user accepted.
    virtual bool showEulaDialog() { return true; }
    // Shows the log-in page (not modal: the event loop runs it).
    virtual void showLogInPage() { }

public Q_SLOTS:
    // The message thread's view of the connection, for the log-in page's error line.
    virtual void set_network_connection_status(network_status_t /*status*/) { }

Q_SIGNALS:
    void enableMenu();
    void doneSuccessfulLogIn();
    void checkForAutoUpdate(bool force);
};

// The update check as the main window and the about box drive it. The update
// manager plugs in here; this base answers every check with a status so that no
// caller waits for one that never comes.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheck(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

public Q_SLOTS:
    virtual void checkForUpdate(bool force);
    virtual void checkForAutoUpdate(bool force = false);
    virtual void checkForChangeLog();

Q_SIGNALS:
    void update_check_status(bool success, QString info);
    void changelog_check_status(bool failed_download, QString info);
    void changelog_ready();
};

// The licence agreement in its read-only form and the change log, as the about
// box opens them. The licence and change-log windows plug in here.
class DocumentViewers : public QObject {
    Q_OBJECT
public:
    explicit DocumentViewers(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    virtual void showEula(QWidget* /*parent*/) { }
    // retrieving: a fresh copy is on its way (changelog_ready or
    // changelog_check_status follow); otherwise show the copy on disk.
    virtual void showChangeLog(QWidget* /*parent*/, bool /*retrieving*/) { }

public Q_SLOTS:
    virtual void changelog_check_status(bool /*failed_download*/, QString /*info*/) { }
    virtual void changelog_ready() { }
};

} // namespace selkor

#endif
