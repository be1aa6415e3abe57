#ifndef SELKOR_FOLDERLISTINGREQUEST_H
#define SELKOR_FOLDERLISTINGREQUEST_H

#include <QByteArray>
#include <QObject>
#include <QString>

class FolderInfoHandler;
namespace Draxle {
class Communication;
}

// After a sign-in: finds the folder "Quovra Tandro" among the account's top
// folders, creates it when missing (once per run), and makes it the default
// upload folder unless the user has chosen another one.
class FolderListingRequest : public QObject {
    Q_OBJECT
public:
    explicit FolderListingRequest(QObject* parent = nullptr);
    ~FolderListingRequest() override;

    void request();
    FolderInfoHandler* reader() const { return m_reader; }
    QByteArray creationId() const { return m_creationId; }

public Q_SLOTS:
    void receiveMyFilesInfoList(bool defaultFolderAvailable, bool isMultipleChunks);
    void updateDefaultFolder(QByteArray id, int failure, QByteArray newFolderKey, QByteArray newUploadKey,
                             QString errorText);

private:
    void storeDefaultFolder(const QString& key);

    FolderInfoHandler* m_reader;
    Draxle::Communication* m_daemon;
    bool m_creationRequested = false;
    QByteArray m_creationId;
};

#endif
