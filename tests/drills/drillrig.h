// One reference service, one real qv_draxle with this test's HOME, and this
// process as the daemon's client: what every fault drill starts from, plus the
// checks every drill ends with (each file of a batch stored exactly once with
// its content, or its failure reported; the daemon still answers a ping).
#ifndef QV_TESTS_DRILLS_DRILLRIG_H
#define QV_TESTS_DRILLS_DRILLRIG_H

#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"
#include "servicestate.h"

#include "corvane/draxle/protocol.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class DrillRig {
public:
    struct Options {
        int alertMask = 16 | 64; // batch status and per-file results
        bool pro = true;
        qint64 maxUpload = 209715200;
    };

    static const QString Email;
    static const QString Password;

    // Starts the service and the daemon, seeds the account and registers this
    // process for alerts. False (with lastError()) on any failure.
    bool start(const Options& options);
    bool start() { return start(Options()); }
    void stop();
    QString lastError() const { return m_error; }

    RefService service;
    std::unique_ptr<DraxleProcess> daemon;
    std::unique_ptr<DraxleClient> client;
    QTemporaryDir files;

    // A file under the rig's folder with content that depends on `seed`.
    QString makeFile(const QString& relativePath, qint64 size, int seed = 0);
    // A new folder at the account's root, made directly at the service.
    QString createFolder(const QString& name);
    // Sends one batch-upload request per path (batch size = the number of paths).
    bool sendBatch(const QByteArray& batchId, const QStringList& paths, const QByteArray& folderKey);
    // Waits for the batch's completion alert; other completions are dropped.
    bool waitComplete(const QByteArray& batchId, Draxle::Protocol::BatchUploadComplete* out, int timeoutMs);
    // The daemon answers a ping on its queue within the time.
    bool daemonAnswersPing(int timeoutMs = 5000);
    // VmRSS of the daemon in KiB (0 when unreadable).
    qint64 daemonRssKiB() const;

    // Each expected file (name -> local path) stored exactly once in the folder,
    // with the size and SHA-256 of its local content, and nothing else there.
    // Empty when so, else what differs.
    QString checkArrivedOnce(const QString& folderKey, const QMap<QString, QString>& expected) const;
    // Per-file results of a completion, by file name (last path component).
    static QMap<QString, int> resultsByName(const Draxle::Protocol::BatchUploadComplete& c);
    // Alerts seen, service requests and the daemon's output: for failure messages.
    QString diagnosis();

    static QByteArray sha256Hex(const QString& path);

private:
    QString m_error;
};

// Fails the test unless the batch's files arrived exactly once.
#define DRILL_ARRIVED_ONCE(rig, folder, expected) \
    do { \
        const QString drillDiff = (rig).checkArrivedOnce((folder), (expected)); \
        QVERIFY2(drillDiff.isEmpty(), qPrintable(drillDiff)); \
    } while (false)

#endif
