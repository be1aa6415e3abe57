/*
 * Tells late results for an id from current ones: stamp() hands out the id's generation, finish()
 * raises it so that earlier stamps fail isCurrent(), and done() gives one stamp back.
 */
#include "draxle/Server/batchgenerations.h"

#include <QMutexLocker>

namespace Draxle {

quint32 BatchGenerations::stamp(const QByteArray& id)
{
    QMutexLocker lock(&m_lock);
    Entry& e = m_entries[id];
    ++e.outstanding;
    return e.generation;
}

bool BatchGenerations::isCurrent(const QByteArray& id, quint32 stamp) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(id);
    return it != m_entries.constEnd() && it->generation == stamp;
}

// Call this after isCurrent(): returning the last stamp erases the entry, and an id without an
// entry is never current.
void BatchGenerations::done(const QByteArray& id, quint32)
{
    QMutexLocker lock(&m_lock);
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    // With nothing outstanding no stale stamp exists any more: the id may
    // start again from a clean entry.
    if (--it->outstanding <= 0)
        m_entries.erase(it);
}

void BatchGenerations::finish(const QByteArray& id)
{
    QMutexLocker lock(&m_lock);
    auto it = m_entries.find(id);
    // Without an entry no stamp is outstanding, so nothing needs to become stale.
    if (it != m_entries.end())
        ++it->generation;
}

int BatchGenerations::trackedIds() const
{
    QMutexLocker lock(&m_lock);
    return int(m_entries.size());
}

} // namespace Draxle
