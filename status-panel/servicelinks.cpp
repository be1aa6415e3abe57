/*
 * Compares a link's host with the service host of each environment in turn, ignoring case, and
 * builds the standard http link from the upload server's host and a quick key.
 */
#include "servicelinks.h"

#include "corvane/settings/deployment.h"
#include "corvane/settings/servicehost.h"

#include <QUrl>

namespace {

QString hostAndPort(const QUrl& url)
{
    QString text = url.host().toLower();
    if (url.port() != -1)
        text += QLatin1Char(':') + QString::number(url.port());
    return text;
}

}

bool ServiceLinks::isServiceLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = hostAndPort(url);
    for (int environment = corvane::deployment::ENV_PRODUCTION; environment <= corvane::deployment::ENV_TEST;
         ++environment) {
        if (host == corvane::serviceHost(environment).trimmed().toLower())
            return true;
    }
    return false;
}

QString ServiceLinks::standardLink(const QByteArray& quickKey)
{
    return QStringLiteral("http://") + corvane::uploadServerHost() + QStringLiteral("/?") + QString::fromUtf8(quickKey);
}
