// The destination-folder dialog against a fake daemon that serves folder
// listings in the service's chunks of 100 and creates folders.
#include "corvane/ipc/communication.h"
#include "corvane/settings/data_store.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/dialogdestinationfolder.h"
#include "fakedaemon.h"
#include "fakefolderservice.h"
#include "foldertreechecks.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Draxle::Protocol;
using namespace FolderTreeChecks;

namespace {

using Folder = FakeFolderService::Folder;

// Searches all levels of the tree by the name column and gives the first match, or null when there
// is none, so it also serves as a wait condition. A listing or refresh can rebuild the rows, so
// tests look items up again by name after one instead of keeping the pointer.
QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& name)
{
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// A null item gives an empty list, so a comparison against a folder that is not in the tree fails
// with a readable difference instead of crashing. The names keep the order of the rows, which the
// sorting check relies on.
QStringList childNames(QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; item && i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

// The button's enabled state is part of what the tests check: it stays off until there is
// something to confirm, be it a finished tree or the offer to use the default folder.
QPushButton* okButton(corvane::DialogDestinationFolder& d)
{
    return d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
}

// Milliseconds. An upper bound for slow machines, not a delay: the waits that use it end as soon
// as their condition holds.
const int kWait = 20000;

// "Folder 01" to "Folder 35" and "Quovra Tandro": taller than the dialog's view.
QList<Folder> longTop()
{
    // Gives 36 folders in all. The default folder is among them, so the dialog finds it and has no
    // reason to ask for its creation.
    return FakeFolderService::longList(35) << Folder { "qt", QStringLiteral("Quovra Tandro"), 0 };
}

// "A" and "B", each with one folder inside ("Inside A", "Inside B"), beside
// the default folder.
void serveFoldersAAndB(FakeFolderService& service)
{
    // The last value is the number of subfolders. With 1, the dialog puts a "..." row under the
    // folder before its contents are known, which makes it possible to open A and B; with 0 the
    // default folder gets no such row.
    service.folders["myfiles"] = { { "a", QStringLiteral("A"), 1 },
                                   { "b", QStringLiteral("B"), 1 },
                                   { "qt", QStringLiteral("Quovra Tandro"), 0 } };
    service.folders["a"] = { { "a1", QStringLiteral("Inside A"), 0 } };
    service.folders["b"] = { { "b1", QStringLiteral("Inside B"), 0 } };
}

// Shows the dialog and waits until its tree is built and nothing is loading.
bool showWithTree(corvane::DialogDestinationFolder& d)
{
    // Returns false when the window does not appear or the tree is not ready in time, for the
    // caller to verify.
    d.show();
    if (!QTest::qWaitForWindowExposed(&d, 20000))
        return false;
    auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));
    // Both conditions are needed. OK is enabled after a failed listing as well, but then the label
    // stays visible with the failure text; the label is hidden once the tree has loaded.
    return QTest::qWaitFor([&] { return okButton(d)->isEnabled() && label->isHidden(); }, kWait);
}

} // namespace

class TestDestinationFolder : public QObject {
    Q_OBJECT
    FakeDaemon m_daemon;

    // Whether this file exists decides what the dialog preselects, so tests either leave it
    // absent, as init() does, or create it before they make the dialog.
    static QString accountFile() { return corvane::registry().get_user_data_path() + QStringLiteral("/.datastore"); }
    // An account file with no remembered folders, so that the stored choice,
    // "Folder 18", is shown first, not the default folder: in the middle of a
    // long list, with room to scroll both ways.
    static bool storeFolder18AsChoice()
    {
        // The data directory may not exist on a fresh machine, and the account file cannot be
        // created without it.
        QDir().mkpath(corvane::registry().get_user_data_path());
        // The store is a temporary that is destroyed at the end of this statement, before the
        // check below looks for the file on disk.
        corvane::data_store(accountFile().toStdString(), true).set_folder_key(QString());
        corvane::registry().set_default_folder_selected(QStringLiteral("f18"));
        return QFile::exists(accountFile());
    }

private slots:
    // One daemon serves all the tests of the class; cleanup() brings it up again after a test that
    // closed it.
    void initTestCase() { QVERIFY(m_daemon.listen()); }

    // Runs before each test and before each data row. Recorded requests would otherwise add to the
    // counts of the next case, and a settings or account file left behind would change which
    // folder the dialog preselects.
    void init()
    {
        m_daemon.requests.clear();
        QFile::remove(corvane::registry::settingsFilePath());
        QFile::remove(accountFile());
    }

    void treeFromChunkedListings()
    {
        FakeFolderService service(m_daemon);
        QList<Folder>& root = service.folders["myfiles"];
        // 148 numbered folders and the three below make 151, more than one chunk of 100. The
        // number is padded to three digits, so 7 becomes "F007". The three named folders are
        // appended last, so they reach their expected places only by sorting.
        for (int i = 0; i < 148; ++i)
            root.append({ "f" + QByteArray::number(i), QStringLiteral("F%1").arg(i, 3, 10, QLatin1Char('0')), 0 });
        root.append({ "ap", QStringLiteral("apple"), 0 });
        root.append({ "ba", QStringLiteral("Banana"), 0 });
        root.append({ "qt", QStringLiteral("Quovra Tandro"), 0 });

        corvane::DialogDestinationFolder d(corvane::LISTENER_TARVIK);
        d.show();
        // The tree has a single top row with the folders beneath it, so 151 children mean that
        // both chunks were joined under one parent.
        QTRY_VERIFY_WITH_TIMEOUT(
            d.folderTree()->topLevelItemCount() == 1 && d.folderTree()->topLevelItem(0)->childCount() == 151, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(d.findChild<QLabel*>(QStringLiteral("label_animation"))->isHidden(), kWait);
        // 151 folders come as 100 and 51, hence two listings with chunks counted from 1. A third
        // request would mean that the dialog asks on after the last chunk.
        QCOMPARE(service.listings.size(), 2);
        QCOMPARE(service.listings[0].folderKey, QByteArray("myfiles"));
        QCOMPARE(service.listings[0].chunk, 1);
        QCOMPARE(service.listings[1].chunk, 2);
        // The default folder is the last of the 151. A dialog that looked for it before it had the
        // whole list would ask for its creation here.
        QVERIFY(service.creations.isEmpty());

        QTreeWidgetItem* top = d.folderTree()->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("My Files"));
        // Column 0 shows the name and column 2 carries the folder key, which later tests read from
        // a row to know what must be uploaded.
        QCOMPARE(top->text(2), QStringLiteral("myfiles"));
        const QStringList names = childNames(top);
        // Sorting ignores case. By character code "Banana", "F000" and "Quovra Tandro" would all
        // come before "apple", because capitals sort ahead of small letters.
        QCOMPARE(names.first(), QStringLiteral("apple"));
        QCOMPARE(names.at(1), QStringLiteral("Banana"));
        QCOMPARE(names.last(), QStringLiteral("Quovra Tandro"));
        // No account file yet: the default folder is preselected.
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/Quovra Tandro"));
        QCOMPARE(d.selectedFolderKey(), QStringLiteral("qt"));
        QCOMPARE(d.folderTree()->currentItem()->text(0), QStringLiteral("Quovra Tandro"));
        QVERIFY(okButton(d)->isEnabled());
    }

