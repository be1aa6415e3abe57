// What the services manager decides without a window: the session status rules,
// where handed-over files go, command-line batch collection, the settings it
// tidies at start and the translation it picks.
#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"
#include "services-manager/destinationrouter.h"
#include "services-manager/sessionstatusrules.h"
#include "services-manager/settingstidy.h"
#include "services-manager/shellbatchcollector.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

using namespace selkor;

namespace {

// Feeds fixed inputs to the services manager's decision code and compares the outcome with what
// each test expects. The status, collector, settings and translation tests call that code
// directly. The router tests encode a payload with the helpers below, hand it to a
// DestinationRouter and see where the files went: into this recorder, which stands for the
// dialogs, or as messages on m_daemonQueue. The endpoint is opened once in initTestCase and shared
// by the router tests. Stored settings are shared too and outlive a test, so the router tests set
// the choices they depend on before handing anything over.
class RecordingAsker : public DestinationAsker {
public:
    void askForScreenshot(const QString& path) override { screenshots << path; }
    // Only notes the question and gives no answer, so a batch that lands here leads to no upload.
    // The hand-over test relies on this when it expects a silent daemon queue.
    void askForShellBatch(const ShellBatchCollector::Batch& batch) override { batches << batch; }
    QStringList screenshots;
    QList<ShellBatchCollector::Batch> batches;
};

// The size is what the sender claims for the whole batch, not the number of paths in this payload;
// a batch of three files takes three payloads that each say 3.
QByteArray shellPayload(const QString& path, int size, const QByteArray& batch)
{
    return Draxle::Protocol::encode(Draxle::Protocol::ShowDestinationFolderForShell { path, size, batch });
}

QByteArray screenshotPayload(const QString& path)
{
    return Draxle::Protocol::encode(Draxle::Protocol::ShowDestinationFolderForScreenshot { path });
}

} // namespace

class tst_selkor_decisions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test runs a slot once per row of the slot with the same name plus _data, so the two names
    // must stay in step and the QFETCH names must match the columns.
    void sessionStatus_data();
    void sessionStatus();
    void shellBatchesAreKeptApart();
    void shellBatchesCountLikeTheDaemon_data();
    void shellBatchesCountLikeTheDaemon();
    void shortBatchIsHandedOverWhenIdle();
    void handOverUploadsEveryFileOnce_data();
    void handOverUploadsEveryFileOnce();
    void malformedHandOversAreRefused_data();
    void malformedHandOversAreRefused();
    void settingsTidy_data();
    void settingsTidy();
    void translationChoice_data();
    void translationChoice();

private:
    // The test process plays the daemon: what the router sends to receiver 2
    // arrives on this endpoint.
    corvane::Communication* m_daemonQueue = nullptr;
};

void tst_selkor_decisions::initTestCase()
{
    // Qt Test runs initTestCase first and skips the other tests if it fails, so they can use the
    // pointer without checking it again.
    m_daemonQueue = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
    QVERIFY(m_daemonQueue);
}

// The status is a sum of bits: 1 bad login, 2 invalid session, 4 bad connection, 8 daemon
// stopping. A bad connection outranks a bad login, so 5 (1 + 4) removes the login notice instead
// of adding it. Bit 2 matters only beside bit 1: 3 reports a bad session, 2 alone does not. While
// hibernating, a lost connection is neither shown nor announced.
void tst_selkor_decisions::sessionStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hibernating");
    QTest::addColumn<QString>("expected"); // +L/-L invalid login, +C/-C connection, N0/N1 network, B bad session

    QTest::newRow("good") << 0 << false << "-L -C N0";
    QTest::newRow("bad login + invalid session") << 3 << false << "+L -C N0 B";
    QTest::newRow("bad login") << 1 << false << "+L -C N0";
    QTest::newRow("bad login + bad connection") << 5 << false << "-L +C N1";
    QTest::newRow("invalid session alone") << 2 << false << "-L -C N0";
    QTest::newRow("daemon stops") << 8 << false << "-L -C N0";
    QTest::newRow("bad connection while hibernating") << 4 << true << "-L";
    QTest::newRow("bad login while hibernating") << 1 << true << "+L -C N0";
}

