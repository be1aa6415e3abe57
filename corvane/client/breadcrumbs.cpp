/*
 * Builds a tracking URL and hands it to the daemon to fetch. track is the entry point: it gathers
 * the stored ids and the operating-system text, has trackingQuery encode them with the caller's
 * values, and puts host and path in front. The system text is used twice, in full and reduced to a
 * coarse system name.
 */
#include "corvane/client/breadcrumbs.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/settings/registry.h"
#include "corvane/settings/servicehost.h"

#include <QProcess>
#include <QUrl>

namespace corvane {

const char* const BreadCrumbs::kRelease = "0.15.4.4888";
const char* const BreadCrumbs::kTrackPath = "/software/tandro/track.php";

namespace {

QByteArray encoded(const QString& value)
{
    // Works on the UTF-8 form of the text, so "a&b" becomes "a%26b".
    return QUrl::toPercentEncoding(value);
}

} // namespace

BreadCrumbs::BreadCrumbs(QObject* parent)
    : QObject(parent)
{
}

QString BreadCrumbs::cleanOsText(const QByteArray& output)
{
    // Only the part before the first NUL byte counts; without one, the whole output is used.
    const int nul = output.indexOf('\0');
    QString text = QString::fromLatin1(nul < 0 ? output : output.left(nul));
    text.remove(QLatin1Char('\\'));
    text.remove(QLatin1Char('('));
    text.remove(QLatin1Char(')'));
    // Removes a run of line ends, so "\r\n" goes completely, while line breaks inside the text
    // stay.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

QString BreadCrumbs::osDescription()
{
    // The GUI thread waits for this; a command that hangs must not hang it.
    QProcess process;
    process.start(QStringLiteral("cat"), { QStringLiteral("/etc/issue.net") }, QIODevice::ReadOnly);
    // A command that cannot be started also ends here, with an empty text as the result.
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        // Lets the killed process end before its QProcess is destroyed. With both waits the caller
        // can be held for about 4 seconds, twice kCommandTimeoutMs.
        process.waitForFinished(kCommandTimeoutMs);
        return QString();
    }
    return cleanOsText(process.readAllStandardOutput());
}

QString BreadCrumbs::majorSystemName(const QString& osText)
{
    // The first match wins. This test minds case, so a word like "machine" does not count as Mac;
    // the later ones ignore case.
    if (osText.contains(QLatin1String("Mac")))
        return QStringLiteral("Mac");
    if (osText.contains(QLatin1String("Windows"), Qt::CaseInsensitive))
        return QStringLiteral("Windows");
    if (osText.contains(QLatin1String("Ubuntu"), Qt::CaseInsensitive)
        || osText.contains(QLatin1String("Fedora"), Qt::CaseInsensitive))
        return QStringLiteral("Linux");
    // Reached for an empty text too, so a failed osDescription is reported as UnknownOS with an
    // empty os_minor.
    return QStringLiteral("UnknownOS");
}

QByteArray BreadCrumbs::trackingQuery(const QString& machineId, const QString& installationId, const QString& userId,
                                      const QString& screen, const QString& comments, const QString& osText)
{
    // Every value is percent-encoded: a "&" or "#" in a comment or an OS
    // text must not end its field or add one.
    return "?machine_id=" + encoded(machineId) + "&installation_id=" + encoded(installationId) + "&app_id=10"
        + "&user_id=" + encoded(userId) + "&screen=" + encoded(screen) + "&comments=" + encoded(comments)
        + "&release_version=" + encoded(QString::fromLatin1(kRelease)) + "&os_major=" + encoded(majorSystemName(osText))
        + "&os_minor=" + encoded(osText);
}

void BreadCrumbs::track(QString screen, QString comments, QString userId)
{
    Draxle::Communication daemon(Communication::instance(LISTENER_SELKOR));
    registry settings;
    // osDescription runs its command anew on each call, so track can block its caller for as long
    // as that takes.
    const QByteArray query = trackingQuery(settings.get_machine_id(), settings.get_installation_id(), userId, screen,
                                           comments, osDescription());
    const QByteArray url = "http://" + uploadServerHost().toUtf8() + kTrackPath + query;
    daemon.requestHttpUrl(Communication::createRandomId(8), url, query, false);
}

} // namespace corvane
