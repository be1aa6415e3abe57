// The upload engine driven whole, in this process, against the reference
// service: the real service API library, session and connection upkeep, API
// worker pool, hasher, scheduler, uploaders and poller, as the daemon wires
// them. The service's fault controls script refusals and failures; its
// request log shows what went over the wire.
#include "corvane/runtime/activeobject.h"
#include "corvane/settings/deployment.h"
#include "corvane/settings/registry.h"
#include "draxle/Server/batchuploader.h"
#include "draxle/Server/connectionmaintainer.h"
#include "draxle/Server/filedownloader.h"
#include "draxle/Server/fileuploader.h"
#include "draxle/Server/netthrottle.h"
#include "quovra-binding/quovraapi.h"
#include "draxle/Server/sessiontokenmaintainer.h"
#include "draxle/Server/uploadengine.h"
#include "tests/support/draxleprocess.h"
#include "tests/support/refservice.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace Draxle;

// What batchUploadComplete reported for one batch. The counts start at -1 because m_done.value(id)
// returns a default Completion for an unknown id; a test that reads one then fails its comparison,
// where a zero could pass for a real count.
struct Completion {
    QByteArray link;
    int uploaded = -1;
    int failed = -1;
    int canceled = -1;
    int ignored = -1;
    QString root;
    FileUploadList files;
};

// The slots share one service, one account and one running engine, and Qt Test runs them in the
// order declared, so files and folders left on the service by one test are still there for the
// next. Names and contents therefore have to differ wherever a test looks them up in the service's
// state.
class TstUploadEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void filesAndFoldersLandAndComplete();
    void sameContentGoesByHash();
    void outcomes_data();
    void outcomes();
    void requestHeadOnTheWire();
    void fileChangesSizeDuringTransfer_data();
    void fileChangesSizeDuringTransfer();
    void throttleKeepsChunksAndWindow();
    void budgetDropsBelowWhatWasCounted();
    void serviceRestartMidTransfer();
    void controlsInCombinationNeverStall();
    void duplicatesAndCancelDuringAdmission();
    void batchIdsUsedAgainAllComplete();
    void connectionFailuresSpendRetries_data();
    void connectionFailuresSpendRetries();
    void serviceGoneHoldsFilesUntilBack();
    void settingsChangedWhileWaitingForTheTransfer();

private:
    // With the default fill of 0 the content is random, so its hash is new to the service; another
    // fill character repeats that byte.
    QString makeFile(const QString& relative, qint64 size, char fill = 0);
    // A negative announced means the number of paths. A larger number leaves the batch waiting for
    // files that were promised but not yet added.
    QByteArray submit(const QStringList& paths, int announced = -1);
    bool waitComplete(const QByteArray& id, int timeoutMs = 30000);
    QStringList serviceFiles(const QString& field) const;

    RefService m_service;
    QTemporaryDir m_dir;
    // Has no parent, so cleanupTestCase() deletes it by hand, ahead of the engine whose jobs it
    // runs.
    corvane::ActiveObject* m_pool = nullptr;
    ConnectionMaintainer* m_connection = nullptr;
    SessionTokenMaintainer* m_session = nullptr;
    UploadEngine* m_engine = nullptr;
    // Latest completion by batch id. A test that uses an id again must remove the old entry first,
    // or waitComplete() returns at once with the earlier result.
    QMap<QByteArray, Completion> m_done;
    int m_batchSerial = 0;
};

namespace {
// Stand-ins for the raw connection calls, counting the attempts.
std::atomic<int> g_attempts { 0 };
// Set before countedOpen is installed, since countedOpen calls through it without a check.
decltype(QuovraAPI::send_file_new) g_realOpen = nullptr;
int openFails(qv_conn** conn, const char*, int, int)
{
    // The counter is atomic because connections are opened from the uploader's workers while the
    // test thread resets and reads it.
    ++g_attempts;
    *conn = nullptr;
    return -2;
}
int headWriteLost(qv_conn*, const char*, int)
{
    // Connections still open for real in this case, so the attempt is counted at the write. The
    // first write of an attempt fails, which makes one count per attempt.
    ++g_attempts;
    return -5;
}
int countedOpen(qv_conn** conn, const char* url, int ssl, int timeoutMs)
{
    ++g_attempts;
    return g_realOpen(conn, url, ssl, timeoutMs);
}
}

static const char* const Email = "engine@example.com";
static const char* const Password = "secret1";