    void childrenGoUnderTheirExactParent()
    {
        FakeFolderService service(m_daemon);
        // The key "k1" is the beginning of "k12", and of "k12d" inside it. A parent looked up by a
        // partial match of keys could put D under A instead of B; only a comparison of whole keys
        // passes.
        service.folders["myfiles"] = { { "k1", QStringLiteral("A"), 1 },
                                       { "k12", QStringLiteral("B"), 1 },
                                       { "qt", QStringLiteral("Quovra Tandro"), 0 } };
        service.folders["k12"] = { { "k12d", QStringLiteral("D"), 0 } };
        service.folders["k1"] = { { "k1c", QStringLiteral("C"), 0 } };
        {
            // The remembered path opens B at load.
            corvane::data_store store(accountFile().toStdString(), true);
            // The enclosing block destroys the store before the dialog is made, so the dialog does
            // not meet the file while this test still has it open.
            store.set_folder_key(QStringLiteral("/k12"));
        }
        corvane::registry().set_default_folder_selected(QStringLiteral("k12d"));

        corvane::DialogDestinationFolder d(corvane::LISTENER_TARVIK);
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(d.folderTree(), QStringLiteral("D")), kWait);
        QTreeWidgetItem* a = findItem(d.folderTree(), QStringLiteral("A"));
        QTreeWidgetItem* b = findItem(d.folderTree(), QStringLiteral("B"));
        QCOMPARE(childNames(b), QStringList { QStringLiteral("D") });
        // A lone "..." row marks a folder that has subfolders but has not been listed. Here it
        // shows that B's listing left A untouched.
        QCOMPARE(childNames(a), QStringList { QStringLiteral("...") });
        QVERIFY(!a->isExpanded());
        // With an account file the stored choice wins over the default folder.
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/B/D"));

