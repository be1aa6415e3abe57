/*
 * Encodes a picture in memory and writes it to a new file in the user's private folder, all within
 * the constructor. Encoding comes first, so a picture that fails to encode leaves no folder or
 * file behind. The path is stored as the very last step, so ok() is true only for a file that was
 * completely written and closed.
 */
#include "screenshot/output/tempscreenshotfile.h"

#include "screenshot/output/savename.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxNumbered = 1000;

// The leaf must end in ".png", as safeLeafName ensures, because its last four characters are
// dropped unchecked. The number's bytes are set aside before the stem is cut: of 255 bytes,
// "-2.png" takes 6 and leaves 249.
QString numberedLeaf(const QString& leaf, int n, int maxBytes)
{
    if (n == 1)
        return leaf;
    const QString suffix = QLatin1Char('-') + QString::number(n) + QStringLiteral(".png");
    const QString stem = SaveName::fitLeaf(leaf.chopped(4), maxBytes - int(QFile::encodeName(suffix).size()));
    return stem + suffix;
}

} // namespace

QString TempScreenshotFile::folderPath()
{
    return QDir::tempPath() + QStringLiteral("/qv_yortel-") + QString::number(::getuid());
}

bool TempScreenshotFile::privateFolder(QByteArray* dir, QString* error)
{
    const QByteArray path = QFile::encodeName(folderPath());
    // An existing folder is no error here; the mode applies only to a new one, so the checks below
    // examine what is there.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The folder is reused, so one left by someone else (or a link to elsewhere)
    // must not be taken for ours.
    struct stat st;
    // lstat looks at a link itself, not its target, so a link fails the directory test.
    if (::lstat(path.constData(), &st) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The mask picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 0050 and is
    // refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        *error = QObject::tr("%1 is not a private folder of this user.").arg(QFile::decodeName(path));
        return false;
    }
    *dir = path;
    return true;
}

TempScreenshotFile::TempScreenshotFile(const QImage& image, const QString& typedName)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG")) {
            m_error = QObject::tr("The picture could not be encoded.");
            return;
        }
    }
    QByteArray dir;
    if (!privateFolder(&dir, &m_error))
        return;
    long max = ::pathconf(dir.constData(), _PC_NAME_MAX);
    if (max <= 0 || max > SaveName::MaxLeafBytes)
        max = SaveName::MaxLeafBytes;
    // The daemon may still hold an earlier upload of the same name: the next free
    // "-2", "-3", ... is taken, never an existing file.
    const QString leaf = SaveName::safeLeafName(typedName, int(max));
    QString path;
    int fd = -1;
    for (int n = 1; n <= MaxNumbered && fd < 0; ++n) {
        path = QFile::decodeName(dir) + QLatin1Char('/') + numberedLeaf(leaf, n, int(max));
        // O_EXCL makes the check and the creation one step, so two programs cannot take the same
        // name. Only EEXIST leads to the next number; other errors end the search.
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    qint64 done = 0;
    // write may take only part of the data or be interrupted, so the loop goes on from the bytes
    // already written.
    while (done < png.size()) {
        const ssize_t n = ::write(fd, png.constData() + done, size_t(png.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        done += n;
    }
    // close can report a late write error; an earlier message is kept, as it names the first
    // cause.
    if (::close(fd) != 0 && m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    // A partly written file is removed, and the path stays empty.
    if (!m_error.isEmpty()) {
        ::unlink(QFile::encodeName(path).constData());
        return;
    }
    m_path = path;
}
