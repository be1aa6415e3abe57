#ifndef SELKOR_WEBPAGES_H
#define SELKOR_WEBPAGES_H

#include <QByteArray>
#include <QUrl>

namespace selkor {

// The service's web pages that the services manager opens. The host is the
// configured service environment's, never a translated text.
namespace WebPages {
QString host();
QUrl page(const QString& pathAndQuery, bool secure = true);
QUrl support();
QUrl tour();
QUrl lostPassword();
QUrl upgrade();
QUrl aboutTeam();
QUrl home();
QUrl loginWithToken(const QByteArray& token);
} // namespace WebPages

} // namespace selkor

#endif