// Turns the effect into one string, so a flag that is set without being expected fails the row
// just as a missing one does. The tokens are appended in a fixed order, and the expected strings
// must use that same order.
void tst_selkor_decisions::sessionStatus()
{
    QFETCH(int, status);
    QFETCH(bool, hibernating);
    QFETCH(QString, expected);
    const SessionStatusEffect e = sessionStatusEffect(status, hibernating);
    QStringList got;
    if (e.addInvalidLogin)
        got << "+L";
    if (e.removeInvalidLogin)
        got << "-L";
    if (e.addConnectionInterrupted)
        got << "+C";
    if (e.removeConnectionInterrupted)
        got << "-C";
    // The network value is spelled out only when it is to be announced; without the announcement
    // its content is not compared.
    if (e.announceNetwork)
        got << QStringLiteral("N%1").arg(int(e.network));
    if (e.badSession)
        got << "B";
    QCOMPARE(got.join(' '), expected);
}

// Two batches arrive interleaved. add() returns true only for the message that completes its
// batch, and only then is done read. Batch A is full at its second path while B still holds two of
// three, which leaves one pending.
void tst_selkor_decisions::shellBatchesAreKeptApart()
{
    ShellBatchCollector c;
    ShellBatchCollector::Batch done;
    QVERIFY(!c.add("/a/1", 2, "AAAAAAAA", done));
    QVERIFY(!c.add("/b/1", 3, "BBBBBBBB", done));
    QVERIFY(!c.add("/b/2", 3, "BBBBBBBB", done));
    QVERIFY(c.add("/a/2", 2, "AAAAAAAA", done));
    QCOMPARE(done.batchId, QByteArray("AAAAAAAA"));
    QCOMPARE(done.paths, QStringList({ "/a/1", "/a/2" }));
    QCOMPARE(c.pendingBatches(), 1);
    QVERIFY(c.add("/b/3", 3, "BBBBBBBB", done));
    QCOMPARE(done.paths, QStringList({ "/b/1", "/b/2", "/b/3" }));
    QCOMPARE(c.pendingBatches(), 0);
    // A finished batch is forgotten: the same id starts afresh.
    QVERIFY(c.add("/a/9", 1, "AAAAAAAA", done));
    QCOMPARE(done.paths, QStringList({ "/a/9" }));
}

void tst_selkor_decisions::shellBatchesCountLikeTheDaemon_data()
{
    QTest::addColumn<QStringList>("calls"); // "size path" per message
    QTest::addColumn<QStringList>("handedOver");
    // qv_pimsel b 2 x x: two messages, one file.
    QTest::newRow("a path given twice") << QStringList { "2 /x", "2 /x" } << QStringList { "/x" };
    // qv_pimsel b 3 a, then qv_pimsel b 3 b .hidden: the second call says 2.
    QTest::newRow("count lowered later") << QStringList { "3 /a", "2 /b" } << QStringList { "/a", "/b" };
}

// Sends the messages of one batch in turn and expects the last one, and none before it, to
// complete it. In the first row, two messages meet the size of 2 although the repeated path is
// kept once. In the second, the later size of 2 replaces the 3, so the second message finishes the
// batch.
void tst_selkor_decisions::shellBatchesCountLikeTheDaemon()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, handedOver);
    ShellBatchCollector c;
    ShellBatchCollector::Batch done;
    bool complete = false;
    for (const QString& call : calls) {
        QVERIFY(!complete);
        // The path is everything after the first space, the size is what stands before it.
        complete = c.add(call.section(' ', 1), call.section(' ', 0, 0).toInt(), "BATCHID1", done);
    }
    QVERIFY(complete);
    QCOMPARE(done.paths, handedOver);
    QCOMPARE(c.pendingBatches(), 0);
}

