// Helpers shared by the service library's tests.
#ifndef QV_TESTS_API_APITESTUTIL_H
#define QV_TESTS_API_APITESTUTIL_H

#include "quovra-api/quovra_api_connect.h"

#include <QByteArray>

// Writes all of `data` through send_file_write, however it splits the
// writes: the bytes written, or the first negative result.
inline int writeAll(qv_conn* conn, const QByteArray& data)
{
    int off = 0;
    while (off < data.size()) {
        const int n = send_file_write(conn, data.constData() + off, data.size() - off);
        if (n < 0)
            return n;
        off += n;
    }
    return off;
}

#endif
