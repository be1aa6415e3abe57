// The uploader's Task in this process, so that the hidden-file box can be answered:
// which paths are sent, with which batch size and request ids.
#include "fakedaemon.h"

#include "uploader/task.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/settings/registry.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Runs Task inside the test process against a fake daemon that records the requests it receives.
// The daemon starts listening once and is shared by all rows, so its record, the settings and the
// datastore are cleared before each one. A row stores its setting, runs the task while a timer
// answers the boxes, then compares the recorded requests with the expected ones.
class TstPimselTask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void hiddenFiles_data();
    void hiddenFiles();

private:
    FakeDaemon m_daemon;
    QTemporaryDir m_files;
};

void TstPimselTask::initTestCase()
{
    QVERIFY(m_files.isValid());
    QDir dir(m_files.path());
    for (const char* name : { "a.txt", ".hidden.txt" }) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    QVERIFY(dir.mkdir(QStringLiteral(".hiddendir")));
    QVERIFY(dir.mkdir(QStringLiteral("plaindir")));
    QVERIFY(m_daemon.listen());
}

void TstPimselTask::init()
{
    // Without this, a value stored by one row would reach the next, and the row that leaves the
    // setting unset would not test that case.
    QFile::remove(corvane::registry::settingsFilePath());
    corvane::registry settings;
    QFile::remove(settings.get_user_data_path() + QStringLiteral("/.datastore"));
    m_daemon.requests.clear();
}

void TstPimselTask::hiddenFiles_data()
{
    // Paths are relative to the temporary folder. The batch size is the one expected in each
    // request, so it counts only the paths sent: the first row passes two paths and expects 1.
    QTest::addColumn<QString>("ignoreHidden"); // as stored; empty = never set
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<bool>("canAsk");

    QTest::newRow("hidden file first, refused")
        << QStringLiteral("0") << QStringList { ".hidden.txt", "a.txt" } << 1 << QStringList { "a.txt" } << 1 << true;
    QTest::newRow("setting never set refuses too")
        << QString() << QStringList { "a.txt", ".hidden.txt" } << 1 << QStringList { "a.txt" } << 1 << true;
    QTest::newRow("hidden folder refused") << QStringLiteral("0") << QStringList { ".hiddendir", "plaindir/" } << 1
                                           << QStringList { "plaindir/" } << 1 << true;
    QTest::newRow("allowed: sent like any other")
        << QStringLiteral("1") << QStringList { ".hidden.txt", ".hiddendir", "a.txt" } << 0
        << QStringList { ".hidden.txt", ".hiddendir", "a.txt" } << 3 << true;
    // Nothing exists at this path, so a leading dot alone must not bring up the box.
    QTest::newRow("missing hidden path is sent") << QStringLiteral("0") << QStringList { "nowhere/.ghost" } << 0
                                                 << QStringList { "nowhere/.ghost" } << 1 << true;
    // With no requests expected, the batch size of 0 is never compared.
    QTest::newRow("only hidden files: nothing sent")
        << QStringLiteral("0") << QStringList { ".hidden.txt", ".hiddendir" } << 2 << QStringList() << 0 << true;
    QTest::newRow("no display: skipped without a box")
        << QStringLiteral("0") << QStringList { ".hidden.txt", "a.txt" } << 0 << QStringList { "a.txt" } << 1 << false;
}

void TstPimselTask::hiddenFiles()
{
    QFETCH(QString, ignoreHidden);
    QFETCH(QStringList, paths);
    QFETCH(int, boxes);
    QFETCH(QStringList, sent);
    QFETCH(int, batchSize);
    QFETCH(bool, canAsk);

    if (!ignoreHidden.isEmpty())
        corvane::registry().set_ignore_hidden(ignoreHidden.toInt());

    // The count passed in covers every path, including those about to be refused.
    QStringList args { QStringLiteral("batch100"), QString(), QString::number(paths.size()) };
    for (const QString& p : paths)
        args << m_files.filePath(p);

    // Answers every hidden-file box, after checking it is the one the user should see.
    int shown = 0;
    QString badBox;
    QTimer closer;
    // The timer fires inside the box's own event loop, while run() has not yet returned. A failing
    // QVERIFY here would leave only the lambda, so a mismatch is kept in badBox and checked after
    // the run.
    connect(&closer, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++shown;
        if (box->windowTitle() != QLatin1String("Quovra Tandro - Hidden file selected")
            || box->text()
                != QLatin1String("Uploading hidden files is currently disabled. To enable, please check the "
                                 "hidden file option in the Quovra Tandro control panel.")
            || box->standardButtons() != QMessageBox::Ok || box->icon() != QMessageBox::NoIcon)
            badBox = box->windowTitle() + QStringLiteral(" / ") + box->text();
        // Closing the box lets run() continue with the next path.
        box->accept();
    });
    closer.start(30);

    corvane::Communication* channel = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    Draxle::Communication daemon(channel);
    Task task(channel, &daemon, args, nullptr);
    task.setCanAskUser(canAsk);
    // The spy must be connected before run(), or a signal emitted during the run would be missed.
    QSignalSpy finished(&task, &Task::finished);
    task.run();
    closer.stop();

    QCOMPARE(finished.count(), 1);
    QVERIFY(task.succeeded());
    QCOMPARE(shown, boxes);
    QVERIFY2(badBox.isEmpty(), qPrintable(badBox));

    QVERIFY(m_daemon.waitFor(sent.size(), 60000));
    // Waiting for the expected number alone would not reveal a surplus request, so the exact count
    // is compared after a further pause.
    m_daemon.settle(100);
    QCOMPARE(m_daemon.requests.size(), sent.size());
    // Order matters too: request i must carry the i-th expected path. Ids start at 1 and are
    // padded to eight characters, so in the first row a.txt, though the second argument, has "1"
    // and seven spaces.
    for (int i = 0; i < sent.size(); ++i) {
        const UploadRequest& r = m_daemon.requests.at(i);
        QCOMPARE(r.path, m_files.filePath(sent.at(i)));
        QCOMPARE(r.batchSize, batchSize);
        QCOMPARE(r.batchId, QByteArray("batch100"));
        // A skipped path takes no id.
        QCOMPARE(r.id, QByteArray::number(i + 1).leftJustified(8, ' '));
    }
}

// QMessageBox needs a QApplication, which the guiless variant of this macro would not create.
QTEST_MAIN(TstPimselTask)
#include "tst_pimsel_task.moc"
