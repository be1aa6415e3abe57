// File names as bytes: the mapping to QString must give back every name
// exactly, UTF-8 or not, and the file-system helpers must reach the file the
// name came from.
#include "corvane/draxle/protocol.h"
#include "corvane/files/nativefileinfo.h"
#include "corvane/files/nativepath.h"
#include "rawfile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using corvane::NativeFileInfo;
using corvane::NativePath;

namespace {

// QTemporaryDir removes through Qt's lossy names and would leave these
// behind: the folder's contents go first, by their bytes.
struct RemoveContents {
    QByteArray root;
    ~RemoveContents()
    {
        ::nftw(
            root.constData(),
            [](const char* path, const struct stat*, int, FTW* ftw) { return ftw->level > 0 ? ::remove(path) : 0; }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
};

int escapes(const QString& s)
{
    int n = 0;
    for (QChar c : s)
        n += c.unicode() >= 0xdc80 && c.unicode() <= 0xdcff ? 1 : 0;
    return n;
}

} // namespace

class TstNativePath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void foreignSurrogates();
    void fileSystem();
    void symLinks();
};

void TstNativePath::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("escaped"); // bytes that cannot decode; -1: valid UTF-8

    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("ascii") << QByteArray("plain name.txt") << -1;
    QTest::newRow("2-byte") << QByteArray("caf\xc3\xa9") << -1;
    QTest::newRow("3-byte") << QByteArray("\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac") << -1;
    QTest::newRow("4-byte") << QByteArray("\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf") << -1;
    // U+10080: its low surrogate U+DC80 must not be taken for an escape.
    QTest::newRow("4-byte, low surrogate like an escape") << QByteArray("\xf0\x90\x82\x80") << -1;
    QTest::newRow("leading byte order mark") << QByteArray("\xef\xbb\xbf"
                                                           "bom.txt")
                                             << 0;
    QTest::newRow("lone continuation") << QByteArray("a\x80"
                                                     "b\xbf")
                                       << 2;
    QTest::newRow("truncated 2-byte at end") << QByteArray("name\xc3") << 1;
    QTest::newRow("truncated 3-byte") << QByteArray("x\xe2\x82(") << 2;
    QTest::newRow("truncated 4-byte") << QByteArray("\xf0\x9f\x98.") << 3;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << 2;
    QTest::newRow("overlong 3-byte") << QByteArray("\xe0\x80\xaf") << 3;
    QTest::newRow("overlong 4-byte") << QByteArray("\xf0\x80\x80\xaf") << 4;
    QTest::newRow("ff fe") << QByteArray("\xff\xfe") << 2;
    QTest::newRow("surrogate in UTF-8") << QByteArray("\xed\xa0\x80") << 3;
    QTest::newRow("surrogate pair in UTF-8") << QByteArray("\xed\xa0\xbd\xed\xb8\x80") << 6;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 4;
    QTest::newRow("latin-1") << QByteArray("caf\xe9 na\xefve") << 2;
    QTest::newRow("mixed") << QByteArray("not utf-8 \xff\xfe\xc3(.txt \xc3\xa9\xf0\x9f\x98\x80\x80") << 4;
}

void TstNativePath::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, escaped);

    const QString text = NativePath::fromNative(bytes);
    QCOMPARE(NativePath::toNative(text), bytes);
    if (escaped < 0) {
        QCOMPARE(text, QString::fromUtf8(bytes));
        QCOMPARE(text.toUtf8(), bytes);
    } else {
        QCOMPARE(escapes(text), escaped);
    }

    // The batch request carries the text unchanged.
    Draxle::Protocol::BatchUpload sent { QStringLiteral("/home/u/") + text, "batch", 1, QByteArray() };
    Draxle::Protocol::BatchUpload received;
    QVERIFY(Draxle::Protocol::decode(Draxle::Protocol::encode(sent), received));
    QCOMPARE(received.filePath, sent.filePath);
    QCOMPARE(NativePath::toNative(received.filePath), "/home/u/" + bytes);
}

void TstNativePath::foreignSurrogates()
{
    // Lone surrogates no byte maps to are written as U+FFFD, never dropped.
    const QString text = QStringLiteral("a") + QChar(0xd800) + QStringLiteral("x") + QChar(0xdc41) + QStringLiteral("b")
        + QChar(0xdbff);
    QCOMPARE(NativePath::toNative(text),
             QByteArray("a\xef\xbf\xbdx\xef\xbf\xbd"
                        "b\xef\xbf\xbd"));
}

