// qv_pimsel as a file manager runs it: a real process against this test process,
// which listens as the daemon.
#include "fakedaemon.h"

#include "corvane/settings/data_store.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "corvane/files/nativepath.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// With the variable unset this is empty, and programs would be looked for in the root folder. The
// same goes for testBinDir().
QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
}
QString testBinDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR"));
}

// The exit code stays -1 when runPimsel() has to kill the process, which matches none of the codes
// the tests expect.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Replaces an existing file. A short write counts as failure, and the content reaches the disk
// when f is destroyed on return.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// True when the lines appear in the text in this order (others may come between).
bool inOrder(const QByteArray& text, const QList<QByteArray>& lines)
{
    // Each text line can match at most one expected line, and only the next one due. With "a",
    // "x", "b" and the expected lines "a", "b", the index goes 0 to 1, stays, then reaches 2, the
    // size of the list. The comparison is exact, trailing blanks included.
    const QList<QByteArray> got = text.split('\n');
    int at = 0;
    for (const QByteArray& line : got) {
        if (at < lines.size() && line == lines.at(at))
            ++at;
    }
    return at == lines.size();
}

// Waits for the listener's "READY" line, passing over the transport's own lines.
bool waitForReady(QProcess& listener)
{
    // Buffered lines are drained before each wait, since waitForReadyRead() reports only new data.
    // Lines after READY stay in the process object for the caller to read.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        while (listener.canReadLine()) {
            if (listener.readLine() == "READY\n")
                return true;
        }
        listener.waitForReadyRead(100);
    }
    return false;
}

} // namespace

// Each case starts qv_pimsel as a process of its own and then compares its exit code, its output
// and what reached m_daemon. The endpoint is opened once for all cases, while init() renews the
// settings, the account file and the list of requests.
class TstPimsel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void commandLine_data();
    void commandLine();
    void requestIdsFromDataStore();
    void dataStoreLockFails();
    void folderChoice_data();
    void folderChoice();
    void relativePaths_data();
    void relativePaths();
    void hiddenFileWithoutDisplay_data();
    void hiddenFileWithoutDisplay();
    void trayStartedOnce();
    void trayNotExecutable();

private:
    Run runPimsel(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                  const QString& program = QString(), const QString& workingFolder = QString());
    QProcess* startPimsel(const QStringList& args);
    QStringList withFiles(QStringList args) const;

    FakeDaemon m_daemon;
    QTemporaryDir m_files;
    QTemporaryDir m_noTray;
};

void TstPimsel::initTestCase()
{
    QVERIFY(m_files.isValid() && m_noTray.isValid());
    QVERIFY(writeFile(m_files.filePath(QStringLiteral("a.txt")), "alpha"));
    QVERIFY(writeFile(m_files.filePath(QStringLiteral("b.txt")), "bravo"));
    QVERIFY(m_daemon.listen());
}

void TstPimsel::init()
{
    // Removed before the registry object is made, so each case starts from default settings.
    QFile::remove(corvane::registry::settingsFilePath());
    corvane::registry settings;
    // An install folder without a tray: no test may start a real one.
    settings.set_location(m_noTray.path());
    // With the account file gone the id counter starts again, so the first upload of a case
    // carries id 1.
    QFile::remove(settings.get_user_data_path() + QStringLiteral("/.datastore"));
    m_daemon.requests.clear();
}

// Data rows name the files as $A and $B, and the real paths in the temporary folder are put in
// here. Only a whole argument is replaced; others pass through unchanged.
QStringList TstPimsel::withFiles(QStringList args) const
{
    for (QString& a : args) {
        if (a == QLatin1String("$A"))
            a = m_files.filePath(QStringLiteral("a.txt"));
        else if (a == QLatin1String("$B"))
            a = m_files.filePath(QStringLiteral("b.txt"));
    }
    return args;
}

