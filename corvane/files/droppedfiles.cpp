/*
 * Turns dropped URLs into a flat list of files, with counts of the hidden ones and the links among
 * them. Each URL becomes a local path, folders are walked recursively, and the counts are taken
 * from the finished list. URLs that give no local path are skipped.
 */
#include "corvane/files/droppedfiles.h"

#include "corvane/files/nativefileinfo.h"
#include "corvane/files/nativepath.h"

#include <QSet>

namespace corvane {

namespace {

void collect(QStringList& out, const QString& path, QSet<QString>& walked)
{
    const NativeFileInfo info(path);
    if (info.isDir()) {
        const QString real = NativePath::canonicalPath(path);
        if (real.isEmpty() || walked.contains(real))
            return;
        // Marked before descending, so a link inside /a that leads back to /a ends there instead
        // of recursing without end.
        walked.insert(real);
        const QString base = info.absoluteFilePath();
        for (const QString& name : NativePath::entryNames(path, true))
            collect(out, base + QLatin1Char('/') + name, walked);
        return;
    }
    if (info.isFile() && info.exists())
        out.append(path);
}

} // namespace

void collectDroppedFiles(QStringList& out, const QString& path)
{
    // Fresh for each call, so a folder dropped twice lists its files twice.
    QSet<QString> walked;
    collect(out, path, walked);
}

QString droppedLocalPath(const QUrl& url)
{
    if (url.scheme() != QLatin1String("file"))
        return QString();
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QString();
    // Decoded to raw bytes, so %E9 stays one byte even where it is not valid UTF-8.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty())
        return QString();
    return NativePath::fromNative(bytes);
}

DropSummary summariseDrop(const QList<QUrl>& urls)
{
    DropSummary s;
    for (const QUrl& url : urls) {
        const QString path = droppedLocalPath(url);
        if (path.isEmpty())
            continue;
        collectDroppedFiles(s.files, path);
        s.droppedPaths.append(path);
    }
    for (const QString& file : std::as_const(s.files)) {
        const NativeFileInfo info(file);
        if (info.isHidden())
            ++s.hidden;
        if (info.isSymLink() && info.exists())
            ++s.links;
    }
    return s;
}

} // namespace corvane