// Builds the engine in dependency order: service and account, settings, API library, worker pool,
// the two maintainers, then the engine wired to them. A failed check here makes Qt Test skip the
// whole run, so no test needs to ask whether the setup worked.
void TstUploadEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.applyToThisProcess();
    QVERIFY(m_service.seedAccount(Email, Password));

    DraxleProcess::seedSettings(Email, Password);
    corvane::registry reg;
    reg.set_runonce();
    reg.set_ssl("0");
    // Needed by the loop case in duplicatesAndCancelDuringAdmission(): with links ignored, the
    // link back up the tree would be skipped and the test would prove nothing.
    reg.set_follow_symbolic_links(1);
    reg.set_ignore_hidden(0);
    // Zero or false means success here. The library has to be loaded before api_global_init() and
    // the other QuovraAPI calls are used.
    QVERIFY(!loadApiLibrary());
    QuovraAPI::api_global_init(0);

    // Queued signals copy their arguments by registered type name. Without these two registrations
    // an apiRequest crossing threads could not be delivered.
    qRegisterMetaType<corvane::VoidFunc>("corvane::VoidFunc");
    qRegisterMetaType<std::string>("std::string");
    m_pool = new corvane::ActiveObject;
    m_pool->setWorkers(2);
    m_pool->start(-1);
    m_connection = new ConnectionMaintainer(this);
    m_session = new SessionTokenMaintainer(Email, Password, "10", corvane::deployment::applicationKey(), this);
    // Picks the three-argument add(), whose parameters match those of apiRequest; the bare member
    // name would be ambiguous among overloads.
    const auto add = qOverload<corvane::VoidFunc, std::string, int>(&corvane::ActiveObject::add);
    // The maintainers emit their service calls as jobs and the pool's workers run them, so neither
    // one blocks the test thread on the network.
    connect(m_session, &SessionTokenMaintainer::apiRequest, m_pool, add);
    connect(m_connection, &ConnectionMaintainer::apiRequest, m_pool, add);

    m_engine = new UploadEngine(m_pool);
    m_engine->connectSession(m_session);
    m_engine->connectConnection(m_connection);
    // Budgets are set by each test here; the throttle has tests of its own.
    disconnect(m_engine->uploadThrottle, nullptr, m_engine->uploader, nullptr);
    // Passing this as context makes the lambda run in the test's thread. m_done then needs no
    // lock, but completions arrive only while that thread's event loop runs, which is why the
    // tests wait with qWait() and not with a plain sleep.
    connect(m_engine->batchUploader, &BatchUploader::batchUploadComplete, this,
            [this](QByteArray id, QString, QByteArray link, int uploaded, int failed, int canceled, int ignored,
                   QString root, FileUploadList files, corvane::md_upload_origin_t) {
                Completion c;
                c.link = link;
                c.uploaded = uploaded;
                c.failed = failed;
                c.canceled = canceled;
                c.ignored = ignored;
                c.root = root;
                c.files = files;
                // Insert replaces an earlier entry, so an id used twice shows its latest outcome.
                m_done.insert(id, c);
            });
    // The first test needs a session in place, so setup blocks until one is reported good, for up
    // to 15 seconds.
    QSignalSpy good(m_session, &SessionTokenMaintainer::sessionGood);
    QVERIFY(good.wait(15000));
}

void TstUploadEngine::cleanupTestCase()
{
    // The API workers end first: their jobs call into the engine.
    delete m_pool;
    // The two maintainers are children of this object and outlive the engine, which was connected
    // to them.
    delete m_engine;
}

// Runs before each test function and again before each data row. It lifts the bandwidth limit and
// lets the service match hashes again, so a test may set either and return early on a failed check
// without undoing it.
void TstUploadEngine::init()
{
    m_engine->uploader->setBandwidth(-1);
    m_service.control("knob", "hash_miss=0");
}

// Creates missing parent folders and replaces an existing file of that name. If the file cannot be
// opened the result is an empty path, which the caller passes on unchecked.
QString TstUploadEngine::makeFile(const QString& relative, qint64 size, char fill)
{
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray data(int(size), fill);
    if (fill == 0) {
        // Fills four bytes at a time and trims the last step to what is left. For size 10 the
        // steps start at 0, 4 and 8, and the last copies min(4, 2) = 2 bytes, so nothing is
        // written past the end.
        for (int i = 0; i < data.size(); i += 4) {
            const quint32 v = QRandomGenerator::global()->generate();
            memcpy(data.data() + i, &v, size_t(qMin(4, int(data.size()) - i)));
        }
    }
    f.write(data);
    return path;
}

// Adds the paths under a fresh id and returns without waiting. The outcome comes later through
// m_done, so callers follow up with waitComplete(id).
QByteArray TstUploadEngine::submit(const QStringList& paths, int announced)
{
    // The serial is raised first and padded to five digits, so the first id is bat00001. The
    // prefix keeps these ids apart from the fixed names some tests choose.
    const QByteArray id = QByteArray("bat") + QByteArray::number(++m_batchSerial).rightJustified(5, '0');
    const int size = announced < 0 ? int(paths.size()) : announced;
    for (const QString& p : paths)
        m_engine->batchUploader->addUploadToBatch(p, id, size, QByteArray(), corvane::MD_UPLOAD_ORIGIN_FILE);
    return id;
}

// Returns at once if the batch has already completed. Otherwise it runs the event loop in 20 ms
// steps, which is what lets the completion be delivered, and looks once more after the time is up.
bool TstUploadEngine::waitComplete(const QByteArray& id, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!m_done.contains(id) && t.elapsed() < timeoutMs)
        QTest::qWait(20);
    return m_done.contains(id);
}

// One field of every file the service holds.
QStringList TstUploadEngine::serviceFiles(const QString& field) const
{
    QStringList values;
    for (const QString& line : m_service.state().split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("file ")))
            continue;
        // Skips the five characters of the "file " prefix; the rest of the line reads as a URL
        // query. A field the line does not have yields an empty string, so the list keeps one
        // entry per file.
        const QUrlQuery q(line.mid(5));
        values.append(q.queryItemValue(field, QUrl::FullyDecoded));
    }
    return values;
}

