// Uploading while the settings folder is full: the reference service, the daemon
// qv_draxle and the uploader qv_pimsel run as real processes, and every write the
// daemon makes to a file grows past nothing (a soft file size limit put on it once it
// serves: its message queues already exist), while the uploader may write only as
// much as its message queue needs, less than the account file. A full disk fails the
// same writes part-way with ENOSPC; the limit does it without privileges, and the
// programs inherit this test's ignored SIGXFSZ, so the write fails instead of killing.
//
// Uploads complete, the settings and account files keep every byte, the default
// folder made on the way is made once and used again from what the daemon holds, and
// the daemon says once that it could not save its settings.
#include "draxleclient.h"
#include "draxleprocess.h"
#include "e2esuite.h"
#include "refservice.h"
#include "servicestate.h"

#include "corvane/draxle/datastream.h"
#include "corvane/draxle/protocol.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/log/writefailurereport.h"
#include "corvane/settings/data_store.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

const QString Email = QStringLiteral("full-user@example.com");
const QString Password = QStringLiteral("full-password-1");
// What the daemon may write to any file from the moment it serves: less than the
// settings file, enough for the lock file QSettings takes.
const rlim_t DaemonFileLimit = 256;
// The uploader's message queue fits (about 10 KiB); the account file does not, though
// all of it but its last part of a 4096-byte block does: the part a writer that checks
// its stream before closing it never sees fail.
const rlim_t UploaderFileLimit = 6 * 4096;

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeRandomFile(const QString& path, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == size;
}

bool setFileLimit(qint64 pid, rlim_t bytes)
{
    struct rlimit now { };
    if (::prlimit(pid_t(pid), RLIMIT_FSIZE, nullptr, &now) != 0)
        return false;
    now.rlim_cur = bytes;
    return ::prlimit(pid_t(pid), RLIMIT_FSIZE, &now, nullptr) == 0;
}

using BatchComplete = Draxle::Protocol::BatchUploadComplete;

} // namespace

class TstE2eFullSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void uploadsWithTheSettingsFolderFull();
    void firstRunStoredLate();

private:
    bool upload(const QByteArray& batchId, const QString& path, BatchComplete* result, QByteArray* uploaderErr);
    bool sendFile(const QByteArray& batchId, const QString& path, QByteArray* uploaderErr);
    bool waitForBatch(const QByteArray& batchId, BatchComplete* result, int timeoutMs);

    RefService m_service;
    E2eSuite m_suite;
    QTemporaryDir m_files;
    QString m_settingsPath;
    QString m_accountPath;
};

void TstE2eFullSettings::initTestCase()
{
    std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(m_files.isValid());
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    QVERIFY(m_service.seedAccount(Email, Password));
    m_service.applyToThisProcess();
    DraxleProcess::seedSettings(Email, Password, binDir());
    {
        // What the first run leaves besides the account.
        corvane::registry settings;
        settings.set_runonce();
        settings.set_eula(QStringLiteral("3f786850e387550fdab836ed7e6dc881de23001b"));
        settings.create_installation_id();
        settings.create_machine_id();
        settings.init_launch_on_bootup();
        settings.init_folder_selection_type_dropzone();
        settings.set_folder_selection(false);
        settings.set_dropzone_delay(QStringLiteral("1"));
    }
    m_settingsPath = corvane::registry::settingsFilePath();

    // The account file as the suite keeps it, a little larger than the uploader may
    // write (see UploaderFileLimit).
    m_accountPath = QString::fromStdString(corvane::data_store::defaultPath());
    {
        corvane::data_store store(m_accountPath.toStdString(), true);
        QVERIFY(store.set_email(Email));
        QVERIFY(!store.nextUploadRequestId().isEmpty());
        const qint64 target = qint64(UploaderFileLimit) + 2000;
        const qint64 bare = QFileInfo(m_accountPath).size();
        QVERIFY(store.set_user_cookie(QString(int((target - bare) * 3 / 4), QLatin1Char('c'))));
    }
    const qint64 accountSize = QFileInfo(m_accountPath).size();
    QVERIFY2(accountSize > qint64(UploaderFileLimit) && accountSize < qint64(UploaderFileLimit) + 4096,
             qPrintable(QString::number(accountSize)));

    // A stand-in tray, the daemon and a watcher of its alerts.
    const QString started = m_suite.start(m_service.env());
    QVERIFY2(started.isEmpty(), qPrintable(started));

    // The daemon has read its settings and the account's folders.
    QVERIFY(m_suite.waitForFirstListing(m_service));

    // From here on the settings folder is full for the daemon.
    QVERIFY(setFileLimit(m_suite.daemon.pid(), DaemonFileLimit));
}

void TstE2eFullSettings::cleanupTestCase()
{
    if (m_suite.daemon.isRunning())
        setFileLimit(m_suite.daemon.pid(), RLIM_INFINITY);
    m_suite.stop();
}

