// The reference service's state dump (RefService::state()), parsed: one record
// per stored file, folder and upload ticket, so a test can ask what arrived
// where and how often.
#ifndef QV_TESTS_SUPPORT_SERVICESTATE_H
#define QV_TESTS_SUPPORT_SERVICESTATE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class ServiceState {
public:
    struct File {
        QString quickKey;
        QString folderKey;
        QString name;
        QByteArray nameBytes; // the name's bytes exactly as stored
        qint64 size = 0;
        QString sha256; // lower-case hex of the stored content
    };
    struct Folder {
        QString key;
        QString name;
        QString parent;
        QByteArray nameBytes; // the name exactly as stored
    };
    struct Ticket {
        QString ticket;
        QString folderKey;
        QString name;
        QString state;
        QString quickKey;
    };

    ServiceState() = default;
    explicit ServiceState(const QString& dump);

    QList<File> files;
    QList<Folder> folders;
    QList<Ticket> tickets;
    QList<QMap<QString, QString>> tokens;

    QList<File> filesIn(const QString& folderKey) const;
    // Key of the folder of that name under that parent; empty when there is none.
    QString folderKey(const QString& name, const QString& parent) const;
    // Names of the files, sorted (duplicates kept).
    static QStringList names(const QList<File>& files);

    // "name=value&..." of one record, values decoded.
    static QMap<QString, QString> recordFields(const QString& rest);
    // The same with the values' bytes, percent-decoded only.
    static QMap<QString, QByteArray> rawFields(const QString& rest);
};

#endif