void TstUploadEngine::filesAndFoldersLandAndComplete()
{
    const QString a = makeFile("one/a.txt", 3000);
    const QString b = makeFile("one/pic.jpg", 700);
    makeFile("one/sub/c.bin", 5000);
    makeFile("one/sub/deeper/d.txt", 10);
    const QString sub = m_dir.filePath("one/sub");
    // Three requests are announced although four files will upload: a folder counts as one
    // request, and the two files found beneath it are added to the batch's own count.
    const QByteArray id = submit({ a, b, sub });
    QVERIFY(waitComplete(id));
    const Completion c = m_done.value(id);
    QCOMPARE(c.uploaded, 4);
    QCOMPARE(c.failed, 0);
    // The root is the directory the three paths share. File paths in the completion are relative
    // to it, as the list below shows.
    QCOMPARE(c.root, m_dir.filePath("one"));
    // The link: the folder made for "sub", then the two named files.
    QVERIFY2(c.link.startsWith("http://" + m_service.hostPort().toLatin1() + "/?"), c.link.constData());
    QCOMPARE(c.link.mid(c.link.indexOf('?') + 1).split(',').size(), 3);
    QStringList listed;
    for (const FileUploadData& f : c.files) {
        QVERIFY(!f.quickKey.isEmpty());
        QCOMPARE(int(f.uploadError), 0);
        listed.append(f.filePath);
    }
    // Files may finish in a different order from the one they were submitted in, so the names are
    // sorted before comparing.
    listed.sort();
    QCOMPARE(listed, QStringList({ "/a.txt", "/pic.jpg", "/sub/c.bin", "/sub/deeper/d.txt" }));

    // Each file sits in the folder made for its directory.
    const QString state = m_service.state();
    // Two maps are joined here: file name to folder key, and folder key to folder name. For c.bin
    // the first gives the key of its folder and the second turns that key into "sub".
    QMap<QString, QString> folderOf;
    QMap<QString, QString> folderName;
    for (const QString& line : state.split('\n')) {
        const QUrlQuery q(line.mid(line.indexOf(' ') + 1));
        if (line.startsWith("file "))
            folderOf.insert(q.queryItemValue("name", QUrl::FullyDecoded), q.queryItemValue("folder_key"));
        else if (line.startsWith("folder "))
            folderName.insert(q.queryItemValue("folder_key"), q.queryItemValue("name", QUrl::FullyDecoded));
    }
    QCOMPARE(folderName.value(folderOf.value("c.bin")), QString("sub"));
    QCOMPARE(folderName.value(folderOf.value("d.txt")), QString("deeper"));
    // A file named directly, not found through a folder, lands in the account's upload folder and
    // not in one named after its local directory "one".
    QCOMPARE(folderName.value(folderOf.value("a.txt")), QString("Quovra Tandro"));

    // A single image gets the image form of the link.
    const QByteArray single = submit({ makeFile("two/photo.jpg", 900) });
    QVERIFY(waitComplete(single));
    QVERIFY2(m_done.value(single).link.contains("/i/?"), m_done.value(single).link.constData());
    // Completed batches leave the table.
    QCOMPARE(m_engine->batchUploader->batchCount(), 0);
}

void TstUploadEngine::sameContentGoesByHash()
{
    const QString first = makeFile("hash/first.dat", 50000);
    const QByteArray id1 = submit({ first });
    QVERIFY(waitComplete(id1));
    QCOMPARE(m_done.value(id1).uploaded, 1);

    const QString copy = m_dir.filePath("hash/copy.dat");
    QVERIFY(QFile::copy(first, copy));
    // Cleared between the two uploads, so the log holds requests of the copy alone. The first
    // file's content upload would otherwise trip the check in the loop.
    QVERIFY(m_service.clearRequestLog());
    const QByteArray id2 = submit({ copy });
    QVERIFY(waitComplete(id2));
    QCOMPARE(m_done.value(id2).uploaded, 1);
    int byHash = 0;
    for (const RefService::LogEntry& e : m_service.requestLog()) {
        QVERIFY2(e.path != "/api/lib/upload", "content was sent again");
        if (e.path == "/api/lib/upload_by_hash")
            ++byHash;
    }
    QCOMPARE(byHash, 1);
}

