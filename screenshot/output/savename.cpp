#include "screenshot/output/savename.h"

#include <QDir>

namespace SaveName {

QString defaultName(qint64 msecsSinceEpoch)
{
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

QString safeLeafName(const QString& name)
{
    QString leaf = name.section(QLatin1Char('/'), -1).simplified();
    leaf.remove(QChar(0));
    if (leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String("..") || leaf == QLatin1String(".png")
        || leaf.startsWith(QLatin1String("..")))
        leaf = QStringLiteral("screenshot.png");
    return withPngSuffix(leaf);
}

QString picturesFolder()
{
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Pictures"));
}

} // namespace SaveName