// A batch can stay short of its announced size, here two files of three. It must then be handed
// over with the paths it has, not held back for the third.
void tst_selkor_decisions::shortBatchIsHandedOverWhenIdle()
{
    corvane::registry reg;
    // Both choices must be on for the batch to reach the asker; with either off, the router would
    // upload it without asking.
    reg.set_folder_selection(true);
    reg.set_folder_selection_type_context(QStringLiteral("1"));
    Draxle::Communication daemon(m_daemonQueue);
    RecordingAsker asker;
    DestinationRouter router(&daemon, &asker);
    QVERIFY(router.handleShellFile(shellPayload("/x/one", 3, "SHORTBAT")));
    QVERIFY(router.handleShellFile(shellPayload("/x/two", 3, "SHORTBAT")));
    QCOMPARE(router.handOverIdleShellBatches(DestinationRouter::kShellBatchIdleMs), 0); // it just arrived
    QVERIFY(asker.batches.isEmpty());
    // With an idle time of 0 the batch counts as idle at once, so the test need not wait. The
    // return value is the number of batches handed over.
    QCOMPARE(router.handOverIdleShellBatches(0), 1);
    QCOMPARE(asker.batches.size(), 1);
    QCOMPARE(asker.batches.first().paths, QStringList({ "/x/one", "/x/two" }));
    QCOMPARE(router.collector().pendingBatches(), 0);
}

// Runs the four on/off combinations for each kind of hand-over. A dialog is expected only when the
// general choice and the one for that kind are both on.
void tst_selkor_decisions::handOverUploadsEveryFileOnce_data()
{
    QTest::addColumn<QString>("folderSelection");
    QTest::addColumn<QString>("typeSetting");
    QTest::addColumn<bool>("screenshot");
    QTest::addColumn<bool>("dialogExpected");

    for (bool screenshot : { true, false }) {
        const char* kind = screenshot ? "519" : "520";
        QTest::addRow("%s choice on", kind) << "1"
                                            << "1" << screenshot << true;
        QTest::addRow("%s choice off", kind) << "0"
                                             << "1" << screenshot << false;
        QTest::addRow("%s kind off", kind) << "1"
                                           << "0" << screenshot << false;
        QTest::addRow("%s both off", kind) << "0"
                                           << "0" << screenshot << false;
    }
}

