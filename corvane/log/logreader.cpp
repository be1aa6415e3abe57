/*
 * Reads a log back one record at a time: the constructor opens the live file once, and each
 * readRecord call feeds lines to parseLine until a blank line closes the record.
 */
#include "corvane/log/logreader.h"

namespace corvane {
namespace log {

Reader::Reader(int logfile, QObject* parent)
    : Reader(logFilePath(logfile), parent)
{
}

Reader::Reader(const QString& basePath, QObject* parent)
    : QObject(parent)
    , m_basePath(basePath)
{
    if (m_basePath.isEmpty())
        return;
    m_file.setFileName(m_basePath + QLatin1Char('0'));
    m_open = m_file.open(QIODevice::ReadOnly | QIODevice::Text);
    if (m_open) {
        m_stream.setDevice(&m_file);
        m_stream.setEncoding(QStringConverter::System);
    }
}

Reader::~Reader() = default;

bool Reader::readRecord(record_t& record)
{
    if (!m_open)
        return false;
    bool stored = false;
    QString line;
    while (m_stream.readLineInto(&line)) {
        const QPair<int, QString> parsed = parseLine(line);
        if (parsed.first == LINE_UNKNOWN)
            continue;
        if (parsed.first == LINE_END_OF_RECORD) {
            // Blank lines ahead of the first known field are passed over, so an empty record is
            // not returned.
            if (stored)
                return true;
            continue;
        }
        record[parsed.first] = parsed.second;
        stored = true;
    }
    // A last record without its closing blank line still counts.
    return stored;
}

} // namespace log
} // namespace corvane
