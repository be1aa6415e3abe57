#ifndef DRAXLE_BATCHGENERATIONS_H
#define DRAXLE_BATCHGENERATIONS_H

#include <QByteArray>
#include <QHash>
#include <QMutex>

namespace Draxle {

// Tells a worker's queued jobs of a completed batch from those of a new batch
// that took the same id. Clients choose batch ids and use them again, so a
// completed id is never remembered as "done" for good: each job carries the
// stamp it got when it was queued, and completing the batch makes the stamps
// handed out so far stale. An id is only kept while jobs that carry a stamp of
// it are outstanding, so nothing grows with the number of batches.
//
// stamp() and finish() are called in the thread that queues the jobs (so that
// no job of the new batch is stamped before the old one finished); isCurrent()
// and done() on the workers.
class BatchGenerations {
public:
    // A job of the batch is queued: the stamp it carries. Every stamp is
    // given back once with done().
    quint32 stamp(const QByteArray& id);
    bool isCurrent(const QByteArray& id, quint32 stamp) const;
    void done(const QByteArray& id, quint32 stamp);
    // The batch completed: the jobs stamped so far are stale.
    void finish(const QByteArray& id);

    // Ids with outstanding jobs.
    int trackedIds() const;

private:
    struct Entry {
        quint32 generation = 0;
        int outstanding = 0;
    };
    mutable QMutex m_lock;
    QHash<QByteArray, Entry> m_entries;
};

} // namespace Draxle

#endif