// Each row gives a fault as name=value, the file size, the error code expected on the file, and
// whether the file counts as uploaded. A code of 0 with completes set means the fault was met once
// and a retry got through.
void TstUploadEngine::outcomes_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("completes");
    QTest::newRow("virus") << "poll_refuse_next=5" << qint64(600) << int(UPLOAD_ERROR_API_VIRUS_FOUND) << false;
    QTest::newRow("too large") << "poll_refuse_next=1" << qint64(600) << int(UPLOAD_ERROR_API_FILE_TOO_LARGE) << false;
    QTest::newRow("already uploaded") << "poll_refuse_next=13" << qint64(600)
                                      << int(UPLOAD_ERROR_API_FILE_ALREADY_UPLOADED) << false;
    QTest::newRow("server error") << "poll_refuse_next=11" << qint64(600) << int(UPLOAD_ERROR_API_SERVER_ERROR)
                                  << false;
    QTest::newRow("corrupt") << "poll_refuse_next=3" << qint64(600) << int(UPLOAD_ERROR_API_FILE_CORRUPTION) << false;
    QTest::newRow("rejected") << "poll_refuse_next=20" << qint64(600) << int(UPLOAD_ERROR_API_REJECTED_FILE) << false;
    // The one row with both an error code and a completed upload: the file is stored and gets its
    // quick key, and the code tells that the folder asked for was not there.
    QTest::newRow("missing folder") << "upload_result_next=14" << qint64(600)
                                    << int(UPLOAD_ERROR_API_NON_EXISTING_FOLDER) << true;
    // No fault is scripted; the zero size alone leads to the failure.
    QTest::newRow("empty file") << "" << qint64(0) << int(UPLOAD_ERROR_EMPTY_FILE) << false;
    QTest::newRow("session refused, retried") << "upload_result_next=-99" << qint64(600) << 0 << true;
    QTest::newRow("hash miscompare, hashed again") << "upload_result_next=-90" << qint64(600) << 0 << true;
    QTest::newRow("connection dropped, retried") << "drop_upload_next=100" << qint64(600) << 0 << true;
    QTest::newRow("no reply, retried") << "drop_upload_next=noreply" << qint64(600) << 0 << true;
    QTest::newRow("server failure, retried") << "upload_result_next=-200" << qint64(600) << 0 << true;
}

void TstUploadEngine::outcomes()
{
    QFETCH(QString, knob);
    QFETCH(qint64, size);
    QFETCH(int, code);
    QFETCH(bool, completes);
    // Static so that the number runs on across rows, giving f1.txt, f2.txt and so on. Each row
    // then has a name of its own.
    static int n = 0;
    const QString path = makeFile(QString("outcome/f%1.txt").arg(++n), size);
    // Splits at the equals sign: upload_result_next=-99 becomes the knob upload_result_next and
    // the value -99. Set before submit(), so that the fault is waiting when the request arrives.
    if (!knob.isEmpty())
        QVERIFY(m_service.knob(knob.section('=', 0, 0), knob.section('=', 1)));
    const QByteArray id = submit({ path });
    QVERIFY(waitComplete(id, 60000));
    const Completion c = m_done.value(id);
    QCOMPARE(c.files.size(), 1);
    QCOMPARE(int(c.files.first().uploadError), code);
    QCOMPARE(c.uploaded, completes ? 1 : 0);
    QCOMPARE(c.failed, completes ? 0 : 1);
    // A quick key is present exactly when the row completes, even where an error code is reported
    // as well.
    QCOMPARE(c.files.first().quickKey.isEmpty(), !completes);
}

void TstUploadEngine::requestHeadOnTheWire()
{
    const QString path = makeFile("head/report final.pdf", 4000);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray sha = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
    // Makes the service deny knowing the hash, so the content is really sent and a request head
    // appears in the log.
    QVERIFY(m_service.knob("hash_miss", "1"));
    QVERIFY(m_service.clearRequestLog());
    const QByteArray id = submit({ path });
    QVERIFY(waitComplete(id));
    // Without this flag the loop would pass with no upload request in the log at all.
    bool seen = false;
    for (const RefService::LogEntry& e : m_service.requestLog()) {
        if (e.path != "/api/lib/upload")
            continue;
        seen = true;
        QCOMPARE(e.contentLength, qint64(4000));
        QCOMPARE(e.xHeaders.value("x-filename"), QString("report final.pdf"));
        QCOMPARE(e.xHeaders.value("x-filesize"), QString("4000"));
        // Stays text/plain although the file is named .pdf.
        QCOMPARE(e.xHeaders.value("x-filetype"), QString("text/plain"));
        QCOMPARE(e.xHeaders.value("x-filehash"), QString::fromLatin1(sha));
    }
    QVERIFY(seen);

    // The exact bytes, with and without a hash; a name with line breaks
    // cannot split the head.
    const QByteArray url = "http://up.example:8080/api/lib/upload?session_token=t1&folder_key=a%2Fb";
    // The query must reach the request line as it stands: the %2F in the folder key is not decoded
    // into a slash. The file name is the last part of the path, so /x/a.txt gives a.txt.
    const QByteArray withHash = FileUploader::requestHead(url, "/x/a.txt", 12, "ab12");
    QCOMPARE(withHash,
             QByteArray("POST /api/lib/upload?session_token=t1&folder_key=a%2Fb HTTP/1.1\r\n"
                        "Host: up.example\r\n"
                        "User-Agent: Quovra Uploader\r\n"
                        "Content-Type: application/octet-stream\r\n"
                        "x-filename: a.txt\r\n"
                        "x-filesize: 12\r\n"
                        "x-filetype: text/plain\r\n"
                        "x-filehash: ab12\r\n"
                        "Content-Length: 12\r\n"
                        "\r\n"));
    const QByteArray noHash = FileUploader::requestHead(url, "/x/a.txt", 12, QByteArray());
    QVERIFY(!noHash.contains("x-filehash"));
    // Eight lines remain without the hash: the request line, six headers and Content-Length. The
    // empty line that closes the head makes the ninth line break.
    QCOMPARE(noHash.count("\r\n"), 9);
    const QByteArray evil = FileUploader::requestHead(url, "/x/a\r\nX-Evil: 1.txt", 12, QByteArray());
    QVERIFY(!evil.contains("\r\nX-Evil"));
    // Just the two line break characters are escaped, as %0D%0A; the colon and the space stay, now
    // harmlessly part of the file name's value.
    QVERIFY(evil.contains("x-filename: a%0D%0AX-Evil: 1.txt\r\n"));
}

