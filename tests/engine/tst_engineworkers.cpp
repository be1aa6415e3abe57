// The engine's workers and small rules on their own: the hasher's cancel
// list, the poll refusal codes, the upload-slot clamp and the rule for which
// temporary files may be deleted.
#include "corvane/settings/registry.h"
#include "draxle/Server/filehasher.h"
#include "draxle/Server/fileuploader.h"
#include "draxle/Server/poller.h"
#include "draxle/Server/tempfileremover.h"
#include "draxle/Server/uploadengine.h"
#include "quovra-api/quovra_api_results.h"

#include "threadsignalspy.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Draxle;

// The hasher answers by signal some time after the call, so its tests wait for results with the
// QTRY macros. The refusal codes, the slot clamp, the file remover and the parked uploads are
// checked straight after the call.
class TstEngineWorkers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hasherResults();
    void hasherCancelEntries();
    void hasherCancelDuringLongRead();
    void hasherIdUsedAgainAfterItsBatch();
    void pollRefusals_data();
    void pollRefusals();
    void uploadSlots_data();
    void uploadSlots();
    void temporaryFilesAccepted();
    void uploadsThatCannotStartWaitParked();

private:
    // Shared by the hasher tests, which therefore use different file names. The folder and its
    // contents are deleted with the test object.
    QTemporaryDir m_dir;
};

void TstEngineWorkers::initTestCase()
{
    // Makes the error type known to the meta-object system under its full name, so that it can
    // travel as a signal argument and be read back from the spies.
    qRegisterMetaType<Draxle::upload_error_t>("Draxle::upload_error_t");
}

void TstEngineWorkers::hasherResults()
{
    FileHasher hasher;
    ThreadSignalSpy ok(&hasher, &FileHasher::fileHashed);
    ThreadSignalSpy bad(&hasher, &FileHasher::fileHashingError);
    const QString empty = m_dir.filePath("empty");
    // The unnamed QFile closes at the end of the statement and leaves a file of zero length.
    QFile(empty).open(QIODevice::WriteOnly);
    hasher.hashFile("batch001", empty);
    hasher.hashFile("batch001", m_dir.filePath("missing"));
    // The two jobs are awaited as a sum, so that one result missing or arriving on the wrong
    // signal shows up in the checks below and not as a dependence on their order.
    QTRY_COMPARE(ok.size() + bad.size(), 2);
    // This is the SHA-256 of no input, in lower-case hex: an empty file is hashed like any other
    // and is not an error.
    QCOMPARE(ok.first().at(2).toByteArray(),
             QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QVERIFY(bad.first().at(2).value<upload_error_t>() != UPLOAD_ERROR_NONE);
}

// Cancel entries are counted, not merged. Two deleteFile() calls made before any job exists stop
// the next two jobs for that batch and path, one each, and the third entry is removed by
// batchFinished().
void TstEngineWorkers::hasherCancelEntries()
{
    FileHasher hasher;
    ThreadSignalSpy ok(&hasher, &FileHasher::fileHashed);
    ThreadSignalSpy bad(&hasher, &FileHasher::fileHashingError);
    const QString path = m_dir.filePath("small");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("abc");
    }
    // Two cancels, one job: the other entry cancels the next job of the pair.
    hasher.deleteFile("batch002", path);
    hasher.deleteFile("batch002", path);
    hasher.hashFile("batch002", path);
    QTRY_COMPARE(bad.size(), 1);
    QCOMPARE(bad.last().at(2).value<upload_error_t>(), UPLOAD_ERROR_CANCELED);
    hasher.hashFile("batch002", path);
    QTRY_COMPARE(bad.size(), 2);
    // A finished batch clears its entries: the next job hashes.
    hasher.deleteFile("batch003", path);
    hasher.batchFinished("batch003");
    hasher.hashFile("batch004", path);
    QTRY_COMPARE(ok.size(), 1);
    QCOMPARE(bad.size(), 2);
}

void TstEngineWorkers::hasherCancelDuringLongRead()
{
    const QString path = m_dir.filePath("long");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The cast keeps the shift in 64 bits: 2 << 30 is 2147483648, one more than a 32-bit int
        // can hold.
        f.resize(qint64(2) << 30); // sparse 2 GiB: seconds to hash whole
    }
    FileHasher hasher;
    ThreadSignalSpy bad(&hasher, &FileHasher::fileHashingError);
    QElapsedTimer t;
    t.start();
    hasher.hashFile("batch005", path);
    // Gives the worker time to start reading, so that the cancel meets a running job and not one
    // still in the queue.
    QTest::qWait(100);
    hasher.deleteFile("batch005", path);
    // The wait is much longer than the 3 s allowed below, so a cancel noticed late fails with the
    // message there and not as a plain timeout.
    QTRY_COMPARE_WITH_TIMEOUT(bad.size(), 1, 30000);
    QCOMPARE(bad.first().at(2).value<upload_error_t>(), UPLOAD_ERROR_CANCELED);
    QVERIFY2(t.elapsed() < 3000, "the cancel waited for the whole file");
}

