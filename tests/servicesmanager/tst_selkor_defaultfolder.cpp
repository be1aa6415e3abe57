// The default upload folder after a sign-in and in the folder dialog, against a
// fake daemon that serves folder listings and folder creation.
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/settings/data_store.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"
#include "fakedaemon.h"
#include "fakefolderservice.h"
#include "foldertreechecks.h"
#include "services-manager/dialogdefaultfolder.h"
#include "services-manager/folderlistingrequest.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace FolderTreeChecks;

namespace {

using Folder = FakeFolderService::Folder;

// "Folder 01" (key "f01") to "Folder 35" and "Quovra Tandro": taller than the
// dialog's view.
QList<Folder> longList()
{
    return FakeFolderService::longList(35) << Folder { "qt0001", QStringLiteral("Quovra Tandro"), 0 };
}

// Stored choices that show "Folder 18" first, in the middle of the list, so
// that there is room to scroll both ways; an account file, so the default
// folder is not picked instead.
bool storeFolder18AsDefault()
{
    corvane::registry reg;
    reg.set_default_folder("f18");
    reg.set_default_folder_upload_key("f18");
    reg.set_default_folder_path("My Files/Folder 18");
    reg.set_default_folder_selected("f18");
    QDir().mkpath(reg.get_user_data_path());
    const QString accountFile = reg.get_user_data_path() + QStringLiteral("/.datastore");
    corvane::data_store(accountFile.toStdString(), true).set_folder_key(QString());
    return QFile::exists(accountFile);
}

// The folder OK chose, stored as the settings window stores it when the
// settings are applied.
void storeWhatOkChooses(DialogDefaultFolder& dialog)
{
    QObject::connect(&dialog, &DialogDefaultFolder::folderChosen, &dialog,
                     [](const QString& path, const QString& folderKey, const QString& uploadKey) {
                         corvane::DefaultFolder().choose(path, folderKey, uploadKey);
                     });
}

QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& name)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class tst_selkor_defaultfolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_daemon.listen()); }
    void init();
    void signInStoresTheDefaultFolder_data();
    void signInStoresTheDefaultFolder();
    void missingFolderIsCreatedOncePerRun();
    void dialogPlacesFoldersByExactKey();
    void okWithoutAFolderKeepsTheStoredDefault_data();
    void okWithoutAFolderKeepsTheStoredDefault();
    void theUserChangesTheDefaultAndBack_data();
    void theUserChangesTheDefaultAndBack();
    void clickInALongListChoosesThatFolder_data();
    void clickInALongListChoosesThatFolder();
    void aRebuildKeepsTheUsersLatestChoice_data();
    void aRebuildKeepsTheUsersLatestChoice();
    void okOnAPlaceholderStoresItsFolder_data();
    void okOnAPlaceholderStoresItsFolder();
    void aFailedListingLetsTheFolderOpenAgain_data();
    void aFailedListingLetsTheFolderOpenAgain();
    void refreshAfterAFailureShowsTheBusySign();
    void aFailedCreationStopsTheBusySignAndSaysSo_data();
    void aFailedCreationStopsTheBusySignAndSaysSo();

private:
    FakeDaemon m_daemon;
};

void tst_selkor_defaultfolder::init()
{
    QFile::remove(corvane::registry::settingsFilePath());
    QFile::remove(corvane::registry().get_user_data_path() + QStringLiteral("/.datastore"));
    m_daemon.requests.clear();
    m_daemon.clearScripts();
}

void tst_selkor_defaultfolder::signInStoresTheDefaultFolder_data()
{
    QTest::addColumn<QString>("chosenPath");
    QTest::addColumn<QString>("expectedFolder");
    QTest::newRow("nothing chosen") << ""
                                    << "qt0001";
    QTest::newRow("default chosen") << "My Files/Quovra Tandro"
                                    << "qt0001";
    QTest::newRow("user chose another") << "My Files/Pics"
                                        << "pics01";
}