// Returns without waiting, so two runs can overlap. The process takes over the environment of this
// one as it is at this moment, which trayStartedOnce() relies on. The test object owns the
// process.
QProcess* TstPimsel::startPimsel(const QStringList& args)
{
    auto* p = new QProcess(this);
    p->start(binDir() + QStringLiteral("/qv_pimsel"), args);
    return p;
}

Run TstPimsel::runPimsel(const QStringList& args, const QProcessEnvironment& env, const QString& program,
                         const QString& workingFolder)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(program.isEmpty() ? binDir() + QStringLiteral("/qv_pimsel") : program, args);
    Run r;
    // The fake daemon answers in this thread: keep processing events meanwhile.
    QDeadlineTimer deadline(90000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    // A run that hangs is killed after 90 seconds and reported with the defaults of Run, so the
    // case fails instead of blocking the rest.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    // QProcess collects both streams while the process runs, so they can be read in one go at the
    // end.
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TstPimsel::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("folderKey");
    QTest::addColumn<int>("batchSize");

    // Fewer than three arguments end with status 255. Exactly three, that is a batch id, a key and
    // a size without a path, are accepted and send nothing.
    QTest::newRow("no arguments") << QStringList() << 255 << 0 << QByteArray() << 0;
    QTest::newRow("two arguments") << QStringList { "b1", "abcdefghij" } << 255 << 0 << QByteArray() << 0;
    QTest::newRow("exactly three") << QStringList { "b1", "abcdefghij", "1" } << 0 << 0 << QByteArray() << 0;
    // Ten characters are the shortest key that is passed on. With nine the upload still goes out,
    // but with an empty key.
    QTest::newRow("9-character key is the default folder")
        << QStringList { "batch001", "abcdefghi", "1", "$A" } << 0 << 1 << QByteArray() << 1;
    QTest::newRow("10-character key is sent")
        << QStringList { "batch001", "abcdefghij", "1", "$A" } << 0 << 1 << QByteArray("abcdefghij") << 1;
    // A size that cannot be right is refused before anything is sent (status 2).
    QTest::newRow("size not a number") << QStringList { "batch001", "abcdefghij", "2x", "$A" } << 2 << 0 << QByteArray()
                                       << 0;
    QTest::newRow("size zero") << QStringList { "batch001", "", "0", "$A" } << 2 << 0 << QByteArray() << 0;
    QTest::newRow("size negative") << QStringList { "batch001", "", "-1", "$A" } << 2 << 0 << QByteArray() << 0;
    // The size may be larger than the number of paths, as the next row has it, but not smaller: 1
    // for two files is refused as a whole, and neither file is sent.
    QTest::newRow("size smaller than the paths")
        << QStringList { "batch001", "", "1", "$A", "$B" } << 2 << 0 << QByteArray() << 0;
    QTest::newRow("size larger than the paths: rest comes later")
        << QStringList { "batch001", "", "3", "$A" } << 0 << 1 << QByteArray() << 3;
    QTest::newRow("two files, in order") << QStringList { "batch002", "", "2", "$A", "$B" } << 0 << 2 << QByteArray()
                                         << 2;
}

