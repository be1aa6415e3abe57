// Where uploads land, end to end: the reference service, the daemon qv_draxle and
// the uploader qv_pimsel run as real processes, with the settings a first run
// leaves ("Default Folder Path" "My Files/Quovra Tandro", folder choice on for
// the drop zone, "folder_selection_status" never written). Each case sends a
// file and a directory and reads from the service's data where every file went.
// The cases run in this order on one daemon: the first upload after the first
// run, then folders the daemon never saw in a listing.
#include "draxleclient.h"
#include "draxleprocess.h"
#include "e2esuite.h"
#include "refservice.h"
#include "servicestate.h"

#include "corvane/draxle/datastream.h"
#include "corvane/draxle/protocol.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/uploaddroppedfiles.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Email = QStringLiteral("destinations@example.com");
const QString Password = QStringLiteral("destinations-1");
const QString DefaultName = QStringLiteral("Quovra Tandro");
const QString Root = QStringLiteral("myfiles");

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

using BatchComplete = Draxle::Protocol::BatchUploadComplete;

} // namespace

class TstE2eDestinations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void defaultFolderMadeAgainWhenGone();
    void folderMadeAfterTheDaemonStarted();
    void dropZoneIntoTheChosenFolder();
    void goneFolderFailsTheBatch();

private:
    QString token() { return m_service.sessionToken(Email, Password); }
    QString makeFolder(const QString& name);
    bool deleteFolder(const QString& key);
    // A file "<tag>.txt" and a directory "<tag>-dir" holding "<tag>-a.txt" and
    // "sub/<tag>-b.txt"; returns the two paths to send.
    QStringList makeUpload(const QString& tag);
    // The file, the directory's folder inside `folder`, and the files in it and
    // in its sub-folder, each where it belongs.
    void verifyLanded(const QString& tag, const QString& folder);
    bool waitComplete(const QByteArray& batchId, BatchComplete* result);
    bool pimsel(const QStringList& args);

    RefService m_service;
    E2eSuite m_suite;
    QTemporaryDir m_files;
    QString m_storedDefault; // the default folder's key as the folder dialog stored it
};

void TstE2eDestinations::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    QVERIFY(m_service.seedAccount(Email, Password));
    m_service.applyToThisProcess();
    DraxleProcess::seedSettings(Email, Password, binDir());

    // What the first run leaves: the log-in page's default path, the drop zone's
    // folder choice, and the default folder the folder dialog found and stored.
    corvane::registry reg;
    reg.set_runonce();
    reg.init_folder_selection_type_dropzone();
    reg.set_default_folder_path(QStringLiteral("My Files/Quovra Tandro"));
    m_storedDefault = makeFolder(DefaultName);
    QVERIFY(!m_storedDefault.isEmpty());
    reg.set_default_folder(m_storedDefault);
    reg.set_default_folder_upload_key(m_storedDefault);

    // A stand-in tray, the daemon and a watcher of its alerts.
    const QString started = m_suite.start(m_service.env());
    QVERIFY2(started.isEmpty(), qPrintable(started));
    // Every folder below is made after the daemon's first listing.
    QVERIFY(m_suite.waitForFirstListing(m_service));
}

void TstE2eDestinations::cleanupTestCase()
{
    m_suite.stop();
}

QString TstE2eDestinations::makeFolder(const QString& name)
{
    const RefService::Reply r = m_service.callLib(
        QStringLiteral("create_folder"),
        { { QStringLiteral("session_token"), token() }, { QStringLiteral("name"), name },
          { QStringLiteral("parent_key"), QString() } });
    return r.result() == 0 ? r.fields().value(QStringLiteral("folder_key")) : QString();
}

bool TstE2eDestinations::deleteFolder(const QString& key)
{
    return m_service
               .callLib(QStringLiteral("delete_folder"),
                        { { QStringLiteral("session_token"), token() }, { QStringLiteral("folder_key"), key } })
               .result()
        == 0;
}

QStringList TstE2eDestinations::makeUpload(const QString& tag)
{
    const QString base = m_files.filePath(tag);
    // Over 1024 bytes, so that the upload by hash is tried first as well.
    writeFile(base + QLatin1Char('/') + tag + QStringLiteral(".txt"), QByteArray(3000, 'f') + tag.toUtf8());
    const QString dir = base + QLatin1Char('/') + tag + QStringLiteral("-dir");
    writeFile(dir + QLatin1Char('/') + tag + QStringLiteral("-a.txt"), "a of " + tag.toUtf8());
    writeFile(dir + QStringLiteral("/sub/") + tag + QStringLiteral("-b.txt"), "b of " + tag.toUtf8());
    return { base + QLatin1Char('/') + tag + QStringLiteral(".txt"), dir };
}

