#ifndef CORVANE_WARNINGSYSTEM_H
#define CORVANE_WARNINGSYSTEM_H

#include <QMutex>
#include <QObject>
#include <QString>
#include <map>
#include <utility>

namespace corvane {

// The services manager's list of current problems, at most one per kind. A
// larger kind is more important; the largest listed is the top problem. Each
// new problem with both texts goes to the error log, where the event viewer
// shows it.
//
// Add and remove may run on any thread. problemAdded and problemRemoved are
// emitted under the (non-recursive) lock, so slots connected directly to them
// must not call back in; topProblem is emitted after the lock is released, so
// its slots may add or remove problems.
class WarningSystem : public QObject {
    Q_OBJECT
public:
    typedef int status_problem_t;
    enum : int {
        PROBLEM_NONE = 1,
        PROBLEM_CONNECTION_INTERRUPTED = 3,
        PROBLEM_INVALID_LOGIN = 5,
        PROBLEM_VALIDATION_TIMEOUT = 6
    };

    explicit WarningSystem(QObject* parent = nullptr);

    bool addProblem(status_problem_t kind, QString shortText, QString longText, QString tooltip);
    bool removeProblem(status_problem_t kind);

    status_problem_t topKind() const;

Q_SIGNALS:
    void topProblem(corvane::WarningSystem::status_problem_t kind, QString shortText, QString longText);
    void problemAdded(WarningSystem::status_problem_t kind, QString shortText, QString longText);
    void problemRemoved(corvane::WarningSystem::status_problem_t kind, QString shortText, QString longText);

private:
    void updateTopProblem();

    std::map<status_problem_t, std::pair<QString, QString>> m_problems;
    status_problem_t m_topKind = PROBLEM_NONE;
    QString m_topShort;
    QString m_topLong;
    mutable QMutex m_lock;
};

// The services manager's one problem list; null in the other programs.
extern WarningSystem* warning_system;

} // namespace corvane

#endif
