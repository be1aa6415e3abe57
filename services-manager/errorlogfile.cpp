#include "services-manager/errorlogfile.h"

#include "corvane/files/filelock.h"
#include "corvane/log/logreader.h"
#include "corvane/log/logwriter.h"
#include "corvane/log/serialwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace selkor {

ErrorLogFile::ErrorLogFile(const QString& basePath)
    : m_basePath(basePath.isEmpty() ? corvane::log::logFilePath(corvane::log::ERROR_LOG) : basePath)
{
}

QString ErrorLogFile::liveFilePath() const
{
    return m_basePath + QLatin1Char('0');
}

QList<LogRecord> ErrorLogFile::read() const
{
    QList<LogRecord> records;
    corvane::log::Reader reader(m_basePath);
    corvane::log::record_t map;
    while (reader.readRecord(map)) {
        records.append(LogRecord::fromMap(map));
        map.clear();
    }
    return records;
}

bool ErrorLogFile::remove(const QList<LogRecord>& dismissed) const
{
    corvane::FileLock lock(corvane::log::SerialWriter::lockPathFor(m_basePath));
    lock.lock();

    QList<LogRecord> remaining = read();
    QList<LogRecord> toRemove = dismissed;
    for (auto it = remaining.begin(); it != remaining.end() && !toRemove.isEmpty();) {
        const int found = toRemove.indexOf(*it);
        if (found >= 0) {
            toRemove.removeAt(found);
            it = remaining.erase(it);
        } else {
            ++it;
        }
    }

    const QString tempBase
        = m_basePath + QStringLiteral(".rewrite") + QString::number(QCoreApplication::applicationPid());
    const QString tempFile = tempBase + QLatin1Char('0');
    QFile::remove(tempFile);
    bool ok = true;
    {
        corvane::log::Writer writer(tempBase);
        for (const LogRecord& r : remaining)
            ok = writer.write(corvane::log::levelFromText(r.level()), r.toMap()) && ok;
    }
    if (remaining.isEmpty()) {
        // An empty log is no file at all, as after the writer's own removal.
        QFile::remove(tempFile);
        const bool removed = !QFile::exists(liveFilePath()) || QFile::remove(liveFilePath());
        lock.unlock();
        return removed;
    }
    if (ok) {
        // The rewritten log replaces the live one only once it is on the disk.
        QFile f(tempFile);
        ok = f.open(QIODevice::ReadWrite) && ::fsync(f.handle()) == 0;
        f.close();
    }
    if (ok) {
        ok = std::rename(QFile::encodeName(tempFile).constData(), QFile::encodeName(liveFilePath()).constData()) == 0;
    }
    if (!ok)
        QFile::remove(tempFile);
    lock.unlock();
    return ok;
}

int ErrorLogFile::countWarnings()
{
    QFile file(liveFilePath());
    struct stat info { };
    if (::stat(QFile::encodeName(liveFilePath()).constData(), &info) != 0 || !file.open(QIODevice::ReadOnly)) {
        m_countedBytes = 0;
        m_warnings = 0;
        m_countedInode = 0;
        return 0;
    }
    // Grown in place: the part already counted is unchanged. A rewrite or rotation
    // brings a new file (new inode), a truncation a smaller one: start over.
    if (quint64(info.st_ino) != m_countedInode || info.st_size < m_countedBytes) {
        m_countedBytes = 0;
        m_warnings = 0;
        m_countedInode = quint64(info.st_ino);
    }
    if (!file.seek(m_countedBytes))
        return m_warnings;
    const QByteArray warningLine = QByteArrayLiteral("level: WARNING");
    while (!file.atEnd()) {
        const qint64 lineStart = file.pos();
        const QByteArray line = file.readLine();
        // Count only whole lines; a record being appended right now is counted next time.
        if (!line.endsWith('\n')) {
            file.seek(lineStart);
            break;
        }
        if (line.trimmed() == warningLine)
            ++m_warnings;
    }
    m_countedBytes = file.pos();
    return m_warnings;
}

} // namespace selkor
