#ifndef CORVANE_BREADCRUMBS_H
#define CORVANE_BREADCRUMBS_H

#include <QByteArray>
#include <QObject>
#include <QString>

namespace corvane {

// Reports a step of the user's way through the suite (start-up, first-run
// pages) to the service's tracking page: one fetch of a tracking URL, made by
// the daemon (MESSAGE_TYPE_HTTP_URL); the answer is not awaited.
class BreadCrumbs : public QObject {
    Q_OBJECT
public:
    static const char* const kRelease; // "0.15.4.4888"
    static const char* const kTrackPath; // "/software/tandro/track.php"
    // The operating-system command gets this long, then it is given up.
    static constexpr int kCommandTimeoutMs = 2000;

    explicit BreadCrumbs(QObject* parent = nullptr);

    void track(QString screen, QString comments, QString userId);

    // The text of /etc/issue.net without "\", "(", ")" and its line end;
    // empty when it cannot be read in time.
    QString osDescription();

    // The query of one report, each value percent-encoded.
    static QByteArray trackingQuery(const QString& machineId, const QString& installationId, const QString& userId,
                                    const QString& screen, const QString& comments, const QString& osText);
    // "Mac", "Windows", "Linux" or "UnknownOS" for an operating-system text.
    static QString majorSystemName(const QString& osText);
    // The command's raw output as osDescription cleans it.
    static QString cleanOsText(const QByteArray& output);
};

} // namespace corvane

#endif
