#include "services-manager/shellbatchcollector.h"

namespace selkor {

bool ShellBatchCollector::add(const QString& path, int batchSize, const QByteArray& batchId, Batch& complete)
{
    Batch& batch = m_batches[batchId];
    batch.batchId = batchId;
    // The size comes with every file; the first one fixes it so a later
    // disagreeing message cannot cut a batch short or keep it open forever.
    if (batch.batchSize == 0)
        batch.batchSize = batchSize;
    if (!batch.paths.contains(path))
        batch.paths.append(path);
    if (batch.paths.size() < batch.batchSize)
        return false;
    complete = m_batches.take(batchId);
    return true;
}

int ShellBatchCollector::collected(const QByteArray& batchId) const
{
    const auto it = m_batches.constFind(batchId);
    return it == m_batches.constEnd() ? 0 : it->paths.size();
}

} // namespace selkor
