/*
 * Turns typed text into file names that fit the file system. Lengths are measured in encoded
 * bytes, since one character may take several; fitLeaf does the cutting, and fitPath and
 * safeLeafName prepare its input.
 */
#include "screenshot/output/savename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace SaveName {

QString defaultName(qint64 msecsSinceEpoch)
{
    // The integer division drops the milliseconds: 255000 gives 255 seconds, hence "scrn-ff".
    return QStringLiteral("scrn-") + QString::number(msecsSinceEpoch / 1000, 16);
}

QString withPngSuffix(const QString& name)
{
    if (name.right(4) == QLatin1String(".png"))
        return name;
    return name + QStringLiteral(".png");
}

QString fileName(const QString& typed, bool dirty, const QString& defaultName)
{
    const QString base = (dirty && !typed.isEmpty()) ? typed : defaultName;
    return withPngSuffix(base.simplified());
}

QString fitLeaf(const QString& leaf, int maxBytes)
{
    if (QFile::encodeName(leaf).size() <= maxBytes)
        return leaf;
    const bool png = leaf.endsWith(QLatin1String(".png"));
    const QString suffix = png ? QStringLiteral(".png") : QString();
    QString stem = leaf.left(leaf.size() - suffix.size());
    // With maxBytes 8, "abcdef.png" (10 bytes) loses two characters and becomes "abcd.png". The
    // suffix is never cut, even when it alone exceeds the limit.
    while (!stem.isEmpty() && QFile::encodeName(stem + suffix).size() > maxBytes) {
        stem.chop(1);
        // Half a surrogate pair is no valid character, so its other half goes too.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + suffix;
}

QString fitPath(const QString& path)
{
    const QFileInfo info(path);
    // pathconf gives -1 for a folder that does not exist or has no limit; the constant then
    // applies.
    long max = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    if (max <= 0 || max > MaxLeafBytes)
        max = MaxLeafBytes;
    const QString leaf = fitLeaf(info.fileName(), int(max));
    if (leaf == info.fileName())
        return path;
    return info.absolutePath() + QLatin1Char('/') + leaf;
}

QString safeLeafName(const QString& name, int maxBytes)
{
    // "a/b/shot" gives "shot", while "a/b/" gives an empty leaf and so the fallback name.
    QString leaf = name.section(QLatin1Char('/'), -1).simplified();
    leaf.remove(QChar(0));
    if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String("..") || leaf == QLatin1String(".png")
        || leaf.startsWith(QLatin1String("..")))
        leaf = QStringLiteral("screenshot.png");
    return fitLeaf(withPngSuffix(leaf), maxBytes);
}

QString picturesFolder()
{
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Pictures"));
}

} // namespace SaveName