void tst_selkor_defaultfolder::signInStoresTheDefaultFolder()
{
    QFETCH(QString, chosenPath);
    QFETCH(QString, expectedFolder);
    corvane::registry reg;
    if (!chosenPath.isEmpty()) {
        reg.set_default_folder_path(chosenPath);
        reg.set_default_folder(expectedFolder);
        reg.set_default_folder_upload_key(expectedFolder);
    }
    FakeFolderService service(m_daemon);
    service.folders = { { "myfiles", { { "pics01", "Pics", 0 }, { "qt0001", "Quovra Tandro", 0 } } } };
    FolderListingRequest listing;
    listing.request();
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, 1, 10000));
    FakeDaemon::settle(500);
    QCOMPARE(reg.get_default_folder(), expectedFolder);
    QCOMPARE(reg.get_default_folder_upload_key(), expectedFolder);
    // Nothing chosen is the stock folder's path.
    QCOMPARE(reg.get_default_folder_path(), chosenPath.isEmpty() ? QStringLiteral("My Files/Quovra Tandro") : chosenPath);
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_CREATE_FOLDER).isEmpty());
}

void tst_selkor_defaultfolder::missingFolderIsCreatedOncePerRun()
{
    FakeFolderService service(m_daemon);
    service.folders = { { "myfiles", { { "pics01", "Pics", 0 } } } };
    // Creation answered here instead of by the service, to test the answer's id.
    m_daemon.script(corvane::MESSAGE_TYPE_CREATE_FOLDER, [this](const FakeDaemon::Request& r) {
        Draxle::Protocol::CreateFolder request;
        QVERIFY(r.decode(request));
        QCOMPARE(request.folderName, QString("Quovra Tandro"));
        QVERIFY(request.parentFolderKey.isEmpty());
        // An answer to somebody else's request first: it must change nothing.
        m_daemon.answer(FakeDaemon::Request { r.type, "OTHER001", r.sender, r.replyQueue, r.payload },
                        corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE,
                        Draxle::Protocol::CreateFolderResponse { 0, "wrong1", "wrong1", QString() });
        m_daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE,
                        Draxle::Protocol::CreateFolderResponse { 0, "new001", "upl001", QString() });
    });
    FolderListingRequest listing;
    listing.request();
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_CREATE_FOLDER, 1, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(corvane::registry().get_default_folder(), QString("new001"), 10000);
    QCOMPARE(corvane::registry().get_default_folder_upload_key(), QString("new001"));
    listing.request(); // a second sign-in in the same run
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, 2, 10000));
    FakeDaemon::settle(500);
    QCOMPARE(m_daemon.requestsOf(corvane::MESSAGE_TYPE_CREATE_FOLDER).size(), 1);
}

void tst_selkor_defaultfolder::dialogPlacesFoldersByExactKey()
{
    corvane::registry().set_default_folder("qt0001");
    // "ab" is a prefix of "abc": a child of "abc" must not land under "ab".
    FakeFolderService service(m_daemon);
    service.folders = { { "myfiles", { { "ab", "beta", 1 }, { "abc", "Alpha", 1 }, { "qt0001", "Quovra Tandro", 0 } } },
                        { "ab", { { "b1", "Under beta", 0 } } },
                        { "abc", { { "c1", "Under Alpha", 0 } } } };
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    QTreeWidget* tree = dialog.tree();
    QTRY_VERIFY_WITH_TIMEOUT(tree->isEnabled(), 10000);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), QString("My Files"));
    QStringList top;
    for (int i = 0; i < root->childCount(); ++i)
        top << root->child(i)->text(0);
    QCOMPARE(top, QStringList({ "Alpha", "beta", "Quovra Tandro" }));
    // Open Alpha and beta: each gets only its own sub-folder.
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(0)->child(i);
        item->setExpanded(false);
        item->setExpanded(true);
        QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItem(0)->child(i)->child(0)->text(0).startsWith("Under"), 10000);
    }
    QTreeWidgetItem* alpha = tree->topLevelItem(0)->child(0);
    QTreeWidgetItem* beta = tree->topLevelItem(0)->child(1);
    QCOMPARE(alpha->childCount(), 1);
    QCOMPARE(alpha->child(0)->text(0), QString("Under Alpha"));
    QCOMPARE(beta->childCount(), 1);
    QCOMPARE(beta->child(0)->text(0), QString("Under beta"));
    tree->setCurrentItem(alpha->child(0));
    QCOMPARE(dialog.chosenPath(), QString("My Files/Alpha/Under Alpha"));
    dialog.onApply();
    QCOMPARE(corvane::registry().get_default_folder_path(), QString("My Files/Alpha/Under Alpha"));
    QCOMPARE(corvane::registry().get_default_folder(), QString("c1"));
}

