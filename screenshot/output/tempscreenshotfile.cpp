#include "screenshot/output/tempscreenshotfile.h"

#include "screenshot/output/savename.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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
    QByteArray dir = QFile::encodeName(QDir::tempPath() + QStringLiteral("/qv_yortel-XXXXXX"));
    if (!::mkdtemp(dir.data())) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    const QString path = QFile::decodeName(dir) + QLatin1Char('/') + SaveName::safeLeafName(typedName);
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::rmdir(dir.constData());
        return;
    }
    qint64 done = 0;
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
    if (::close(fd) != 0 && m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    if (!m_error.isEmpty()) {
        ::unlink(QFile::encodeName(path).constData());
        ::rmdir(dir.constData());
        return;
    }
    m_path = path;
}
