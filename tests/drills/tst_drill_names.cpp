// File names that break careless code: blanks, quotes, shell substitutions,
// bytes that are not UTF-8, a newline, form-encoding characters and names of
// 255 bytes. They go through qv_pimsel (started with the names as raw argument
// bytes, no shell) and the daemon, named one by one and inside a dropped
// folder, and must be stored under exactly the bytes they have on disk;
// nothing in them may be run.
#include "drillrig.h"
#include "rawfile.h"

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace P = Draxle::Protocol;

namespace {

// Runs a program with its arguments exactly as bytes; returns its exit code
// (-1 when it could not run or was killed). Output goes to `outputPath`.
int runRaw(const QByteArray& program, const QList<QByteArray>& args, const QString& outputPath)
{
    QList<QByteArray> all { program };
    all += args;
    std::vector<char*> argv;
    for (QByteArray& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outputPath);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

class TstDrillNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void hostileNamesKeptIntact();

private:
    DrillRig m_rig;
    QProcess m_tray;
};

void TstDrillNames::initTestCase()
{
    QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError()));
    // A stand-in tray answers the uploader's ping, so it starts no suite.
    m_tray.start(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_test_listener"),
                 { QStringLiteral("6") });
    QVERIFY(m_tray.waitForStarted());
    QVERIFY(m_tray.waitForReadyRead(10000));
}

void TstDrillNames::cleanupTestCase()
{
    m_rig.stop();
    m_tray.terminate();
    m_tray.waitForFinished(5000);
}

void TstDrillNames::hostileNamesKeptIntact()
{
    const QList<QByteArray> names {
        "with blanks  and a trailing blank .txt",
        " leading blank.txt",
        "trailing blanks  ",
        "it's \"quoted\" `ticked`.txt",
        "$(touch pwned-by-name).txt",
        "`touch pwned-by-tick`;|&<>.txt",
        "new\nline.txt",
        "plus+percent%20amp&eq=semi;hash#.txt",
        "back\\slash.txt",
        QByteArray(251, 'n') + ".txt", // 255 bytes
        QString(QString(125, QChar(0x00fc)) + QStringLiteral("x.txt")).toUtf8(), // 255 bytes, 2-byte letters
        "not utf-8 \xff\xfe\xc3(.txt",
        "latin-1 caf\xe9 \xed\xa0\x80 encoded surrogate.txt",
    };
    // What the daemon finds itself, listing a folder.
    const QList<QByteArray> inFolder { "listed \xff\xfe\xc3(.txt", "listed\nnew line \xe9.txt" };
    QCOMPARE(names.at(9).size(), 255);
    QCOMPARE(names.at(10).size(), 255);
    const QString folder = m_rig.createFolder(QStringLiteral("names"));
    QVERIFY(!folder.isEmpty());

    const QByteArray dir = QFile::encodeName(m_rig.files.filePath(QStringLiteral("names")));
    // The dropped folder's own name is not UTF-8 either: the folder made for
    // it at the service must carry the same bytes.
    const QByteArray droppedName = "dropped caf\xe9 \xff";
    const QByteArray dropped = QFile::encodeName(m_rig.files.path()) + '/' + droppedName;
    QVERIFY(QDir().mkpath(m_rig.files.filePath(QStringLiteral("names"))));
    QVERIFY(::mkdir(dropped.constData(), 0700) == 0);
    QList<QByteArray> args { "namesbat", folder.toLatin1(), QByteArray::number(names.size() + 1) };
    QMap<QByteArray, QByteArray> sha;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray content = "content of name " + QByteArray::number(i) + QByteArray(i * 300, char('a' + i));
        QVERIFY2(RawFile::write(dir + '/' + names.at(i), content), names.at(i).constData());
        args << dir + '/' + names.at(i);
        sha.insert(names.at(i), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    }
    QMap<QByteArray, QByteArray> listedSha;
    for (int i = 0; i < inFolder.size(); ++i) {
        const QByteArray content = "listed " + QByteArray::number(i) + QByteArray(i * 700 + 10, char('A' + i));
        QVERIFY2(RawFile::write(dropped + '/' + inFolder.at(i), content), inFolder.at(i).constData());
        listedSha.insert(inFolder.at(i), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    }
    args << dropped;
    const QString output = m_rig.files.filePath(QStringLiteral("pimsel.out"));
    const int rc
        = runRaw(QFile::encodeName(qEnvironmentVariable("QV_BIN_DIR") + QStringLiteral("/qv_pimsel")), args, output);
    QFile out(output);
    out.open(QIODevice::ReadOnly);
    QVERIFY2(rc == 0, out.readAll().constData());

    P::BatchUploadComplete done;
    QVERIFY2(m_rig.waitComplete("namesbat", &done, 60000), qPrintable(m_rig.diagnosis()));
    QStringList wrong;
    for (const Draxle::FileUploadData& f : done.uploadDataList) {
        if (f.uploadError != 0)
            wrong << f.filePath + QStringLiteral(": ") + QString::number(int(f.uploadError));
    }

    // Stored once each, under the very bytes of the name, with its content.
    const ServiceState state(m_rig.service.state());
    auto checkFolder = [&](const QString& key, const QMap<QByteArray, QByteArray>& expected) {
        QMap<QByteArray, int> stored;
        for (const ServiceState::File& f : state.filesIn(key)) {
            ++stored[f.nameBytes];
            if (!expected.contains(f.nameBytes))
                wrong << QStringLiteral("unexpected name ") + QString::fromLatin1(f.nameBytes.toPercentEncoding());
            else if (f.sha256.toLatin1() != expected.value(f.nameBytes))
                wrong << QStringLiteral("other content under ") + QString::fromLatin1(f.nameBytes.toPercentEncoding());
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (stored.value(it.key()) != 1)
                wrong << QString::fromLatin1(it.key().toPercentEncoding())
                        + QStringLiteral(" stored %1 times").arg(stored.value(it.key()));
        }
    };
    checkFolder(folder, sha);
    // Where the dropped folder is made is not this drill's concern (a folder
    // made after the daemon started is not in its folder list yet): only that
    // it is made once, with the listed names intact.
    QStringList droppedKeys;
    for (const ServiceState::Folder& f : state.folders) {
        if (f.nameBytes == droppedName)
            droppedKeys << f.key;
    }
    if (droppedKeys.size() != 1)
        wrong << QStringLiteral("dropped folder made %1 times under its name").arg(droppedKeys.size());
    else
        checkFolder(droppedKeys.first(), listedSha);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    QCOMPARE(done.totalFilesUploaded, int(names.size() + inFolder.size()));

    // Nothing in a name was run by a shell, anywhere.
    for (const QString& place : { QDir::homePath(), QDir::currentPath(), QDir::tempPath(), m_rig.files.path(),
                                  m_rig.files.filePath(QStringLiteral("names")), qEnvironmentVariable("QV_BIN_DIR") }) {
        QVERIFY2(!QFile::exists(place + QStringLiteral("/pwned-by-name")), qPrintable(place));
        QVERIFY2(!QFile::exists(place + QStringLiteral("/pwned-by-tick")), qPrintable(place));
    }
    QVERIFY(m_rig.daemonAnswersPing());

    // QTemporaryDir removes by Qt's lossy names and would leave these behind.
    for (const QByteArray& n : names)
        ::unlink(QByteArray(dir + '/' + n).constData());
    for (const QByteArray& n : inFolder)
        ::unlink(QByteArray(dropped + '/' + n).constData());
    ::rmdir(dropped.constData());
}

QTEST_GUILESS_MAIN(TstDrillNames)
#include "tst_drill_names.moc"