void tst_selkor_defaultfolder::okWithoutAFolderKeepsTheStoredDefault_data()
{
    QTest::addColumn<int>("listingStatus"); // 0: no answer yet
    QTest::newRow("while retrieving") << 0;
    QTest::newRow("after a failed listing") << 500;
}

void tst_selkor_defaultfolder::okWithoutAFolderKeepsTheStoredDefault()
{
    QFETCH(int, listingStatus);
    corvane::registry reg;
    reg.set_default_folder("pics01");
    reg.set_default_folder_upload_key("pics01");
    reg.set_default_folder_path("My Files/Pics");
    reg.set_default_folder_selected("pics01");
    if (listingStatus != 0) {
        m_daemon.script(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, [this, listingStatus](const FakeDaemon::Request& r) {
            m_daemon.answer(r, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE,
                            Draxle::Protocol::XmlResponse { listingStatus, QByteArray() });
        });
    }
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, 1, 10000));
    FakeDaemon::settle(500);
    dialog.onApply();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(reg.get_default_folder(), QString("pics01"));
    QCOMPARE(reg.get_default_folder_upload_key(), QString("pics01"));
    QCOMPARE(reg.get_default_folder_path(), QString("My Files/Pics"));
    QCOMPARE(reg.get_default_folder_selected(), QString("pics01"));
}

void tst_selkor_defaultfolder::theUserChangesTheDefaultAndBack_data()
{
    QTest::addColumn<bool>("byKeys");
    QTest::newRow("pointer") << false;
    QTest::newRow("keys") << true;
}

