/*
 * Turns a stream of bytes into Base64 text, three bytes to four characters. put() gathers bytes in
 * m_bytes and sends a group at the third; close() pads and sends what is left. m_pending carries
 * the position between calls, so one object serves one stream at a time, and without close() up to
 * two last bytes stay unsent.
 */
#ifndef CORVANE_BASE64ENCODER_H
#define CORVANE_BASE64ENCODER_H

#include <boost/iostreams/concepts.hpp>
#include <boost/iostreams/operations.hpp>

namespace corvane {

// Output filter: bytes in, standard Base64 text (RFC 4648, "=" padding) out, with no
// line breaks. n input bytes give exactly 4 * ceil(n / 3) characters.
class Base64Encoder : public boost::iostreams::filter<boost::iostreams::output, char> {
public:
    Base64Encoder() = default;
    virtual ~Base64Encoder() = default;

    template <typename Sink> bool put(Sink& sink, char c)
    {
        m_bytes[m_pending++] = static_cast<unsigned char>(c);
        if (m_pending < 3)
            return true;
        char out[4];
        encodeGroup(out);
        m_pending = 0;
        m_bytes[0] = m_bytes[1] = m_bytes[2] = 0;
        for (char ch : out) {
            if (!boost::iostreams::put(sink, ch))
                return false;
        }
        return true;
    }

    // Called once, when the output side of the chain closes.
    template <typename Sink> void close(Sink& sink)
    {
        if (m_pending == 0)
            return;
        for (int i = m_pending; i < 3; ++i)
            m_bytes[i] = 0;
        char out[4];
        encodeGroup(out);
        // One pending byte gives two characters and two '=', two give three and one. The bytes 77,
        // 97 ("Ma") give indices 19, 22 and 4, so "TWE=".
        for (int i = m_pending + 1; i < 4; ++i)
            out[i] = '=';
        m_pending = 0;
        m_bytes[0] = m_bytes[1] = m_bytes[2] = 0;
        std::streamsize done = 0;
        while (done < 4) {
            // The sink may take fewer bytes than offered; the next turn resumes at done.
            std::streamsize n = boost::iostreams::write(sink, out + done, 4 - done);
            if (n <= 0)
                return;
            done += n;
        }
    }

    static char alphabet(int v)
    {
        // The mask keeps the index within the 64 characters.
        static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        return table[v & 63];
    }

private:
    void encodeGroup(char* out) const
    {
        const unsigned char b0 = m_bytes[0], b1 = m_bytes[1], b2 = m_bytes[2];
        out[0] = alphabet(b0 >> 2);
        out[1] = alphabet(((b0 & 3) << 4) | (b1 >> 4));
        out[2] = alphabet(((b1 & 15) << 2) | (b2 >> 6));
        out[3] = alphabet(b2 & 63);
    }

    int m_pending = 0;
    unsigned char m_bytes[3] = { 0, 0, 0 };
};

} // namespace corvane

#endif
