#ifndef FOLDERINFOHANDLER_H
#define FOLDERINFOHANDLER_H

#include "corvane/draxle/foldernode.h"
#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;

namespace Draxle {
class Communication;
}

// Lists the account's folders through the daemon, one folder's listing at a
// time, in the service's chunks of kChunkSize folders; notices the product's
// default folder ("Quovra Tandro"); and keeps the remembered expand path in
// the account file.
//
// The folder-list XML (relayed unchanged by the daemon; tags are
// case-sensitive, unknown elements and named ones without children are
// skipped):
//   <response>                      must be the root, else the answer is ignored
//     <folder_content>              every one is read
//       <folders>                   every one is read
//         <folder>                  one folder, children in document order
//           <folderkey>k</folderkey>          ASCII key
//           <name>n</name>                    display name
//           <folder_count>3</folder_count>    sub-folders, base 10 (not a number: 0)
// A folder yields a record once key and name are read and a count of 0 or
// more was seen; the key "myfiles" names the account's root.
//
// A reply with kChunkSize <folder> elements means more may follow: the
// handler announces it (isMultipleChunks true) and asks for the next chunk of
// the same folder one second later. Fewer means the folder's last chunk.
// Chunk numbers and record numbering are kept per handler, so several
// listings in flight in one program do not disturb each other. Each answer is
// filed under the folder its request asked for (matched by the request id),
// however late it comes; a listing asked for anew starts at chunk 1.
//
// A listing the owner waits for ends in a signal, whatever happens to it:
//   answer 200 with a listing                        sendAFolderInfoListUpdate
//   answer with another code, an empty body or no    failedToReviewInfoList
//     folder list
//   request not sent (nobody reads the daemon's      failedToReviewInfoList, from
//     queue)                                           the event loop
//   no answer to a request within the time limit    failedToReviewInfoList
// Each request keeps its own limit, from the moment it went out: several
// listings waited for at once fail each at its own time, and the answer (or
// the failure) of one neither ends nor restarts the limit of another. A late
// answer is still taken.
//
// listingUpdated and listingFailed say the same with the id of the listing
// they concern: the id of the request that started it (lastListingId() after
// requestFolderListInfoByKey or loadExpandedFolderKeys), which its further
// chunks and the remembered path opened after it keep. An owner that asked
// for several listings tells by it which one ended.
class FolderInfoHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunkSize = 100;
    static constexpr int kNextChunkDelayMs = 1000;
    static constexpr int kAnswerTimeLimitMs = 30000;
    static const char* const kDefaultFolderName; // "Quovra Tandro"
    static const char* const kRootFolderKey; // "myfiles"

    // Uses the program's endpoint of receiver `self` (5 services manager,
    // 6 tray, 1 daemon) and a daemon client on it.
    explicit FolderInfoHandler(corvane::receivers_t self, QObject* parent = nullptr);
    ~FolderInfoHandler() override;

    // Asks for a folder's listing (its first chunk; the handler asks for the
    // further chunks itself). False when the request could not go out;
    // failedToReviewInfoList follows from the event loop.
    bool requestFolderListInfoByKey(const QByteArray& folderKey);

    // How long an answer to a request may take before its listing counts as
    // failed; for the requests sent from now on.
    void setAnswerTimeLimit(int ms);
    int answerTimeLimit() const;

    // Reads the remembered path into the expand queue and asks for "myfiles".
    void loadExpandedFolderKeys();
    void addFolderKeyToExpand(const QString& key);
    // The folder and its ancestors up to the root.
    void addFolderPathToExpand(const QString& key);
    // Stores the expand list ("/k1/k2...") as the account file's folder_key
    // and empties the list.
    void saveExpandedFolderKeys();

    QByteArray defaultFolderKey() const { return m_defaultFolderKey; }
    bool datastoreExists() const;

    // For callers and tests that follow a listing.
    QByteArray lastRequestId() const { return m_lastRequestId; }
    // The listing the owner asked for last.
    QByteArray lastListingId() const { return m_lastListingId; }
    QList<QByteArray> sentRequestIds() const { return m_pendingIds; }
    QByteArray currentFolderKey() const { return m_currentFolderKey; }
    // The chunk the latest listing's next request asks for (1 once it ended,
    // however it ended).
    int chunkNumber() const { return m_chunkNumber; }
    QStringList expandList() const { return m_expandList; }
    QVector<QString> expandQueue() const { return m_expandQueue; }

public Q_SLOTS:
    QList<FolderNode*> getList() const { return m_folderList; }
    // Every folder-listing answer on the channel; only those to this
    // handler's own requests are taken.
    void extractAFolderInfoXML(QByteArray id, qint32 httpResponseCode, QByteArray responseText);

Q_SIGNALS:
    void sendAFolderInfoListUpdate(bool defaultFolderAvailable, bool isMultipleChunks);
    void failedToReviewInfoList();
    void listingUpdated(QByteArray listingId, bool defaultFolderAvailable, bool isMultipleChunks);
    void listingFailed(QByteArray listingId);
    void getFolderList(QList<FolderNode*> gFolderList);

private:
    FolderNode* findByKey(const QByteArray& key) const;
    QString accountFilePath() const;
    // `listing` empty: the request starts a listing of its own.
    bool requestChunk(const QByteArray& folderKey, int chunk, const QByteArray& listing);
    void requestNextChunk(const QByteArray& folderKey, int chunk, const QByteArray& listing);
    void reportFailure(const QByteArray& listing);
    void answerTimedOut(const QByteArray& id);

    Draxle::Communication* m_daemon = nullptr; // owned (child)
    QList<FolderNode*> m_folderList; // owned, one per key, in order of arrival
    QByteArray m_lastRequestId;
    QByteArray m_lastListingId;
    QList<QByteArray> m_pendingIds; // every id this handler sent
    struct AskedListing {
        QByteArray folderKey;
        int chunk = 1;
        QByteArray listing; // the id of the listing's first request
        QTimer* limit = nullptr; // child; runs until the request is answered or timed out
    };
    QHash<QByteArray, AskedListing> m_asked; // by request id: what it asked for
    QDomDocument m_document; // the last listing parsed
    QByteArray m_currentFolderKey;
    bool m_defaultFolderFlag = false;
    QStringList m_expandList; // keys to write to the account file
    QVector<QString> m_expandQueue; // keys read from it, taken from the end
    QByteArray m_defaultFolderKey;
    int m_chunkNumber = 1; // the next chunk of the latest listing
    int m_parentID = 0; // number given to the next record
    int m_answerTimeLimitMs = kAnswerTimeLimitMs;
};

#endif
