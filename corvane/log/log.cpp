/*
 * Defines the text form of a log record and the functions that append one. The two name tables
 * serve both directions: a writer prints field and level names from them, while parseLine and
 * levelFromText turn the names back into indexes. The functions named after a level, with or
 * without a source position, all end in log(), which builds the record and hands it to a
 * SerialWriter.
 */
#include "corvane/log/log.h"

#include "corvane/settings/registry.h"
#include "corvane/log/serialwriter.h"

#include <QDir>

namespace corvane {
namespace log {

// Indexed by field_t. These names stand in the log files themselves, so renaming one makes
// parseLine skip that field in logs already written.
const char* const field_txt[FIELD_COUNT]
    = { "level", "date", "user id", "batch id", "message", "description", "status", "tooltip" };
const char* const level_txt[5] = { "UNKNOWN", "INFO", "WARNING", "ERROR", "CRITICAL" };

QString logFilePath(int logfile)
{
    const char* name = nullptr;
    if (logfile == ERROR_LOG)
        name = "error_log.log";
    else if (logfile == DEBUG_LOG)
        name = "debug_log.log";
    else
        return QString();
    return registry().get_user_data_path() + QDir::separator() + QLatin1String(name);
}

QPair<int, QString> parseLine(const QString& line)
{
    if (line.trimmed().isEmpty())
        return qMakePair(LINE_END_OF_RECORD, QString());
    // Only the first separator counts, so a value may hold more of them: "message: a.cpp:12:
    // failed" gives FIELD_MESSAGE with "a.cpp:12: failed".
    const int sep = line.indexOf(QLatin1String(": "));
    const QString name = sep < 0 ? line : line.left(sep);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (name == QLatin1String(field_txt[i]))
            return qMakePair(i, sep < 0 ? QString() : line.mid(sep + 2).trimmed());
    }
    return qMakePair(LINE_UNKNOWN, QString());
}

int levelFromText(const QString& text)
{
    // The match is exact and case-sensitive: "ERROR" gives 3, "error" gives LEVEL_UNKNOWN.
    for (int i = 0; i < 5; ++i) {
        if (text == QLatin1String(level_txt[i]))
            return i;
    }
    return LEVEL_UNKNOWN;
}

void log(QString message, QString description, int logfile, int level)
{
    record_t record;
    record[FIELD_MESSAGE] = message;
    if (!description.isEmpty())
        record[FIELD_DESCRIPTION] = description;
    SerialWriter writer(logfile);
    writer.write(level, record, true);
}

void critical(QString message, QString description, int logfile)
{
    log(message, description, logfile, LEVEL_CRITICAL);
}
void error(QString message, QString description, int logfile)
{
    log(message, description, logfile, LEVEL_ERROR);
}
void warning(QString message, QString description, int logfile)
{
    log(message, description, logfile, LEVEL_WARNING);
}
void info(QString message, QString description, int logfile)
{
    log(message, description, logfile, LEVEL_INFO);
}

namespace {
QString positioned(const char* file, int line, const QString& message)
{
    return QString::fromLocal8Bit(file) + QLatin1Char(':') + QString::number(line) + QLatin1String(": ") + message;
}
} // namespace

void critical(const char* file, int line, QString message, QString description, int logfile)
{
    // The first argument is a QString here, which selects the overload without a position rather
    // than this one again.
    critical(positioned(file, line, message), description, logfile);
}
void error(const char* file, int line, QString message, QString description, int logfile)
{
    error(positioned(file, line, message), description, logfile);
}
void warning(const char* file, int line, QString message, QString description, int logfile)
{
    warning(positioned(file, line, message), description, logfile);
}
void info(const char* file, int line, QString message, QString description, int logfile)
{
    info(positioned(file, line, message), description, logfile);
}

} // namespace log
} // namespace corvane
