#ifndef CORVANE_BASE64DECODER_H
#define CORVANE_BASE64DECODER_H

#include <boost/iostreams/char_traits.hpp>
#include <boost/iostreams/concepts.hpp>
#include <boost/iostreams/operations.hpp>

namespace corvane {

// Input filter: standard Base64 text in, bytes out. Characters are taken in groups of
// four exactly as they come (a line break shifts the groups); characters outside the
// alphabet, "=" included, count as 63; a group cut short by the end is dropped. With
// stop-at-zero the output ends at the first zero byte, which suits text only: binary
// data must not go through it with stop-at-zero (see base64DecodeBinary in cipher.h).
class Base64Decoder : public boost::iostreams::multichar_filter<boost::iostreams::input, char> {
public:
    explicit Base64Decoder(bool stopAtZero)
        : m_stopAtZero(stopAtZero)
    {
    }
    virtual ~Base64Decoder() = default;

    template <typename Source> std::streamsize read(Source& src, char* s, std::streamsize n)
    {
        if (m_end)
            return -1;
        std::streamsize count = 0;
        while (count < n && !m_end) {
            if (m_pos == 3) {
                int c[4];
                for (int i = 0; i < 4; ++i) {
                    c[i] = boost::iostreams::get(src);
                    if (c[i] == EOF || c[i] == boost::iostreams::WOULD_BLOCK) {
                        m_end = true;
                        m_pos = NONE;
                        break;
                    }
                }
                if (m_end)
                    break;
                const int s0 = value(c[0]), s1 = value(c[1]), s2 = value(c[2]), s3 = value(c[3]);
                m_bytes[0] = static_cast<char>((s0 << 2) | (s1 >> 4));
                m_bytes[1] = c[2] == '=' ? 0 : static_cast<char>(((s1 & 15) << 4) | (s2 >> 2));
                m_bytes[2] = c[3] == '=' ? 0 : static_cast<char>(((s2 & 3) << 6) | s3);
                m_pos = 0;
            }
            const char b = m_bytes[m_pos++];
            s[count++] = b;
            if (m_stopAtZero && b == 0)
                m_end = true;
        }
        if (m_end) {
            // Pad positions decode as zero bytes: drop them, but a started read hands
            // out at least one byte.
            while (count > 1 && s[count - 1] == 0)
                --count;
            if (count == 0) {
                s[0] = 0;
                count = 1;
            }
        }
        return count;
    }

    static int value(int c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        return 63;
    }

private:
    static constexpr int NONE = 4;
    bool m_stopAtZero;
    bool m_end = false;
    int m_pos = 3;
    char m_bytes[3] = { 0, 0, 0 };
};

} // namespace corvane

#endif
