// A folder laid out like an installation for the tray's session tests: the
// real qv_tarvik and qv_draxle with the service library, and the stand-in
// program under the names of the status panel, the services manager and the
// screenshot tool. Each stand-in appends its events to one log (see
// qv_standin.cpp), which the tests read.
#ifndef QV_TESTS_TRAY_SUITEFOLDER_H
#define QV_TESTS_TRAY_SUITEFOLDER_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SuiteFolder {
public:
    struct Event {
        QString program;
        QString what; // start, fail, msg, shutdown, taken
        QStringList rest; // the line's other words
    };

    SuiteFolder();
    bool isValid() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString program(const QString& name) const { return m_dir.filePath(name); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("standin.log")); }

    QList<Event> events() const;
    QList<Event> events(const QString& program, const QString& what) const;
    // The process id of the program's last start, 0 when none.
    qint64 lastStartPid(const QString& program) const;
    // Process ids of the processes that run a program of this folder.
    QList<qint64> runningPrograms() const;
    // Makes the stand-in end at once with status 1 (or run normally again).
    void setFailing(const QString& program, bool failing);

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

#endif