        // Expanding A lists it; its child replaces the placeholder and the
        // tree takes mouse selections again.
        a->setExpanded(true);
        // A is looked up anew on each try, because the arriving listing may replace the rows and
        // leave the pointer a dangling.
        QTRY_COMPARE_WITH_TIMEOUT(childNames(findItem(d.folderTree(), QStringLiteral("A"))),
                                  QStringList { QStringLiteral("C") }, kWait);
        QCOMPARE(service.listings.last().folderKey, QByteArray("k1"));
        QCOMPARE(d.folderTree()->selectionMode(), QAbstractItemView::SingleSelection);
        // Opening a folder also makes it the choice, though no row was clicked: the selection
        // moved from D to A.
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/A"));
        d.folderTree()->setCurrentItem(findItem(d.folderTree(), QStringLiteral("C")));
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/A/C"));
    }

    void defaultFolderCreatedWhenMissing()
    {
        FakeFolderService service(m_daemon);
        service.folders["myfiles"] = { { "w", QStringLiteral("Work"), 0 } };
        corvane::DialogDestinationFolder d(corvane::LISTENER_TARVIK);
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(d.folderTree(), QStringLiteral("Quovra Tandro")), kWait);
        QCOMPARE(service.creations.size(), 1);
        QCOMPARE(service.creations[0].folderName, QStringLiteral("Quovra Tandro"));
        // An empty parent key creates the folder at the top level, as the stored path below
        // confirms.
        QVERIFY(service.creations[0].parentFolderKey.isEmpty());
        corvane::registry settings;
        // The created folder has an upload key that differs from its folder key, so storing one in
        // the place of the other would show here.
        QCOMPARE(settings.get_default_folder(), QStringLiteral("created1"));
        QCOMPARE(settings.get_default_folder_upload_key(), QStringLiteral("created1up"));
        QCOMPARE(settings.get_default_folder_path(), QStringLiteral("My Files/Quovra Tandro"));
        // A later listing without it asks nothing more.
        service.folders["myfiles"] = { { "w", QStringLiteral("Work"), 0 } };
        d.findChild<QPushButton*>(QStringLiteral("pushButton_refresh"))->click();
        const int listed = service.listings.size();
        QTRY_VERIFY_WITH_TIMEOUT(service.listings.size() > listed, kWait);
        // That something does not happen cannot be waited for with a condition. The pause gives a
        // second creation request time to arrive before the count is compared again.
        FakeDaemon::settle(1500);
        QCOMPARE(service.creations.size(), 1);
    }

    void okSendsTheShellBatchAndMakesTheChoiceDefault()
    {
        FakeFolderService service(m_daemon);
        service.folders["myfiles"]
            = { { "qt", QStringLiteral("Quovra Tandro"), 0 }, { "pk", QStringLiteral("Pics"), 0 } };
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        // The count given here, 7, differs on purpose from the three files added below: the batch
        // size sent later is 3, the files really held. "/tmp/a" is named here and added too, yet
        // it is uploaded once.
        d.setShellUpload(true, QStringLiteral("/tmp/a"), 7, "shellbat");
        for (const char* f : { "/tmp/a", "/tmp/b", "/tmp/c" })
            d.addShellFile(QString::fromLatin1(f));
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(d.folderTree(), QStringLiteral("Pics")), kWait);
        d.folderTree()->setCurrentItem(findItem(d.folderTree(), QStringLiteral("Pics")));
        d.findChild<QCheckBox*>(QStringLiteral("checkBox_setDefaultFolder"))->setChecked(true);
        okButton(d)->click();
        QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, 3, kWait));
        const auto sent = m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD);
        QCOMPARE(sent.size(), 3);
        QStringList paths;
        // A batch travels as one message for each file. The messages share the request id and the
        // batch id, each repeats the size of the whole batch, and they keep the order in which the
        // files were added.
        for (const auto& r : sent) {
            BatchUpload b;
            QVERIFY(r.decode(b));
            QCOMPARE(r.id, sent.first().id);
            QCOMPARE(b.batchId, QByteArray("shellbat"));
            QCOMPARE(b.batchSize, 3);
            QCOMPARE(b.uploadFolderKey, QByteArray("pk"));
            paths << b.filePath;
        }
        QCOMPARE(paths, (QStringList { QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b"), QStringLiteral("/tmp/c") }));
        corvane::registry settings;
        // With the box ticked, OK writes both groups of settings: the folder last selected with
        // its path, and the default folder with its key, upload key and path. For a folder that
        // came from a listing the folder key also serves as the upload key, unlike for a newly
        // created one.
        QCOMPARE(settings.get_default_folder(), QStringLiteral("pk"));
        QCOMPARE(settings.get_default_folder_selected(), QStringLiteral("pk"));
        QCOMPARE(settings.get_default_folder_upload_key(), QStringLiteral("pk"));
        QCOMPARE(settings.get_default_folder_path(), QStringLiteral("My Files/Pics"));
        QCOMPARE(settings.get_default_folder_upload_path(), QStringLiteral("My Files/Pics"));
        QVERIFY(!d.isVisible());
    }

    void okSendsTheScreenshot()
    {
        FakeFolderService service(m_daemon);
        service.folders["myfiles"] = { { "qt", QStringLiteral("Quovra Tandro"), 0 } };
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        d.setScreenshotFile(true, QStringLiteral("/tmp/shot.png"));
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(okButton(d)->isEnabled(), kWait);
        // Made before the click, since a spy records only signals sent during its lifetime.
        QSignalSpy finished(&d, &QDialog::finished);
        okButton(d)->click();
        QCOMPARE(finished.size(), 1); // accepted once, never rejected on the way out
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, 1, kWait));
        // waitFor returns once one message is there. The extra time lets a duplicate arrive too,
        // so that the count of 1 means something.
        FakeDaemon::settle(200);
        const auto sent = m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE);
        QCOMPARE(sent.size(), 1);
        BatchUpload b;
        QVERIFY(sent[0].decode(b));
        QCOMPARE(b.filePath, QStringLiteral("/tmp/shot.png"));
        QCOMPARE(b.batchSize, 1);
        // No batch id was given for the screenshot, so the dialog makes one of 8 bytes itself, and
        // it is not simply the id of the request.
        QCOMPARE(b.batchId.size(), 8);
        QVERIFY(b.batchId != sent[0].id);
        QCOMPARE(b.uploadFolderKey, QByteArray("qt"));
        // A screenshot goes out as a temporary file, a message type of its own, and not as an
        // ordinary upload in addition.
        QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD).isEmpty());
    }

    void dropOutlivesTheCallersEvent()
    {
        FakeFolderService service(m_daemon);
        service.folders["myfiles"] = { { "qt", QStringLiteral("Quovra Tandro"), 0 } };
        // Gives the drop an existing file to name; it is empty, as only its path matters here.
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("dropped.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        corvane::DialogDestinationFolder d(corvane::LISTENER_TARVIK);
        QSignalSpy folderUpdate(&d, &corvane::DialogDestinationFolder::signalFolderUpdate);
        {
            // Both objects are on the heap so that the test can end their lives by hand. Qt
            // likewise keeps a real drop event alive only while it is being handled, so the dialog
            // has to take the paths out in setDropData().
            auto* data = new QMimeData;
            data->setUrls({ QUrl::fromLocalFile(f.fileName()) });
            auto* event = new QDropEvent(QPointF(1, 1), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            d.setDropData(event, corvane::LISTENER_TARVIK);
            // The event goes first because it refers to the mime data. From here on the dialog can
            // use only what it has stored itself.
            delete event;
            delete data;
        }
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(okButton(d)->isEnabled(), kWait);
        d.findChild<QCheckBox*>(QStringLiteral("checkBox_setDefaultFolder"))->setChecked(true);
        okButton(d)->click();
        QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, 1, kWait));
        BatchUpload b;
        QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD).first().decode(b));
        QCOMPARE(b.filePath, f.fileName());
        QCOMPARE(b.uploadFolderKey, QByteArray("qt"));
        // The new default is announced once, with the readable path and not the key.
        QCOMPARE(folderUpdate.count(), 1);
        QCOMPARE(folderUpdate.at(0).at(0).toString(), QStringLiteral("My Files/Quovra Tandro"));
    }

    void nothingToConfirmBeforeATree()
    {
        // No script: the listing never comes.
        corvane::registry settings;
        // A recognisable earlier choice: if the dialog stored an empty selection on its way, this
        // value would be gone.
        settings.set_default_folder_selected(QStringLiteral("keep"));
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        d.setScreenshotFile(true, QStringLiteral("/tmp/shot.png"));
        d.show();
        QVERIFY(!okButton(d)->isEnabled());
        // A click on a disabled button does nothing, so the slot is called directly to show that
        // it holds back by itself: with no tree it neither uploads, stores nor closes.
        d.onApply();
        FakeDaemon::settle(1500);
        QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE).isEmpty());
        QCOMPARE(settings.get_default_folder_selected(), QStringLiteral("keep"));
        QVERIFY(d.isVisible());
    }

    // Every way a listing can end without a tree leaves OK, not Cancel alone.
    void noTreeStillUploadsToTheDefaultFolder_data()
    {
        QTest::addColumn<bool>("daemonDown"); // the listing cannot be sent
        QTest::addColumn<int>("listingStatus"); // -1: never answered
        QTest::addColumn<QByteArray>("listingBody");
        QTest::addColumn<bool>("creationAnswered"); // refused when answered
        QTest::addColumn<int>("timeLimitMs"); // 0: the dialog's own
        QTest::addColumn<QString>("says");
        // A well-formed answer that lists no folders. It counts as a successful listing, so the
        // dialog goes on to create the default folder, and the row ends with the creation's
        // message. An answer that lacks the folder list altogether counts as a failed listing
        // instead.
        const QByteArray empty = "<response><folder_content><folders></folders></folder_content></response>";
        const QString failed = QStringLiteral("Failed to retrieve folders.");
        const QString notCreated = QStringLiteral("The folder \"Quovra Tandro\" could not be created.");
        QTest::newRow("listing failed") << false << 500 << QByteArray() << true << 0 << failed;
        QTest::newRow("no folders, creation refused") << false << 200 << empty << true << 0 << notCreated;
        // The time limit covers the creation request as well: the listing is answered, and it is
        // the missing creation answer that runs into the 3000 milliseconds.
        QTest::newRow("no folders, creation never answered") << false << 200 << empty << false << 3000 << notCreated;
        // The status plays no part in this row: with the endpoints closed, the request does not
        // reach the script that would answer it.
        QTest::newRow("listing not sent") << true << -1 << QByteArray() << true << 0 << failed;
        QTest::newRow("empty answer") << false << 200 << QByteArray() << true << 0 << failed;
        QTest::newRow("answer not XML") << false << 200 << QByteArray("Service Unavailable") << true << 0 << failed;
        QTest::newRow("answer without folders")
            << false << 200 << QByteArray("<response><result>Error</result></response>") << true << 0 << failed;
        QTest::newRow("listing never answered") << false << -1 << QByteArray() << true << 1000 << failed;
    }
    void noTreeStillUploadsToTheDefaultFolder()
    {
        QFETCH(bool, daemonDown);
        QFETCH(int, listingStatus);
        QFETCH(QByteArray, listingBody);
        QFETCH(bool, creationAnswered);
        QFETCH(int, timeLimitMs);
        QFETCH(QString, says);
        corvane::registry settings;
        // These two values must survive the upload. OK without a tree means the default folder,
        // which is not a choice of the user's to be remembered.
        settings.set_default_folder_selected(QStringLiteral("keep"));
        settings.set_default_folder_upload_path(QStringLiteral("My Files/Keep"));
        m_daemon.script(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML,
                        [this, listingStatus, listingBody](const FakeDaemon::Request& r) {
                            // With -1 the request is received and left without an answer, so that
                            // only the dialog's time limit can end the wait.
                            if (listingStatus >= 0)
                                m_daemon.answer(r, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE,
                                                XmlResponse { listingStatus, listingBody });
                        });
        m_daemon.script(corvane::MESSAGE_TYPE_CREATE_FOLDER, [this, creationAnswered](const FakeDaemon::Request& r) {
            // The answer, when there is one, carries no keys, so no folder comes of it. The rows
            // whose listing fails do not depend on this.
            if (creationAnswered)
                m_daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE,
                                CreateFolderResponse { 7, QByteArray(), QByteArray(), QStringLiteral("refused") });
        });
        // The daemon's queue goes with the endpoints; the dialog then needs
        // an endpoint of its own, which the anonymous one is.
        if (daemonDown)
            corvane::Communication::closeAll();
        corvane::DialogDestinationFolder d(daemonDown ? corvane::LISTENER_ANONYMOUS : corvane::LISTENER_SELKOR);
        // Has to precede exec(), so that the limit is in force for the first listing.
        if (timeLimitMs > 0)
            d.setAnswerTimeLimit(timeLimitMs);
        d.setShellUpload(true, QStringLiteral("/tmp/a"), 2, "shellbat");
        d.addShellFile(QStringLiteral("/tmp/a"));
        d.addShellFile(QStringLiteral("/tmp/b"));
        QSignalSpy finished(&d, &QDialog::finished);
        auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));
        bool offered = false;
        // exec() blocks, so the checks and the click run from a timer inside its event loop. The
        // captured references stay valid because exec() returns before the locals go out of scope,
        // and their results are verified after it.
        QTimer::singleShot(0, &d, [&] {
            const bool enabled = QTest::qWaitFor([&] { return okButton(d)->isEnabled(); }, kWait);
            // OK alone is not enough: the label must be visible, begin with the reason expected
            // for this row and also tell the user what OK will do now.
            offered = enabled && label->isVisible() && label->text().startsWith(says)
                && label->text().contains(QStringLiteral("OK uploads to the default folder."));
            // Pictures are saved only when this variable names a directory. The row's name becomes
            // the file name, with spaces turned into hyphens and commas dropped: "no folders,
            // creation refused" gives "destination-no-folders-creation-refused.png".
            const QString shots = qEnvironmentVariable("QV_SHOT_DIR");
            if (!shots.isEmpty())
                d.grab().save(shots + QStringLiteral("/destination-")
                              + QString::fromLatin1(QTest::currentDataTag())
                                    .replace(QLatin1Char(' '), QLatin1Char('-'))
                                    .remove(QLatin1Char(','))
                              + QStringLiteral(".png"));
            // The daemon is back by the time the user presses OK.
            if (daemonDown && !m_daemon.listen())
                offered = false;
            // If OK was not enabled in time, rejecting the dialog still ends exec(), and the test
            // fails on its result instead of hanging.
            if (enabled)
                okButton(d)->click();
            else
                d.reject();
        });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        // Prints the text the label really showed when the offer was not as expected.
        QVERIFY2(offered, qPrintable(label->text()));
        QCOMPARE(finished.size(), 1);
        // 1 is QDialog::Accepted. Together with the count it shows that the dialog finished once
        // and was not rejected while closing.
        QCOMPARE(finished.first().first().toInt(), 1);
        QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, 2, kWait));
        for (const auto& r : m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD)) {
            BatchUpload b;
            QVERIFY(r.decode(b));
            QVERIFY(b.uploadFolderKey.isEmpty()); // the daemon's default folder
            QCOMPARE(b.batchSize, 2);
        }
        QCOMPARE(settings.get_default_folder_selected(), QStringLiteral("keep"));
        QCOMPARE(settings.get_default_folder_upload_path(), QStringLiteral("My Files/Keep"));
    }

    // After a failed listing the tree still answers the user, and a refresh
    // tries again from "Loading...".
    void aFailedListingDoesNotHoldTheTree()
    {
        FakeFolderService service(m_daemon);
        service.folders["myfiles"] = { { "qt", QStringLiteral("Quovra Tandro"), 0 }, { "a", QStringLiteral("A"), 1 } };
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        // Applies to the first listing too, which the service answers; only the opened folder's
        // listing runs into it.
        d.setAnswerTimeLimit(1000);
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(d.folderTree(), QStringLiteral("A")), kWait);
        auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));

        // The listing of an opened folder never comes.
        m_daemon.script(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, [](const FakeDaemon::Request&) {});
        // Expanding the row sends the request that the script above swallows.
        findItem(d.folderTree(), QStringLiteral("A"))->setExpanded(true);
        // Rows can be clicked while a folder opens.
        QCOMPARE(d.folderTree()->selectionMode(), QAbstractItemView::SingleSelection);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Failed to retrieve folders."), kWait);
        QCOMPARE(d.folderTree()->selectionMode(), QAbstractItemView::SingleSelection);
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the tree widget itself.
        QTest::mouseClick(
            d.folderTree()->viewport(), Qt::LeftButton, {},
            d.folderTree()->visualItemRect(findItem(d.folderTree(), QStringLiteral("Quovra Tandro"))).center());
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/Quovra Tandro"));

        // The service answers again: a refresh loads, then shows the tree.
        FakeFolderService again(m_daemon);
        again.folders = service.folders;
        again.folders["a"] = { { "b", QStringLiteral("B"), 0 } };
        d.findChild<QPushButton*>(QStringLiteral("pushButton_refresh"))->click();
        // Checked straight after the click, without waiting: the text changes as part of the
        // refresh, before an answer can come.
        QCOMPARE(label->text(), QStringLiteral("Loading..."));
        QVERIFY(label->isVisible());
        // The whole text shows, at any scale.
        QVERIFY(label->width() >= label->sizeHint().width());
        saveShot(&d, QStringLiteral("destination-loading"));
        QTRY_VERIFY_WITH_TIMEOUT(label->isHidden(), kWait);
        QVERIFY(findItem(d.folderTree(), QStringLiteral("Quovra Tandro")));
    }

    // A click anywhere in a list taller than the view highlights the folder
    // under the pointer, leaves the list where it is, and OK sends there.
    void clickInALongListChoosesThatFolder_data()
    {
        QTest::addColumn<double>("height"); // of the click in the view
        QTest::newRow("near the bottom") << 0.92;
        QTest::newRow("low") << 0.75;
        QTest::newRow("near the top") << 0.08;
    }
    void clickInALongListChoosesThatFolder()
    {
        QFETCH(double, height);
        FakeFolderService service(m_daemon);
        service.folders["myfiles"] = longTop();
        QVERIFY(storeFolder18AsChoice());
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        d.setScreenshotFile(true, QStringLiteral("/tmp/shot.png"));
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();
        // The starting point matters: the stored folder is highlighted in mid-list and the list
        // can scroll, so a click that made the view jump would be noticed.
        QCOMPARE(highlighted(tree), QStringLiteral("Folder 18"));
        QVERIFY(tree->verticalScrollBar()->maximum() > 0);

        QTreeWidgetItem* target = rowAt(tree, height);
        QVERIFY(target);
        const QString name = target->text(0);
        // A click on the folder already chosen would pass without showing anything.
        QVERIFY(name != QStringLiteral("Folder 18"));
        clickInPlace(tree, target);
        // A failed check inside a helper leaves only the helper, so the test has to stop itself
        // here.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/") + name);
        const QString shots = qEnvironmentVariable("QV_SHOT_DIR");
        if (!shots.isEmpty())
            d.grab().save(shots + QStringLiteral("/destination-click-")
                          + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + QStringLiteral(".png"));

        okButton(d)->click();
        QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, 1, kWait));
        BatchUpload b;
        QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE).first().decode(b));
        // Column 2 of the clicked row is the reference for both the key sent and the key stored,
        // whichever folder the window's size put at that height.
        QCOMPARE(b.uploadFolderKey, target->text(2).toLatin1());
        QCOMPARE(corvane::registry().get_default_folder_selected(), target->text(2));
    }

    // Opening a folder low in the list by its arrow leaves the list where it
    // is, before and after the folder's listing comes.
    void openingAFolderLowInTheListKeepsItInPlace()
    {
        FakeFolderService service(m_daemon);
        QList<Folder> top = longTop();
        // Which row lies at the tested height depends on the window and font, so each folder gets
        // a subfolder and with it an arrow to click.
        for (Folder& f : top)
            f.subfolders = 1;
        service.folders["myfiles"] = top;
        QVERIFY(storeFolder18AsChoice());
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();

        QTreeWidgetItem* target = rowAt(tree, 0.85);
        QVERIFY(target);
        const QString name = target->text(0);
        // The contents can be supplied only now that the row is known. They must be in place
        // before the click, which triggers the listing.
        service.folders[target->text(2).toLatin1()] = { { "inside", QStringLiteral("Inside"), 0 } };
        // Position and scroll value are taken before the click and compared twice: at once after
        // it, and again after the listing has rebuilt the rows.
        const QRect place = tree->visualItemRect(target);
        const int scrolled = tree->verticalScrollBar()->value();
        QVERIFY(!target->isExpanded());
        // The arrow is drawn in the indentation to the left of the row's rectangle. Half an
        // indentation left of its edge hits the arrow's middle: with an indentation of 20 pixels,
        // 10 pixels before the text area.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(place.left() - tree->indentation() / 2, place.center().y()));
        QVERIFY(target->isExpanded());
        QCOMPARE(highlighted(tree), name);
        QCOMPARE(tree->verticalScrollBar()->value(), scrolled);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside")), kWait);
        QCOMPARE(highlighted(tree), name);
        QCOMPARE(tree->verticalScrollBar()->value(), scrolled);
        // The row is looked up by its saved name, as target may have been replaced in the rebuild.
        // An equal rectangle means that the new row stands exactly where the old one stood.
        QCOMPARE(tree->visualItemRect(findItem(tree, name)), place);
    }

    // The user opens "Folder 20" and moves on before its listing comes; the
    // listing (or a refresh) rebuilds the tree around the user's latest choice.
    void aRebuildKeepsTheUsersLatestChoice_data()
    {
        QTest::addColumn<QString>("how"); // the user's moves
        QTest::newRow("open, click another") << QStringLiteral("open click");
        QTest::newRow("open, arrow up") << QStringLiteral("open key");
        QTest::newRow("click, refresh") << QStringLiteral("click refresh");
    }
    void aRebuildKeepsTheUsersLatestChoice()
    {
        QFETCH(QString, how);
        FakeFolderService service(m_daemon);
        QList<Folder> top = longTop();
        // The list index starts at 0, so 19 is "Folder 20" with the key "f20". The subfolder lets
        // it be opened.
        top[19].subfolders = 1;
        service.folders["myfiles"] = top;
        service.folders["f20"] = { { "f20a", QStringLiteral("Inside 20"), 0 } };
        QVERIFY(storeFolder18AsChoice());
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();
        QCOMPARE(highlighted(tree), QStringLiteral("Folder 18"));

        QString chosen;
        if (how.startsWith(QLatin1String("open"))) {
            // The service keeps back the answer for a held key until release(). This opens a
            // window in which the user can move on while the listing is still under way.
            service.held.insert("f20");
            const int listed = service.listings.size();
            findItem(tree, QStringLiteral("Folder 20"))->setExpanded(true);
            // Waiting for the held request makes sure that the listing really is on its way before
            // the user's next move.
            QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), 1, kWait);
            QCOMPARE(service.listings.size(), listed + 1);
            QCOMPARE(highlighted(tree), QStringLiteral("Folder 20"));
            if (how.endsWith(QLatin1String("key"))) {
                tree->setFocus();
                QTest::keyClick(tree, Qt::Key_Up);
                // One row up from the opened "Folder 20". Its "..." row lies below it and so is
                // not in the way.
                chosen = QStringLiteral("Folder 19");
            } else {
                chosen = QStringLiteral("Folder 23");
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->visualItemRect(findItem(tree, chosen)).center());
            }
            QCOMPARE(highlighted(tree), chosen);
            // Read after the user's move, which may scroll, and before the release, so that only
            // the rebuild can change it.
            const int scrolled = tree->verticalScrollBar()->value();
            QVERIFY(service.release("f20"));
            QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside 20")), kWait);
            // The rows stay where the user sees them.
            QCOMPARE(tree->verticalScrollBar()->value(), scrolled);
        } else {
            chosen = QStringLiteral("Folder 16");
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(findItem(tree, chosen)).center());
            QCOMPARE(highlighted(tree), chosen);
            const int listed = service.listings.size();
            d.findChild<QPushButton*>(QStringLiteral("pushButton_refresh"))->click();
            // The listing of "My Files", then that of the chosen folder.
            QTRY_VERIFY_WITH_TIMEOUT(service.listings.size() >= listed + 2, kWait);
            // Leaves time for further listings, so that the last one seen is truly the last: that
            // of the chosen folder, which is asked for although it has no subfolders.
            FakeDaemon::settle(300);
            QCOMPARE(service.listings.last().folderKey, QByteArray("f16"));
        }
        // The highlighted row, the current item, the path and, after OK, the stored key must all
        // name the same folder. A rebuild that restored just some of them would show one folder
        // and upload to another.
        QCOMPARE(highlighted(tree), chosen);
        QCOMPARE(tree->currentItem()->text(0), chosen);
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/") + chosen);
        okButton(d)->click();
        // The last two characters give the key: "Folder 19" becomes "f19".
        QCOMPARE(corvane::registry().get_default_folder_selected(), QStringLiteral("f") + chosen.right(2));
    }

    // A listing that comes after its time limit, when the user has opened
    // another folder since, goes under the folder it was asked for.
    void aLateListingGoesUnderItsOwnFolder()
    {
        FakeFolderService service(m_daemon);
        serveFoldersAAndB(service);
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        d.setAnswerTimeLimit(1000);
        d.show();
        QTreeWidget* tree = d.folderTree();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("A")), kWait);
        auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));

        // Both folders' answers are kept back, so the test decides the order in which they come.
        service.held = { "a", "b" };
        findItem(tree, QStringLiteral("A"))->setExpanded(true);
        // The failure of A has to be declared before B is opened. While A was still loading,
        // opening B would not ask for its listing.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Failed to retrieve folders."), kWait);
        findItem(tree, QStringLiteral("B"))->setExpanded(true);
        // A's request still counts as held: the dialog gave up waiting, but the service has yet to
        // answer it.
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), 2, kWait);
        QVERIFY(service.release("a"));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside A")), kWait);
        QCOMPARE(findItem(tree, QStringLiteral("Inside A"))->parent()->text(0), QStringLiteral("A"));
        // B's untouched placeholder shows that the answer was placed by the folder it belongs to
        // and not by the folder opened last.
        QCOMPARE(childNames(findItem(tree, QStringLiteral("B"))), QStringList { QStringLiteral("...") });
        QVERIFY(service.release("b"));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside B")), kWait);
        QCOMPARE(childNames(findItem(tree, QStringLiteral("A"))), QStringList { QStringLiteral("Inside A") });
        QCOMPARE(childNames(findItem(tree, QStringLiteral("B"))), QStringList { QStringLiteral("Inside B") });
        // B was opened last: it is the choice, and its path is B's own.
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/B"));
    }

    // While an opened folder's listing is on its way, or after it failed,
    // its "..." row can be highlighted: OK sends to, and stores, the folder
    // that holds it, never the placeholder's empty key nor a path with "...".
    void okOnAPlaceholderUsesItsFolder_data()
    {
        QTest::addColumn<QString>("listing"); // of the opened folder: "on its way", "not answered", "refused"
        QTest::addColumn<QString>("open"); // how the folder is opened
        QTest::addColumn<QString>("highlight"); // how its "..." row is reached: "click" or "keys"
        QTest::addColumn<bool>("makeDefault");
        QTest::newRow("on its way, arrow, click, default") << "on its way" << "arrow" << "click" << true;
        QTest::newRow("on its way, keys") << "on its way" << "keys" << "keys" << false;
        QTest::newRow("not answered, double-click, click") << "not answered" << "double-click" << "click" << false;
        QTest::newRow("not answered, arrow, keys, default") << "not answered" << "arrow" << "keys" << true;
        QTest::newRow("refused, arrow, click, default") << "refused" << "arrow" << "click" << true;
        QTest::newRow("refused, keys") << "refused" << "keys" << "keys" << false;
    }
    void okOnAPlaceholderUsesItsFolder()
    {
        QFETCH(QString, listing);
        QFETCH(QString, open);
        QFETCH(QString, highlight);
        QFETCH(bool, makeDefault);
        FakeFolderService service(m_daemon);
        QList<Folder> top = longTop();
        top[32].subfolders = 1; // "Folder 33"
        service.folders["myfiles"] = top;
        service.folders["f33"] = { { "f33a", QStringLiteral("Inside 33"), 0 } };
        QVERIFY(storeFolder18AsChoice());
        corvane::registry settings;
        // The default folder is set to something other than "Folder 33", so that the rows without
        // the ticked box can show that it stays as it was.
        settings.set_default_folder(QStringLiteral("qt"));
        settings.set_default_folder_upload_key(QStringLiteral("qt"));
        settings.set_default_folder_path(QStringLiteral("My Files/Quovra Tandro"));
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        // Only this case needs the limit to run out soon. In the "on its way" rows the dialog's
        // own limit keeps the request pending while the test goes on.
        if (listing == QLatin1String("not answered"))
            d.setAnswerTimeLimit(1000);
        d.setScreenshotFile(true, QStringLiteral("/tmp/shot.png"));
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();
        auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));

        // A refused key is answered with a failure at once, a held one not at all. This is set
        // before the folder is opened, since opening it sends the request.
        if (listing == QLatin1String("refused"))
            service.refused.insert("f33");
        else
            service.held.insert("f33");
        QTreeWidgetItem* folder = findItem(tree, QStringLiteral("Folder 33"));
        openFolder(tree, folder, open);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(service.listings.last().folderKey, QByteArray("f33"), kWait);
        // The two failing cases first wait for the failure to be shown; the "on its way" case goes
        // on while the folder is still loading.
        if (listing != QLatin1String("on its way"))
            QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Failed to retrieve folders."), kWait);
        QCOMPARE(childNames(folder), QStringList { QStringLiteral("...") });

        QTreeWidgetItem* placeholder = folder->child(0);
        if (highlight == QLatin1String("keys")) {
            QVERIFY(moveTo(tree, placeholder));
        } else {
            // "Folder 33" is near the end of the list, so its "..." row may lie below the view,
            // where a click could not hit it.
            tree->scrollToItem(placeholder);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(placeholder).center());
        }
        if (makeDefault)
            d.findChild<QCheckBox*>(QStringLiteral("checkBox_setDefaultFolder"))->setChecked(true);
        letEventsRun();
        // The highlight stays on the placeholder itself. Path and key are nevertheless those of
        // its parent, so the dialog resolves the row when asked and does not move the selection.
        QCOMPARE(tree->currentItem(), placeholder);
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/Folder 33"));
        QCOMPARE(d.selectedFolderKey(), QStringLiteral("f33"));
        saveShot(&d, QStringLiteral("destination-placeholder"));

        okButton(d)->click();
        QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, 1, kWait));
        BatchUpload b;
        QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE).first().decode(b));
        QCOMPARE(b.uploadFolderKey, QByteArray("f33"));
        QCOMPARE(settings.get_default_folder_selected(), QStringLiteral("f33"));
        QCOMPARE(settings.get_default_folder_upload_path(), QStringLiteral("My Files/Folder 33"));
        // OK stores the selection and its path in all rows, as checked above. The three default
        // settings follow only when the box is ticked and otherwise keep the "qt" values set at
        // the start.
        QCOMPARE(settings.get_default_folder(), makeDefault ? QStringLiteral("f33") : QStringLiteral("qt"));
        QCOMPARE(settings.get_default_folder_upload_key(), makeDefault ? QStringLiteral("f33") : QStringLiteral("qt"));
        QCOMPARE(settings.get_default_folder_path(),
                 makeDefault ? QStringLiteral("My Files/Folder 33") : QStringLiteral("My Files/Quovra Tandro"));
    }

    // A folder opened while another folder's listing is on its way is not
    // asked for then; the other's listing closes it again, and opening it
    // once more asks for it and shows what it holds.
    void aFolderOpenedMeanwhileOpensWhenOpenedAgain_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("arrow") << "arrow";
        QTest::newRow("double-click") << "double-click";
        QTest::newRow("keys") << "keys";
    }
    void aFolderOpenedMeanwhileOpensWhenOpenedAgain()
    {
        QFETCH(QString, open);
        FakeFolderService service(m_daemon);
        serveFoldersAAndB(service);
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();

        service.held.insert("b");
        openFolder(tree, findItem(tree, QStringLiteral("B")), open);
        // B's request must have arrived before A is opened, or A would not be the folder opened
        // meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), 1, kWait);
        openFolder(tree, findItem(tree, QStringLiteral("A")), open);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(service.release("b"));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside B")), kWait);
        letEventsRun();
        // Fetched only after the release, because B's listing may have replaced A's row.
        QTreeWidgetItem* a = findItem(tree, QStringLiteral("A"));
        QCOMPARE(childNames(a), QStringList { QStringLiteral("...") });
        // A has to be closed for the next opening to count: expanding a row that is already open
        // changes nothing, so its listing would not be asked for.
        QVERIFY(!a->isExpanded());

        const int listed = service.listings.size();
        openFolder(tree, a, open);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside A")), kWait);
        // One request more, and it is for A: opening it again asks once, and B is not listed anew.
        QCOMPARE(service.listings.size(), listed + 1);
        QCOMPARE(service.listings.last().folderKey, QByteArray("a"));
        letEventsRun();
        QCOMPARE(findItem(tree, QStringLiteral("Inside A"))->parent()->text(0), QStringLiteral("A"));
        QVERIFY(findItem(tree, QStringLiteral("A"))->isExpanded());
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/A"));
    }

    // A folder's listing failed; the user opens another folder: the failure's
    // text leaves the tree, whose rows it would cover, while that folder opens
    // and after.
    void aFailureGivesWayWhenAnotherFolderOpens()
    {
        FakeFolderService service(m_daemon);
        serveFoldersAAndB(service);
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();
        auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));

        service.held = { "a", "b" };
        // In force for A's listing only; the longer limit set further down keeps B from failing as
        // well, which would bring the same text back.
        d.setAnswerTimeLimit(1000);
        findItem(tree, QStringLiteral("A"))->setExpanded(true);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Failed to retrieve folders."), kWait);
        QVERIFY(label->isVisible());
        d.setAnswerTimeLimit(60000);

        findItem(tree, QStringLiteral("B"))->setExpanded(true);
        // Two held requests show that B's listing has been asked for, so the label is checked
        // while B is loading and not before.
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), 2, kWait);
        QVERIFY2(label->isHidden(), qPrintable(label->text()));
        QVERIFY(service.release("b"));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside B")), kWait);
        letEventsRun();
        QVERIFY(label->isHidden());
    }

    // A refresh reloads the chosen folder too: it is busy until that listing
    // is placed, and says so when that listing fails.
    void aRefreshWaitsForTheChosenFolderToo()
    {
        FakeFolderService service(m_daemon);
        serveFoldersAAndB(service);
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();
        auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));
        // Chooses B without opening it; a refresh then reloads the top folder and B.
        QVERIFY(moveTo(tree, findItem(tree, QStringLiteral("B"))));

        // Only B's answer is kept back. The top folder is listed normally, so the refresh is
        // halfway done when the label is checked.
        service.held.insert("b");
        d.findChild<QPushButton*>(QStringLiteral("pushButton_refresh"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), 1, kWait);
        letEventsRun();
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Loading..."));
        QVERIFY(tree->isEnabled());
        // Answers the held request with a failure, which ends the wait without a time limit.
        QVERIFY(service.refuse("b"));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Failed to retrieve folders."), kWait);
        QVERIFY(label->isVisible());
        QCOMPARE(d.selectedPath(), QStringLiteral("My Files/B"));
    }

    // A listing that fails after a refresh loaded the tree again meanwhile
    // concerns nothing the user waits for: no failure is said over the tree,
    // and the folder opened since still waits for its own listing.
    void aStaleFailureLeavesTheTreeAndTheOpeningAlone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("time limit passed") << "time limit";
        QTest::newRow("refused") << "refused";
    }
    void aStaleFailureLeavesTheTreeAndTheOpeningAlone()
    {
        QFETCH(QString, how);
        FakeFolderService service(m_daemon);
        serveFoldersAAndB(service);
        service.folders["myfiles"].append({ "c", QStringLiteral("C"), 1 });
        service.folders["c"] = { { "c1", QStringLiteral("Inside C"), 0 } };
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        QVERIFY(showWithTree(d));
        QTreeWidget* tree = d.folderTree();
        auto* label = d.findChild<QLabel*>(QStringLiteral("label_animation"));

        // A's listing is on its way; only it fails after a second.
        service.held = { "a", "b" };
        // In the refused row the dialog's own limit stays, so that A's listing is still open when
        // it is refused below.
        if (how == QLatin1String("time limit"))
            d.setAnswerTimeLimit(1000);
        // Measures from the moment A is opened, when its time limit starts to run.
        QElapsedTimer sinceA;
        sinceA.start();
        findItem(tree, QStringLiteral("A"))->setExpanded(true);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), 1, kWait);
        // Applies to listings asked for from now on. A's keeps its one second, and neither the
        // refresh nor B's listing times out during the test.
        d.setAnswerTimeLimit(60000);
        // The user moves on, and a refresh loads the tree again, with A closed.
        QVERIFY(moveTo(tree, findItem(tree, QStringLiteral("Quovra Tandro"))));
        d.findChild<QPushButton*>(QStringLiteral("pushButton_refresh"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(label->isHidden(), kWait);
        QVERIFY(!findItem(tree, QStringLiteral("A"))->isExpanded());
        // B is opened; its listing is on its way.
        const int held = service.heldRequests.size();
        findItem(tree, QStringLiteral("B"))->setExpanded(true);
        // Counted from the number held before, as A's request is still among them.
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), held + 1, kWait);

        if (how == QLatin1String("refused"))
            QVERIFY(service.refuse("a"));
        else
            QTest::qWait(int(qMax<qint64>(0, 1500 - sinceA.elapsed())));
        letEventsRun();
        QVERIFY2(label->isHidden(), qPrintable(label->text()));
        QVERIFY(tree->isEnabled());
        // B still waits: C, opened meanwhile, is not asked for.
        const int listed = service.listings.size();
        findItem(tree, QStringLiteral("C"))->setExpanded(true);
        letEventsRun();
        // An unchanged count means that A's failure did not end the wait for B: had it done so, C
        // would have been asked for at once.
        QCOMPARE(service.listings.size(), listed);
        QVERIFY(service.release("b"));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, QStringLiteral("Inside B")), kWait);
        QVERIFY(label->isHidden());
    }

    void cleanup()
    {
        // Scripted answers would otherwise carry over to the next test, while
        // nothingToConfirmBeforeATree() depends on there being none.
        m_daemon.clearScripts();
        // A case that took the daemon down leaves it up again.
        QVERIFY(m_daemon.listen());
    }

    void hideBoxStoresAtOnce()
    {
        corvane::registry settings;
        // The box is the opposite of this setting: folder selection on means that the dialog is
        // shown, so "hide" starts unticked.
        settings.set_folder_selection(true);
        corvane::DialogDestinationFolder d(corvane::LISTENER_SELKOR);
        auto* box = d.findChild<QCheckBox*>(QStringLiteral("checkBox_HideDestinationDialog"));
        QVERIFY(!box->isChecked());
        box->setChecked(true);
        // The setting changes with the tick itself, before the dialog is closed in any way.
        QVERIFY(!settings.get_folder_selection());
        box->setChecked(false);
        d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
        // Cancel leaves the last state of the box in force: the setting is on because the box was
        // unticked, and cancelling does not take that back.
        QVERIFY(settings.get_folder_selection());
        QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD).isEmpty());
    }
};

QTEST_MAIN(TestDestinationFolder)
#include "tst_destinationfolder.moc"
