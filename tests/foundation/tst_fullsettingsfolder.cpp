// The writers of the settings folder on a disk that takes a write only in part: the
// account file, the settings file and the event logs keep their old content whole,
// the programs go on with what they were told, and the user is told once.
//
// A soft file size limit (RLIMIT_FSIZE) makes every write past the given size fail
// with EFBIG, as a full disk fails with ENOSPC, without any privilege; SIGXFSZ is
// ignored so the failure comes back as an error. Only the soft limit is lowered, so
// it can be lifted again.
#include "corvane/log/log.h"
#include "corvane/log/logreader.h"
#include "corvane/log/logwriter.h"
#include "corvane/log/writefailurereport.h"
#include "corvane/settings/base64file.h"
#include "corvane/settings/data_store.h"
#include "corvane/settings/initext.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using corvane::WriteFailureReport;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lowers the soft file size limit of this process for its life.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }
    bool ok() const { return m_ok; }

private:
    struct rlimit m_old { };
    bool m_ok = false;
};

// Files in the folder besides the expected ones (left-over temporary files).
QStringList strayFiles(const QString& folder, const QStringList& expected)
{
    QStringList stray;
    const QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : all) {
        if (!expected.contains(name) && !name.startsWith(QLatin1String("datastore_named_mutex"))
            && !name.startsWith(QLatin1String("CVN_LOG_SERIALWRITER_")) && !name.endsWith(QLatin1String(".writelock"))
            && !name.startsWith(QLatin1String("error_log.log")) && !name.startsWith(QLatin1String("debug_log.log")))
            stray << name;
    }
    return stray;
}

// A key of the settings file as another program reads it: through a copy, so the
// settings this process holds cannot answer for the file.
QString storedInFile(const QString& key)
{
    static int copies = 0;
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy%1.conf").arg(++copies));
    if (!QFile::copy(corvane::registry::settingsFilePath(), copy))
        return QStringLiteral("(no file)");
    return QSettings(copy, QSettings::IniFormat).value(key).toString();
}

// A key of a settings file of the given bytes.
QString storedIn(const QByteArray& bytes, const QString& key)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("bytes.conf")));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("(no file)");
    f.close();
    return QSettings(f.fileName(), QSettings::IniFormat).value(key).toString();
}

// Records of the error log whose message is the given text.
int errorLogRecords(const QString& message)
{
    corvane::log::Reader reader(corvane::log::ERROR_LOG);
    int n = 0;
    corvane::log::record_t record;
    while (reader.readRecord(record)) {
        if (record.value(corvane::log::FIELD_MESSAGE) == message)
            ++n;
        record.clear();
    }
    return n;
}

} // namespace

class TestFullSettingsFolder : public QObject {
    Q_OBJECT

