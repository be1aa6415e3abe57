/*
 * Compares batch progress records and carries them through a QDataStream. The comparison, the
 * writer and the reader each spell out the full field list by hand, so a field added to the struct
 * has to be added to all three, at the same position in the two stream operators.
 */
#include "corvane/draxle/batchuploadprogress.h"

namespace Draxle {

bool BatchUploadProgress::operator==(const BatchUploadProgress& o) const
{
    return batchId == o.batchId && batchName == o.batchName && totalFiles == o.totalFiles
        && filesComplete == o.filesComplete && filesFailed == o.filesFailed && totalBytes == o.totalBytes
        && bytesUploaded == o.bytesUploaded && bytesSkipped == o.bytesSkipped && bytesFailed == o.bytesFailed
        && secondsLeft == o.secondsLeft && secondsLeftAll == o.secondsLeftAll && filesVerifying == o.filesVerifying
        && filesHashed == o.filesHashed && filesUploading == o.filesUploading && bytesPerSecond == o.bytesPerSecond
        && bytesLast2s == o.bytesLast2s && bytesLast10s == o.bytesLast10s && secondsMeasured == o.secondsMeasured
        && paused == o.paused;
}

QDataStream& operator<<(QDataStream& stream, const BatchUploadProgress& progress)
{
    const BatchUploadProgress& p = progress;
    // The stream holds bare values with no names or tags, and each width comes from the member's
    // type: a qint32 takes 4 bytes, a qint64 8. Changing a type shifts every later field for the
    // reader.
    stream << p.batchId << p.batchName << p.totalFiles << p.filesComplete << p.filesFailed << p.totalBytes
           << p.bytesUploaded << p.bytesSkipped << p.bytesFailed << p.secondsLeft << p.secondsLeftAll
           << p.filesVerifying << p.filesHashed << p.filesUploading << p.bytesPerSecond << p.bytesLast2s
           << p.bytesLast10s << p.secondsMeasured << p.paused;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, BatchUploadProgress& progress)
{
    BatchUploadProgress read;
    stream >> read.batchId >> read.batchName >> read.totalFiles >> read.filesComplete >> read.filesFailed
        >> read.totalBytes >> read.bytesUploaded >> read.bytesSkipped >> read.bytesFailed >> read.secondsLeft
        >> read.secondsLeftAll >> read.filesVerifying >> read.filesHashed >> read.filesUploading >> read.bytesPerSecond
        >> read.bytesLast2s >> read.bytesLast10s >> read.secondsMeasured >> read.paused;
    // The status is sticky, so a stream that had already failed before this call leaves progress
    // untouched too.
    if (stream.status() == QDataStream::Ok)
        progress = read;
    return stream;
}

} // namespace Draxle