void TstPimsel::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(int, requests);
    QFETCH(QByteArray, folderKey);
    QFETCH(int, batchSize);

    // Done before the run, as the requests are compared with these full paths afterwards.
    args = withFiles(args);
    const Run r = runPimsel(args);
    QVERIFY2(r.exitCode == exitCode, r.out + r.err);

    if (exitCode == 255) {
        QCOMPARE(r.out, QByteArray("Incorrect number of arguments supplied.\n"));
    } else if (exitCode == 2) {
        QVERIFY2(r.err.contains("number of files") && r.err.contains("nothing was sent"), r.err.constData());
        QVERIFY2(!r.out.contains("Sending file"), r.out.constData());
    } else {
        // The blanks at the end of some lines belong to the output and must match. A run with
        // three arguments passes through the same steps, although it has no file to send.
        QVERIFY2(
            inOrder(r.out,
                    { "Starting task.", "Requested upload keys.", "Pimsel: Launching Olvex ",
                      "Pimsel: datastore open.  ", "Communication with Draxle good. Sending files.", "say bye bye" }),
            r.out.constData());
        // The account file is the one of the user data folder, not one at the root.
        corvane::registry settings;
        QVERIFY(QFile::exists(settings.get_user_data_path() + QStringLiteral("/.datastore")));
    }

    // Leaves time for a request too many to arrive, so that the exact count below means something,
    // above all where 0 is expected.
    m_daemon.settle(200);
    QCOMPARE(m_daemon.requests.size(), requests);
    for (int i = 0; i < requests; ++i) {
        const UploadRequest& req = m_daemon.requests.at(i);
        // Paths start at argument 3, after the batch id, the key and the size: request 0 belongs
        // to args.at(3), request 1 to args.at(4). This also checks that the order is kept.
        QCOMPARE(req.path, args.at(3 + i));
        QCOMPARE(req.batchId, args.at(0).toLocal8Bit());
        QCOMPARE(req.batchSize, batchSize);
        QCOMPARE(req.folderKey, folderKey);
        // Ids come from a fresh account file's counter.
        QCOMPARE(req.id, QByteArray::number(i + 1).leftJustified(8, ' '));
    }
}

void TstPimsel::requestIdsFromDataStore()
{
    QTemporaryDir store;
    QVERIFY(store.isValid());
    corvane::registry settings;
    settings.set_data_store(store.path());
    {
        // The inner block closes the account file before qv_pimsel opens it. The value stored is
        // the last id used, not the next one.
        corvane::data_store ds((store.path() + QStringLiteral("/.datastore")).toStdString(), true);
        QVERIFY(ds.set_last_file_upload_req_id(QStringLiteral("41")));
    }
    const Run r = runPimsel(withFiles({ "batch003", "", "2", "$A", "$B" }));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("Pimsel: opening existing datastore file.  \n"));
    QVERIFY(m_daemon.waitFor(2, 60000));
    // The stored 41 is followed by 42 and 43, each filled with blanks to eight bytes.
    QCOMPARE(m_daemon.requests.at(0).id, QByteArray("42      "));
    QCOMPARE(m_daemon.requests.at(1).id, QByteArray("43      "));
}

// The account file's lock cannot be had (its lock file cannot be made: here a folder
// stands in its place, as a full disk refuses a new file): every file still goes, each
// under an id of its own, so the daemon's batch gets all the files it was promised.
void TstPimsel::dataStoreLockFails()
{
    QTemporaryDir store;
    QVERIFY(store.isValid());
    corvane::registry settings;
    settings.set_data_store(store.path());
    QString lockPath;
    {
        corvane::data_store ds((store.path() + QStringLiteral("/.datastore")).toStdString(), true);
        // The path is asked of the account file itself, so the test need not know how the lock
        // file is named.
        lockPath = ds.lockFilePath();
    }
    // A folder cannot be made where a file stands, so a lock file left by the block above has to
    // go first.
    QFile::remove(lockPath);
    QVERIFY(QDir().mkpath(lockPath));
    const Run r = runPimsel(withFiles({ "batch009", "", "2", "$A", "$B" }));
    // Removed before the checks, since a failing one would leave the function with the folder
    // still in place.
    QDir(lockPath).removeRecursively();
    QCOMPARE(r.exitCode, 0);
    QVERIFY(m_daemon.waitFor(2, 60000));
    QCOMPARE(m_daemon.requests.size(), 2);
    // An id made without the counter still has the usual length of eight bytes, and the two files
    // of one run must not share it.
    QCOMPARE(m_daemon.requests.at(0).id.size(), 8);
    QVERIFY(m_daemon.requests.at(0).id != m_daemon.requests.at(1).id);
    QVERIFY2(r.err.contains("using a random id"), r.err.constData());
}