    QString m_dataPath;

private Q_SLOTS:
    void initTestCase()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        m_dataPath = corvane::registry().get_user_data_path();
    }

    void init()
    {
        WriteFailureReport::reset();
        QFile::remove(corvane::registry::settingsFilePath());
        for (const QString& name : QDir(m_dataPath).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(QDir(m_dataPath).filePath(name));
    }

    // The account file's writer: the old file stays byte for byte, whatever part of
    // the new one the disk took (none of it, a part, all but the last group).
    void accountFileKeepsItsContent_data()
    {
        QTest::addColumn<int>("cut"); // bytes the disk takes of the new file; -N: all but N
        QTest::newRow("nothing taken") << 0;
        QTest::newRow("one buffer's worth") << 100;
        QTest::newRow("all but the padded last group") << -2;
    }
    void accountFileKeepsItsContent()
    {
        QFETCH(int, cut);
        const QString path = QDir(m_dataPath).filePath(QStringLiteral(".datastore"));
        corvane::Base64File file(path.toStdString());
        const std::string oldText(500, 'o');
        QVERIFY(file.write(oldText));
        const QByteArray oldBytes = fileBytes(path);
        QCOMPARE(oldBytes.size(), 668);

        const std::string newText(1000, 'n'); // 1336 characters, the last group padded
        const rlim_t limit = cut >= 0 ? rlim_t(cut) : rlim_t(1336 + cut);
        std::string error;
        {
            FileSizeLimit full(limit);
            QVERIFY(full.ok());
            QVERIFY(!file.write(newText, &error));
        }
        QVERIFY2(error.find("File too large") != std::string::npos, error.c_str());
        QCOMPARE(fileBytes(path), oldBytes);
        QCOMPARE(file.read(), oldText);
        QCOMPARE(strayFiles(m_dataPath, { QStringLiteral(".datastore") }), QStringList());

        // With room again the same write goes through.
        QVERIFY(file.write(newText));
        QCOMPARE(file.read(), newText);
    }

    // The account file through its store: a set and a counter call that cannot be
    // written leave every field as it was, the counter hands out no number, and the
    // failure is told once, in the error log and on standard error.
    void accountStoreKeepsTheAccount()
    {
        const std::string path = corvane::data_store::defaultPath();
        corvane::data_store store(path, true);
        QVERIFY(store.set_email(QStringLiteral("user@example.com")));
        QVERIFY(store.set_apikey(QStringLiteral("k")));
        // Larger than the limit below, which the error log's one record fits under,
        // and smaller than one 4096-byte block (a writer that checks its stream before
        // closing it has sent nothing of such a file by then).
        QVERIFY(store.set_user_cookie(QString(1500, QLatin1Char('c'))));
        const QByteArray drawn = store.nextUploadRequestId();
        QVERIFY(!drawn.isEmpty());
        const QByteArray before = fileBytes(QString::fromStdString(path));
        QVERIFY(before.size() > 1000 && before.size() < 4096);
        {
            FileSizeLimit full(1000);
            QVERIFY(full.ok());
            QVERIFY(!store.set_folder_key(QStringLiteral("abc/def")));
            QCOMPARE(store.nextUploadRequestId(), QByteArray());
            QVERIFY(!store.set_last_startup_timestamp(QDateTime::currentDateTime()));
        }
        QCOMPARE(fileBytes(QString::fromStdString(path)), before);
        corvane::data_store again(path, false);
        QCOMPARE(again.get_email(), QStringLiteral("user@example.com"));
        QCOMPARE(again.get_last_file_upload_req_id(), QString::fromLatin1(drawn.trimmed()));
        QCOMPARE(again.get_folder_key(), QString());
        QCOMPARE(WriteFailureReport::printedCount(WriteFailureReport::ACCOUNT_FILE), 3);
        QCOMPARE(errorLogRecords(WriteFailureReport::messageText(WriteFailureReport::ACCOUNT_FILE)), 1);
        QCOMPARE(strayFiles(m_dataPath, { QStringLiteral(".datastore"), QStringLiteral("tandro.conf") }),
                 QStringList());
        // The counter goes on from the number the file holds.
        QCOMPARE(again.nextUploadRequestId().trimmed().toInt(), drawn.trimmed().toInt() + 1);
    }

    // The settings file: a write the disk takes in part leaves the file whole; the
    // program reads back what it set, the next write that fits carries it along, and
    // the failure is told once.
    void settingsFileKeepsItsContent_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("nothing taken") << 0;
        QTest::newRow("cut in the middle") << 1500;
    }
    void settingsFileKeepsItsContent()
    {
        QFETCH(int, limit);
        const QString path = corvane::registry::settingsFilePath();
        corvane::registry settings;
        settings.set_location(QStringLiteral("/opt/quovra/") + QString(2500, QLatin1Char('l')));
        settings.set_runonce();
        settings.set_upload_slots(3);
        const QByteArray before = fileBytes(path);
        QVERIFY(before.size() > 2500);

        QByteArray during;
        {
            FileSizeLimit full { rlim_t(limit) };
            QVERIFY(full.ok());
            settings.set_upload_slots(5);
            settings.set_priority(2);
            // This process goes on with what it set.
            QCOMPARE(settings.get_upload_slots(), 5);
            QCOMPARE(corvane::registry().get_priority(), 2);
            // Looked at while the disk is still full: once it has room the waiting
            // values are written in the background.
            during = fileBytes(path);
            QCOMPARE(strayFiles(QFileInfo(path).absolutePath(), { QStringLiteral("tandro.conf") }), QStringList());
        }
        QCOMPARE(during, before);
        QCOMPARE(WriteFailureReport::printedCount(WriteFailureReport::SETTINGS_FILE), 2);

        // Another program reads the file as it was.
        QCOMPARE(storedIn(during, QStringLiteral("upload slots")), QStringLiteral("3"));
        QCOMPARE(storedIn(during, QStringLiteral("runonce")), QStringLiteral("1"));

        // With room again, a later read writes what waited (at most once a second).
        QTest::qWait(1100);
        QCOMPARE(settings.get_upload_slots(), 5);
        QCOMPARE(storedInFile(QStringLiteral("upload slots")), QStringLiteral("5"));

        // And the next change is written with what the file holds.
        settings.set_ignore_hidden(1);
        QCOMPARE(storedInFile(QStringLiteral("upload slots")), QStringLiteral("5"));
        QCOMPARE(storedInFile(QStringLiteral("Priority")), QStringLiteral("2"));
        QCOMPARE(storedInFile(QStringLiteral("ignore hidden")), QStringLiteral("1"));
        QCOMPARE(storedInFile(QStringLiteral("Location")).size(), 2512);
        // Told once in the error log: at the failure when the log had room, else now.
        QCOMPARE(errorLogRecords(WriteFailureReport::messageText(WriteFailureReport::SETTINGS_FILE)), 1);
    }

    // Told once in the error log for any number of failures.
    void settingsFailureLoggedOnce()
    {
        corvane::registry settings;
        settings.set_location(QString(3000, QLatin1Char('l')));
        {
            FileSizeLimit full(2000);
            QVERIFY(full.ok());
            for (int i = 0; i < 4; ++i)
                settings.set_upload_slots(i + 1);
        }
        QCOMPARE(WriteFailureReport::printedCount(WriteFailureReport::SETTINGS_FILE), 4);
        QCOMPARE(errorLogRecords(WriteFailureReport::messageText(WriteFailureReport::SETTINGS_FILE)), 1);
    }

    // Both files fail while settings wait to be written: telling of the account file
    // reads the settings (the error log's place), which tries the waiting write
    // again, which fails and is told in turn; none of it may wait on itself.
    void bothFilesFailTogether()
    {
        corvane::registry settings;
        settings.set_location(QString(3000, QLatin1Char('l')));
        const std::string path = corvane::data_store::defaultPath();
        corvane::data_store store(path, true);
        QVERIFY(store.set_user_cookie(QString(3000, QLatin1Char('c'))));
        {
            FileSizeLimit full(2000);
            QVERIFY(full.ok());
            settings.set_upload_slots(7);
            QTest::qWait(1100); // the waiting value is due to be tried again
            QVERIFY(!store.set_folder_key(QStringLiteral("k")));
            QCOMPARE(settings.get_upload_slots(), 7);
        }
        QCOMPARE(WriteFailureReport::printedCount(WriteFailureReport::ACCOUNT_FILE), 1);
        QVERIFY(WriteFailureReport::printedCount(WriteFailureReport::SETTINGS_FILE) >= 2);
        QCOMPARE(errorLogRecords(WriteFailureReport::messageText(WriteFailureReport::SETTINGS_FILE)), 1);
        QCOMPARE(errorLogRecords(WriteFailureReport::messageText(WriteFailureReport::ACCOUNT_FILE)), 1);
        // With room again the waiting value reaches the file.
        QTest::qWait(1100);
        QCOMPARE(settings.get_upload_slots(), 7);
        QCOMPARE(storedInFile(QStringLiteral("upload slots")), QStringLiteral("7"));
    }

    // The settings file as written here reads back through QSettings as the same texts.
    void iniTextReadsBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Location"
                               << "/opt/quovra";
        QTest::newRow("empty") << "EULA"
                               << "";
        QTest::newRow("blank key, blanks around") << "upload slots"
                                                  << "  3 ";
        QTest::newRow("list separator and comment") << "k"
                                                    << "a, b; c # d";
        QTest::newRow("quotes and backslashes") << "k"
                                                << "say \"hi\" C:\\dir\\";
        QTest::newRow("typed-looking") << "k"
                                       << "@ByteArray(x)";
        QTest::newRow("at sign alone") << "k"
                                       << "@";
        QTest::newRow("equals and brackets") << "k"
                                             << "=[General]=";
        QTest::newRow("line breaks and tabs") << "k"
                                              << "a\nb\r\tc";
        QTest::newRow("hex digits after an escape") << "k"
                                                    << QString::fromUtf8("\xc3\xa9"
                                                                         "abc123\x01"
                                                                         "f");
        QTest::newRow("outside Latin-1") << "k" << QString::fromUtf8("\xe2\x82\xac \xf0\x9f\x98\x80");
        QTest::newRow("Base64 cipher text") << "password"
                                            << "AbC+/dEf==";
        QTest::newRow("key with a group") << "group/sub key"
                                          << "v";
        QTest::newRow("key named like the section") << "General/x"
                                                    << "v";
    }
    void iniTextReadsBack()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.conf"));
        QVariantMap values { { key, value }, { QStringLiteral("other"), QStringLiteral("1") } };
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(corvane::iniText(values));
        f.close();
        QSettings s(path, QSettings::IniFormat);
        QCOMPARE(s.status(), QSettings::NoError);
        QCOMPARE(s.allKeys().size(), 2);
        QCOMPARE(s.value(key).typeId(), int(QMetaType::QString));
        QCOMPARE(s.value(key).toString(), value);
        QCOMPARE(s.value(QStringLiteral("other")).toString(), QStringLiteral("1"));
    }

    // A file that QSettings wrote reads the same after a change written here.
    void settingsWrittenByQSettingsKeepTheirValues()
    {
        const QString path = corvane::registry::settingsFilePath();
        {
            QSettings s(path, QSettings::IniFormat);
            s.setValue(QStringLiteral("upload slots"), QStringLiteral("4"));
            s.setValue(QStringLiteral("Location"), QStringLiteral(" /a b,c"));
            s.setValue(QStringLiteral("list"), QStringList { QStringLiteral("x"), QStringLiteral("y") });
            s.setValue(QStringLiteral("grp/key"), QStringLiteral("g"));
            s.sync();
        }
        corvane::registry().set_priority(1);
        QCOMPARE(storedInFile(QStringLiteral("upload slots")), QStringLiteral("4"));
        QCOMPARE(storedInFile(QStringLiteral("Location")), QStringLiteral(" /a b,c"));
        QCOMPARE(storedInFile(QStringLiteral("grp/key")), QStringLiteral("g"));
        QCOMPARE(storedInFile(QStringLiteral("Priority")), QStringLiteral("1"));
        {
            QTemporaryDir dir;
            QVERIFY(QFile::copy(path, dir.filePath(QStringLiteral("list.conf"))));
            QCOMPARE(QSettings(dir.filePath(QStringLiteral("list.conf")), QSettings::IniFormat)
                         .value(QStringLiteral("list"))
                         .toStringList(),
                     QStringList({ QStringLiteral("x"), QStringLiteral("y") }));
        }
        // And this process reads its own replacement at once, also when it is the
        // same size as the file before.
        corvane::registry().set_priority(2);
        QCOMPARE(corvane::registry().get_priority(), 2);
        corvane::registry().set_priority(1);
        QCOMPARE(corvane::registry().get_priority(), 1);
    }

    // An event log record that the disk takes in part is no record at all: the
    // writer says so and the log keeps its old bytes.
    void logRecordNotCutInTwo()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("test_log.log"));
        corvane::log::Writer writer(base);
        corvane::log::record_t record;
        record[corvane::log::FIELD_MESSAGE] = QString(300, QLatin1Char('m'));
        QVERIFY(writer.write(corvane::log::LEVEL_INFO, record));
        const QByteArray before = fileBytes(base + QLatin1Char('0'));
        {
            FileSizeLimit full(rlim_t(before.size() + 100));
            QVERIFY(full.ok());
            QVERIFY(!writer.write(corvane::log::LEVEL_INFO, record));
        }
        QCOMPARE(fileBytes(base + QLatin1Char('0')), before);
        QVERIFY(writer.write(corvane::log::LEVEL_INFO, record));
        corvane::log::Reader reader(base);
        int n = 0;
        corvane::log::record_t r;
        while (reader.readRecord(r)) {
            QCOMPARE(r.value(corvane::log::FIELD_MESSAGE), record.value(corvane::log::FIELD_MESSAGE));
            r.clear();
            ++n;
        }
        QCOMPARE(n, 2);
    }

    // Values that waited for room reach the file soon after there is room again, in
    // a program that reads no setting meanwhile.
    void waitingValuesWrittenWithoutARead()
    {
        corvane::registry settings;
        settings.set_upload_slots(3);
        settings.set_location(QStringLiteral("/opt/quovra"));
        {
            FileSizeLimit full(0);
            QVERIFY(full.ok());
            settings.set_upload_slots(6);
            settings.set_priority(1);
        }
        // From here only the file is looked at (through a copy), never the settings.
        QTRY_COMPARE_WITH_TIMEOUT(storedInFile(QStringLiteral("upload slots")), QStringLiteral("6"), 15000);
        QCOMPARE(storedInFile(QStringLiteral("Priority")), QStringLiteral("1"));
        QCOMPARE(storedInFile(QStringLiteral("Location")), QStringLiteral("/opt/quovra"));
        QCOMPARE(WriteFailureReport::printedCount(WriteFailureReport::SETTINGS_FILE), 2);
    }

    // A program that ends while values wait writes them as it ends, when there is
    // room by then: whether it returns from main or leaves through exit().
    void waitingValuesWrittenAtExit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("returning from main") << "quit";
        QTest::newRow("exit()") << "exit";
    }
    void waitingValuesWrittenAtExit()
    {
        QFETCH(QString, how);
        corvane::registry().set_upload_slots(2);
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qv_store_helper"),
                     { QStringLiteral("setting"), how, QStringLiteral("9") });
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(storedInFile(QStringLiteral("upload slots")), QStringLiteral("9"));
    }

    // A settings file that exists but cannot be read is not replaced by one holding
    // only the values of this process: it stays as it was, the program goes on with
    // what it set, the user is told; once the file can be read again the values join
    // what it holds.
    void unreadableFileKeptAsItWas_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("noReading"); // mode 000
        const QByteArray good = "[General]\nLocation=/opt/quovra\nrunonce=1\n";
        QTest::newRow("no right to read it") << good << true;
        QTest::newRow("a line that is no setting") << good + "a note without an equals sign\n" << false;
        QTest::newRow("a section never closed") << QByteArray("[General\nLocation=/opt/quovra\nrunonce=1\n") << false;
    }
    void unreadableFileKeptAsItWas()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, noReading);
        if (noReading && ::geteuid() == 0)
            QSKIP("root reads a file of mode 000");
        const QString path = corvane::registry::settingsFilePath();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        if (noReading)
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        corvane::registry settings;
        settings.get_location(); // read as the programs do before they write
        settings.set_upload_slots(4);
        settings.set_priority(2); // twice: the second write finds the file known as unreadable
        QCOMPARE(WriteFailureReport::printedCount(WriteFailureReport::SETTINGS_FILE), 2);
        QCOMPARE(settings.get_upload_slots(), 4);
        QTest::qWait(2500); // the waiting values are tried again meanwhile
        if (noReading) {
            QCOMPARE(QFileInfo(path).permissions(), QFileDevice::Permissions());
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        QCOMPARE(fileBytes(path), content);

        // Mended: the waiting values are written beside what the file holds.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[General]\nLocation=/opt/quovra\nrunonce=1\n");
        }
        QTRY_COMPARE_WITH_TIMEOUT(storedInFile(QStringLiteral("upload slots")), QStringLiteral("4"), 15000);
        QCOMPARE(storedInFile(QStringLiteral("Priority")), QStringLiteral("2"));
        QCOMPARE(storedInFile(QStringLiteral("Location")), QStringLiteral("/opt/quovra"));
        QCOMPARE(storedInFile(QStringLiteral("runonce")), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestFullSettingsFolder)
#include "tst_fullsettingsfolder.moc"
