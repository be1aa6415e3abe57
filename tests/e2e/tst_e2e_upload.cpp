// Uploading as a user does, end to end: the reference service, the daemon qv_draxle
// and the uploader qv_pimsel each run as a real process. The daemon and the uploader
// share this test's home (they find each other through it); the service keeps its
// data in a folder of its own. A stand-in tray answers pings, so the uploader never
// starts a real one. This process watches the daemon's batch alerts like the status
// panel does.
#include "draxleclient.h"
#include "draxleprocess.h"
#include "e2esuite.h"
#include "refservice.h"
#include "servicestate.h"

#include "corvane/draxle/datastream.h"
#include "corvane/draxle/protocol.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

const QString Email = QStringLiteral("e2e-user@example.com");
const QString Password = QStringLiteral("e2e-password-1");

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
}

bool writeRandomFile(const QString& path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == size;
}

using BatchComplete = Draxle::Protocol::BatchUploadComplete;

} // namespace

class TstE2eUpload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void batchWithFolder();
    void sameFilesGoByHash();
    void serviceStoppedMidBatch();

private:
    // Runs qv_pimsel with the batch and waits for the batch's completion alert.
    bool upload(const QByteArray& batchId, const QStringList& paths, BatchComplete* result, int timeoutMs = 90000);
    QString makeFolder(const QString& name);
    // What the daemon, the alerts and the service show when a batch does not end.
    void reportStall(const QByteArray& batchId);

    RefService m_service;
    E2eSuite m_suite;
    QTemporaryDir m_files;
    QMap<QString, QString> m_folders; // name -> folder key
};

void TstE2eUpload::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    QVERIFY(m_service.seedAccount(Email, Password));
    m_service.applyToThisProcess();
    DraxleProcess::seedSettings(Email, Password, binDir());
    // The user went through the first run: the daemon uploads only after it.
    corvane::registry().set_runonce();

    // The destination folders exist before the daemon starts, as an account's
    // folders do: the daemon learns them from its first folder listing.
    for (const QString& name : { QStringLiteral("E2E first"), QStringLiteral("E2E hash first"),
                                 QStringLiteral("E2E hash second"), QStringLiteral("E2E interrupted") }) {
        const QString key = makeFolder(name);
        QVERIFY(!key.isEmpty());
        m_folders.insert(name, key);
    }

    // A stand-in tray, the daemon and a watcher of its alerts.
    const QString started = m_suite.start(m_service.env());
    QVERIFY2(started.isEmpty(), qPrintable(started));

    // A folder dropped before the daemon's first listing came back has no
    // known parent and is made at the root: the batches here come after it.
    QVERIFY(m_suite.waitForFirstListing(m_service));
}

void TstE2eUpload::cleanupTestCase()
{
    m_suite.stop();
}

QString TstE2eUpload::makeFolder(const QString& name)
{
    const QString token = m_service.sessionToken(Email, Password);
    const RefService::Reply r = m_service.callLib(QStringLiteral("create_folder"),
                                                  { { QStringLiteral("session_token"), token },
                                                    { QStringLiteral("name"), name },
                                                    { QStringLiteral("parent_key"), QString() } });
    return r.result() == 0 ? r.fields().value(QStringLiteral("folder_key")) : QString();
}

void TstE2eUpload::reportStall(const QByteArray& batchId)
{
    QStringList alerts;
    for (const DraxleClient::Message& m : m_suite.watcher().inbox())
        alerts << QString::number(int(m.type));
    QStringList requests;
    for (const RefService::LogEntry& e : m_service.requestLog())
        requests << e.method + QLatin1Char(' ') + e.path + QLatin1Char(' ') + QString::number(e.status);
    qWarning().noquote() << "batch" << batchId << "did not complete.\nalerts seen:" << alerts.join(QLatin1Char(','))
                         << "\nservice requests:" << requests.join(QStringLiteral("; "))
                         << "\ndaemon output:" << m_suite.daemon.standardOutput().right(2000)
                         << m_suite.daemon.standardError().right(2000);
}

bool TstE2eUpload::upload(const QByteArray& batchId, const QStringList& args, BatchComplete* result, int timeoutMs)
{
    QProcess pimsel;
    pimsel.setProcessEnvironment(m_service.env());
    pimsel.start(binDir() + QStringLiteral("/qv_pimsel"), args);
    if (!pimsel.waitForFinished(90000) || pimsel.exitCode() != 0) {
        qWarning() << "qv_pimsel:" << pimsel.exitCode() << pimsel.readAllStandardOutput()
                   << pimsel.readAllStandardError();
        return false;
    }
    if (m_suite.watcher().waitForBatchComplete(batchId, result, timeoutMs))
        return true;
    reportStall(batchId);
    return false;
}