void TstEngineWorkers::hasherIdUsedAgainAfterItsBatch()
{
    const QString busy = m_dir.filePath("busy");
    {
        QFile f(busy);
        f.open(QIODevice::WriteOnly);
        f.resize(qint64(200) << 20); // keeps the worker busy while jobs queue
    }
    const QString older = m_dir.filePath("older");
    const QString newer = m_dir.filePath("newer");
    for (const QString& p : { older, newer }) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("xyz");
    }
    FileHasher hasher;
    ThreadSignalSpy ok(&hasher, &FileHasher::fileHashed);
    ThreadSignalSpy bad(&hasher, &FileHasher::fileHashingError);
    // Without this job in front, "older" could be hashed before batchFinished() is called, and the
    // test would no longer cover a job dropped from the queue.
    hasher.hashFile("other001", busy);
    // A job of a batch that completes before it runs is dropped; the next
    // batch with the same id gets its results.
    hasher.hashFile("reuse001", older);
    hasher.batchFinished("reuse001");
    hasher.hashFile("reuse001", newer);
    // The two results are busy and newer; older must give neither a result nor an error.
    QTRY_COMPARE_WITH_TIMEOUT(ok.size(), 2, 30000);
    // A late result for older would arrive after the count has reached two, so the count is
    // checked again after a short wait.
    QTest::qWait(100);
    QCOMPARE(ok.size(), 2);
    QCOMPARE(bad.size(), 0);
    QCOMPARE(ok.last().at(0).toByteArray(), QByteArray("reuse001"));
    QCOMPARE(ok.last().at(1).toString(), newer);
}

void TstEngineWorkers::pollRefusals_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("code");
    QTest::newRow("1") << int(QVAPI_POLL_TOO_LARGE) << int(UPLOAD_ERROR_API_FILE_TOO_LARGE);
    QTest::newRow("2") << int(QVAPI_POLL_TOO_SMALL) << int(UPLOAD_ERROR_API_FILE_TOO_SMALL);
    QTest::newRow("3") << 3 << int(UPLOAD_ERROR_API_FILE_CORRUPTION);
    QTest::newRow("4") << 4 << int(UPLOAD_ERROR_API_FILE_CORRUPTION);
    QTest::newRow("5") << int(QVAPI_POLL_VIRUS) << int(UPLOAD_ERROR_API_VIRUS_FOUND);
    // 6 and 10 share the corruption code with 3 and 4; the numbers between them have no row here.
    QTest::newRow("6") << 6 << int(UPLOAD_ERROR_API_FILE_CORRUPTION);
    QTest::newRow("10") << 10 << int(UPLOAD_ERROR_API_FILE_CORRUPTION);
    QTest::newRow("11") << int(QVAPI_POLL_SERVER_ERROR) << int(UPLOAD_ERROR_API_SERVER_ERROR);
    QTest::newRow("12") << int(QVAPI_POLL_SERVER_ERROR_2) << int(UPLOAD_ERROR_API_SERVER_ERROR);
    QTest::newRow("13") << int(QVAPI_POLL_ALREADY_UPLOADED) << int(UPLOAD_ERROR_API_FILE_ALREADY_UPLOADED);
    QTest::newRow("14") << int(QVAPI_POLL_REJECTED_FROM) << int(UPLOAD_ERROR_API_REJECTED_FILE);
    // A number the service is not known to send is still a refusal and falls back to the general
    // rejected code, the same as 14.
    QTest::newRow("99") << 99 << int(UPLOAD_ERROR_API_REJECTED_FILE);
}

void TstEngineWorkers::pollRefusals()
{
    QFETCH(int, result);
    QFETCH(int, code);
    QCOMPARE(int(pollRefusalCode(result)), code);
}

void TstEngineWorkers::uploadSlots_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("workers");
    // 0 means that nothing was set and gives the default of 2, while a negative value is raised to
    // the minimum of 1. Zero must therefore be handled before the clamp to 1 to 5, or it would
    // give 1.
    QTest::newRow("unset") << 0 << 2;
    QTest::newRow("negative") << -3 << 1;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("5") << 5 << 5;
    QTest::newRow("6") << 6 << 5;
    QTest::newRow("100") << 100 << 5;
}

