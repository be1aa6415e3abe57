#ifndef CORVANE_WRITEFAILUREREPORT_H
#define CORVANE_WRITEFAILUREREPORT_H

#include <QString>

namespace corvane {

// Tells the user, once per program run, that a file the suite keeps could not be
// written (a full disk, a file size limit): one line on standard error and one record
// in the error log, which the event viewer shows. The record is tried again at the
// next failure when the error log itself could not take it (it lives on the same
// disk). Thread-safe.
class WriteFailureReport {
public:
    enum file_t { SETTINGS_FILE = 0, ACCOUNT_FILE = 1, FILE_KIND_COUNT = 2 };

    // path: the file that kept its old content; reason: the system's reason.
    static void report(file_t file, const QString& path, const QString& reason);
    // The file was written again: a record the error log could not take at the time
    // of the failure is written now.
    static void succeeded(file_t file);

    // The texts of the record (message, description).
    static QString messageText(file_t file);
    static QString descriptionText(file_t file, const QString& path, const QString& reason);

    // For tests: how many reports were printed, and forget them.
    static int printedCount(file_t file);
    static void reset();
};

} // namespace corvane

#endif
