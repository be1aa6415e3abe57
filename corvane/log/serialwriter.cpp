#include "corvane/log/serialwriter.h"

#include <QFile>
#include <QFileInfo>

namespace corvane {
namespace log {

int SerialWriter::DefaultLogfile = DEBUG_LOG;

QString SerialWriter::lockPathFor(const QString& basePath)
{
    if (basePath.isEmpty())
        return QString();
    const QFileInfo info(basePath);
    return info.absolutePath() + QStringLiteral("/CVN_LOG_SERIALWRITER_") + info.fileName();
}

SerialWriter::SerialWriter(int logfile)
    : SerialWriter(logFilePath(logfile))
{
}

SerialWriter::SerialWriter(const QString& basePath)
    : Writer(basePath, nullptr)
{
    if (!basePath.isEmpty())
        m_lock = std::make_unique<FileLock>(lockPathFor(basePath));
}

SerialWriter::~SerialWriter() = default;

bool SerialWriter::write(int level, record_t record, bool /*synchronous*/)
{
    if (basePath().isEmpty())
        return false;
    // When the lock cannot be had the record is still written: losing it would be worse.
    const bool locked = m_lock->lock();
    // Another process may have appended or rotated since this writer last looked.
    if (locked)
        syncByteCount();
    const bool ok = Writer::write(level, record);
    m_lock->unlock();
    return ok;
}

bool SerialWriter::remove()
{
    if (basePath().isEmpty())
        return false;
    m_lock->lock();
    const bool ok = QFile::remove(basePath() + QLatin1Char('0'));
    syncByteCount();
    m_lock->unlock();
    return ok;
}

void SerialWriter::resetLock(int /*logfile*/)
{
    // The lock is an flock, which the kernel drops with its holder: nothing can be left
    // held by a process that died.
}

} // namespace log
} // namespace corvane