void TstE2eUpload::batchWithFolder()
{
    const QString root = m_files.filePath(QStringLiteral("first"));
    QVERIFY(writeRandomFile(root + QStringLiteral("/one.txt"), 3000));
    QVERIFY(writeRandomFile(root + QStringLiteral("/two.bin"), 5000));
    QVERIFY(writeRandomFile(root + QStringLiteral("/small.txt"), 100));
    QVERIFY(writeRandomFile(root + QStringLiteral("/photos/a.jpg"), 4000));
    QVERIFY(writeRandomFile(root + QStringLiteral("/photos/sub/b.txt"), 2048));

    const QString target = m_folders.value(QStringLiteral("E2E first"));

    BatchComplete done;
    QVERIFY(upload("e2eFirst",
                   { QStringLiteral("e2eFirst"), target, QStringLiteral("4"), root + "/one.txt", root + "/two.bin",
                     root + "/small.txt", root + "/photos" },
                   &done));
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 5);

    // The files and the folder's tree land in the chosen folder.
    const ServiceState state(m_service.state());
    QCOMPARE(state.names(state.filesIn(target)), (QStringList { "one.txt", "small.txt", "two.bin" }));
    const QString photos = state.folderKey(QStringLiteral("photos"), target);
    QVERIFY2(!photos.isEmpty(), qPrintable(m_service.state()));
    QCOMPARE(state.names(state.filesIn(photos)), QStringList { "a.jpg" });
    const QString sub = state.folderKey(QStringLiteral("sub"), photos);
    QVERIFY(!sub.isEmpty());
    QCOMPARE(state.names(state.filesIn(sub)), QStringList { "b.txt" });
    for (const ServiceState::File& f : state.files) {
        if (f.name == QLatin1String("one.txt"))
            QCOMPARE(f.size, qint64(3000));
    }

    // The batch's link is the service's page of what was uploaded, and names it.
    QVERIFY2(!done.uploadViewUrl.isEmpty(), done.uploadViewUrl.constData());
    const QUrl link(QString::fromUtf8(done.uploadViewUrl));
    QCOMPARE(link.host(), QStringLiteral("127.0.0.1"));
    const RefService::Reply page = m_service.get(link.path() + QLatin1Char('?') + link.query(QUrl::FullyEncoded));
    QCOMPARE(page.status, 200L);
    for (const char* name : { "one.txt", "two.bin", "small.txt" })
        QVERIFY2(page.body.contains(name), page.body.constData());
    QVERIFY2(page.body.contains("photos") || page.body.contains("a.jpg"), page.body.constData());
}

void TstE2eUpload::sameFilesGoByHash()
{
    // Content the service has already: every file over 1024 bytes goes by its hash.
    const QString root = m_files.filePath(QStringLiteral("again"));
    QVERIFY(writeRandomFile(root + QStringLiteral("/big1.bin"), 20000));
    QVERIFY(writeRandomFile(root + QStringLiteral("/big2.bin"), 30000));
    const QString first = m_folders.value(QStringLiteral("E2E hash first"));
    const QString second = m_folders.value(QStringLiteral("E2E hash second"));

    BatchComplete done;
    const QStringList paths { root + "/big1.bin", root + "/big2.bin" };
    QVERIFY(upload("e2eHash1", QStringList { "e2eHash1", first, "2" } + paths, &done));
    QCOMPARE(done.totalFilesUploaded, 2);

    QVERIFY(m_service.clearRequestLog());
    QVERIFY(upload("e2eHash2", QStringList { "e2eHash2", second, "2" } + paths, &done));
    QCOMPARE(done.totalFilesUploaded, 2);
    QCOMPARE(done.totalFilesFailed, 0);

    int byHash = 0;
    for (const RefService::LogEntry& e : m_service.requestLog()) {
        QVERIFY2(e.path != QLatin1String("/api/lib/upload"), "content was transferred again");
        if (e.path == QLatin1String("/api/lib/upload_by_hash"))
            ++byHash;
    }
    QVERIFY(byHash >= 2);
    const ServiceState state(m_service.state());
    QCOMPARE(state.names(state.filesIn(second)), (QStringList { "big1.bin", "big2.bin" }));
}

void TstE2eUpload::serviceStoppedMidBatch()
{
    const QString root = m_files.filePath(QStringLiteral("interrupted"));
    QStringList paths;
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("part%1.bin").arg(i);
        QVERIFY(writeRandomFile(root + QLatin1Char('/') + name, 256 * 1024));
        paths << root + QLatin1Char('/') + name;
        names << name;
    }
    const QString target = m_folders.value(QStringLiteral("E2E interrupted"));
    // Slow content uploads, so the service can be stopped with part of the batch done.
    QVERIFY(m_service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:800")));

    QProcess pimsel;
    pimsel.setProcessEnvironment(m_service.env());
    pimsel.start(binDir() + QStringLiteral("/qv_pimsel"), QStringList { "e2eStop", target, "6" } + paths);
    QVERIFY(pimsel.waitForFinished(90000));
    QCOMPARE(pimsel.exitCode(), 0);

    QDeadlineTimer firstArrival(30000);
    int arrived = 0;
    while (!firstArrival.hasExpired()) {
        arrived = ServiceState(m_service.state()).filesIn(target).size();
        if (arrived > 0)
            break;
        QTest::qWait(50);
    }
    if (arrived == 0)
        reportStall("e2eStop");
    QVERIFY(arrived > 0);
    QVERIFY2(arrived < names.size(), "the batch ended before the service could be stopped");
    QVERIFY(m_service.stop());
    QTest::qWait(2000);
    QVERIFY(m_service.restart());

    BatchComplete done;
    const bool complete = m_suite.watcher().waitForBatchComplete("e2eStop", &done, 150000);
    if (!complete)
        reportStall("e2eStop");
    QVERIFY(complete);
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 6);

    // Every file once: none lost, none stored twice.
    const ServiceState state(m_service.state());
    QCOMPARE(state.names(state.filesIn(target)), names);
}

QTEST_GUILESS_MAIN(TstE2eUpload)
#include "tst_e2e_upload.moc"