// The choice goes to the services manager only when both settings are on. With either of them off
// the files go straight to the daemon.
void TstPimsel::folderChoice_data()
{
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QString>("context");
    QTest::addColumn<bool>("toManager");
    QTest::newRow("both on: services manager") << true << QStringLiteral("1") << true;
    QTest::newRow("context off: daemon") << true << QStringLiteral("0") << false;
    QTest::newRow("selection off: daemon") << false << QStringLiteral("1") << false;
}

void TstPimsel::folderChoice()
{
    QFETCH(bool, selection);
    QFETCH(QString, context);
    QFETCH(bool, toManager);

    corvane::registry settings;
    settings.set_folder_selection(selection);
    settings.set_folder_selection_type_context(context);

    QProcess manager;
    manager.start(testBinDir() + QStringLiteral("/qv_test_listener"), { QStringLiteral("5") });
    // qv_pimsel must not start before the listener is ready, or it could find the receiver
    // missing.
    QVERIFY(waitForReady(manager));

    const QStringList args = withFiles({ "batch004", "abcdefghijk", "2", "$A", "$B" });
    const Run r = runPimsel(args);
    QCOMPARE(r.exitCode, 0);
    m_daemon.settle(300);

    QList<UploadRequest> atManager;
    QDeadlineTimer deadline(60000);
    // Only rows that expect messages here wait for them. In the others nothing is read, which
    // leaves the whole output for the check further down.
    while (toManager && atManager.size() < 2 && !deadline.hasExpired()) {
        manager.waitForReadyRead(100);
        while (manager.canReadLine()) {
            const QByteArray line = manager.readLine().trimmed();
            if (!line.startsWith("MSG "))
                continue; // the transport's own progress lines
            const QList<QByteArray> parts = line.split(' ');
            QCOMPARE(parts.size(), 4);
            QCOMPARE(parts.at(1).toInt(), 520);
            // Id and payload travel as hex, so binary bytes can break neither the line nor the
            // split at blanks.
            atManager << decodeShellFolderChoice(QByteArray::fromHex(parts.at(2)), QByteArray::fromHex(parts.at(3)));
        }
    }
    // Ended before the comparisons, so a failing one does not leave the listener running. Once it
    // has finished, its output is complete.
    manager.terminate();
    QVERIFY(manager.waitForFinished(30000));

    if (toManager) {
        QCOMPARE(m_daemon.requests.size(), 0);
        QCOMPARE(atManager.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(atManager.at(i).path, args.at(3 + i));
            QCOMPARE(atManager.at(i).batchSize, 2);
            QCOMPARE(atManager.at(i).batchId, QByteArray("batch004"));
            QCOMPARE(atManager.at(i).id, QByteArray::number(i + 1).leftJustified(8, ' '));
        }
    } else {
        QVERIFY(!manager.readAllStandardOutput().contains("MSG "));
        QCOMPARE(m_daemon.requests.size(), 2);
    }
}

void TstPimsel::relativePaths_data()
{
    // Working folder below the test's files (as bytes: it may not be UTF-8), the
    // paths as given, and what the daemon must receive below that folder.
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QByteArrayList>("expected");

    // A leading "./" is dropped when the path is made absolute.
    QTest::newRow("plain names") << QByteArray("rel") << QStringList { "a.txt", "./b.txt" }
                                 << QByteArrayList { "rel/a.txt", "rel/b.txt" };
    // The parent step stays in the path as given, while doubled slashes become one.
    QTest::newRow("parent and doubled slashes") << QByteArray("rel") << QStringList { "../a.txt", "sub//c.txt" }
                                                << QByteArrayList { "rel/../a.txt", "rel/sub/c.txt" };
    // The bytes ff and fe occur in no valid UTF-8 text, so a path that went through a plain text
    // conversion would not come back the same.
    QTest::newRow("working folder not UTF-8")
        << QByteArray("r\xff\xfe") << QStringList { "a.txt" } << QByteArrayList { "r\xff\xfe/a.txt" };
}

