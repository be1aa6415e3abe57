// Downloads through the service API library's raw connections against a
// small scripted HTTP server: redirects, refusals, early closes, empty files,
// and a disk that fills up part-way.
#include "corvane/settings/registry.h"
#include "draxle/Server/filedownloader.h"
#include "quovra-binding/quovraapi.h"

#include "threadsignalspy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace Draxle;

// Collects what a client sends until the blank line that ends an HTTP head, records the request,
// picks a fixed reply by path and closes the connection. It has no thread of its own, so it
// answers only while the test that uses it waits in an event loop.
class ScriptedServer : public QTcpServer {
public:
    ScriptedServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                // The socket is also the context object, so the handler is disconnected when the
                // socket is deleted.
                connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QList<QByteArray> requests;

private:
    void serve(QTcpSocket* s)
    {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        // A head may arrive in several parts; until it is complete, the bytes stay in m_buffers
        // for the next readyRead. No body is expected, so requests other than plain GETs would
        // need more than this.
        if (!buf.contains("\r\n\r\n"))
            return;
        requests.append(buf);
        // For "GET /file?a=1 HTTP/1.1" the second word is "/file?a=1" and the part before the
        // question mark "/file". value() gives an empty array where a part is missing, which ends
        // in the 500 reply.
        const QByteArray path = buf.split(' ').value(1).split('?').value(0);
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(serverPort());
        // Several replies are broken on purpose: /early promises 100 bytes and sends 10, /loop
        // redirects to itself, /nolength leaves out the length, and /hugehead sends a head of more
        // than 70000 bytes.
        QByteArray reply;
        if (path == "/file")
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"
                    "Content-Disposition: attachment; filename=\"my file.txt\"\r\n\r\nhello";
        else if (path == "/redirect")
            reply = "HTTP/1.1 302 Found\r\nLocation: " + base + "/file\r\nContent-Length: 0\r\n\r\n";
        else if (path == "/loop")
            reply = "HTTP/1.1 302 Found\r\nLocation: " + base + "/loop\r\nContent-Length: 0\r\n\r\n";
        else if (path == "/missing")
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
        else if (path == "/early")
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
        else if (path == "/empty")
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        else if (path == "/nolength")
            reply = "HTTP/1.1 200 OK\r\n\r\nno length here";
        else if (path == "/large")
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + QByteArray(300000, 'L');
        else if (path == "/hugehead")
            reply = "HTTP/1.1 200 OK\r\nX-Fill: " + QByteArray(70000, 'a') + "\r\nContent-Length: 1\r\n\r\nx";
        else
            reply = "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n";
        s->write(reply);
        s->flush();
        // Closes after the pending bytes are written, so the 300000 bytes of /large are not cut
        // off even if flush() could not send them in one go.
        s->disconnectFromHost();
        // Must stay last: buf refers into this hash and is invalid afterwards. Removing the entry
        // also lets a later socket at the same address start with an empty buffer.
        m_buffers.remove(s);
    }
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

class TstFileDownloader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void downloads_data();
    void downloads();
    void requestIsMinimal();
    void aFullDiskFailsTheDownload_data();
    void aFullDiskFailsTheDownload();

private:
    // One server serves the whole run, so requests keeps growing from test to test until one of
    // them clears it.
    ScriptedServer m_server;
    QTemporaryDir m_dir;
};

void TstFileDownloader::initTestCase()
{
    qRegisterMetaType<Draxle::download_error_t>("Draxle::download_error_t");
    corvane::registry reg;
    // The folder of the API library comes from the environment and has to be set before
    // loadApiLibrary() looks for it. That call returns zero or false on success, and the library's
    // own initialisation can follow only then.
    reg.set_location(QString::fromLocal8Bit(qgetenv("QV_BIN_DIR")));
    QVERIFY(!loadApiLibrary());
    QuovraAPI::api_global_init(0);
    // No port is given, so the system picks a free one; the tests ask serverPort() for it. A
    // failure here makes Qt Test skip the tests of this class.
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
}

void TstFileDownloader::downloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("content"); // null: no file may be left
    QTest::addColumn<QString>("finalPath");
    QTest::newRow("plain") << "/file" << 0 << QByteArray("hello") << "/file";
    // The reported address must be the one that delivered the file, not the one asked for.
    QTest::newRow("redirect") << "/redirect" << 0 << QByteArray("hello") << "/file";
    QTest::newRow("redirect loop") << "/loop" << 3504 << QByteArray() << "/loop";
    QTest::newRow("404") << "/missing" << 3504 << QByteArray() << "/missing";
    // -1 is a mark of this table and not an error code: downloads() then accepts 3503 or 3508, as
    // the closed connection may show up as either.
    QTest::newRow("early close") << "/early" << -1 << QByteArray() << "/early";
    // An empty file is a successful download of 0 bytes and must exist on disk afterwards, unlike
    // the failed rows, which leave no file.
    QTest::newRow("empty file") << "/empty" << 0 << QByteArray("") << "/empty";
    QTest::newRow("no length") << "/nolength" << 3504 << QByteArray() << "/nolength";
    QTest::newRow("head too large") << "/hugehead" << 3507 << QByteArray() << "/hugehead";
}