void tst_selkor_defaultfolder::theUserChangesTheDefaultAndBack()
{
    QFETCH(bool, byKeys);
    corvane::registry reg;
    reg.set_default_folder("qt0001");
    reg.set_default_folder_upload_key("qt0001");
    reg.set_default_folder_path("My Files/Quovra Tandro");
    reg.set_default_folder_selected("qt0001");
    // "Work" has sub-folders not read yet: the build opens it with a "..." in it.
    FakeFolderService service(m_daemon);
    service.folders
        = { { "myfiles", { { "pics01", "Pics", 0 }, { "qt0001", "Quovra Tandro", 0 }, { "work01", "Work", 2 } } },
            { "work01", { { "docs01", "Docs", 0 } } } };

    // Opens the dialog as the settings window does, waits until the tree is
    // built and every listing it asked for has been answered, then checks what
    // is highlighted, moves to `to` as the user would and presses OK.
    auto chooseWithDialog = [&](const QString& shownFirst, const QString& to) {
        DialogDefaultFolder dialog;
        storeWhatOkChooses(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, 20000));
        QTreeWidget* tree = dialog.tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->isEnabled() && !dialog.animationLabel()->isVisible(), 10000);
        m_daemon.requests.clear();
        FakeDaemon::settle(700);
        // The build's own opening of the folders is no reason to list them again.
        QCOMPARE(m_daemon.requestsOf(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML).size(), 0);
        QCOMPARE(highlighted(tree), shownFirst);
        QCOMPARE(tree->currentItem()->text(0), shownFirst);
        QTreeWidgetItem* target = findItem(tree, to);
        QVERIFY(target);
        if (byKeys) {
            tree->setFocus();
            const bool down = tree->visualItemRect(target).top() > tree->visualItemRect(tree->currentItem()).top();
            QTest::keyClick(tree, down ? Qt::Key_Down : Qt::Key_Up);
        } else {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(target).center());
        }
        QCOMPARE(highlighted(tree), to);
        QCOMPARE(tree->currentItem()->text(0), to);
        QCOMPARE(dialog.chosenPath(), QStringLiteral("My Files/") + to);
        if (byKeys)
            QTest::keyClick(tree, Qt::Key_Return);
        else
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog.isVisible());
    };

    chooseWithDialog("Quovra Tandro", "Pics");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reg.get_default_folder(), QString("pics01"));
    QCOMPARE(reg.get_default_folder_selected(), QString("pics01"));
    QCOMPARE(reg.get_default_folder_path(), QString("My Files/Pics"));
    // Reopened, the new default is the one highlighted, and the old one can be
    // chosen again.
    chooseWithDialog("Pics", "Quovra Tandro");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reg.get_default_folder(), QString("qt0001"));
    QCOMPARE(reg.get_default_folder_upload_key(), QString("qt0001"));
    QCOMPARE(reg.get_default_folder_path(), QString("My Files/Quovra Tandro"));
}

// Opens the dialog as the settings window does and waits for its tree.
static bool openDialog(DialogDefaultFolder& dialog)
{
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog, 20000))
        return false;
    return QTest::qWaitFor([&] { return dialog.tree()->isEnabled() && !dialog.animationLabel()->isVisible(); }, 10000);
}

void tst_selkor_defaultfolder::clickInALongListChoosesThatFolder_data()
{
    QTest::addColumn<double>("height"); // of the click in the view (0 top, 1 bottom)
    QTest::newRow("near the bottom") << 0.92;
    QTest::newRow("low") << 0.75;
    QTest::newRow("near the top") << 0.08;
}

// A click anywhere in a list taller than the view highlights the folder under
// the pointer, leaves the list where it is, and OK stores that folder.
void tst_selkor_defaultfolder::clickInALongListChoosesThatFolder()
{
    QFETCH(double, height);
    QVERIFY(storeFolder18AsDefault());
    FakeFolderService service(m_daemon);
    service.folders["myfiles"] = longList();
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    QVERIFY(openDialog(dialog));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(highlighted(tree), QString("Folder 18"));
    QVERIFY(tree->verticalScrollBar()->maximum() > 0);

    QTreeWidgetItem* target = rowAt(tree, height);
    QVERIFY(target);
    const QString name = target->text(0);
    const QString key = target->text(1);
    QVERIFY(name != QString("Folder 18"));
    clickInPlace(tree, target);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dialog.chosenPath(), QStringLiteral("My Files/") + name);
    const QString shots = qEnvironmentVariable("QV_SHOT_DIR");
    if (!shots.isEmpty())
        dialog.grab().save(shots + QStringLiteral("/defaultfolder-click-")
                           + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + QStringLiteral(".png"));

    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    corvane::registry reg;
    QCOMPARE(reg.get_default_folder(), key);
    QCOMPARE(reg.get_default_folder_selected(), key);
    QCOMPARE(reg.get_default_folder_path(), QStringLiteral("My Files/") + name);
}

void tst_selkor_defaultfolder::aRebuildKeepsTheUsersLatestChoice_data()
{
    QTest::addColumn<QString>("how"); // the user's moves
    QTest::newRow("open, click another") << QStringLiteral("open click");
    QTest::newRow("open, arrow up") << QStringLiteral("open key");
    QTest::newRow("click, refresh") << QStringLiteral("click refresh");
}

