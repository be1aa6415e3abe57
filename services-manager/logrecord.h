/*
 * Holds a log record as a fixed array indexed by the log's field numbers, with conversion from and
 * to the map form.
 */
#ifndef SELKOR_LOGRECORD_H
#define SELKOR_LOGRECORD_H

#include "corvane/log/log.h"

#include <QString>
#include <array>

namespace selkor {

// One record of the shared error log, every field by its index (a missing field
// is empty).
struct LogRecord {
    std::array<QString, corvane::log::FIELD_COUNT> field;

    // These accessors return references into the array, so they are valid only while the record
    // lives.
    const QString& level() const { return field[corvane::log::FIELD_LEVEL]; }
    const QString& date() const { return field[corvane::log::FIELD_DATE]; }
    const QString& batchId() const { return field[corvane::log::FIELD_BATCH_ID]; }
    const QString& message() const { return field[corvane::log::FIELD_MESSAGE]; }
    const QString& description() const { return field[corvane::log::FIELD_DESCRIPTION]; }
    const QString& status() const { return field[corvane::log::FIELD_STATUS]; }
    const QString& tooltip() const { return field[corvane::log::FIELD_TOOLTIP]; }

    static LogRecord fromMap(const corvane::log::record_t& map);
    // Leaves out empty fields except the date: a blank record gives a map with one entry.
    corvane::log::record_t toMap() const;

    bool operator==(const LogRecord& other) const { return field == other.field; }
};

} // namespace selkor

#endif