void TstFileDownloader::downloads()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(QByteArray, content);
    QFETCH(QString, finalPath);
    FileDownloader downloader(1);
    ThreadSignalSpy done(&downloader, &FileDownloader::downloadComplete);
    ThreadSignalSpy failed(&downloader, &FileDownloader::downloadError);
    const QString base = QString("http://127.0.0.1:%1").arg(m_server.serverPort());
    // The row name becomes part of the file name, with spaces replaced, as in
    // "save-redirect_loop". Each row gets its own file, so a leftover from one cannot satisfy
    // another.
    const QString save = m_dir.filePath(QString("save-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    downloader.downloadFile("queue", "id000001", base + path, save);
    // Exactly one of the two signals must come, once; waiting for the sum also ends the wait when
    // the wrong one arrives.
    QTRY_VERIFY_WITH_TIMEOUT(done.size() + failed.size() == 1, 60000);
    if (error == 0) {
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(2).toString(), base + finalPath);
        QCOMPARE(done.first().at(5).toLongLong(), qint64(content.size()));
        QFile f(save);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        if (path == "/file")
            QCOMPARE(done.first().at(4).toString(), QString("my file.txt"));
    } else {
        QCOMPARE(failed.size(), 1);
        const int got = failed.first().at(4).value<Draxle::download_error_t>();
        if (error == -1)
            QVERIFY2(got == 3503 || got == 3508, qPrintable(QString::number(got)));
        else
            QCOMPARE(got, error);
        QVERIFY(!QFile::exists(save));
    }
}

void TstFileDownloader::requestIsMinimal()
{
    m_server.requests.clear();
    FileDownloader downloader(1);
    ThreadSignalSpy done(&downloader, &FileDownloader::downloadComplete);
    downloader.downloadFile("queue", "id000002",
                            QString("http://127.0.0.1:%1/file?a=1&b=x%20y").arg(m_server.serverPort()),
                            m_dir.filePath("minimal"));
    QVERIFY(done.wait(20000));
    QCOMPARE(m_server.requests.size(), 1);
    // The whole head is compared byte by byte, so an added header or a different order fails. The
    // query must arrive as it was given, with "%20" neither decoded nor encoded a second time.
    QCOMPARE(m_server.requests.first(),
             QByteArray("GET /file?a=1&b=x%20y HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "User-Agent: Draxle Uploader\r\n\r\n"));
}

void TstFileDownloader::aFullDiskFailsTheDownload_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("limit"); // bytes any file of this process may reach
    // Smaller than a write buffer: the failure shows only when the bytes reach the disk.
    QTest::newRow("small file") << "/file" << 3;
    // 300000 bytes against a limit of 100000: part of the file has been written before the error
    // comes, so the cleanup has something to remove.
    QTest::newRow("over several reads") << "/large" << 100000;
}

// A soft file size limit fails every write past it with EFBIG, as a full disk does
// with ENOSPC, without privileges; with SIGXFSZ ignored it comes back as an error.
void TstFileDownloader::aFullDiskFailsTheDownload()
{
    QFETCH(QString, path);
    QFETCH(int, limit);
    std::signal(SIGXFSZ, SIG_IGN);
    QTemporaryDir folder;
    const QString save = folder.filePath("changelog.txt");
    const QByteArray old = "the change log as it was before this download";
    {
        // The earlier content has to be written before the limit is lowered; with a limit of 3
        // bytes this write would fail too.
        QFile f(save);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    FileDownloader downloader(1);
    ThreadSignalSpy done(&downloader, &FileDownloader::downloadComplete);
    ThreadSignalSpy failed(&downloader, &FileDownloader::downloadError);
    struct rlimit before { };
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit changes. The hard limit stays as it was, which lets the process raise
    // the soft one again without privileges.
    struct rlimit lower = before;
    lower.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lower), 0);
    downloader.downloadFile("queue", "id000003", QString("http://127.0.0.1:%1").arg(m_server.serverPort()) + path,
                            save);
    // A QTRY macro would return from the function on a timeout and leave the lowered limit in
    // force for whatever runs next. The outcome is kept in a variable and checked after the limit
    // is restored.
    const bool ended = QTest::qWaitFor([&] { return done.size() + failed.size() == 1; }, 60000);
    ::setrlimit(RLIMIT_FSIZE, &before);
    QVERIFY(ended);
    QCOMPARE(done.size(), 0);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(int(failed.first().at(4).value<Draxle::download_error_t>()), int(DOWNLOAD_ERROR_CANNOT_WRITE));
    QFile f(save);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A failed download must leave an existing file at the target as it was, so new bytes may not
    // go straight into it.
    QCOMPARE(f.readAll(), old);
    // Hidden files are listed too, so a partial file left under another name is also found.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "changelog.txt" });
}

QTEST_GUILESS_MAIN(TstFileDownloader)
#include "tst_filedownloader.moc"