// Follows the files to one of two ends, the asker or the daemon queue, and checks that the other
// end stays empty. Comparing the complete path lists at the end catches a lost file as well as one
// delivered twice.
void tst_selkor_decisions::handOverUploadsEveryFileOnce()
{
    QFETCH(QString, folderSelection);
    QFETCH(QString, typeSetting);
    QFETCH(bool, screenshot);
    QFETCH(bool, dialogExpected);

    corvane::registry reg;
    reg.set_folder_selection(folderSelection == "1");
    // Both kinds get the same setting, so a row's outcome does not depend on what an earlier row
    // stored for the other kind.
    reg.set_folder_selection_type_screenshot(typeSetting);
    reg.set_folder_selection_type_context(typeSetting);

    Draxle::Communication daemon(m_daemonQueue);
    RecordingAsker asker;
    DestinationRouter router(&daemon, &asker);
    // The spy records only signals emitted after it is made, so it has to exist before the first
    // file is handed over.
    QSignalSpy sent(m_daemonQueue, &corvane::Communication::receivedMessage);

    QStringList handedOver;
    if (screenshot) {
        handedOver << "/tmp/shot-1.png";
        QVERIFY(router.handleScreenshot(screenshotPayload(handedOver.first())));
        QVERIFY(reg.is_folder_selection_status(1));
    } else {
        handedOver << "/x/one"
                   << "/x/two"
                   << "/x/three";
        // All three payloads share one batch id and say 3, so the third completes the batch and
        // nothing may be pending afterwards.
        for (const QString& p : handedOver)
            QVERIFY(router.handleShellFile(shellPayload(p, 3, "BATCH001")));
        QVERIFY(reg.is_folder_selection_status(3));
        QCOMPARE(router.collector().pendingBatches(), 0);
    }

    QStringList uploaded;
    if (dialogExpected) {
        // Gives a wrongly sent message time to arrive; an immediate check could pass before
        // delivery.
        QTest::qWait(200);
        QCOMPARE(sent.size(), 0);
        // value(0) yields an empty batch when none was recorded, so a missing question shows up as
        // a failed comparison and not as an out-of-range access.
        uploaded = screenshot ? asker.screenshots : asker.batches.value(0).paths;
        // The three files of a shell batch must lead to one question, not three.
        QCOMPARE(asker.screenshots.size() + asker.batches.size(), 1);
    } else {
        QVERIFY(asker.screenshots.isEmpty() && asker.batches.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), handedOver.size(), 10000);
        // The wait above ends as soon as the expected number is reached. This extra time lets a
        // surplus upload show itself before the count is compared again.
        QTest::qWait(100);
        QCOMPARE(sent.size(), handedOver.size());
        for (const QList<QVariant>& m : std::as_const(sent)) {
            Draxle::Protocol::BatchUpload upload;
            // In the recorded signal, argument 0 is the message type and argument 4 the encoded
            // payload.
            QVERIFY(Draxle::Protocol::decode(m.at(4).toByteArray(), upload));
            QVERIFY2(upload.uploadFolderKey.isEmpty(), "the default folder");
            // Uploads carry the size of the whole batch: 1 for a screenshot, 3 for each of the
            // three shell files.
            QCOMPARE(upload.batchSize, handedOver.size());
            if (!screenshot)
                QCOMPARE(upload.batchId, QByteArray("BATCH001"));
            const auto type = m.at(0).value<corvane::message_type_t>();
            QCOMPARE(type,
                     screenshot ? corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE : corvane::MESSAGE_TYPE_BATCH_UPLOAD);
            uploaded << upload.filePath;
        }
    }
    // Sorted on both sides, because the order of arrival is not part of what is tested.
    uploaded.sort();
    handedOver.sort();
    QCOMPARE(uploaded, handedOver);
}

void tst_selkor_decisions::malformedHandOversAreRefused_data()
{
    QTest::addColumn<bool>("screenshot");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("519 empty") << true << QByteArray();
    QTest::newRow("519 empty path") << true << screenshotPayload(QString());
    // The first nine bytes of a payload that would otherwise be accepted, so the refusal comes
    // from the cut alone.
    QTest::newRow("520 truncated") << false << shellPayload("/x", 2, "B1").left(9);
    QTest::newRow("520 no batch id") << false << shellPayload("/x", 2, QByteArray());
    QTest::newRow("520 size 0") << false << shellPayload("/x", 0, "B1");
    QTest::newRow("520 negative size") << false << shellPayload("/x", -4, "B1");
}

void tst_selkor_decisions::malformedHandOversAreRefused()
{
    QFETCH(bool, screenshot);
    QFETCH(QByteArray, payload);
    // With the choice off, a payload that was wrongly accepted would go straight to upload, where
    // the spy can see it.
    corvane::registry().set_folder_selection(false);
    Draxle::Communication daemon(m_daemonQueue);
    RecordingAsker asker;
    DestinationRouter router(&daemon, &asker);
    QSignalSpy sent(m_daemonQueue, &corvane::Communication::receivedMessage);
    QVERIFY(!(screenshot ? router.handleScreenshot(payload) : router.handleShellFile(payload)));
    // A refused file must not leave a half-filled batch behind, which the idle hand-over would
    // later pass on.
    QCOMPARE(router.collector().pendingBatches(), 0);
    QTest::qWait(100);
    QCOMPARE(sent.size(), 0);
}

