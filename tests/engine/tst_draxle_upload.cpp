// Uploads through a real qv_draxle over IPC, against the reference service:
// a client registers for alerts, sends batch-upload requests and reads the
// completion alert with its link and per-file results.
#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"

#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace P = Draxle::Protocol;

// Runs one daemon and one client through the whole suite, so each test sees the daemon in the
// state the previous one left it. Files are made on disk, handed over with send() under a batch
// id, and the outcome is read back with waitComplete(), which picks out the completion alert for
// that id. Each batch uses its own id, so an alert left over from an earlier test can't be taken
// for the current one.
class TstDraxleUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void batchCompletesWithLinkAndResults();
    void temporaryFileDeletedOnlyAfterSuccess();
    void cancelOverIpcCompletesBatch();
    void aNewBatchLiftsThePauseForEveryone();

private:
    QString makeFile(const QString& path, int size);
    bool send(corvane::message_type_t type, const QString& path, const QByteArray& batch, int size);
    bool waitComplete(const QByteArray& batch, P::BatchUploadComplete* out, int timeoutMs = 60000);

    // Members are destroyed in reverse order: the folder first, then the client, then the daemon,
    // and last the service the daemon was started against.
    RefService m_service;
    std::unique_ptr<DraxleProcess> m_daemon;
    std::unique_ptr<DraxleClient> m_client;
    QTemporaryDir m_dir;
};

void TstDraxleUpload::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.applyToThisProcess();
    QVERIFY(m_service.seedAccount("upload@example.com", "s3cret-Pass"));
    DraxleProcess::seedSettings("upload@example.com", "s3cret-Pass");
    // Settings are written before the daemon starts, so that it finds them at launch.
    corvane::registry reg;
    reg.set_runonce();
    reg.set_ssl("0");
    m_daemon = std::make_unique<DraxleProcess>();
    m_daemon->setEnvironment(m_service.env());
    QVERIFY(m_daemon->start());
    m_client = std::make_unique<DraxleClient>();
    QVERIFY(
        !m_client
             ->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { Draxle::ALERT_TYPE_ALL }))
             .isEmpty());
}

void TstDraxleUpload::cleanupTestCase()
{
    // The pointer is null when initTestCase stopped at a failed check before creating the daemon.
    if (m_daemon)
        QVERIFY(m_daemon->stop());
}

// Creates missing parent folders and returns the path, or an empty string if the file can't be
// opened. A size of 0 gives an empty file.
QString TstDraxleUpload::makeFile(const QString& path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray data(size, '\0');
    // Contents are repeatable but vary with size and path length: for size 3000 and a 20-character
    // path the first byte is 3020 & 0xff = 204, the next 3151 & 0xff = 79.
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + size + path.size()) & 0xff);
    f.write(data);
    return path;
}

// True means only that the request got a non-empty reply; the upload's outcome comes later in the
// completion alert. The size is the number of items announced for the batch, not bytes.
bool TstDraxleUpload::send(corvane::message_type_t type, const QString& path, const QByteArray& batch, int size)
{
    return !m_client->request(type, P::encode(P::BatchUpload { path, batch, size, QByteArray() })).isEmpty();
}

// Skips completion alerts of other batches, all within one shared deadline. Those alerts may still
// be decoded into *out, so its contents count only when true is returned.
bool TstDraxleUpload::waitComplete(const QByteArray& batch, P::BatchUploadComplete* out, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        DraxleClient::Message m;
        // The time left can reach 0 just after the loop's check, so at least 1 ms is passed.
        if (!m_client->waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, &m,
                               int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        if (P::decode(m.payload, *out) && out->batchId == batch)
            return true;
    }
    return false;
}

void TstDraxleUpload::batchCompletesWithLinkAndResults()
{
    const QString a = makeFile(m_dir.filePath("b1/a.txt"), 3000);
    const QString b = makeFile(m_dir.filePath("b1/b.txt"), 500);
    makeFile(m_dir.filePath("b1/dir/c.txt"), 2000);
    const QString missing = m_dir.filePath("b1/gone.txt");
    // The folder is one item holding one file, so four items should give three uploads and one
    // failure.
    const QList<QString> items { a, b, m_dir.filePath("b1/dir"), missing };
    for (const QString& p : items)
        QVERIFY(send(corvane::MESSAGE_TYPE_BATCH_UPLOAD, p, "ipcbat01", int(items.size())));
    P::BatchUploadComplete c;
    QVERIFY(waitComplete("ipcbat01", &c));
    QCOMPARE(c.totalFilesUploaded, 3);
    QCOMPARE(c.totalFilesFailed, 1);
    QVERIFY(c.uploadViewUrl.startsWith("http://" + m_service.hostPort().toLatin1() + "/?"));
    // The link carries one comma-separated entry per upload, as in "?k1,k2,k3"; the failed item
    // adds none.
    QCOMPARE(c.uploadViewUrl.mid(c.uploadViewUrl.indexOf('?') + 1).split(',').size(), 3);
    QCOMPARE(c.uploadDataList.size(), 4);
    bool sawMissing = false;
    for (const Draxle::FileUploadData& f : c.uploadDataList) {
        if (f.filePath == "/gone.txt") {
            sawMissing = true;
            QCOMPARE(f.uploadError, Draxle::UPLOAD_ERROR_BAD_FILE); // not a permission refusal
        } else {
            QVERIFY(!f.quickKey.isEmpty());
        }
    }
    // Without this flag the loop would also pass if the missing file had no result at all.
    QVERIFY(sawMissing);
}