void TstUploadEngine::fileChangesSizeDuringTransfer_data()
{
    QTest::addColumn<bool>("grow");
    QTest::newRow("grows") << true;
    QTest::newRow("shrinks") << false;
}

void TstUploadEngine::fileChangesSizeDuringTransfer()
{
    QFETCH(bool, grow);
    const QString path = makeFile(QString("change/%1.bin").arg(grow ? "grow" : "shrink"), 160000);
    QVERIFY(m_service.knob("hash_miss", "1"));
    // At 40000 a second the 160000 bytes need about four seconds, which leaves time to alter the
    // file while it is still being sent.
    m_engine->uploader->setBandwidth(40000);
    QSignalSpy progress(m_engine->uploader, &FileUploader::uploadProgress);
    const QByteArray id = submit({ path });
    // Two progress reports show that the transfer is under way. Altering the file earlier could
    // change it before its size and hash are taken, which is another case.
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 2, 60000);
    QFile f(path);
    if (grow) {
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(5000, 'x'));
    } else {
        // The cut to 100000 bytes lies beyond what has been sent by now, so the upload runs into
        // the new end of the file.
        QVERIFY(f.resize(100000));
    }
    f.close();
    QVERIFY(waitComplete(id));
    QCOMPARE(m_done.value(id).files.first().uploadError, UPLOAD_ERROR_FILESIZE_CHANGED);
    // Never more body bytes than the head announced.
    qint64 sentMax = 0;
    // Argument 3 of uploadProgress is the number of bytes sent so far.
    for (const QList<QVariant>& p : progress)
        sentMax = qMax(sentMax, p.at(3).toLongLong());
    QVERIFY(sentMax <= 160000);
}

void TstUploadEngine::throttleKeepsChunksAndWindow()
{
    const QString path = makeFile("throttle/t.bin", 40000);
    QVERIFY(m_service.knob("hash_miss", "1"));
    m_engine->uploader->setBandwidth(10000);
    QSignalSpy bytes(m_engine->uploader, &FileUploader::addBandwidth);
    QSignalSpy progress(m_engine->uploader, &FileUploader::uploadProgress);
    const QByteArray id = submit({ path });
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 60000);
    // The clock starts at the first progress report, so hashing and look-ups are not timed. Part
    // of the first window is already used by then, hence a lower bound just under three seconds.
    QElapsedTimer t;
    t.start();
    QVERIFY(waitComplete(id));
    const qint64 ms = t.elapsed();
    // 40000 bytes at 10000 a second: four windows of sleeping at least.
    QVERIFY2(ms >= 2900 && ms <= 9000, qPrintable(QString::number(ms)));
    int body = 0;
    for (const QList<QVariant>& b : bytes) {
        const qint64 n = b.at(0).toLongLong();
        QVERIFY(n <= 16384);
        if (n <= 10000)
            ++body;
    }
    // Chunks larger than the budget are not counted above. If they all keep within 10000 bytes, a
    // body of 40000 takes at least four.
    QVERIFY(body >= 4);

    // Unthrottled: 16384-byte chunks.
    m_engine->uploader->setBandwidth(-1);
    bytes.clear();
    const QByteArray id2 = submit({ makeFile("throttle/u.bin", 50000) });
    QVERIFY(waitComplete(id2));
    QList<qint64> sizes;
    for (const QList<QVariant>& b : bytes)
        sizes.append(b.at(0).toLongLong());
    // 50000 bytes make three full chunks of 16384, or 49152, and a rest of 848. Other reports may
    // be in the list too, so only the full chunks are counted.
    QVERIFY(sizes.count(16384) >= 3);
}

void TstUploadEngine::budgetDropsBelowWhatWasCounted()
{
    const QString path = makeFile("throttle/drop.bin", 40000);
    QVERIFY(m_service.knob("hash_miss", "1"));
    m_engine->uploader->setBandwidth(16000);
    QSignalSpy bytes(m_engine->uploader, &FileUploader::addBandwidth);
    const QByteArray id = submit({ path });
    QTRY_VERIFY_WITH_TIMEOUT(bytes.size() >= 2, 60000);
    // Paused with a full window counted, resumed under a budget below it:
    // the upload waits for the window to pass and goes on, it never fails.
    m_engine->batchUploader->setPauseState(true);
    // Long enough for the pause to take hold and for time to pass before the smaller budget
    // applies.
    QTest::qWait(1700);
    m_engine->uploader->setBandwidth(3000);
    m_engine->batchUploader->setPauseState(false);
    QTest::qWait(300);
    // The low budget has done its work after 300 ms. Left at 3000 a second, a remaining 24000
    // bytes would take another eight seconds.
    m_engine->uploader->setBandwidth(16000);
    QVERIFY(waitComplete(id, 30000));
    QCOMPARE(m_done.value(id).uploaded, 1);
    QCOMPARE(int(m_done.value(id).files.first().uploadError), 0);
}

