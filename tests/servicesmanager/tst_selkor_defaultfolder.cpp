// The default upload folder after a sign-in and in the folder dialog, against a
// fake daemon that serves folder listings and folder creation.
#include "corvane/settings/registry.h"
#include "fakedaemon.h"
#include "services-manager/dialogdefaultfolder.h"
#include "services-manager/folderlistingrequest.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

struct Folder {
    QByteArray key;
    QString name;
    int subfolders;
};

QByteArray listing(const QList<Folder>& folders)
{
    QByteArray xml = "<response><folder_content><folders>";
    for (const Folder& f : folders)
        xml += "<folder><folderkey>" + f.key + "</folderkey><name>" + f.name.toUtf8() + "</name><folder_count>"
            + QByteArray::number(f.subfolders) + "</folder_count></folder>";
    return xml + "</folders></folder_content></response>";
}

// Serves every listing request from a table keyed by folder key.
void serveListings(FakeDaemon& daemon, const QHash<QByteArray, QList<Folder>>& tree)
{
    daemon.script(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, [&daemon, tree](const FakeDaemon::Request& r) {
        Draxle::Protocol::FolderListInfoXml request;
        if (!r.decode(request))
            return;
        daemon.answer(r, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE,
                      Draxle::Protocol::XmlResponse { 200, listing(tree.value(request.folderKey)) });
    });
}

QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& name)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// The item the user sees highlighted, and the only one.
QString highlighted(QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.size() == 1 ? selected.first()->text(0) : QStringLiteral("<%1 selected>").arg(selected.size());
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

private:
    FakeDaemon m_daemon;
};

void tst_selkor_defaultfolder::init()
{
    QFile::remove(corvane::registry::settingsFilePath());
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
    serveListings(m_daemon, { { "myfiles", { { "pics01", "Pics", 0 }, { "qt0001", "Quovra Tandro", 0 } } } });
    FolderListingRequest listing;
    listing.request();
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, 1, 10000));
    FakeDaemon::settle(500);
    QCOMPARE(reg.get_default_folder(), expectedFolder);
    QCOMPARE(reg.get_default_folder_upload_key(), expectedFolder);
    QCOMPARE(reg.get_default_folder_path(), chosenPath);
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_CREATE_FOLDER).isEmpty());
}

void tst_selkor_defaultfolder::missingFolderIsCreatedOncePerRun()
{
    serveListings(m_daemon, { { "myfiles", { { "pics01", "Pics", 0 } } } });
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
    serveListings(m_daemon,
                  { { "myfiles", { { "ab", "beta", 1 }, { "abc", "Alpha", 1 }, { "qt0001", "Quovra Tandro", 0 } } },
                    { "ab", { { "b1", "Under beta", 0 } } },
                    { "abc", { { "c1", "Under Alpha", 0 } } } });
    DialogDefaultFolder dialog;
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
    serveListings(
        m_daemon,
        { { "myfiles", { { "pics01", "Pics", 0 }, { "qt0001", "Quovra Tandro", 0 }, { "work01", "Work", 2 } } },
          { "work01", { { "docs01", "Docs", 0 } } } });

    // Opens the dialog as the settings window does, waits until the tree is
    // built and every listing it asked for has been answered, then checks what
    // is highlighted, moves to `to` as the user would and presses OK.
    auto chooseWithDialog = [&](const QString& shownFirst, const QString& to) {
        DialogDefaultFolder dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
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

QTEST_MAIN(tst_selkor_defaultfolder)
#include "tst_selkor_defaultfolder.moc"