// The user opens "Folder 20" and moves on before its listing comes; the
// listing (or a refresh) rebuilds the tree around the user's latest choice,
// and so do the rebuilds after it.
void tst_selkor_defaultfolder::aRebuildKeepsTheUsersLatestChoice()
{
    QFETCH(QString, how);
    QVERIFY(storeFolder18AsDefault());
    FakeFolderService service(m_daemon);
    QList<Folder> top = longList();
    top[19].subfolders = 1;
    service.folders["myfiles"] = top;
    service.folders["f20"] = { { "f20a", "Inside 20", 0 } };
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    QVERIFY(openDialog(dialog));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(highlighted(tree), QString("Folder 18"));
    auto click = [tree](const QString& name) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(findItem(tree, name)).center());
    };

    QString chosen;
    if (how.startsWith(QLatin1String("open"))) {
        service.held.insert("f20");
        QTreeWidgetItem* folder20 = findItem(tree, "Folder 20");
        folder20->setExpanded(false);
        folder20->setExpanded(true);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests.size(), 1, 10000);
        QCOMPARE(highlighted(tree), QString("Folder 20"));
        if (how.endsWith(QLatin1String("key"))) {
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Up);
            chosen = QStringLiteral("Folder 19");
        } else {
            chosen = QStringLiteral("Folder 23");
            click(chosen);
        }
        QCOMPARE(highlighted(tree), chosen);
        const int scrolled = tree->verticalScrollBar()->value();
        QVERIFY(service.release("f20"));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, "Inside 20"), 10000);
        // The rows stay where the user sees them.
        QCOMPARE(tree->verticalScrollBar()->value(), scrolled);
        QCOMPARE(highlighted(tree), chosen);
        // A later rebuild (a refresh) keeps it too.
    } else {
        chosen = QStringLiteral("Folder 16");
        click(chosen);
        QCOMPARE(highlighted(tree), chosen);
    }
    const int asked = service.listings.size();
    dialog.findChild<QPushButton*>("pushButton_refresh")->click();
    // The listing of "My Files", then that of the chosen folder.
    QTRY_VERIFY_WITH_TIMEOUT(service.listings.size() >= asked + 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.animationLabel()->isVisible(), 10000);
    FakeDaemon::settle(300);
    QCOMPARE(service.listings.last().folderKey, "f" + chosen.right(2).toLatin1());
    QCOMPARE(highlighted(tree), chosen);
    QCOMPARE(tree->currentItem()->text(0), chosen);
    QCOMPARE(dialog.chosenPath(), QStringLiteral("My Files/") + chosen);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(corvane::registry().get_default_folder(), QStringLiteral("f") + chosen.right(2));
}

// The stored default "Quovra Tandro"; "Work" has a sub-folder not read yet,
// so the dialog shows it open with "..." inside.
static void storeDefaultBesideWork(FakeFolderService& service)
{
    corvane::registry reg;
    reg.set_default_folder("qt0001");
    reg.set_default_folder_upload_key("qt0001");
    reg.set_default_folder_path("My Files/Quovra Tandro");
    reg.set_default_folder_selected("qt0001");
    service.folders
        = { { "myfiles", { { "pics01", "Pics", 0 }, { "qt0001", "Quovra Tandro", 0 }, { "work01", "Work", 1 } } },
            { "work01", { { "docs01", "Docs", 0 } } } };
}

// Makes a folder's listing wait or fail as `how` says: "on its way" and "not
// answered" hold it (the latter past the dialog's time limit), "refused"
// answers it with status 500.
static void holdOrRefuse(FakeFolderService& service, const QByteArray& key, const QString& how)
{
    if (how == QLatin1String("refused"))
        service.refused.insert(key);
    else
        service.held.insert(key);
}

