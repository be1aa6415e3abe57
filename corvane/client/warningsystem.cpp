/*
 * Keeps the current problems in a map sorted by kind, so its last entry is the top one. addProblem
 * and removeProblem change the map under m_lock, release it, and call updateTopProblem when the
 * top may have changed. That method takes the lock again, compares the last entry with m_topKind
 * and announces a difference.
 */
#include "corvane/client/warningsystem.h"

#include "corvane/ipc/communication.h"
#include "corvane/log/log.h"
#include "corvane/log/serialwriter.h"

#include <QMetaType>

namespace corvane {

WarningSystem* warning_system = nullptr;

WarningSystem::WarningSystem(QObject* parent)
    : QObject(parent)
{
    // Queued connections need the argument type registered under its name.
    qRegisterMetaType<WarningSystem::status_problem_t>("WarningSystem::status_problem_t");
    m_topKind = PROBLEM_NONE;
    // This entry is the floor: when the last larger problem is removed, topProblem reports
    // PROBLEM_NONE with empty texts.
    m_problems[PROBLEM_NONE] = { QString(), QString() };
}

WarningSystem::status_problem_t WarningSystem::topKind() const
{
    QMutexLocker lock(&m_lock);
    return m_topKind;
}

bool WarningSystem::addProblem(status_problem_t kind, QString shortText, QString longText, QString tooltip)
{
    QMutexLocker lock(&m_lock);
    // A kind already listed keeps its first texts; the repeat is neither logged nor signalled.
    if (m_problems.count(kind))
        return false;
    if (!shortText.isEmpty() && !longText.isEmpty()) {
        log::record_t record;
        record[log::FIELD_USER_ID] = QStringLiteral("N/A");
        record[log::FIELD_BATCH_ID] = QString::fromLatin1(Communication::createRandomId(8));
        record[log::FIELD_MESSAGE] = shortText;
        record[log::FIELD_DESCRIPTION] = longText;
        record[log::FIELD_TOOLTIP] = tooltip;
        record[log::FIELD_STATUS] = QStringLiteral("Not Resolved");
        // Kinds 3 and 4 are warnings, so an interrupted connection (3) is a warning and an invalid
        // login (5) an error.
        const int level = kind < 3 ? log::LEVEL_INFO : kind <= 4 ? log::LEVEL_WARNING : log::LEVEL_ERROR;
        log::SerialWriter(log::ERROR_LOG).write(level, record);
    }
    m_problems[kind] = { shortText, longText };
    Q_EMIT problemAdded(kind, shortText, longText);
    const bool newTop = kind > m_topKind;
    // updateTopProblem locks the same non-recursive mutex, so holding it here would deadlock.
    lock.unlock();
    if (newTop)
        updateTopProblem();
    return true;
}

bool WarningSystem::removeProblem(status_problem_t kind)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_problems.find(kind);
    if (it == m_problems.end())
        return false;
    // Emitted before the erase, because the texts are read through the iterator.
    Q_EMIT problemRemoved(kind, it->second.first, it->second.second);
    m_problems.erase(it);
    const bool wasTop = kind == m_topKind;
    lock.unlock();
    if (wasTop)
        updateTopProblem();
    return true;
}

void WarningSystem::updateTopProblem()
{
    // Read the list under its lock: another thread may be changing it.
    status_problem_t kind;
    QString shortText, longText;
    {
        QMutexLocker lock(&m_lock);
        if (m_problems.empty())
            return;
        const auto last = std::prev(m_problems.end());
        // Another thread may have updated the top between the caller's unlock and this lock; then
        // there is nothing left to announce.
        if (last->first == m_topKind)
            return;
        // Local copies let the signal go out after the lock is released. With 3 and 6 listed,
        // removing 6 announces 3.
        kind = last->first;
        shortText = last->second.first;
        longText = last->second.second;
        m_topKind = kind;
        m_topShort = shortText;
        m_topLong = longText;
    }
    Q_EMIT topProblem(kind, shortText, longText);
}

} // namespace corvane
