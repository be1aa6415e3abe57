#ifndef QV_FUZZSUPPORT_H
#define QV_FUZZSUPPORT_H

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// Set-up shared by the fuzz targets. prepare() gives the process a HOME of its
// own under the temporary folder (settings, the account file, logs and IPC
// queue names derive from it, so a fuzzer never touches the user's), removed
// at exit; a core application object; and, when asked, a silent standard
// output and Qt message handler (some readers narrate every element).
namespace fuzzsupport {

void prepare(bool quiet);

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// Reads the input front to back; past the end every read gives zero / empty.
class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    quint16 word()
    {
        const quint16 hi = byte();
        return quint16(hi << 8 | byte());
    }
    QByteArray take(size_t n)
    {
        const size_t k = n < m_size - m_pos ? n : m_size - m_pos;
        QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), static_cast<int>(k));
        m_pos += k;
        return out;
    }
    QByteArray rest() { return take(m_size - m_pos); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace fuzzsupport

#endif
