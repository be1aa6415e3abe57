/*
 * Drives the account store against one path in a temporary directory and checks both what its
 * getters return and the decoded bytes on disk. A test gets no file from init(), so it either lets
 * the store create one or writes its own document first. Several tests open a second store on the
 * same path, which shows that values travel through the file and not through one object's memory.
 * The last tests start the qv_store_helper program, which must stand beside the test executable,
 * to contend for the ids and the lock.
 */
#include "corvane/settings/data_store.h"
#include "corvane/files/filelock.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <boost/interprocess/exceptions.hpp>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using corvane::data_store;

namespace {

// Compared byte for byte, so the indentation and the final newline count. A new store holds just
// these two elements; the others appear with the first value set, as fullDocument() shows.
const QByteArray INITIAL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<account>\n"
                           "    <email></email>\n"
                           "    <apikey></apikey>\n"
                           "</account>\n";

// A file that cannot be opened gives the same empty array as an empty one, so callers compare
// against content that is not empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Qt's default decoding skips characters outside the base64 alphabet. Stray bytes in the file
// therefore go unnoticed here, and tests that care look at the raw bytes too.
QByteArray decoded(const QString& path)
{
    return QByteArray::fromBase64(fileBytes(path));
}

// QVERIFY returns only from this function. If the open fails, the test is marked as failed but its
// caller still runs on.
void writeDocument(const QString& path, const QByteArray& xml)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(xml.toBase64());
}

QString helperPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qv_store_helper");
}

} // namespace

class TestDataStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so every counter()
    // row starts without a store. The directory itself lives as long as the test object.
    void init()
    {
        m_path = QDir(m_dir.path()).filePath(QStringLiteral(".datastore"));
        QFile::remove(m_path);
    }

    void newFile()
    {
        // Construction alone must write the file, as no setter runs before it is read back. With
        // false an existing file is kept; createReplaces() covers true.
        data_store store(m_path.toStdString(), false);
        const QByteArray raw = fileBytes(m_path);
        // Checked on the raw bytes because decoding would skip a line break: the base64 has to be
        // one unbroken line.
        QVERIFY(!raw.contains('\n'));
        QCOMPARE(decoded(m_path), INITIAL);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(store.get_email(), QString());
        QVERIFY(!store.get_last_startup_timestamp().isValid());

        // A file an older version left readable by others is replaced owner-only,
        // and no temporary file stays behind.
        ::chmod(QFile::encodeName(m_path).constData(), 0644);
        QVERIFY(store.set_apikey(QStringLiteral("k")));
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Hidden is needed because the names begin with a dot, and the wildcard would also list a
        // leftover that extends the store's name.
        QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral(".datastore*") }, QDir::Files | QDir::Hidden),
                 QStringList({ QStringLiteral(".datastore") }));
    }

    void fullDocument()
    {
        data_store store(m_path.toStdString(), false);
        // Setting one value fills in all the remaining elements in a fixed order. The counter is
        // then written as 1 although no id was drawn.
        QVERIFY(store.set_folder_key(QStringLiteral("/k1/k2")));
        QCOMPARE(decoded(m_path),
                 QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<account>\n"
                            "    <email></email>\n"
                            "    <apikey></apikey>\n"
                            "    <folder_key>/k1/k2</folder_key>\n"
                            "    <folder_upload_key></folder_upload_key>\n"
                            "    <folder_name></folder_name>\n"
                            "    <user_cookie></user_cookie>\n"
                            "    <last_file_upload_req_id>1</last_file_upload_req_id>\n"
                            "    <last_ostrels_startup_timestamp></last_ostrels_startup_timestamp>\n"
                            "</account>\n"));
        // Encoding the decoded text again must give the same bytes, which rules out stray
        // characters that decoding passes over.
        QCOMPARE(fileBytes(m_path), decoded(m_path).toBase64());
    }

    // An id is handed out as exactly eight characters, padded with blanks or cut, while the file
    // keeps the whole number. So 41 becomes 42 plus six blanks, with "42" stored.
    void counter_data()
    {
        QTest::addColumn<QString>("stored"); // null: element absent
        QTest::addColumn<QByteArray>("handedOut");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("absent") << QString() << QByteArray("1       ") << "1";
        QTest::newRow("41") << "41" << QByteArray("42      ") << "42";
        QTest::newRow("negative") << "-5" << QByteArray("-4      ") << "-4";
        // One more than 2147483647 wraps to -2147483648. That has eleven characters, so the caller
        // gets the first eight, "-2147483", and the file keeps them all.
        QTest::newRow("wraps") << "2147483647" << QByteArray("-2147483") << "-2147483648";
        // A counter that does not parse starts again instead of failing for ever.
        QTest::newRow("not a number") << "x" << QByteArray("1       ") << "1";
        // The blank makes the whole text unreadable as a number, so the result is 1 and not 8.
        QTest::newRow("blank padded") << "7 " << QByteArray("1       ") << "1";
    }

    void counter()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, handedOut);
        QFETCH(QString, storedAfter);
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<account>\n    <folder_key>/f</folder_key>\n";
        // Null, not empty, means that the element is left out; an empty string would write an
        // element without text.
        if (!stored.isNull())
            doc += "    <last_file_upload_req_id>" + stored.toLatin1() + "</last_file_upload_req_id>\n";
        doc += "</account>\n";
        writeDocument(m_path, doc);
        data_store store(m_path.toStdString(), false);
        QCOMPARE(store.nextUploadRequestId(), handedOut);
        QCOMPARE(store.get_last_file_upload_req_id(), storedAfter);
        // The document starts with only folder_key beside the counter, so this shows that drawing
        // an id rewrites the file without losing other values.
        QCOMPARE(store.get_folder_key(), QStringLiteral("/f"));
    }

    void textValues()
    {
        data_store store(m_path.toStdString(), false);
        store.set_folder_name(QStringLiteral("a <b> & \"c\" 'd'"));
        QCOMPARE(store.get_folder_name(), QStringLiteral("a <b> & \"c\" 'd'"));
        store.set_user_cookie(QStringLiteral("caf\u00e9 \u0109"));
        // Values are limited to Latin-1: U+00E9 fits and comes back, while U+0109 lies above 255
        // and turns into a question mark.
        QCOMPARE(store.get_user_cookie(), QStringLiteral("caf\u00e9 ?"));
    }

    void timestamp()
    {
        data_store store(m_path.toStdString(), false);
        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
        // Whole seconds are kept: 05:06:07.250 goes in and 05:06:07 comes back.
        QVERIFY(store.set_last_startup_timestamp(t.addMSecs(250)));
        QCOMPARE(store.get_last_startup_timestamp(), t);
        // The closing tag is left out of the search, so only the start of the stored text is
        // compared.
        QVERIFY(decoded(m_path).contains("<last_ostrels_startup_timestamp>" + t.toString(Qt::TextDate).toUtf8()));
        // An invalid time clears the element instead of being refused, and the empty element reads
        // back as invalid.
        QVERIFY(store.set_last_startup_timestamp(QDateTime()));
        QVERIFY(decoded(m_path).contains("<last_ostrels_startup_timestamp></last_ostrels_startup_timestamp>"));
        QVERIFY(!store.get_last_startup_timestamp().isValid());
    }

    void readsAnyOrder()
    {
        // Elements are found by name, not by position. The unknown one is skipped with everything
        // nested in it, and of the two folder_key elements the later wins.
        writeDocument(m_path,
                      "<?xml version=\"1.0\"?>\n<account>\n"
                      "<last_file_upload_req_id>9</last_file_upload_req_id>\n"
                      "<other>text<deep><deeper>x</deeper></deep></other>\n"
                      "<folder_key>first</folder_key>\n"
                      "<apikey>k</apikey>\n"
                      "<folder_key>second</folder_key>\n"
                      "</account>\n");
        data_store store(m_path.toStdString(), false);
        QCOMPARE(store.get_folder_key(), QStringLiteral("second"));
        QCOMPARE(store.get_apikey(), QStringLiteral("k"));
        QCOMPARE(store.get_last_file_upload_req_id(), QStringLiteral("9"));
    }

    void setKeepsOthers()
    {
        {
            data_store a(m_path.toStdString(), false);
            a.nextUploadRequestId();
            a.nextUploadRequestId();
            a.set_last_startup_timestamp(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
        }
        data_store b(m_path.toStdString(), false);
        QVERIFY(b.set_folder_key(QStringLiteral("/z")));
        // A third store reads the result, so the values must come from the file that b rewrote and
        // not from b itself.
        data_store c(m_path.toStdString(), false);
        QCOMPARE(c.get_last_file_upload_req_id(), QStringLiteral("2"));
        QCOMPARE(c.get_last_startup_timestamp(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(c.get_folder_key(), QStringLiteral("/z"));
    }

    void removedFile()
    {
        data_store store(m_path.toStdString(), false);
        store.set_folder_key(QStringLiteral("/a"));
        QFile::remove(m_path);
        // Reading a missing file gives empty values and must not create it; the draw below does,
        // with the full set of elements.
        QCOMPARE(store.get_apikey(), QString());
        QVERIFY(!QFile::exists(m_path));
        // The file held a counter of 1 before it was removed, so a store that remembered it would
        // hand out 2 here.
        QCOMPARE(store.nextUploadRequestId(), QByteArray("1       "));
        QVERIFY(decoded(m_path).contains("<last_ostrels_startup_timestamp>"));
    }

    void createReplaces()
    {
        {
            data_store store(m_path.toStdString(), false);
            store.set_folder_key(QStringLiteral("/a"));
        }
        data_store again(m_path.toStdString(), true);
        QCOMPARE(decoded(m_path), INITIAL);
    }

    // A write that fails is reported, and no number is handed out for it.
    void writeFailureReported()
    {
        // The directory "missing" is not there, so no file can be created. The constructor must
        // get past that without throwing for the checks below to be reached.
        const std::string path = QDir(m_dir.path()).filePath(QStringLiteral("missing/.datastore")).toStdString();
        data_store store(path, false);
        QVERIFY(!store.set_folder_key(QStringLiteral("/a")));
        QCOMPARE(store.nextUploadRequestId(), QByteArray());
    }

    void lockName()
    {
        qputenv("username", "bob");
        // The name is a fixed prefix and the user name in hex: b, o, b are 62, 6f, 62. Nothing of
        // the store's path goes into it.
        QCOMPARE(data_store(m_path.toStdString(), false).lockName(), QByteArray("datastore_named_mutex626f62"));
        // Has to come before the second half, where the name must be taken from the password entry
        // of the effective user instead.
        qunsetenv("username");
        const struct passwd* pw = ::getpwuid(::geteuid());
        QVERIFY(pw);
        data_store store(m_path.toStdString(), false);
        QCOMPARE(store.lockName(), QByteArray("datastore_named_mutex") + QByteArray(pw->pw_name).toHex());
        QCOMPARE(store.lockFilePath(),
                 corvane::registry().get_user_data_path() + QLatin1Char('/') + QString::fromLatin1(store.lockName()));
    }

    // Two processes drawing at the same time never get the same number.
    void twoProcessesDistinctIds()
    {
        // Creates the store before either process starts, so both find the same file. It has no
        // counter yet, and the first draw gives 1.
        data_store(m_path.toStdString(), false);
        QProcess a, b;
        const QString outA = QDir(m_dir.path()).filePath(QStringLiteral("a.txt"));
        const QString outB = QDir(m_dir.path()).filePath(QStringLiteral("b.txt"));
        a.start(helperPath(), { QStringLiteral("ids"), m_path, QStringLiteral("1000"), outA });
        b.start(helperPath(), { QStringLiteral("ids"), m_path, QStringLiteral("1000"), outB });
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QSet<int> all;
        for (const QString& out : { outA, outB }) {
            const QList<QByteArray> lines = fileBytes(out).split('\n');
            // Starting from 0 makes the first id at least 1. A line that is no number converts to
            // 0 and fails the same test.
            int previous = 0;
            int count = 0;
            for (const QByteArray& line : lines) {
                if (line.isEmpty())
                    continue;
                const int v = line.toInt();
                QVERIFY(v > previous);
                previous = v;
                all.insert(v);
                ++count;
            }
            QCOMPARE(count, 1000);
        }
        // The set drops duplicates, so 2000 entries mean that the two runs of 1000 share none. The
        // final counter of 2000 adds that each draw moved it by one.
        QCOMPARE(all.size(), 2000);
        QCOMPARE(data_store(m_path.toStdString(), false).get_last_file_upload_req_id(), QStringLiteral("2000"));
    }

    // A holder killed with the lock held does not block the next one.
    void killedHolderReleases()
    {
        data_store store(m_path.toStdString(), false);
        QProcess holder;
        holder.start(helperPath(), { QStringLiteral("hold"), m_path });
        QVERIFY(holder.waitForStarted());
        QByteArray said;
        // Output can arrive in pieces, so it is gathered until the word is complete. The wait also
        // ends if the helper exits early, which the next check reports.
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += holder.readAllStandardError()).contains("locked") || holder.state() != QProcess::Running, 10000);
        QCOMPARE(holder.state(), QProcess::Running);

        // Runs on a thread of its own because the draw is expected to block while the helper holds
        // the lock.
        auto pending = std::async(std::launch::async, [this] {
            data_store other(m_path.toStdString(), false);
            return other.nextUploadRequestId();
        });
        // A timeout is the wanted result here: after 300 ms the draw must still be waiting.
        QVERIFY(pending.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout);
        // On Unix this sends SIGKILL, so the helper cannot run any code to release the lock.
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        QVERIFY(pending.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
        QCOMPARE(pending.get(), QByteArray("1       "));
    }
};

// Supplies the QCoreApplication that helperPath() needs to find its directory.
QTEST_GUILESS_MAIN(TestDataStore)
#include "tst_datastore.moc"
