#ifndef CORVANE_FILE_UPLOAD_H
#define CORVANE_FILE_UPLOAD_H

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <boost/exception/all.hpp>
#include <exception>
#include <string>

// The root of the client library's exceptions. They report misuse by the
// calling code, not outside conditions; each carries its message as
// TagErrorString beside the throwing function, file and line.
using TagErrorString = boost::error_info<struct tag_error_string, std::string>;

class exception_base : public virtual std::exception, public virtual boost::exception { };
class ex_file_upload : public virtual exception_base { };
class ex_bad_file_size : public virtual ex_file_upload { };
class ex_upload_already_started : public virtual ex_file_upload { };
class ex_upload_not_started_yet : public virtual ex_file_upload { };
class ex_bad_current_time : public virtual ex_file_upload { };

namespace corvane {

// Times one upload: a positive size, a start that may be set once, and the
// whole seconds since it.
class file_upload {
public:
    explicit file_upload(long long int sizeBytes);

    void start_upload(const QDate& date, const QTime& time);
    long get_upload_duration_in_sec(const QDate& date, const QTime& time) const;

    qint64 size() const { return m_size; }
    QDateTime start() const { return m_start; }

private:
    qint64 m_size;
    QDateTime m_start;
};

} // namespace corvane

#endif
