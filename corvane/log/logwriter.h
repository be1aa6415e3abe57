#ifndef CORVANE_LOGWRITER_H
#define CORVANE_LOGWRITER_H

#include <QFile>
#include <QObject>
#include <QString>

#include "corvane/log/log.h"

namespace corvane {
namespace log {

// Appends records to a log's live file (base path + "0"), rotating 0 -> 1 -> 2 once the
// live file holds more than ROTATE_LIMIT bytes. Takes no lock: shared logs are written
// through SerialWriter.
class Writer : public QObject {
    Q_OBJECT
public:
    static const qint64 ROTATE_LIMIT = 26214399;

    explicit Writer(int logfile, QObject* parent = nullptr);
    explicit Writer(const QString& basePath, QObject* parent = nullptr);
    ~Writer() override;

    // False when the record was dropped (no valid log, rotation or open failed).
    bool write(int level, record_t record);
    bool rotate();

    QString basePath() const { return m_basePath; }
    qint64 byteCount() const { return m_byteCount; }

protected:
    // Takes the byte count from the live file's real size.
    void syncByteCount();

private:
    QString m_basePath;
    QFile m_live;
    qint64 m_byteCount = 0;
};

} // namespace log
} // namespace corvane

#endif