void TstEngineWorkers::uploadSlots()
{
    QFETCH(int, setting);
    QFETCH(int, workers);
    QCOMPARE(UploadEngine::uploadSlots(setting), workers);
}

// First checks acceptable() by itself, then the whole path from registering a file to its
// deletion.
void TstEngineWorkers::temporaryFilesAccepted()
{
    const QString inTemp = QDir::temp().filePath("shot-accepted.png");
    {
        QFile f(inTemp);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(TempFileRemover::acceptable(inTemp));
    QVERIFY(!TempFileRemover::acceptable(QDir::temp().filePath("no-such-file")));
    QVERIFY(!TempFileRemover::acceptable(QDir::tempPath())); // a folder
    QVERIFY(!TempFileRemover::acceptable("relative.png"));
    const QString home = QDir::home().filePath("precious.txt");
    {
        QFile f(home);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(!TempFileRemover::acceptable(home));
    const QString link = QDir::temp().filePath("link-to-home");
    QVERIFY(QFile::link(home, link));
    QVERIFY(!TempFileRemover::acceptable(link)); // a link, even in the temporary folder
    QVERIFY(!TempFileRemover::acceptable(QDir::temp().filePath("../" + QFileInfo(home).fileName())));

    // Registered but failed: kept. Registered and uploaded: deleted.
    TempFileRemover remover;
    const QString ok = QDir::temp().filePath("ok.png");
    const QString failed = QDir::temp().filePath("failed.png");
    QFile(ok).open(QIODevice::WriteOnly);
    QFile(failed).open(QIODevice::WriteOnly);
    remover.addTempFileToRemove(ok, "tmpbat01", 2, QByteArray());
    remover.addTempFileToRemove(failed, "tmpbat01", 2, QByteArray());
    remover.addTempFileToRemove(home, "tmpbat01", 2, QByteArray());
    // Three files were offered but two are kept: the one in the home folder is turned away at
    // registration, so no later step can reach it.
    QCOMPARE(remover.registered("tmpbat01").size(), 2);
    remover.fileUploadComplete("tmpbat01", ok, "ticket", UPLOAD_ERROR_NONE);
    QVERIFY(QFile::exists(ok)); // not before the service confirmed it
    FileUploadList files;
    // The list names files relative to the batch root. "/ok.png" and the QDir::tempPath() passed
    // below together give the path that was registered, and the match depends on that.
    files.append(FileUploadData("quick1", "/ok.png", UPLOAD_ERROR_NONE));
    files.append(FileUploadData(QByteArray(), "/failed.png", UPLOAD_ERROR_API_VIRUS_FOUND));
    remover.batchUploadComplete("tmpbat01", "ok.png", "link", 1, 1, 0, 0, QDir::tempPath(), files,
                                corvane::MD_UPLOAD_ORIGIN_TEMP_FILE);
    QVERIFY(!QFile::exists(ok));
    QVERIFY(QFile::exists(failed));
    QVERIFY(QFile::exists(home));
    // The entries of a finished batch are dropped even for the file that stayed on disk, so it is
    // not tried again.
    QVERIFY(remover.registered("tmpbat01").isEmpty());
}

void TstEngineWorkers::uploadsThatCannotStartWaitParked()
{
    // Before the first run is complete, and while the connection is marked
    // bad, an upload is set aside (never dropped): its result must come once
    // uploads can run, or the scheduler would wait for it for ever.
    corvane::registry().setStoredText(corvane::registry::KEY_RUNONCE, "0");
    FileUploader uploader(1);
    uploader.uploadFile("park0001", "/nowhere/a", "key", QByteArray());
    QCOMPARE(uploader.parkedCount(), 1);
    // With the first run complete, the upload below can be parked for one reason alone, the
    // connection marked bad on the next line.
    corvane::registry().set_runonce();
    uploader.handleConnectionProblemDetected();
    uploader.uploadFile("park0001", "/nowhere/b", "key", QByteArray());
    // The first upload is still among them: it has not started in between, as the connection was
    // marked bad before control returned to an event loop.
    QCOMPARE(uploader.parkedCount(), 2);
    // A finished batch takes its parked uploads with it.
    uploader.batchFinished("park0001");
    QCOMPARE(uploader.parkedCount(), 0);
    // A count below one worker would stop uploads for good.
    QSignalSpy answer(&uploader, &FileUploader::workersSetResponse);
    // Asking for 0 is answered with the number really set, and the pool must agree with that
    // answer.
    uploader.requestWorkers("q", "id", 0);
    QCOMPARE(answer.first().at(3).toInt(), 1);
    QCOMPARE(uploader.poolWorkers(), 1);
}

QTEST_GUILESS_MAIN(TstEngineWorkers)
#include "tst_engineworkers.moc"
