#ifndef CORVANE_LOGREADER_H
#define CORVANE_LOGREADER_H

#include <QFile>
#include <QObject>
#include <QTextStream>

#include "corvane/log/log.h"

namespace corvane {
namespace log {

// Reads the records of a log's live file in order. Takes no lock.
class Reader : public QObject {
    Q_OBJECT
public:
    explicit Reader(int logfile, QObject* parent = nullptr);
    explicit Reader(const QString& basePath, QObject* parent = nullptr);
    ~Reader() override;

    bool isOpen() const { return m_open; }
    // Reads the next record into the caller's map (not cleared first); false at the end.
    bool readRecord(record_t& record);

private:
    QString m_basePath;
    QFile m_file;
    QTextStream m_stream;
    bool m_open = false;
};

} // namespace log
} // namespace corvane

#endif
