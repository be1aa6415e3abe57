#ifndef DRAXLE_APIREQUESTS_H
#define DRAXLE_APIREQUESTS_H

// The service requests that run on the API workers: one job per request type
// of the daemon protocol that needs the service, and the thin library wrappers
// other daemon components call directly. Every job answers through the
// request handler to the requester's reply queue with the request's id.

#include "draxle/Server/connectionmaintainer.h"
#include "draxle/Server/folderinfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Draxle {

// Percent-encoding for URL values: ASCII letters, digits and "-._~" stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
QByteArray percentEncode(const QByteArray& value);

// -2 tells the connection maintainer the service is unreachable, every other
// value that it answered; `started` is the stamp taken before the call.
void reportApiResult(int result, ConnectionMaintainer::Stamp started);

// Jobs (reply queue name and request id first).
void doUpdateProxyRequest(QByteArray queueName, QByteArray id, QString host, int port, QString user, QString password,
                          bool enable);
void doRelogin(QByteArray queueName, QByteArray id, QString email, QString password);
void doQuickKeyRequest(QByteArray queueName, QByteArray id, QByteArray quickKey);
void doCreateFolderRequest(QByteArray queueName, QByteArray id, QString folderName, QByteArray parentKey);
void doRemoveFolderRequest(QByteArray queueName, QByteArray id, QByteArray folderKey);
void doUpdateFolderRequest(QByteArray queueName, QByteArray id, QByteArray folderKey, QMap<QString, QString> fields);
void doLoginTokenRequest(QByteArray queueName, QByteArray id);
void doUpdateXmlRequest(QByteArray queueName, QByteArray id);
void doMyFilesXmlRequest(QByteArray queueName, QByteArray id);
// `attempt` counts from 1; a request that got no answer is asked again once
// the service answers, up to RequestHandler::FolderListingAttempts.
void doFolderListInfoXmlRequest(QByteArray queueName, QByteArray id, QString folderKey, int chunk, int attempt);
void doFileLinksXmlRequest(QByteArray queueName, QByteArray id, QString quickKeys);
void doCreateAccountRequest(QByteArray queueName, QByteArray id, QString email, QString password, QString displayName,
                            QString firstName, QString lastName);
void doHttpUrlRequest(QByteArray queueName, QByteArray id, QByteArray url, QByteArray extra);

// Wrappers called by other daemon components (on an API worker).
int apiCreateFolder(QString folderName, QByteArray parentKey, QByteArray* folderKey, QByteArray* uploadKey,
                    QString* errorText);
int apiUpdateFolder(QByteArray folderKey, QMap<QString, QString> fields, QString* errorText);
// `result`, when given, gets the library's result (QVAPI_FOLDER_NOT_FOUND: no such folder).
s_FolderInfo_t apiGetFolderInfo(QByteArray sessionToken, QByteArray folderKey, int* result = nullptr);
// Renews a token at most once every 330 s, however many callers ask. `nowMs`
// is the time on a monotonic clock; without it the daemon's own is read.
void apiRenewSessionToken(QByteArray sessionToken, qint64 nowMs = -1);

// The URLs the jobs fetch (exposed for tests).
QByteArray myFilesUrl(const QByteArray& sessionToken);
QByteArray folderContentUrl(const QByteArray& sessionToken, const QString& folderKey, int chunk);
QByteArray fileLinksUrl(const QString& quickKeys);

} // namespace Draxle

#endif
