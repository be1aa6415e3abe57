// The service's folders as the daemon relays them, on a FakeDaemon: listings
// by folder key in the service's chunks of 100, and folder creation.
//
//   FakeFolderService service(daemon);
//   service.folders["myfiles"] = FakeFolderService::longList(35);
//   service.held.insert("f20"); // its listing waits for release("f20")
//   service.refused.insert("f21"); // its listing is answered with status 500
//   ... the code under test asks ...
//   QCOMPARE(service.listings.last().folderKey, QByteArray("f20"));
//
// It scripts the daemon's answers to both request types for its lifetime; a
// test that needs other answers to one of them scripts that type after it.
#ifndef QV_TESTS_SUPPORT_FAKEFOLDERSERVICE_H
#define QV_TESTS_SUPPORT_FAKEFOLDERSERVICE_H

#include "fakedaemon.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class FakeFolderService {
public:
    struct Folder {
        QByteArray key;
        QString name;
        int subfolders = 0;
    };

    explicit FakeFolderService(FakeDaemon& daemon);
    ~FakeFolderService();
    FakeFolderService(const FakeFolderService&) = delete;
    FakeFolderService& operator=(const FakeFolderService&) = delete;

    // Answers the held listing of that folder (the first one asked for);
    // false when none waits.
    bool release(const QByteArray& folderKey);
    // Answers it with status 500 instead.
    bool refuse(const QByteArray& folderKey);

    // "Folder 01" (key "f01") to "Folder <n>", none with sub-folders: with the
    // rest of a tree, taller than a folder dialog's view.
    static QList<Folder> longList(int n);

    // The service's folders, by the key of the folder that holds them
    // ("myfiles" for the top). Folders created go in here too.
    QMap<QByteArray, QList<Folder>> folders;
    // Listings of these folders wait for release().
    QSet<QByteArray> held;
    QList<FakeDaemon::Request> heldRequests;
    // Listings of these folders are refused (status 500).
    QSet<QByteArray> refused;
    // Every listing and creation asked for, in order.
    QList<Draxle::Protocol::FolderListInfoXml> listings;
    QList<Draxle::Protocol::CreateFolder> creations;

private:
    // The listing the request asks for, as the service has it now.
    void reply(const FakeDaemon::Request& request);

    FakeDaemon& m_daemon;
};

#endif
