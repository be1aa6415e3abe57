#ifndef SELKOR_SHELLBATCHCOLLECTOR_H
#define SELKOR_SHELLBATCHCOLLECTOR_H

#include <QByteArray>
#include <QHash>
#include <QStringList>

namespace selkor {

// Collects the files of command-line batches that arrive one message per file.
// Each batch is counted under its own id, so interleaved batches never mix, and
// is forgotten the moment it is complete and handed over.
class ShellBatchCollector {
public:
    struct Batch {
        QByteArray batchId;
        int batchSize = 0;
        QStringList paths;
    };

    // Adds one file. Returns true and fills complete when this file completes its
    // batch; the batch is then no longer held. A path already collected for the
    // batch is not counted twice.
    bool add(const QString& path, int batchSize, const QByteArray& batchId, Batch& complete);

    int pendingBatches() const { return m_batches.size(); }
    int collected(const QByteArray& batchId) const;

private:
    QHash<QByteArray, Batch> m_batches;
};

} // namespace selkor

#endif
