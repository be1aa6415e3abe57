#ifndef CORVANE_LOG_H
#define CORVANE_LOG_H

#include <QMap>
#include <QPair>
#include <QString>

namespace corvane {
namespace log {

// Log selectors: 0 the error log (shown by the event viewer), 1 the debug log.
enum logfile_t { ERROR_LOG = 0, DEBUG_LOG = 1 };
enum level_t { LEVEL_UNKNOWN = 0, LEVEL_INFO = 1, LEVEL_WARNING = 2, LEVEL_ERROR = 3, LEVEL_CRITICAL = 4 };
enum field_t {
    FIELD_LEVEL = 0,
    FIELD_DATE = 1,
    FIELD_USER_ID = 2,
    FIELD_BATCH_ID = 3,
    FIELD_MESSAGE = 4,
    FIELD_DESCRIPTION = 5,
    FIELD_STATUS = 6,
    FIELD_TOOLTIP = 7,
    FIELD_COUNT = 8
};

// A record: field index -> text.
typedef QMap<int, QString> record_t;

extern const char* const field_txt[FIELD_COUNT]; // "level", "date", "user id", ...
extern const char* const level_txt[5]; // "UNKNOWN", "INFO", ...

// parseLine codes besides the field indexes.
const int LINE_UNKNOWN = 128;
const int LINE_END_OF_RECORD = 129;

// Base path of a log (user data path + "/error_log.log" or "/debug_log.log"); the live
// file is that plus "0". Empty for any other selector, which every writer refuses.
QString logFilePath(int logfile);
QPair<int, QString> parseLine(const QString& line);
int levelFromText(const QString& text);

// Writes one record through a short-lived SerialWriter. "message" is always set,
// "description" only when not empty; the writer adds "level" and "date".
void log(QString message, QString description, int logfile, int level);

// One call per level, writing to the debug log unless a log is named.
void critical(QString message, QString description = QString(), int logfile = DEBUG_LOG);
void error(QString message, QString description = QString(), int logfile = DEBUG_LOG);
void warning(QString message, QString description = QString(), int logfile = DEBUG_LOG);
void info(QString message, QString description = QString(), int logfile = DEBUG_LOG);
// Source-position forms: the message becomes "file:line: message".
void critical(const char* file, int line, QString message, QString description = QString(), int logfile = DEBUG_LOG);
void error(const char* file, int line, QString message, QString description = QString(), int logfile = DEBUG_LOG);
void warning(const char* file, int line, QString message, QString description = QString(), int logfile = DEBUG_LOG);
void info(const char* file, int line, QString message, QString description = QString(), int logfile = DEBUG_LOG);

} // namespace log
} // namespace corvane

#endif
