/*
 * Reads the stored time of the last update check and decides from its age whether another one is
 * due. The setting is read afresh on each query: lastUpdateTime trims it and hands it to parse,
 * and the result goes with the current time to the static isUpdateDue, which holds the whole rule.
 * Text that parse rejects arrives there as an empty optional.
 */
#include "cupdatetime.h"

#include "corvane/settings/registry.h"

#include <QRegularExpression>

namespace {

// Takes a number, a full English month name or its first three letters, in any letter case: "6",
// "June" and "JUN" all give 6. A number is returned without a range check, and an unknown name
// gives 0; parse relies on QDate to reject both 0 and 13.
int monthFromText(const QString& text)
{
    bool numeric = false;
    const int n = text.toInt(&numeric);
    if (numeric)
        return n;
    static const char* const names[] = { "january", "february", "march",     "april",   "may",      "june",
                                         "july",    "august",   "september", "october", "november", "december" };
    const QString lower = text.toLower();
    for (int i = 0; i < 12; ++i) {
        const QString full = QLatin1String(names[i]);
        if (lower == full || lower == full.left(3))
            return i + 1;
    }
    return 0;
}

} // namespace

CUpdateTime::CUpdateTime(QObject* parent)
    : QObject(parent)
{
}

std::optional<QDateTime> CUpdateTime::parse(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{1,4})[-/.,]([A-Za-z]+|\\d{1,2})[-/.,](\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), monthFromText(m.captured(2)), m.captured(3).toInt());
    // Microsecond resolution is kept as far as QDateTime can (milliseconds).
    const int msec = m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("000")).left(3).toInt();
    // The fraction is padded before it is cut to three digits, so ".5" becomes "5000", then "500",
    // which is 500 ms and not 5.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

std::optional<QDateTime> CUpdateTime::lastUpdateTime() const
{
    corvane::registry settings;
    return parse(settings.get_update_time().trimmed());
}

bool CUpdateTime::isUpdateDue() const
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return isUpdateDue(lastUpdateTime(), now);
}

bool CUpdateTime::isUpdateDue(const std::optional<QDateTime>& last, const QDateTime& now)
{
    if (!last)
        return true;
    const qint64 since = last->secsTo(now);
    // Only an age from 60 up to 7199 seconds holds a check back: 1800 gives false, 7200 gives
    // true. A stored time in the future gives a negative age and counts as due.
    return !(since >= 60 && since < 7200);
}
