/*
 * Turns names, byte counts and progress into short texts and numbers for display; no function here
 * keeps state.
 */
#include "xmit_status.h"

#include <QtGlobal>

namespace corvane {

QString xmit_status::elide_text(const QString& text, int maxLength) const
{
    // With maxLength 32, 28 characters stay whole and 40 become 10 + 3 + 19 = 32.
    if (text.size() < maxLength - 3)
        return text;
    const qsizetype tailMax = qMax(0, maxLength - 13);
    const QString rest = text.size() > 13 ? text.mid(13) : QString();
    const QString tail = rest.size() > tailMax ? rest.right(tailMax) : rest;
    return text.left(10) + QStringLiteral("...") + tail;
}

QString xmit_status::queueSizeText(qint64 bytes)
{
    constexpr qint64 mib = 1048576;
    // Exactly 1 MiB still reads "1024k".
    if (bytes <= mib)
        return QStringLiteral("%1k").arg(bytes / 1024);
    // Tenths of a MiB, rounded once: taking the whole and the tenth apart
    // would show 9.0M for a size just below 10 MiB.
    const qint64 tenths = (bytes * 10 + mib / 2) / mib;
    // 1572864 bytes are 15 tenths, shown as "1.5M".
    return QStringLiteral("%1.%2M").arg(tenths / 10).arg(tenths % 10);
}

QString xmit_status::fileSizeText(qint64 bytes)
{
    constexpr qint64 mib = 1048576;
    constexpr qint64 gib = 1073741824;
    if (bytes >= gib)
        return QString::number(double(bytes) / double(gib), 'f', 1) + QStringLiteral(" GiB");
    if (bytes >= mib)
        return QString::number(double(bytes) / double(mib), 'f', 1) + QStringLiteral(" MiB");
    return QString();
}

qint64 xmit_status::clampedPercent(qint64 part, qint64 total)
{
    if (total <= 0)
        return 0;
    // Multiplying first keeps the fraction: 1 of 3 gives 33, where dividing first would give 0.
    return qBound(qint64(0), part * 100 / total, qint64(100));
}

} // namespace corvane