void TstNativePath::fileSystem()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray root = QFile::encodeName(tmp.path());
    const RemoveContents cleanup { root };
    const QByteArray name("not utf-8 \xff\xfe\xc3(.txt");
    const QByteArray hidden(".hidden \xe9");
    QVERIFY(RawFile::write(root + '/' + name, "twelve bytes"));
    QVERIFY(RawFile::write(root + '/' + hidden, "x"));
    QVERIFY(::mkdir(QByteArray(root + "/sub \xff").constData(), 0700) == 0);

    const QString path = tmp.path() + QLatin1Char('/') + NativePath::fromNative(name);
    QVERIFY(!QFileInfo(path).exists()); // what Qt alone makes of it

    const NativeFileInfo info(path);
    QVERIFY(info.exists());
    QVERIFY(info.isFile());
    QVERIFY(!info.isDir());
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isReadable());
    QVERIFY(!info.isHidden());
    QCOMPARE(info.size(), qint64(12));
    QCOMPARE(info.ownerId(), qint64(::geteuid()));
    QCOMPARE(info.fileName(), NativePath::fromNative(name));
    QCOMPARE(info.absolutePath(), tmp.path());
    QCOMPARE(info.canonicalFilePath(), NativePath::canonicalPath(tmp.path()) + QLatin1Char('/') + info.fileName());

    QFile file;
    QCOMPARE(NativePath::openForReading(file, path), QFileDevice::NoError);
    QCOMPARE(file.readAll(), QByteArray("twelve bytes"));
    QCOMPARE(file.size(), qint64(12));
    file.close();

    QFile missing;
    QCOMPARE(NativePath::openForReading(missing, path + QStringLiteral("-gone")), QFileDevice::OpenError);
    QFile folder;
    QCOMPARE(NativePath::openForReading(folder, NativePath::fromNative(root + "/sub \xff")), QFileDevice::OpenError);
    QVERIFY(!folder.isOpen());
    QVERIFY(NativeFileInfo(NativePath::fromNative(root + "/sub \xff")).isDir());
    QVERIFY(!NativeFileInfo(path + QStringLiteral("-gone")).exists());

    QStringList all = NativePath::entryNames(tmp.path(), true);
    all.sort();
    QStringList expected { NativePath::fromNative(hidden), NativePath::fromNative(name),
                           NativePath::fromNative("sub \xff") };
    expected.sort();
    QCOMPARE(all, expected);
    QStringList visible = NativePath::entryNames(tmp.path(), false);
    visible.sort();
    expected.removeOne(NativePath::fromNative(hidden));
    QCOMPARE(visible, expected);
    QVERIFY(NativeFileInfo(tmp.path() + QLatin1Char('/') + NativePath::fromNative(hidden)).isHidden());
    QVERIFY(NativePath::entryNames(path + QStringLiteral("-gone"), true).isEmpty());

    // Relative paths are made absolute on the string, cleaned.
    const NativeFileInfo relative(QStringLiteral("a/./b/../") + NativePath::fromNative(name));
    QCOMPARE(relative.absoluteFilePath(), QDir::currentPath() + QStringLiteral("/a/") + NativePath::fromNative(name));
}

void TstNativePath::symLinks()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray root = QFile::encodeName(tmp.path());
    const RemoveContents cleanup { root };
    QVERIFY(::mkdir(QByteArray(root + "/d\xfe").constData(), 0700) == 0);
    QVERIFY(RawFile::write(root + "/d\xfe/t\xff", "target"));
    QVERIFY(::symlink("d\xfe/t\xff", QByteArray(root + "/rel").constData()) == 0);
    QVERIFY(::symlink(QByteArray(root + "/d\xfe").constData(), QByteArray(root + "/abs\xff").constData()) == 0);
    QVERIFY(::symlink("nowhere \xff", QByteArray(root + "/broken").constData()) == 0);

    const NativeFileInfo rel(tmp.path() + QStringLiteral("/rel"));
    QVERIFY(rel.isSymLink());
    QVERIFY(rel.isFile());
    QCOMPARE(rel.size(), qint64(6));
    QCOMPARE(rel.symLinkTarget(), NativePath::fromNative(root + "/d\xfe/t\xff"));
    QCOMPARE(rel.canonicalFilePath(), NativePath::canonicalPath(NativePath::fromNative(root + "/d\xfe/t\xff")));

    const NativeFileInfo abs(NativePath::fromNative(root + "/abs\xff"));
    QVERIFY(abs.isSymLink());
    QVERIFY(abs.isDir());
    QCOMPARE(abs.symLinkTarget(), NativePath::fromNative(root + "/d\xfe"));

    const NativeFileInfo broken(tmp.path() + QStringLiteral("/broken"));
    QVERIFY(broken.isSymLink());
    QVERIFY(!broken.exists());
    QCOMPARE(broken.symLinkTarget(), tmp.path() + QLatin1Char('/') + NativePath::fromNative("nowhere \xff"));
    QVERIFY(broken.canonicalFilePath().isEmpty());
    QVERIFY(NativeFileInfo(NativePath::fromNative(root + "/d\xfe/t\xff")).symLinkTarget().isEmpty());
}

QTEST_GUILESS_MAIN(TstNativePath)
#include "tst_nativepath.moc"
