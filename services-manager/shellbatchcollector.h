#ifndef SELKOR_SHELLBATCHCOLLECTOR_H
#define SELKOR_SHELLBATCHCOLLECTOR_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>

namespace selkor {

// Collects the files of command-line batches that arrive one message per file.
// Each batch is counted under its own id, so interleaved batches never mix, and
// is forgotten the moment it is complete and handed over.
//
// A batch is counted the way the daemon counts one: every message is one file of
// it, a path given twice included, and the size is the smallest any message
// announced (a later call lowers it for the hidden files it skipped). What is
// handed over lists each path once.
class ShellBatchCollector {
public:
    struct Batch {
        QByteArray batchId;
        int batchSize = 0;
        int arrived = 0;
        QStringList paths;
        QElapsedTimer lastArrival;
    };

    // Adds one file. Returns true and fills complete when this file completes its
    // batch; the batch is then no longer held.
    bool add(const QString& path, int batchSize, const QByteArray& batchId, Batch& complete);

    // Takes the batches that had no file for idleMs or longer: their missing
    // files are not coming, and what arrived must still be uploaded.
    QList<Batch> takeIdle(qint64 idleMs);

    int pendingBatches() const { return m_batches.size(); }
    int collected(const QByteArray& batchId) const;

private:
    QHash<QByteArray, Batch> m_batches;
};

} // namespace selkor

#endif