bool TstE2eFullSettings::sendFile(const QByteArray& batchId, const QString& path, QByteArray* uploaderErr)
{
    QProcess pimsel;
    pimsel.setProcessEnvironment(m_service.env());
    pimsel.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        struct rlimit r { };
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = UploaderFileLimit;
        ::setrlimit(RLIMIT_FSIZE, &r);
    });
    // A folder key of fewer than ten characters: the default folder.
    pimsel.start(binDir() + QStringLiteral("/qv_pimsel"),
                 { QString::fromLatin1(batchId), QStringLiteral("none"), QStringLiteral("1"), path });
    const bool finished = pimsel.waitForFinished(90000);
    *uploaderErr = pimsel.readAllStandardError();
    if (!finished || pimsel.exitCode() != 0) {
        qWarning() << "qv_pimsel:" << pimsel.exitCode() << pimsel.readAllStandardOutput() << *uploaderErr;
        if (!finished)
            pimsel.kill();
        return false;
    }
    return true;
}

bool TstE2eFullSettings::waitForBatch(const QByteArray& batchId, BatchComplete* result, int timeoutMs)
{
    if (m_suite.watcher().waitForBatchComplete(batchId, result, timeoutMs))
        return true;
    return false;
}

bool TstE2eFullSettings::upload(const QByteArray& batchId, const QString& path, BatchComplete* result,
                                QByteArray* uploaderErr)
{
    if (!sendFile(batchId, path, uploaderErr))
        return false;
    // Two minutes, though a file of a few kilobytes takes seconds: a batch that waits
    // for something that cannot come shows here as a time-out.
    if (waitForBatch(batchId, result, 120000))
        return true;
    QStringList requests;
    for (const RefService::LogEntry& e : m_service.requestLog())
        requests << e.method + QLatin1Char(' ') + e.path + QLatin1Char(' ') + QString::number(e.status);
    qWarning().noquote() << "batch" << batchId
                         << "did not complete.\nservice requests:" << requests.join(QStringLiteral("; "))
                         << "\ndaemon output:" << m_suite.daemon.standardOutput().right(3000)
                         << m_suite.daemon.standardError().right(3000);
    return false;
}

void TstE2eFullSettings::uploadsWithTheSettingsFolderFull()
{
    const QByteArray settingsBefore = fileBytes(m_settingsPath);
    const QByteArray accountBefore = fileBytes(m_accountPath);
    QVERIFY(settingsBefore.size() > qint64(DaemonFileLimit));

    // Two batches to the default folder, which does not exist yet: the first makes
    // it and cannot store it, the second finds it in what the daemon holds.
    const QStringList names { QStringLiteral("first.bin"), QStringLiteral("second.bin") };
    for (int i = 0; i < names.size(); ++i) {
        const QString path = m_files.filePath(names.at(i));
        QVERIFY(writeRandomFile(path, 5000 + i));
        const QByteArray batchId = "fullSet" + QByteArray::number(i);
        BatchComplete done;
        QByteArray uploaderErr;
        QVERIFY2(upload(batchId, path, &done, &uploaderErr), qPrintable(names.at(i)));
        QCOMPARE(done.totalFilesFailed, 0);
        QCOMPARE(done.totalFilesUploaded, 1);
        // The uploader could not count the request in the account file and says so.
        QVERIFY2(uploaderErr.contains("could not take an upload request id"), uploaderErr.constData());
    }

    // Nothing lost: both files keep every byte.
    QCOMPARE(fileBytes(m_settingsPath), settingsBefore);
    QCOMPARE(fileBytes(m_accountPath), accountBefore);

    // One default folder, holding both files.
    const ServiceState state(m_service.state());
    QStringList defaultFolders;
    for (const ServiceState::Folder& f : state.folders) {
        if (f.name == QLatin1String("Quovra Tandro"))
            defaultFolders << f.key;
    }
    QCOMPARE(defaultFolders.size(), 1);
    QCOMPARE(ServiceState::names(state.filesIn(defaultFolders.first())), names);

    // Said once.
    const QByteArray err = m_suite.daemon.standardError();
    const QByteArray told
        = corvane::WriteFailureReport::messageText(corvane::WriteFailureReport::SETTINGS_FILE).toUtf8();
    QCOMPARE(err.count(told), 1);
}

// The services manager could not store "runonce" when the user finished the first
// run (a full disk): the daemon, logged in and connected, parks uploads until the
// setting says the first run is done. When the setting reaches the file later (the
// services manager writes what it holds once there is room), the parked upload goes
// on; nothing else would ever wake it.
void TstE2eFullSettings::firstRunStoredLate()
{
    corvane::registry().setStoredText(corvane::registry::KEY_RUNONCE, QStringLiteral("0"));
    const QString path = m_files.filePath(QStringLiteral("late.bin"));
    QVERIFY(writeRandomFile(path, 7000));
    QByteArray uploaderErr;
    QVERIFY(sendFile("fullLate", path, &uploaderErr));
    BatchComplete done;
    // Before the first run is recorded the file is not sent.
    QVERIFY(!waitForBatch("fullLate", &done, 5000));

    corvane::registry().set_runonce();
    QVERIFY2(waitForBatch("fullLate", &done, 60000), m_suite.daemon.standardError().right(2000).constData());
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 1);
}

QTEST_GUILESS_MAIN(TstE2eFullSettings)
#include "tst_e2e_fullsettings.moc"
