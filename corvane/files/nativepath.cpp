/*
 * Maps file name bytes to QString and back without loss, and wraps the system calls that take or
 * return such names. Undecodable bytes travel as lone low surrogates, which valid UTF-8 never
 * decodes to, so toNative() can tell them from real characters. The helpers that take a path to
 * the file system encode it with toNative() just before the call, and names that come back are
 * decoded with fromNative().
 */
#include "corvane/files/nativepath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane {

namespace {

// Added to a byte from 0x80 up, this gives a low surrogate: 0xff becomes U+DCFF.
const char16_t EscapeBase = 0xdc00;
const char16_t Replacement = 0xfffd;

bool isContinuation(uchar b)
{
    return (b & 0xc0) == 0x80;
}

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes there), 0
// when it is not one. Valid means shortest form, no surrogates, at most
// U+10FFFF.
int validSequence(const uchar* p, qsizetype left, char32_t* codePoint)
{
    const uchar b = p[0];
    if (b < 0x80) {
        *codePoint = b;
        return 1;
    }
    int length;
    // Bounds for the second byte. Some lead bytes narrow them below; later bytes may use the full
    // range of continuation bytes.
    uchar low = 0x80;
    uchar high = 0xbf;
    // 0xc0 and 0xc1 could only begin longer forms of ASCII characters, so two-byte sequences start
    // at 0xc2.
    if (b >= 0xc2 && b <= 0xdf) {
        length = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3;
        if (b == 0xe0)
            low = 0xa0; // shorter form exists
        else if (b == 0xed)
            high = 0x9f; // U+D800..U+DFFF
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4;
        if (b == 0xf0)
            low = 0x90; // shorter form exists
        else if (b == 0xf4)
            high = 0x8f; // above U+10FFFF
    } else {
        return 0;
    }
    // The length is compared first, so a sequence cut off by the end of the input is refused
    // before any byte past the end is read.
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (!isContinuation(p[i]))
            return 0;
    }
    // The mask strips the length marker from the lead byte, and each further byte adds six bits.
    // For 0xe2 0x82 0xac the mask is 0x0f, which leaves 2, and the loop makes 0x82 and then
    // 0x20ac.
    char32_t c = b & (0xff >> (length + 1));
    for (int i = 1; i < length; ++i)
        c = (c << 6) | (p[i] & 0x3f);
    *codePoint = c;
    return length;
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

} // namespace

QString NativePath::fromNative(const QByteArray& bytes)
{
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        char32_t c = 0;
        const int length = validSequence(p + i, n - i, &c);
        if (length == 0) {
            // Just one byte is escaped, and decoding resumes at the next: 0xe2 0x41 gives U+DCE2
            // and "A". The byte is at least 0x80 here, since ASCII is a valid sequence by itself,
            // so the result stays in the range toNative() turns back.
            out += QChar(char16_t(EscapeBase + p[i]));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        i += length;
    }
    return out;
}

QByteArray NativePath::toNative(const QString& path)
{
    const qsizetype n = path.size();
    QByteArray out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = path.at(i).unicode();
        // Real pairs must be tested before escapes, because their low half can lie in the escape
        // range: U+10080 is the pair D800 DC80, whose second half alone would read as byte 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, path.at(i + 1).unicode()));
            ++i;
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xff) {
            out += char(u - EscapeBase);
        } else if (QChar::isSurrogate(u)) {
            appendUtf8(out, Replacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

namespace {

// A descriptor handed to a QFile is closed inside Qt, where the thread
// sanitizer does not see it; one it saw opened and never closed looks raced
// once its number is reused. So under the sanitizer such a descriptor is
// opened, checked and closed by system call, unseen from start to end.
#if defined(__SANITIZE_THREAD__)
int unseenOpen(const char* path, int flags)
{
    return int(::syscall(SYS_openat, AT_FDCWD, path, flags));
}
int unseenFstat(int fd, struct stat* st)
{
    return int(::syscall(SYS_fstat, fd, st));
}
void unseenClose(int fd)
{
    ::syscall(SYS_close, fd);
}
#else
int unseenOpen(const char* path, int flags)
{
    return ::open(path, flags);
}
int unseenFstat(int fd, struct stat* st)
{
    return ::fstat(fd, st);
}
void unseenClose(int fd)
{
    ::close(fd);
}
#endif

} // namespace

// Opens the descriptor itself and hands it to the QFile, because QFile would encode the name its
// own way. Until file.open() succeeds the descriptor belongs to this function, which closes it on
// each failure.
QFileDevice::FileError NativePath::openForReading(QFile& file, const QString& path, QIODevice::OpenMode mode)
{
    const QByteArray native = toNative(path);
    int fd;
    do {
        fd = unseenOpen(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // Copied at once, before a later call can change errno.
    int error = errno;
    if (fd >= 0) {
        // open() succeeds on a folder; QFile refuses one, and so do we.
        struct stat st;
        // Zero means the descriptor can be used. A folder gets EISDIR, which matches neither group
        // below and so ends as OpenError.
        error = unseenFstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        if (error != 0) {
            unseenClose(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        if (error == EACCES || error == EPERM)
            return QFileDevice::PermissionsError;
        if (error == EMFILE || error == ENFILE)
            return QFileDevice::ResourceError;
        return QFileDevice::OpenError;
    }
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        unseenClose(fd);
        return QFileDevice::OpenError;
    }
    return QFileDevice::NoError;
}

QStringList NativePath::entryNames(const QString& dirPath, bool withHidden)
{
    QStringList names;
    DIR* dir = ::opendir(toNative(dirPath).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        // Compared and filtered as raw bytes; decoding waits until the name is known to be wanted.
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!withHidden && name.startsWith('.'))
            continue;
        names.append(fromNative(name));
    }
    ::closedir(dir);
    return names;
}

QString NativePath::canonicalPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Given a null buffer, realpath() allocates the result with malloc(), so it has to be released
    // with free().
    char* resolved = ::realpath(toNative(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = fromNative(QByteArray(resolved));
    std::free(resolved);
    return result;
}

QString NativePath::absolutePath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    QByteArray folder(4096, '\0');
    // getcwd() reports ERANGE while the buffer is too small, so the buffer doubles until the path
    // fits. Any other error gives up.
    while (!::getcwd(folder.data(), size_t(folder.size()))) {
        if (errno != ERANGE)
            return QString();
        folder.resize(folder.size() * 2);
    }
    // Cuts the buffer at the NUL getcwd() wrote; the unused rest would otherwise become part of
    // the path.
    folder.truncate(qsizetype(std::strlen(folder.constData())));

    QString result = fromNative(folder);
    // From /home/a, "./b//../c" becomes /home/a/b/../c.
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        // When the working folder is "/", the result already ends in a slash and must not get a
        // second.
        if (!result.endsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
        result += segment;
    }
    return result;
}

} // namespace corvane