void TstPimsel::relativePaths()
{
    QFETCH(QByteArray, folder);
    QFETCH(QStringList, paths);
    QFETCH(QByteArrayList, expected);

    const QByteArray base = QFile::encodeName(m_files.path());
    const QByteArray work = base + '/' + folder;
    // Two rows share the folder "rel", so one that already exists is fine. The POSIX calls are
    // used here and below because they take the name as bytes.
    QVERIFY(::mkdir(work.constData(), 0700) == 0 || errno == EEXIST);
    QVERIFY(::mkdir((work + "/sub").constData(), 0700) == 0 || errno == EEXIST);
    for (const QByteArray& name : { QByteArray("/a.txt"), QByteArray("/b.txt"), QByteArray("/sub/c.txt") }) {
        const int fd = ::open((work + name).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "x", 1) == 1);
        ::close(fd);
    }

    // QProcess takes the working folder as text, which would spoil its bytes:
    // a shell changes into it, its name given as octal escapes, and runs qv_pimsel.
    QByteArray escaped;
    // Each byte becomes a backslash and three octal digits: "r" gives \162 and the byte ff gives
    // \377. The cast matters, as a signed char would turn ff into a negative number.
    for (const char c : folder)
        escaped += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
    // After the script text the shell takes the next argument as $0, here the path of qv_pimsel,
    // and the rest as "$@": batch id, empty key, size and paths. Through exec qv_pimsel replaces
    // the shell, so the exit code and output are its own.
    QStringList args { QStringLiteral("-c"),
                       QStringLiteral("cd \"$(printf '%1')\" && exec \"$0\" \"$@\"").arg(QString::fromLatin1(escaped)),
                       binDir() + QStringLiteral("/qv_pimsel"),
                       QStringLiteral("batch010"),
                       QString(),
                       QString::number(paths.size()) };
    args += paths;
    // The shell starts in the folder that holds the working folder, because the name given to cd
    // is relative.
    const Run r = runPimsel(args, QProcessEnvironment::systemEnvironment(), QStringLiteral("/bin/sh"), m_files.path());
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY(m_daemon.waitFor(expected.size(), 60000));
    m_daemon.settle(100);
    QCOMPARE(m_daemon.requests.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // Received paths are held as text, so the expected bytes are converted by NativePath
        // before the comparison.
        const QString want = corvane::NativePath::fromNative(base + '/' + expected.at(i));
        QCOMPARE(m_daemon.requests.at(i).path, want);
    }
}

void TstPimsel::hiddenFileWithoutDisplay_data()
{
    QTest::addColumn<QString>("platform"); // empty: none set, and no display either
    QTest::newRow("offscreen platform") << QStringLiteral("offscreen");
    QTest::newRow("no display at all") << QString();
}

void TstPimsel::hiddenFileWithoutDisplay()
{
    QFETCH(QString, platform);
    const QString hidden = m_files.filePath(QStringLiteral(".secret"));
    QVERIFY(writeFile(hidden, "hidden"));

    // A copy for the child alone. Both display variables are removed in both rows; they differ
    // only in the Qt platform that is named.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (platform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    // Nobody could close a box here: the run must go on, skip the hidden file
    // as the setting's default says, and say so.
    const Run r = runPimsel(withFiles({ "batch011", "", "2", hidden, "$A" }), env);
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY2(r.out.contains("hidden file skipped") && r.out.contains(QFile::encodeName(hidden)), r.out.constData());
    QVERIFY(m_daemon.waitFor(1, 60000));
    m_daemon.settle(100);
    QCOMPARE(m_daemon.requests.size(), 1);
    QCOMPARE(m_daemon.requests.at(0).path, m_files.filePath(QStringLiteral("a.txt")));
    // The call promised 2 files, but the hidden one is left out, so the daemon must be told 2 - 1
    // = 1. Otherwise it would be promised a file that is not coming.
    QCOMPARE(m_daemon.requests.at(0).batchSize, 1);
}

