#include "services-manager/logrecord.h"

namespace selkor {

LogRecord LogRecord::fromMap(const corvane::log::record_t& map)
{
    LogRecord r;
    for (int i = 0; i < corvane::log::FIELD_COUNT; ++i)
        r.field[i] = map.value(i);
    return r;
}

corvane::log::record_t LogRecord::toMap() const
{
    corvane::log::record_t map;
    for (int i = 0; i < corvane::log::FIELD_COUNT; ++i) {
        // The date always goes back, also when empty, so the writer does not
        // stamp an old record with the time of the rewrite.
        if (!field[i].isEmpty() || i == corvane::log::FIELD_DATE)
            map.insert(i, field[i]);
    }
    return map;
}

} // namespace selkor