void tst_selkor_defaultfolder::okOnAPlaceholderStoresItsFolder_data()
{
    QTest::addColumn<QString>("listing"); // of the opened folder: "on its way", "not answered", "refused"
    QTest::addColumn<QString>("open"); // how "Work" is opened
    QTest::addColumn<QString>("highlight"); // how its "..." row is reached: "click" or "keys"
    QTest::newRow("on its way, arrow, click") << "on its way" << "arrow" << "click";
    QTest::newRow("on its way, keys") << "on its way" << "keys" << "keys";
    QTest::newRow("not answered, double-click, keys") << "not answered" << "double-click" << "keys";
    QTest::newRow("refused, arrow, click") << "refused" << "arrow" << "click";
}

// The "..." row of a folder whose listing is on its way or failed stands for
// that folder: OK stores it, never an empty key nor a path with "...".
void tst_selkor_defaultfolder::okOnAPlaceholderStoresItsFolder()
{
    QFETCH(QString, listing);
    QFETCH(QString, open);
    QFETCH(QString, highlight);
    FakeFolderService service(m_daemon);
    storeDefaultBesideWork(service);
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    if (listing == QLatin1String("not answered"))
        dialog.reader()->setAnswerTimeLimit(1000);
    QVERIFY(openDialog(dialog));
    QTreeWidget* tree = dialog.tree();

    holdOrRefuse(service, "work01", listing);
    QTreeWidgetItem* work = findItem(tree, "Work");
    openFolder(tree, work, open);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(service.listings.last().folderKey, QByteArray("work01"), 10000);
    if (listing != QLatin1String("on its way"))
        QTRY_COMPARE_WITH_TIMEOUT(dialog.animationLabel()->text(), QString("Failed to retrieve folders."), 10000);
    QTreeWidgetItem* placeholder = work->child(0);
    QCOMPARE(placeholder->text(0), QString("..."));
    if (highlight == QLatin1String("keys"))
        QVERIFY(moveTo(tree, placeholder));
    else
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(placeholder).center());
    letEventsRun();
    QCOMPARE(tree->currentItem(), placeholder);
    QCOMPARE(dialog.chosenPath(), QString("My Files/Work"));
    saveShot(&dialog, "defaultfolder-placeholder");

    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    corvane::registry reg;
    QCOMPARE(reg.get_default_folder(), QString("work01"));
    QCOMPARE(reg.get_default_folder_upload_key(), QString("work01"));
    QCOMPARE(reg.get_default_folder_selected(), QString("work01"));
    QCOMPARE(reg.get_default_folder_path(), QString("My Files/Work"));
}

void tst_selkor_defaultfolder::aFailedListingLetsTheFolderOpenAgain_data()
{
    QTest::addColumn<QString>("listing"); // "not answered" or "refused"
    QTest::addColumn<QString>("open");
    QTest::newRow("not answered, arrow") << "not answered" << "arrow";
    QTest::newRow("not answered, keys") << "not answered" << "keys";
    QTest::newRow("refused, double-click") << "refused" << "double-click";
    QTest::newRow("refused, arrow") << "refused" << "arrow";
}

// The service stops: an opened folder's listing fails, and the dialog says
// so. Once the service is back, opening the folder again lists it, without
// Refresh.
void tst_selkor_defaultfolder::aFailedListingLetsTheFolderOpenAgain()
{
    QFETCH(QString, listing);
    QFETCH(QString, open);
    FakeFolderService service(m_daemon);
    storeDefaultBesideWork(service);
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    dialog.reader()->setAnswerTimeLimit(1000);
    QVERIFY(openDialog(dialog));
    QTreeWidget* tree = dialog.tree();
    QLabel* label = dialog.animationLabel();

    holdOrRefuse(service, "work01", listing);
    openFolder(tree, findItem(tree, "Work"), open);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible() && label->text() == QString("Failed to retrieve folders."), 10000);
    letEventsRun();
    QVERIFY(label->isVisible());
    QVERIFY(label->width() >= label->sizeHint().width());
    saveShot(&dialog, "defaultfolder-failed");

    // The service is back; what it was asked while stopped is lost.
    service.held.clear();
    service.refused.clear();
    service.heldRequests.clear();
    const int asked = service.listings.size();
    openFolder(tree, findItem(tree, "Work"), open);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(findItem(tree, "Docs"), 10000);
    QCOMPARE(service.listings.size(), asked + 1);
    QCOMPARE(service.listings.last().folderKey, QByteArray("work01"));
    letEventsRun();
    QCOMPARE(findItem(tree, "Docs")->parent()->text(0), QString("Work"));
    QVERIFY(!label->isVisible()); // the listing came: no failure to show any more
    QCOMPARE(highlighted(tree), QString("Work"));
}