void tst_selkor_decisions::settingsTidy_data()
{
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<QString>("uploadPathBefore");
    QTest::addColumn<QString>("uploadPathAfter");
    QTest::addColumn<int>("ignoreHiddenAfter");
    QTest::newRow("first run") << false << ""
                               << "" << 1;
    QTest::newRow("done, upload path empty") << true << ""
                                             << "My Files/Pics" << 0;
    QTest::newRow("done, upload path kept") << true << "My Files/Other"
                                            << "My Files/Other" << 0;
}

void tst_selkor_decisions::settingsTidy()
{
    QFETCH(bool, firstRunDone);
    QFETCH(QString, uploadPathBefore);
    QFETCH(QString, uploadPathAfter);
    QFETCH(int, ignoreHiddenAfter);
    // Removed before the registry object is made, so that values stored by earlier tests or rows
    // cannot decide the outcome.
    QFile::remove(corvane::registry::settingsFilePath());
    corvane::registry reg;
    if (firstRunDone)
        reg.set_runonce();
    reg.set_default_folder_path("My Files/Pics");
    reg.set_default_folder_upload_path(uploadPathBefore);

    SettingsTidy::beforeFirstRun();
    // SettingsTidy is not given this object, so its changes are read back through the stored
    // settings. An empty upload path takes over the default folder path only once the first run is
    // done; a path already set is kept.
    QCOMPARE(reg.get_default_folder_upload_path(), uploadPathAfter);
    QCOMPARE(reg.get_ignore_hidden(), ignoreHiddenAfter);
    QVERIFY(reg.get_folder_selection());
    QVERIFY(reg.get_folder_selection_type_dropzone());
    // The two must be equal: a first run fills in the machine id, while a finished one leaves it
    // empty here.
    QCOMPARE(reg.get_machine_id().isEmpty(), firstRunDone);

    SettingsTidy::afterFirstRunDecision();
    // With nothing stored yet, start at boot is switched on. The second call below must tell "not
    // set" from "n".
    QVERIFY(reg.get_launch_on_bootup());
    reg.set_launch_on_bootup("n");
    SettingsTidy::afterFirstRunDecision();
    QVERIFY2(!reg.get_launch_on_bootup(), "an explicit no stays");
}

// Only the language counts: French for Canada and Portuguese for Brazil get the plain language
// file. A language without a translation, and English, give an empty name.
void tst_selkor_decisions::translationChoice_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("name");
    QTest::newRow("fr") << QLocale(QLocale::French, QLocale::Canada) << "selkor_fr";
    QTest::newRow("pt") << QLocale(QLocale::Portuguese, QLocale::Brazil) << "selkor_pt";
    QTest::newRow("es") << QLocale(QLocale::Spanish) << "selkor_es";
    QTest::newRow("de") << QLocale(QLocale::German) << "";
    QTest::newRow("en") << QLocale(QLocale::English) << "";
}

void tst_selkor_decisions::translationChoice()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, name);
    QCOMPARE(translationName(locale), name);

    // A translation in the working directory is never picked up.
    QTemporaryDir installDir, workDir;
    const QString cwd = QDir::currentPath();
    // Makes the planted file reachable by a relative lookup, while the install folder stays empty.
    // If the working directory were searched, the file would be found here.
    QDir::setCurrent(workDir.path());
    QFile planted(workDir.filePath(name + ".qm"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("not a translation");
    planted.close();
    QTranslator translator;
    // True is expected whenever a name was chosen, even though the install folder holds no such
    // file and the translator stays empty. The result therefore does not show that texts were
    // loaded.
    QCOMPARE(installTranslation(translator, locale, installDir.path()), !name.isEmpty());
    QVERIFY(translator.isEmpty());
    QCoreApplication::removeTranslator(&translator);
    // The old directory is restored while workDir still exists; its destructor deletes the folder,
    // and the process should not be standing in it.
    QDir::setCurrent(cwd);
}

// Creates a QCoreApplication without the GUI part, which is enough for the event loop that the
// waits and queue signals need.
QTEST_GUILESS_MAIN(tst_selkor_decisions)
#include "tst_selkor_decisions.moc"