void TstUploadEngine::serviceRestartMidTransfer()
{
    QVERIFY(m_service.knob("hash_miss", "1"));
    // Each 300000-byte file needs two seconds or more at this budget, so the kill at the third
    // progress report falls in the middle of the transfer.
    m_engine->uploader->setBandwidth(150000);
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths.append(makeFile(QString("restart/r%1.bin").arg(i), 300000));
    QSignalSpy progress(m_engine->uploader, &FileUploader::uploadProgress);
    const QByteArray id = submit(paths);
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 3, 60000);
    m_service.kill();
    // Keeps the service down long enough for uploads to meet a dead connection and start over, and
    // not just a brief gap.
    QTest::qWait(2500);
    QVERIFY(m_service.restart());
    QVERIFY(waitComplete(id, 90000));
    const Completion c = m_done.value(id);
    QCOMPARE(c.uploaded, 3);
    QCOMPARE(c.failed, 0);
    QStringList names = serviceFiles("name").filter(QRegularExpression("^r[0-9]\\.bin$"));
    names.sort();
    // Comparing the whole list also catches duplicates: a file stored twice after its retry would
    // show up as a fourth name.
    QCOMPARE(names, QStringList({ "r0.bin", "r1.bin", "r2.bin" }));
}

void TstUploadEngine::controlsInCombinationNeverStall()
{
    QVERIFY(m_service.knob("hash_miss", "1"));
    m_engine->uploader->setBandwidth(80000);
    BatchUploader* b = m_engine->batchUploader;
    QStringList pa, pb, pc;
    for (int i = 0; i < 2; ++i) {
        pa.append(makeFile(QString("ctl/a%1.bin").arg(i), 120000));
        pb.append(makeFile(QString("ctl/b%1.bin").arg(i), 120000));
    }
    pc.append(makeFile("ctl/c0.bin", 60000));
    QSignalSpy progress(m_engine->uploader, &FileUploader::uploadProgress);
    const QByteArray a = submit(pa);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 60000);
    // Sent one after the other, the batches join the queue in that order,
    // however long each one's look-up of its destination takes.
    const QByteArray bb = submit(pb);
    const QByteArray c = submit(pc);
    // Batches join the order only after admission, which goes on in the background, so the test
    // waits for both before it checks their places.
    QTRY_VERIFY_WITH_TIMEOUT(b->orderIds().contains(bb) && b->orderIds().contains(c), 10000);
    QCOMPARE(b->orderIds(), QList<QByteArray>({ a, bb, c }));

    // Paused mid-transfer, C promoted, resumed: C must get to send although
    // A's paused file still holds its connection.
    b->setPauseState(true);
    QTest::qWait(300);
    b->batchPromotionRequested(c);
    // No wait here: promotion takes effect within the call itself.
    QCOMPARE(b->orderIds().first(), c);
    b->setPauseState(false);
    QVERIFY(waitComplete(c, 30000));
    QCOMPARE(m_done.value(c).uploaded, 1);

    // Promote B over A while A transfers, reorder, pause and resume again.
    QTest::qWait(300);
    b->batchPromotionRequested(bb);
    QCOMPARE(b->reorderBatches({ bb, a }), 1);
    // Pausing twice and resuming once must still resume, because pause is a state and not a count.
    b->setPauseState(true);
    b->setPauseState(true);
    QTest::qWait(200);
    b->setPauseState(false);
    QTest::qWait(500);
    // Cancel the batch behind; the front one still completes.
    b->batchCanceled(a);
    QVERIFY(waitComplete(a, 10000));
    // One of A's files may have finished before the cancel, so the split is open. What is fixed is
    // that both files are accounted for.
    QCOMPARE(m_done.value(a).uploaded + m_done.value(a).canceled, 2);
    QVERIFY(waitComplete(bb, 40000));
    QCOMPARE(m_done.value(bb).uploaded, 2);
    QVERIFY(b->orderIds().isEmpty());
    // No file may remain handed out to the uploader once the queue is empty; a leftover would hold
    // back later batches.
    QCOMPARE(b->handedOut(), 0);

    // Everything still moves afterwards.
    const QByteArray after = submit({ makeFile("ctl/after.bin", 3000) });
    QVERIFY(waitComplete(after, 20000));
    QCOMPARE(m_done.value(after).uploaded, 1);
}

