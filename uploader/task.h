#ifndef QV_PIMSEL_TASK_H
#define QV_PIMSEL_TASK_H

#include <QByteArray>
#include <QString>
#include <QObject>
#include <QStringList>

#include <boost/shared_ptr.hpp>

namespace corvane {
class Communication;
class data_store;
}
namespace Draxle {
class Communication;
}

// The uploader's one job: hand every path of its command line to the daemon as one
// file of the batch (or to the services manager when the settings ask for a folder
// choice on file-manager uploads). The argument list is the command line without
// the program path: batch id, folder key, batch size, then the paths.
class Task : public QObject {
    Q_OBJECT
public:
    Task(corvane::Communication* channel, Draxle::Communication* daemon, const QStringList& arguments, QObject* parent);
    ~Task() override;

    // Whether the daemon answered its ping. Without an answer nothing is sent: the
    // request would sit in a queue nobody reads, and the run reports failure.
    void setDaemonAnswered(bool answered) { m_daemonAnswered = answered; }

    // Whether the hidden-file box can be shown. Where it cannot (no display, the
    // offscreen platform) nobody could close it: hidden paths are then skipped as
    // the setting says, with a line on standard output instead of the box.
    void setCanAskUser(bool canAsk) { m_canAskUser = canAsk; }
    // False on the offscreen and minimal platforms.
    static bool userCanBeAsked();

    // How long the ping after a failed send waits for the daemon.
    void setRecheckTimeMs(int ms) { m_recheckMs = ms; }

    // Sends one request per accepted path, then emits finished(). Each path goes
    // absolute against the uploader's own working folder: the daemon would read
    // a relative one in its own. After a failed send one ping decides: a daemon
    // that does not answer ends the run, since every further send would wait for
    // a queue nobody reads. May throw when the account file's lock fails.
    void run();

    // False when the daemon did not answer or a send failed.
    bool succeeded() const { return m_succeeded; }

    // The batch size argument checked against the paths given: it must be a
    // positive number, and no smaller than the number of paths (a larger one is
    // kept: the rest of the batch may come from later calls). Empty when it is
    // valid, otherwise the reason, for the user.
    static QString batchSizeProblem(const QStringList& arguments);

    // The directory of the account file: the setting "Data Store" or, when it is
    // empty, the user data directory every other program uses.
    static QString dataStoreDirectory();
    // True when the path names an existing file or folder whose name begins with a dot.
    static bool isHiddenPath(const QString& path);
    // The folder key as sent: a key of 9 bytes or fewer stands for the default folder.
    static QByteArray folderKeyArgument(const QString& argument);

Q_SIGNALS:
    void finished();

private:
    void openDataStore();
    void showHiddenFileBox();
    QByteArray nextRequestId();

    boost::shared_ptr<corvane::data_store> m_dataStore;
    corvane::Communication* m_channel;
    Draxle::Communication* m_daemon;
    QStringList m_arguments;
    bool m_daemonAnswered = true;
    bool m_succeeded = true;
    bool m_canAskUser = true;
    int m_recheckMs = 10000;
};

#endif
