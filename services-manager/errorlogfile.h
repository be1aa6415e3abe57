#ifndef SELKOR_ERRORLOGFILE_H
#define SELKOR_ERRORLOGFILE_H

#include "services-manager/logrecord.h"

#include <QList>
#include <QString>

namespace selkor {

// The shared error log as the services manager reads and rewrites it. Every
// program of the user appends to it; a rewrite holds the log's cross-process lock
// from its read to the rename of the new file, and removes only the records it
// was asked to, so an append that lands in between is kept. The new contents go
// to a temporary file that replaces the live one by rename, so a crash leaves
// either the old log or the new one, never half of it.
class ErrorLogFile {
public:
    // basePath as corvane::log::logFilePath gives it; empty means the error log.
    explicit ErrorLogFile(const QString& basePath = QString());

    QList<LogRecord> read() const;
    // Removes each given record once (field by field equal) from the log.
    bool remove(const QList<LogRecord>& dismissed) const;
    // Counts the WARNING records of the live file. Remembers where it stopped, so a
    // log that only grew is read from there on; a rewritten or rotated log is read
    // again from its start.
    int countWarnings();

    QString liveFilePath() const;

private:
    QString m_basePath;
    qint64 m_countedBytes = 0;
    int m_warnings = 0;
    quint64 m_countedInode = 0;
};

} // namespace selkor

#endif
