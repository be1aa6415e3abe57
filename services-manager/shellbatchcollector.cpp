/*
 * Counts arriving files under their batch id and hands a batch over when its count reaches the
 * announced size, or through takeIdle when files stop coming.
 */
#include "services-manager/shellbatchcollector.h"

namespace selkor {

bool ShellBatchCollector::add(const QString& path, int batchSize, const QByteArray& batchId, Batch& complete)
{
    Batch& batch = m_batches[batchId];
    batch.batchId = batchId;
    // A stored 0 means no size is known yet; after that the size can only fall. Announced sizes of
    // 5, 3 and 4 leave 3.
    if (batchSize > 0 && (batch.batchSize == 0 || batchSize < batch.batchSize))
        batch.batchSize = batchSize;
    ++batch.arrived;
    batch.lastArrival.start();
    if (!batch.paths.contains(path))
        batch.paths.append(path);
    // If no positive size was announced, batchSize is still 0 and the first file completes the
    // batch.
    if (batch.arrived < batch.batchSize)
        return false;
    // take() removes the entry, so the reference batch is invalid from here on.
    complete = m_batches.take(batchId);
    return true;
}

QList<ShellBatchCollector::Batch> ShellBatchCollector::takeIdle(qint64 idleMs)
{
    QList<Batch> idle;
    for (auto it = m_batches.begin(); it != m_batches.end();) {
        if (it->lastArrival.elapsed() >= idleMs) {
            idle.append(*it);
            it = m_batches.erase(it);
        } else {
            ++it;
        }
    }
    return idle;
}

int ShellBatchCollector::collected(const QByteArray& batchId) const
{
    const auto it = m_batches.constFind(batchId);
    return it == m_batches.constEnd() ? 0 : it->paths.size();
}

} // namespace selkor
