#include "corvane/log/writefailurereport.h"

#include "corvane/log/log.h"
#include "corvane/log/serialwriter.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace corvane {

namespace {

struct State {
    QMutex lock;
    int printed[WriteFailureReport::FILE_KIND_COUNT] = { 0, 0 };
    bool logged[WriteFailureReport::FILE_KIND_COUNT] = { false, false };
    QString path[WriteFailureReport::FILE_KIND_COUNT];
    QString reason[WriteFailureReport::FILE_KIND_COUNT];
};

// With the state's lock held.
bool writeRecord(WriteFailureReport::file_t file, const QString& path, const QString& reason)
{
    corvane::log::record_t record;
    record[corvane::log::FIELD_MESSAGE] = WriteFailureReport::messageText(file);
    record[corvane::log::FIELD_DESCRIPTION] = WriteFailureReport::descriptionText(file, path, reason);
    corvane::log::SerialWriter writer(corvane::log::ERROR_LOG);
    return writer.write(corvane::log::LEVEL_ERROR, record);
}

State& state()
{
    static State s;
    return s;
}

} // namespace

QString WriteFailureReport::messageText(file_t file)
{
    return file == SETTINGS_FILE ? QStringLiteral("The settings could not be saved.")
                                 : QStringLiteral("The account file could not be saved.");
}

QString WriteFailureReport::descriptionText(file_t file, const QString& path, const QString& reason)
{
    const QString what = file == SETTINGS_FILE ? QStringLiteral("settings") : QStringLiteral("account details");
    return QStringLiteral("%1 could not be written (%2); it keeps its previous content. Quovra Tandro goes on with "
                          "the %3 it holds in memory, and changes made meanwhile may be lost when it ends. Free "
                          "some space on that disk.")
        .arg(path, reason, what);
}

void WriteFailureReport::report(file_t file, const QString& path, const QString& reason)
{
    if (file < 0 || file >= FILE_KIND_COUNT)
        return;
    State& s = state();
    QMutexLocker hold(&s.lock);
    if (s.printed[file] == 0) {
        std::fprintf(stderr, "%s %s\n", messageText(file).toLocal8Bit().constData(),
                     descriptionText(file, path, reason).toLocal8Bit().constData());
        std::fflush(stderr);
    }
    ++s.printed[file];
    if (s.logged[file])
        return;
    s.path[file] = path;
    s.reason[file] = reason;
    s.logged[file] = writeRecord(file, path, reason);
}

void WriteFailureReport::succeeded(file_t file)
{
    if (file < 0 || file >= FILE_KIND_COUNT)
        return;
    State& s = state();
    QMutexLocker hold(&s.lock);
    if (s.printed[file] > 0 && !s.logged[file])
        s.logged[file] = writeRecord(file, s.path[file], s.reason[file]);
}

int WriteFailureReport::printedCount(file_t file)
{
    State& s = state();
    QMutexLocker hold(&s.lock);
    return (file >= 0 && file < FILE_KIND_COUNT) ? s.printed[file] : 0;
}

void WriteFailureReport::reset()
{
    State& s = state();
    QMutexLocker hold(&s.lock);
    for (int i = 0; i < FILE_KIND_COUNT; ++i) {
        s.printed[i] = 0;
        s.logged[i] = false;
    }
}

} // namespace corvane
