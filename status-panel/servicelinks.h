#ifndef SERVICELINKS_H
#define SERVICELINKS_H

#include <QByteArray>
#include <QString>

// The share links the panel shows, copies and opens. Links come from the
// daemon and from the service's replies; only http and https links to one of
// the service's web hosts are used, anything else gives way to the file's
// standard link on the host the settings select.
class ServiceLinks {
public:
    // True for an http or https link whose host (and port) is one of the
    // service's web hosts.
    static bool isServiceLink(const QString& link);
    // "http://" + host + "/?" + quick key, the host chosen by "upload_server".
    static QString standardLink(const QByteArray& quickKey);
};

#endif