void TstE2eDestinations::verifyLanded(const QString& tag, const QString& folder)
{
    const ServiceState state(m_service.state());
    const QString dump = m_service.state();
    QVERIFY2(state.names(state.filesIn(folder)).contains(tag + QStringLiteral(".txt")), qPrintable(dump));
    const QString dir = state.folderKey(tag + QStringLiteral("-dir"), folder);
    QVERIFY2(!dir.isEmpty(), qPrintable(dump));
    QCOMPARE(state.names(state.filesIn(dir)), QStringList { tag + QStringLiteral("-a.txt") });
    const QString sub = state.folderKey(QStringLiteral("sub"), dir);
    QVERIFY2(!sub.isEmpty(), qPrintable(dump));
    QCOMPARE(state.names(state.filesIn(sub)), QStringList { tag + QStringLiteral("-b.txt") });
    // Each file once, nowhere else.
    int copies = 0;
    for (const ServiceState::File& f : state.files)
        copies += f.name.startsWith(tag) ? 1 : 0;
    QCOMPARE(copies, 3);
}

bool TstE2eDestinations::pimsel(const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(m_service.env());
    p.start(binDir() + QStringLiteral("/qv_pimsel"), args);
    if (!p.waitForFinished(90000) || p.exitCode() != 0) {
        qWarning() << "qv_pimsel:" << p.exitCode() << p.readAllStandardOutput() << p.readAllStandardError();
        return false;
    }
    return true;
}

bool TstE2eDestinations::waitComplete(const QByteArray& batchId, BatchComplete* result)
{
    if (m_suite.watcher().waitForBatchComplete(batchId, result, 90000))
        return true;
    qWarning().noquote() << "no completion of" << batchId << "\n" << m_suite.daemon.standardError().right(3000);
    return false;
}

void TstE2eDestinations::defaultFolderMadeAgainWhenGone()
{
    // The user removed "Quovra Tandro" on the web site; the first upload after
    // the first run, to the default folder (a short key), makes it again.
    QVERIFY(deleteFolder(m_storedDefault));
    QVERIFY(pimsel(QStringList { "dflt", "default", "2" } + makeUpload(QStringLiteral("dflt"))));
    BatchComplete done;
    QVERIFY(waitComplete("dflt", &done));
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 3);

    const QString remade = ServiceState(m_service.state()).folderKey(DefaultName, Root);
    QVERIFY2(!remade.isEmpty(), qPrintable(m_service.state()));
    QVERIFY(remade != m_storedDefault);
    verifyLanded(QStringLiteral("dflt"), remade);
    QCOMPARE(corvane::registry().get_default_folder(), remade);
    m_storedDefault = remade;
}

void TstE2eDestinations::folderMadeAfterTheDaemonStarted()
{
    const QString projects = makeFolder(QStringLiteral("Projects"));
    QVERIFY(!projects.isEmpty());
    QVERIFY(pimsel(QStringList { "proj", projects, "2" } + makeUpload(QStringLiteral("proj"))));
    BatchComplete done;
    QVERIFY(waitComplete("proj", &done));
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 3);
    verifyLanded(QStringLiteral("proj"), projects);
}

void TstE2eDestinations::dropZoneIntoTheChosenFolder()
{
    const QString chosen = makeFolder(QStringLiteral("folderA"));
    QVERIFY(!chosen.isEmpty());
    // What the tray does with a drop while the folder choice is on, and what the
    // destination dialog's OK stores and sends for folderA.
    corvane::registry reg;
    reg.set_folder_selection_status(0);
    reg.set_default_folder_selected(chosen);
    reg.set_default_folder_upload_path(QStringLiteral("My Files/folderA"));
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : makeUpload(QStringLiteral("drop")))
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDropEvent drop(QPointF(0, 0), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    corvane::uploadDroppedFiles(&drop, corvane::LISTENER_ANONYMOUS, chosen);

    BatchComplete done;
    QVERIFY(waitComplete(QByteArray(), &done));
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 3);
    verifyLanded(QStringLiteral("drop"), chosen);
}

void TstE2eDestinations::goneFolderFailsTheBatch()
{
    const QString old = makeFolder(QStringLiteral("Old"));
    QVERIFY(!old.isEmpty());
    QVERIFY(deleteFolder(old));
    const int foldersBefore = ServiceState(m_service.state()).folders.size();
    QVERIFY(pimsel(QStringList { "gone", old, "2" } + makeUpload(QStringLiteral("gone"))));
    BatchComplete done;
    QVERIFY(waitComplete("gone", &done));
    QCOMPARE(done.totalFilesUploaded, 0);
    QCOMPARE(done.totalFilesFailed, 3);
    for (const Draxle::FileUploadData& f : std::as_const(done.uploadDataList))
        QCOMPARE(int(f.uploadError), int(Draxle::UPLOAD_ERROR_DESTINATION_GONE));

    // Nothing went anywhere else, and no folder was made for the directory.
    const ServiceState state(m_service.state());
    for (const ServiceState::File& f : state.files)
        QVERIFY2(!f.name.startsWith(QLatin1String("gone")), qPrintable(f.name + " in " + f.folderKey));
    QCOMPARE(state.folders.size(), foldersBefore);
}

QTEST_MAIN(TstE2eDestinations)
#include "tst_e2e_destinations.moc"