void TstDraxleUpload::temporaryFileDeletedOnlyAfterSuccess()
{
    const QString shot = makeFile(QDir::temp().filePath("scrn-test.png"), 4000);
    QVERIFY(send(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, shot, "ipcbat02", 1));
    P::BatchUploadComplete c;
    QVERIFY(waitComplete("ipcbat02", &c));
    QCOMPARE(c.totalFilesUploaded, 1);
    QCOMPARE(c.origin, 1);
    QVERIFY(c.uploadViewUrl.contains("/i/?"));
    // Polled, because the deletion may come after the completion alert.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(shot), 30000);

    // A failed upload keeps the file; a file outside the temporary folder is
    // never deleted.
    const QString kept = makeFile(QDir::temp().filePath("scrn-empty.png"), 0);
    QVERIFY(send(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, kept, "ipcbat03", 1));
    QVERIFY(waitComplete("ipcbat03", &c));
    QCOMPARE(c.totalFilesFailed, 1);
    const QString outside = makeFile(QDir::home().filePath("outside.png"), 4000);
    QVERIFY(send(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, outside, "ipcbat04", 1));
    QVERIFY(waitComplete("ipcbat04", &c));
    // The upload has to succeed here, otherwise the file's survival would prove only that failures
    // keep files.
    QCOMPARE(c.totalFilesUploaded, 1);
    // Leaves time for a late deletion to show before checking that both files remain.
    QTest::qWait(200);
    QVERIFY(QFile::exists(kept));
    QVERIFY(QFile::exists(outside));
}

void TstDraxleUpload::cancelOverIpcCompletesBatch()
{
    // Announced with two files, cancelled after the first request.
    QVERIFY(send(corvane::MESSAGE_TYPE_BATCH_UPLOAD, makeFile(m_dir.filePath("c/x.bin"), 900000), "ipcbat05", 2));
    QVERIFY(
        !m_client->request(corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, P::encode(P::CancelBatchUpload { "ipcbat05" }))
             .isEmpty());
    P::BatchUploadComplete c;
    QVERIFY(waitComplete("ipcbat05", &c, 60000));
    // The cancel races the upload, so the one file sent may end either way. The second announced
    // file was never sent and is not counted.
    QCOMPARE(c.totalFilesUploaded + c.totalFilesCanceled, 1);
    // The queue is free for the next batch.
    QVERIFY(send(corvane::MESSAGE_TYPE_BATCH_UPLOAD, makeFile(m_dir.filePath("c/y.txt"), 100), "ipcbat06", 1));
    QVERIFY(waitComplete("ipcbat06", &c));
    QCOMPARE(c.totalFilesUploaded, 1);
}

// A new batch resumes paused uploads; every subscriber hears that resume as
// it hears the user's, or the programs keep showing a pause while files go.
void TstDraxleUpload::aNewBatchLiftsThePauseForEveryone()
{
    // Clears out alerts from earlier tests, so the first activity alert read below belongs to the
    // pause.
    m_client->settle(300);
    m_client->clear();
    QVERIFY(!m_client
                 ->request(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, P::encode(P::SetPauseState { true }))
                 .isEmpty());
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    P::ActivityAlert state;
    QVERIFY(P::decode(m.payload, state));
    QCOMPARE(state.activityState, int(Draxle::DRAXLE_PAUSED));

    QVERIFY(send(corvane::MESSAGE_TYPE_BATCH_UPLOAD, makeFile(m_dir.filePath("p/new.bin"), 5000), "ipcbat07", 1));
    P::BatchUploadComplete c;
    QVERIFY(waitComplete("ipcbat07", &c));
    QCOMPARE(c.totalFilesUploaded, 1);
    // The idle alert may follow the completion alert, so it is given time to arrive.
    m_client->settle(300);

    QList<int> states;
    for (const DraxleClient::Message& a : m_client->take(corvane::MESSAGE_TYPE_ACTIVITY_ALERT)) {
        QVERIFY(P::decode(a.payload, state));
        states << state.activityState;
    }
    // An exact match: a missing, repeated or reordered state fails. The pause itself is absent
    // because waitFor already took that alert.
    QCOMPARE(states, (QList<int> { Draxle::DRAXLE_UPLOADING, Draxle::DRAXLE_IDLE }));
    // What the batch's last progress record says agrees with the alerts.
    P::BatchUploadProgressAlert last;
    for (const DraxleClient::Message& a : m_client->take(corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS)) {
        P::BatchUploadProgressAlert p;
        if (P::decode(a.payload, p) && p.progress.batchId == "ipcbat07")
            last = p;
    }
    // Shows that a matching record was found; otherwise the paused check would only test a
    // default-constructed value.
    QCOMPARE(last.progress.batchId, QByteArray("ipcbat07"));
    QVERIFY(!last.progress.paused);
}

QTEST_GUILESS_MAIN(TstDraxleUpload)
#include "tst_draxle_upload.moc"