// The first listing is refused; Refresh, once the service is back, shows the
// busy sign (not the old failure) until the tree is there.
void tst_selkor_defaultfolder::refreshAfterAFailureShowsTheBusySign()
{
    FakeFolderService service(m_daemon);
    storeDefaultBesideWork(service);
    service.refused.insert("myfiles");
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 20000));
    QLabel* label = dialog.animationLabel();
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible() && label->text() == QString("Failed to retrieve folders."), 10000);

    service.refused.clear();
    service.held.insert("myfiles");
    dialog.findChild<QPushButton*>("pushButton_refresh")->click();
    letEventsRun();
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QString("Loading..."));
    saveShot(&dialog, "defaultfolder-refresh");
    QLabel* busy = dialog.folders()->busyLabel();
    QVERIFY(busy->isVisible());
    QVERIFY(busy->movie());
    QCOMPARE(busy->movie()->state(), QMovie::Running);
    QVERIFY(service.release("myfiles"));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(dialog.tree(), "Work"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 10000);
}

void tst_selkor_defaultfolder::aFailedCreationStopsTheBusySignAndSaysSo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("refused") << "refused";
    QTest::newRow("not answered") << "not answered";
}

// The account has no "Quovra Tandro" and its creation fails: the busy sign
// stops, the dialog says so, and the account's folders can still be chosen.
void tst_selkor_defaultfolder::aFailedCreationStopsTheBusySignAndSaysSo()
{
    QFETCH(QString, how);
    FakeFolderService service(m_daemon);
    service.folders = { { "myfiles", { { "pics01", "Pics", 0 } } } };
    m_daemon.script(corvane::MESSAGE_TYPE_CREATE_FOLDER, [this, how](const FakeDaemon::Request& r) {
        if (how == QLatin1String("refused"))
            m_daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE,
                            Draxle::Protocol::CreateFolderResponse { 1, QByteArray(), QByteArray(),
                                                                     QString("The folder could not be made.") });
    });
    DialogDefaultFolder dialog;
    storeWhatOkChooses(dialog);
    dialog.reader()->setAnswerTimeLimit(1000);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 20000));
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_CREATE_FOLDER, 1, 10000));
    QLabel* label = dialog.animationLabel();
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible()
                                 && label->text() == QString("The folder \"Quovra Tandro\" could not be created."),
                             10000);
    QVERIFY(label->width() >= label->sizeHint().width());
    for (QMovie* movie : dialog.findChildren<QMovie*>())
        QVERIFY(movie->state() != QMovie::Running);
    saveShot(&dialog, "defaultfolder-creation-failed");
    QTreeWidget* tree = dialog.tree();
    QVERIFY(tree->isEnabled());
    QTreeWidgetItem* pics = findItem(tree, "Pics");
    QVERIFY(pics);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(pics).center());
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(corvane::registry().get_default_folder(), QString("pics01"));
    QCOMPARE(m_daemon.requestsOf(corvane::MESSAGE_TYPE_CREATE_FOLDER).size(), 1);
}

QTEST_MAIN(tst_selkor_defaultfolder)
#include "tst_selkor_defaultfolder.moc"
