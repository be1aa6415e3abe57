/*
 * Answers questions about a path from one lstat() and, for a link, one stat(), both made in the
 * constructor. Names and absolute paths are worked out from the stored string, while isReadable(),
 * symLinkTarget() and canonicalFilePath() ask the file system again at each call, so their answers
 * can be newer than the stored state.
 */
#include "corvane/files/nativefileinfo.h"

#include "corvane/files/nativepath.h"

#include <QDir>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

NativeFileInfo::NativeFileInfo(const QString& path)
    : m_path(path)
{
    if (path.isEmpty())
        return;
    const QByteArray native = NativePath::toNative(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return;
    m_isSymLink = S_ISLNK(st.st_mode);
    // Taken before stat() refills st with the target's data, so this stays the owner of the link
    // itself.
    m_ownerId = st.st_uid;
    if (m_isSymLink && ::stat(native.constData(), &st) != 0)
        return; // a broken link: there, but nothing behind it
    m_exists = true;
    m_isFile = S_ISREG(st.st_mode);
    m_isDir = S_ISDIR(st.st_mode);
    m_size = st.st_size;
}

QString NativeFileInfo::absoluteFilePath() const
{
    if (m_path.isEmpty())
        return QString();
    if (m_path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(m_path);
    return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + m_path);
}

QString NativeFileInfo::absolutePath() const
{
    const QString path = absoluteFilePath();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at position 0 means the parent is the root: "/etc" gives "/", not an empty string.
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString NativeFileInfo::fileName() const
{
    // Without a slash lastIndexOf() gives -1, so mid(0) takes the whole text.
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString NativeFileInfo::canonicalFilePath() const
{
    return NativePath::canonicalPath(m_path);
}

bool NativeFileInfo::isHidden() const
{
    return fileName().startsWith(QLatin1Char('.'));
}

bool NativeFileInfo::isReadable() const
{
    return m_exists && ::access(NativePath::toNative(m_path).constData(), R_OK) == 0;
}

QString NativeFileInfo::symLinkTarget() const
{
    if (!m_isSymLink)
        return QString();
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(NativePath::toNative(m_path).constData(), target.data(), size_t(target.size()));
    if (n <= 0)
        return QString();
    // readlink() writes no terminating NUL; its count is the only sign of where the target ends.
    target.truncate(n);
    const QString text = NativePath::fromNative(target);
    if (text.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(text);
    // A relative target counts from the link's folder: /a/b/link pointing to ../c gives /a/c.
    return QDir::cleanPath(absolutePath() + QLatin1Char('/') + text);
}

} // namespace corvane
