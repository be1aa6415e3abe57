/*
 * Builds the web addresses by joining a scheme, the configured host and a fixed path in page. The
 * host is asked for on every call, so no address is kept here.
 */
#include "services-manager/webpages.h"

#include "corvane/settings/servicehost.h"

namespace selkor {
namespace WebPages {

QString host()
{
    return corvane::uploadServerHost();
}

QUrl page(const QString& pathAndQuery, bool secure)
{
    // The parts are joined as they are, so pathAndQuery must begin with a slash and already be
    // encoded.
    return QUrl((secure ? QStringLiteral("https://") : QStringLiteral("http://")) + host() + pathAndQuery);
}

QUrl support()
{
    return page(QStringLiteral("/support/submit_ticket.php"));
}
QUrl tour()
{
    return page(QStringLiteral("/software/tandro/tour.php?install=true"));
}
QUrl lostPassword()
{
    return page(QStringLiteral("/lost_password.php"));
}
QUrl upgrade()
{
    return page(QStringLiteral("/upgrade"));
}
QUrl aboutTeam()
{
    return page(QStringLiteral("/about/quovra_team.php"), false);
}
QUrl home()
{
    return page(QStringLiteral("/"));
}

QUrl loginWithToken(const QByteArray& token)
{
    // Encoding keeps the token a single query value: "a+b&c" is sent as "a%2Bb%26c", where a bare
    // "&" would end the value early.
    return page(QStringLiteral("/api/user/login_with_token.php?login_token=")
                + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(token))));
}

} // namespace WebPages
} // namespace selkor