void TstUploadEngine::duplicatesAndCancelDuringAdmission()
{
    // The same file named twice, and beside the folder that holds it.
    const QString f = makeFile("dup/x/one.txt", 2000);
    const QString g = makeFile("dup/x/two.txt", 2000);
    // Three requests name two distinct files. The repeats are dropped without being counted as
    // failures, so the batch still completes with two uploaded.
    const QByteArray id = submit({ f, f, m_dir.filePath("dup/x") });
    QVERIFY(waitComplete(id));
    Completion c = m_done.value(id);
    QCOMPARE(c.uploaded, 2);
    QCOMPARE(c.failed, 0);
    Q_UNUSED(g);

    // A link back up the tree is not followed into a loop.
    makeFile("loop/top/file.txt", 100);
    QVERIFY(QFile::link(m_dir.filePath("loop/top"), m_dir.filePath("loop/top/back")));
    const QByteArray loop = submit({ m_dir.filePath("loop/top") });
    QVERIFY(waitComplete(loop));
    QCOMPARE(m_done.value(loop).uploaded, 1);

    // A batch announced with three files and cancelled after the first
    // request completes as cancelled and blocks nothing.
    const QByteArray partial = QByteArray("partial1");
    m_engine->batchUploader->addUploadToBatch(makeFile("cancel/p1.bin", 5000), partial, 3, QByteArray(),
                                              corvane::MD_UPLOAD_ORIGIN_FILE);
    // Follows the add directly, with no event loop in between, so the batch is still being
    // admitted.
    m_engine->batchUploader->batchCanceled(partial);
    QVERIFY(waitComplete(partial, 5000));
    // Counts the one file actually added, not the three announced.
    QCOMPARE(m_done.value(partial).canceled, 1);
    // Its id is free again: a later request starts a new batch, which waits
    // in admission for the rest of its files without blocking the queue.
    m_engine->batchUploader->addUploadToBatch(makeFile("cancel/p2.bin", 5000), partial, 3, QByteArray(),
                                              corvane::MD_UPLOAD_ORIGIN_FILE);
    QVERIFY(m_engine->batchUploader->batch(partial));
    QVERIFY(!m_engine->batchUploader->orderIds().contains(partial));
    // Drops the first completion of this id; otherwise the wait below would be satisfied by it.
    m_done.remove(partial);
    m_engine->batchUploader->batchCanceled(partial);
    QVERIFY(waitComplete(partial, 5000));
    const QByteArray next = submit({ makeFile("cancel/next.bin", 5000) });
    QVERIFY(waitComplete(next));
    QCOMPARE(m_done.value(next).uploaded, 1);
}

void TstUploadEngine::batchIdsUsedAgainAllComplete()
{
    // Clients choose batch ids and use them again. Hundreds of batches over
    // four names: most go by hash (the same content), some send their
    // content and are confirmed, some are cancelled with work still queued
    // in the workers and their id is used again at once.
    const QString shared = makeFile("reuse/shared.bin", 4000);
    const QByteArray first = submit({ shared });
    QVERIFY(waitComplete(first));
    const QList<QByteArray> names = { "batch001", "batch002", "batch003", "batch004" };
    BatchUploader* b = m_engine->batchUploader;
    for (int i = 0; i < 300; ++i) {
        // The batch after a cancelled one takes its id at once.
        const QByteArray id = names.at((i % 25 == 4 ? i - 1 : i) % names.size());
        m_done.remove(id);
        QStringList paths;
        int expected = 1;
        // Of the 300 batches this picks 6 (7, 57 and so on to 257) with fresh content and the next
        // branch 12 (3, 28 and so on to 278) to cancel. The other 282 are copies of the shared
        // file.
        if (i % 50 == 7) {
            paths.append(makeFile(QString("reuse/c%1/a.bin").arg(i), 800));
        } else if (i % 25 == 3) {
            // Cancelled with its hashes and uploads still queued.
            for (int f = 0; f < 4; ++f)
                paths.append(makeFile(QString("reuse/x%1/f%2.bin").arg(i).arg(f), 300000));
            // A cancelled batch must still complete, with nothing uploaded and nothing failed.
            expected = 0;
        } else {
            const QString copy = m_dir.filePath(QString("reuse/h%1.bin").arg(i));
            QVERIFY(QFile::copy(shared, copy));
            paths.append(copy);
        }
        for (const QString& p : paths)
            b->addUploadToBatch(p, id, int(paths.size()), QByteArray(), corvane::MD_UPLOAD_ORIGIN_FILE);
        if (expected == 0)
            b->batchCanceled(id);
        QVERIFY2(waitComplete(id, 60000), qPrintable(QString("batch %1 (%2) never completed").arg(i).arg(id)));
        const Completion c = m_done.value(id);
        QCOMPARE(c.uploaded, expected);
        QCOMPARE(c.failed, 0);
    }
    QCOMPARE(b->batchCount(), 0);
    // What a cancelled batch left queued never reached the service.
    QCOMPARE(serviceFiles("name").filter(QRegularExpression("^f[0-9]\\.bin$")), QStringList());
}

void TstUploadEngine::connectionFailuresSpendRetries_data()
{
    QTest::addColumn<bool>("atOpen");
    QTest::newRow("connection cannot be opened") << true;
    QTest::newRow("head write finds the connection lost") << false;
}

void TstUploadEngine::connectionFailuresSpendRetries()
{
    // The probe reaches the service, the upload connection fails every
    // time: the file spends its retries and fails, nothing loops.
    QFETCH(bool, atOpen);
    const auto realOpen = QuovraAPI::send_file_new;
    const auto realWrite = QuovraAPI::send_file_write;
    g_attempts = 0;
    if (atOpen)
        QuovraAPI::send_file_new = openFails;
    else
        QuovraAPI::send_file_write = headWriteLost;
    const QByteArray id = submit({ makeFile(QString("noconn/f%1.txt").arg(atOpen), 600) });
    const bool completed = waitComplete(id, 60000);
    QuovraAPI::send_file_new = realOpen;
    QuovraAPI::send_file_write = realWrite;
    QVERIFY(completed);
    const Completion c = m_done.value(id);
    QCOMPARE(c.failed, 1);
    QCOMPARE(c.files.first().uploadError, UPLOAD_ERROR_NO_CONNECTION);
    QCOMPARE(g_attempts.load(), 6); // the first attempt and five retries
    // Uploads go on afterwards.
    const QByteArray next = submit({ makeFile(QString("noconn/after%1.txt").arg(atOpen), 600) });
    QVERIFY(waitComplete(next));
    QCOMPARE(m_done.value(next).uploaded, 1);
}