void TstPimsel::trayStartedOnce()
{
    // A folder name with a blank: the tray must be started by its path, not by a
    // command line split at the blank.
    QTemporaryDir install;
    QVERIFY(install.isValid());
    const QString folder = install.filePath(QStringLiteral("install folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString script = folder + QStringLiteral("/qv_tarvik");
    QVERIFY(writeFile(script,
                      "#!/bin/sh\n"
                      "here=$(dirname \"$0\")\n"
                      "echo \"started $#\" >> \"$here/starts.log\"\n"
                      "for r in 6 5 7; do\n"
                      "  \"$QV_TEST_BIN_DIR/qv_test_listener\" $r > \"$here/listener$r.out\" 2>&1 &\n"
                      "  echo $! >> \"$here/pids\"\n"
                      "  n=0\n"
                      "  while ! grep -q READY \"$here/listener$r.out\" 2>/dev/null && [ $n -lt 200 ]; do\n"
                      "    sleep 0.05; n=$((n+1))\n"
                      "  done\n"
                      "done\n"));
    // Without the execute permission the tray would not be started, as trayNotExecutable() shows.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    corvane::registry settings;
    settings.set_location(folder);

    // The tray is only started where a display is named (the stand-in needs
    // none; the uploader itself stays offscreen).
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":97");
    // Started one right after the other, so both can find the tray missing at the same time. Each
    // brings one file of a batch of two.
    QProcess* first = startPimsel(withFiles({ "batch005", "", "2", "$A" }));
    QProcess* second = startPimsel(withFiles({ "batch005", "", "2", "$B" }));
    if (display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
    QDeadlineTimer deadline(60000);
    while ((first->state() != QProcess::NotRunning || second->state() != QProcess::NotRunning)
           && !deadline.hasExpired())
        QTest::qWait(20);

    QFile pids(folder + QStringLiteral("/pids"));
    // The listeners are ended before the first comparison, because a failing one returns and would
    // leave them running.
    if (pids.open(QIODevice::ReadOnly)) {
        // The file ends with a line break, so the split yields an empty last line. It must be left
        // out: read as a number it is 0, and kill() with process id 0 signals the whole process
        // group of the test.
        for (const QByteArray& line : pids.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                ::kill(pid_t(line.trimmed().toLongLong()), SIGTERM);
        }
    }

    QCOMPARE(first->state(), QProcess::NotRunning);
    QCOMPARE(second->state(), QProcess::NotRunning);
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(second->exitCode(), 0);
    QFile starts(folder + QStringLiteral("/starts.log"));
    QVERIFY(starts.open(QIODevice::ReadOnly));
    // A single line means that the two runs started one tray between them, and the 0 that it got
    // no arguments.
    QCOMPARE(starts.readAll(), QByteArray("started 0\n"));
    QVERIFY(m_daemon.waitFor(2, 60000));
}

void TstPimsel::trayNotExecutable()
{
    QTemporaryDir install;
    QVERIFY(install.isValid());
    const QString marker = install.filePath(QStringLiteral("ran"));
    // If the script were run, it would leave the marker file behind.
    QVERIFY(writeFile(install.filePath(QStringLiteral("qv_tarvik")),
                      "#!/bin/sh\ntouch \"" + QFile::encodeName(marker) + "\"\n"));
    QVERIFY(QFile::setPermissions(install.filePath(QStringLiteral("qv_tarvik")), QFile::ReadOwner | QFile::WriteOwner));
    corvane::registry settings;
    settings.set_location(install.path());

    QElapsedTimer clock;
    clock.start();
    const Run r = runPimsel(withFiles({ "batch006", "", "1", "$A" }));
    // A tray that cannot be started is no error for the upload: the run ends with 0 and the file
    // still reaches the daemon.
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!QFile::exists(marker));
    // Nothing was started, so nothing is waited for.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_daemon.waitFor(1, 60000));
}

// The test itself needs no window, so it runs on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TstPimsel)
#include "tst_pimsel.moc"
