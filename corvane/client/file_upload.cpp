/*
 * Measures how long an upload has run, using dates and times the caller supplies; it reads no
 * clock itself. A call out of order or with a bad value throws, and the object's state stays
 * unchanged.
 */
#include "corvane/client/file_upload.h"

#include <boost/throw_exception.hpp>

namespace corvane {

file_upload::file_upload(long long int sizeBytes)
    : m_size(sizeBytes)
{
    // Negative sizes are refused as well as zero.
    if (sizeBytes <= 0) {
        BOOST_THROW_EXCEPTION(
            ex_bad_file_size() << TagErrorString(
                "file_upload::file_upload(): client incorrectly attempted to upload a file with a size of zero."));
    }
}

void file_upload::start_upload(const QDate& date, const QTime& time)
{
    // A valid m_start doubles as the "started" mark. Starting with an invalid date therefore
    // leaves the upload unstarted.
    if (m_start.isValid()) {
        BOOST_THROW_EXCEPTION(ex_upload_already_started()
                              << TagErrorString("file_upload::start_upload(): client incorrectly attempted to start "
                                                "the upload twice on a given file."));
    }
    m_start = QDateTime(date, time, Qt::LocalTime);
}

long file_upload::get_upload_duration_in_sec(const QDate& date, const QTime& time) const
{
    if (!m_start.isValid()) {
        BOOST_THROW_EXCEPTION(
            ex_upload_not_started_yet() << TagErrorString(
                "file_upload::get_upload_duration_in_sec() was called before upload has started.  Be sure to call "
                "start_upload() before calling get_upload_duration_in_sec()"));
    }
    // Dates are part of the difference, so 23:59:50 to 00:00:05 the next day gives 15. An equal
    // start and end give 0, which is accepted.
    const qint64 d = m_start.secsTo(QDateTime(date, time, Qt::LocalTime));
    if (d < 0) {
        BOOST_THROW_EXCEPTION(
            ex_bad_current_time() << TagErrorString(
                "file_upload::get_upload_duration_in_sec() calculated a negative upload duration.  Be sure to provide "
                "the current time in get_upload_duration_in_sec() parameters "));
    }
    return long(d);
}

} // namespace corvane