void TstUploadEngine::serviceGoneHoldsFilesUntilBack()
{
    // While the service refuses every connection, the probe fails too: the
    // file waits without using up its retries, then uploads.
    const auto realOpen = QuovraAPI::send_file_new;
    g_realOpen = realOpen;
    g_attempts = 0;
    QuovraAPI::send_file_new = countedOpen;
    // Started before the refusal is set, so the elapsed time checked at the end cannot come out
    // shorter than the refusal itself.
    QElapsedTimer sinceRefused;
    sinceRefused.start();
    QVERIFY(m_service.knob("refuse_connections_s", "8"));
    const QByteArray id = submit({ makeFile("gone/f.txt", 600) });
    const bool completed = waitComplete(id, 60000);
    QuovraAPI::send_file_new = realOpen;
    QVERIFY(completed);
    QCOMPARE(m_done.value(id).uploaded, 1);
    // Six attempts would be a file's full allowance, the first and five retries. Staying at five
    // or fewer shows that waiting did not use it up.
    QVERIFY2(g_attempts.load() <= 5, qPrintable(QString::number(g_attempts.load())));
    // The file really waited: an upload that got through while the service was
    // to be gone would leave the refusal in force for the next test.
    QVERIFY2(sinceRefused.elapsed() >= 8000, qPrintable(QString::number(sinceRefused.elapsed())));
}

// An upload reads its settings while the one before it still transfers; a
// change made while it waits for its turn is what it uses.
void TstUploadEngine::settingsChangedWhileWaitingForTheTransfer()
{
    // A token of the test's own: the engine's may be renewed meanwhile.
    const QByteArray token = m_service.sessionToken(Email, Password).toLatin1();
    QVERIFY(!token.isEmpty());
    // Collects the service's answers so that the check below can show them if a folder key is
    // missing.
    QByteArray replies;
    auto folder = [&](const char* name) {
        const RefService::Reply r
            = m_service.post("/api/lib/create_folder", "session_token=" + token + "&name=" + name);
        replies += QByteArray::number(r.status) + ": " + r.body + "\n";
        return r.fields().value("folder_key");
    };
    const QString before = folder("Before");
    const QString after = folder("After");
    QVERIFY2(!before.isEmpty() && !after.isEmpty(), replies.constData());
    corvane::registry().set_default_folder_upload_key(before);

    QVERIFY(m_service.knob("hash_miss", "1"));
    // Two workers are what the test rests on: one carries the slow transfer while the other takes
    // up the second file and waits.
    QCOMPARE(m_engine->uploader->poolWorkers(), 2);
    // The slow file's 30000 bytes last about three seconds, so the 700 ms wait and the settings
    // change both fall within its transfer.
    m_engine->uploader->setBandwidth(10000);
    QSignalSpy done(m_engine->uploader, &FileUploader::uploadComplete);
    QSignalSpy progress(m_engine->uploader, &FileUploader::uploadProgress);
    const QString slow = makeFile("waiting/setk-slow.bin", 30000);
    const QString next = makeFile("waiting/setk-next.txt", 100);
    // An empty folder key: the default folder of the settings.
    m_engine->uploader->uploadFile("setk0001", slow, QByteArray(), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 30000);
    m_engine->uploader->uploadFile("setk0001", next, QByteArray(), QByteArray());
    QTest::qWait(700); // the second has read the settings and waits
    // If the first upload were already done, the second would not be waiting and the change of
    // folder would test nothing.
    QCOMPARE(done.size(), 0);
    corvane::registry().set_default_folder_upload_key(after);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
    m_engine->uploader->setBandwidth(-1);

    QMap<QString, QString> folderOf;
    for (const QList<QVariant>& d : done) {
        // Arguments of uploadComplete: 3 is the error and 2 the ticket used for polling.
        QCOMPARE(d.at(3).value<Draxle::upload_error_t>(), UPLOAD_ERROR_NONE);
        const QByteArray ticket = d.at(2).toByteArray();
        // One poll per call, true once the service answers with result 0. The string returned
        // through quickKey belongs to the library and is released with its own api_free(). The
        // macro below calls this again until it holds or 20 seconds pass.
        auto confirmed = [&] {
            char* quickKey = nullptr;
            const int result = QuovraAPI::poll_quickkey(token.constData(), ticket.constData(), &quickKey);
            QuovraAPI::api_free(quickKey);
            return result == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(confirmed(), 20000);
    }
    for (const QString& line : m_service.state().split('\n')) {
        const QUrlQuery q(line.mid(line.indexOf(' ') + 1));
        if (line.startsWith("file "))
            folderOf.insert(q.queryItemValue("name", QUrl::FullyDecoded), q.queryItemValue("folder_key"));
    }
    // The slow file was already being sent when the setting changed, so it keeps the old folder;
    // the one that waited goes to the new.
    QCOMPARE(folderOf.value("setk-slow.bin"), before);
    QCOMPARE(folderOf.value("setk-next.txt"), after);
}

// Runs the tests under a QCoreApplication: they get the event loop that signals and waits need,
// without a display.
QTEST_GUILESS_MAIN(TstUploadEngine)
#include "tst_uploadengine.moc"
