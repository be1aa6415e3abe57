// The one owner of the default folder's settings: a user's choice, the stock
// folder found or made, a default gone on the service, and a change of account.
#include "corvane/settings/data_store.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using corvane::DefaultFolder;
using corvane::registry;

namespace {

// The five settings, in one line for comparisons: folder, upload key, path,
// selected, upload path.
QString stored()
{
    // Read through a registry object of its own, so the comparison is about what was stored and
    // not about what a DefaultFolder holds.
    const registry r;
    // The expected strings of the tests rely on this order. An empty setting still keeps its
    // place, as in "||path||path" after a change of account.
    return QStringList { r.get_default_folder(), r.get_default_folder_upload_key(), r.get_default_folder_path(),
                         r.get_default_folder_selected(), r.get_default_folder_upload_path() }
        .join(QLatin1Char('|'));
}

// The same path that init() clears, so no account key passes from one test to the next.
QString accountFile()
{
    return registry().get_user_data_path() + QStringLiteral("/.datastore");
}

// A stored state by name.
void store(const QString& state)
{
    // Writes through an object that is gone when the function ends, so the test's own
    // DefaultFolder meets the state only as stored settings. A name without a branch, such as
    // "nothing", leaves the settings as init() made them.
    DefaultFolder f;
    if (state == QLatin1String("stock with its key")) {
        f.choose(DefaultFolder::stockPath(), QStringLiteral("qt01"), QStringLiteral("qt01"));
    } else if (state == QLatin1String("another chosen")) {
        f.choose(QStringLiteral("My Files/Projects"), QStringLiteral("pr01"), QStringLiteral("pr01"));
    } else if (state == QLatin1String("a path without a key")) {
        // Goes round DefaultFolder, because choose() takes the keys along with the path and could
        // not leave this half-set state.
        registry().set_default_folder_path(QStringLiteral("My Files/Projects"));
    } else if (state == QLatin1String("after a change of account")) {
        f.choose(QStringLiteral("My Files/Projects"), QStringLiteral("pr01"), QStringLiteral("pr01"));
        // Not the same start as "nothing": the settings exist here, with emptied keys and the
        // stock path, while init() leaves no settings file at all.
        f.resetForNewAccount();
    }
}

} // namespace

class tst_defaultfolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void aChangeOfAccountForgetsTheOldAccountsFolders();
    void theStockFolderIsAdopted_data();
    void theStockFolderIsAdopted();
    void aGoneDefaultGivesWayToTheStockFolder_data();
    void aGoneDefaultGivesWayToTheStockFolder();
    void aChoiceForOneUploadKeepsTheDefault();
    void theTreeOpensOnTheLatestChoice();
};

// Runs before each test and each data row. Both paths come from the registry, so the files deleted
// are those of the data directory it points to.
void tst_defaultfolder::init()
{
    QFile::remove(registry::settingsFilePath());
    QFile::remove(accountFile());
}

void tst_defaultfolder::aChangeOfAccountForgetsTheOldAccountsFolders()
{
    DefaultFolder f;
    // The upload key differs from the folder key here, so a mix-up of the two would show.
    f.choose(QStringLiteral("My Files/Projects"), QStringLiteral("pr01"), QStringLiteral("pr01u"));
    f.chooseForUpload(QStringLiteral("My Files/Work"), QStringLiteral("wk01"));
    QVERIFY(f.userChoseAnotherFolder());
    // The store cannot create its file in a directory that is missing, and set_folder_key() would
    // then report failure.
    QDir().mkpath(registry().get_user_data_path());
    // Plants a folder key of the old account in the account store, since the reset has to clear
    // that as well as the registry.
    QVERIFY(corvane::data_store(QFile::encodeName(accountFile()).toStdString(), true)
                .set_folder_key(QStringLiteral("/pr01/wk01")));
    const QString oldRecord = registry().get_user_data_path() + QStringLiteral("/defaultfolder.dat");
    QFile record(oldRecord);
    // Left empty, as only its existence matters: the reset must delete it.
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.close();

    f.resetForNewAccount();
    // All three keys are emptied, and both paths go back to the stock folder.
    QCOMPARE(stored(), QStringLiteral("||My Files/Quovra Tandro||My Files/Quovra Tandro"));
    QVERIFY(!f.userChoseAnotherFolder());
    QVERIFY(f.folderKey().isEmpty() && f.uploadKey().isEmpty());
    // Opened with false so that the existing file is read. With true a new store would be made,
    // and the key would be empty whatever the reset had done.
    QCOMPARE(corvane::data_store(QFile::encodeName(accountFile()).toStdString(), false).get_folder_key(), QString());
    QVERIFY(!QFile::exists(oldRecord));
}

// Two things stop an adoption: another folder chosen with its key, even under Always, and
// OnlyWhenUnset when the stock folder already has a key. A path without a key does not count as a
// choice.
void tst_defaultfolder::theStockFolderIsAdopted_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("onlyWhenUnset");
    QTest::addColumn<bool>("adopted");
    QTest::newRow("fresh install") << "nothing" << false << true;
    QTest::newRow("fresh install, only when unset") << "nothing" << true << true;
    QTest::newRow("new account") << "after a change of account" << true << true;
    QTest::newRow("stock, made again") << "stock with its key" << false << true;
    QTest::newRow("stock, only when unset") << "stock with its key" << true << false;
    QTest::newRow("another folder chosen") << "another chosen" << false << false;
    QTest::newRow("a path that names no folder") << "a path without a key" << false << true;
}

void tst_defaultfolder::theStockFolderIsAdopted()
{
    QFETCH(QString, state);
    QFETCH(bool, onlyWhenUnset);
    QFETCH(bool, adopted);
    store(state);
    // Taken after the state is set up and before adoptStock(), because a refused adoption must
    // leave all five settings as they were.
    const QString before = stored();
    DefaultFolder f;
    QCOMPARE(f.adoptStock(QStringLiteral("qt02"), QStringLiteral("qt02u"),
                          onlyWhenUnset ? DefaultFolder::OnlyWhenUnset : DefaultFolder::Always),
             adopted);
    if (!adopted) {
        QCOMPARE(stored(), before);
        return;
    }
    // The keys given last win. In the row "stock, made again" qt01 is stored first and has to give
    // way to qt02.
    QCOMPARE(f.folderKey(), QStringLiteral("qt02"));
    QCOMPARE(f.uploadKey(), QStringLiteral("qt02u"));
    QCOMPARE(f.path(), DefaultFolder::stockPath());
}

void tst_defaultfolder::aGoneDefaultGivesWayToTheStockFolder_data()
{
    QTest::addColumn<QString>("askedLast"); // the folder question's latest choice
    QTest::addColumn<QString>("goneKey");
    QTest::addColumn<QString>("expected");
    // choose() had also made pr01 the selected folder, so the default and the selection both move
    // to qt02.
    QTest::newRow("the chosen default is gone")
        << "" << "pr01" << "qt02|qt02|My Files/Quovra Tandro|qt02|My Files/Quovra Tandro";
    // Only the first three settings change: the selection is wk01, which is not the folder that is
    // gone.
    QTest::newRow("the question's choice stays")
        << "wk01" << "pr01" << "qt02|qt02|My Files/Quovra Tandro|wk01|My Files/Work";
    // The user chose another default while the daemon found the old one gone.
    QTest::newRow("chosen anew meanwhile")
        << "" << "old01" << "pr01|pr01|My Files/Projects|pr01|My Files/Projects";
}

void tst_defaultfolder::aGoneDefaultGivesWayToTheStockFolder()
{
    QFETCH(QString, askedLast);
    QFETCH(QString, goneKey);
    QFETCH(QString, expected);
    DefaultFolder f;
    f.choose(QStringLiteral("My Files/Projects"), QStringLiteral("pr01"), QStringLiteral("pr01"));
    // An empty cell means that no upload choice followed, so the selection is still the one
    // choose() made.
    if (!askedLast.isEmpty())
        f.chooseForUpload(QStringLiteral("My Files/Work"), askedLast);
    // The default is pr01 in each row, so a replacement is reported just when that is the key
    // found gone. With old01 the answer is false and nothing is written.
    QCOMPARE(f.replaceGone(goneKey, QStringLiteral("qt02"), QStringLiteral("qt02")), goneKey == "pr01");
    QCOMPARE(stored(), expected);
}

// choose() sets all five settings, while chooseForUpload() changes only the last two, the selected
// key and its path.
void tst_defaultfolder::aChoiceForOneUploadKeepsTheDefault()
{
    DefaultFolder f;
    f.choose(QStringLiteral("My Files/Projects"), QStringLiteral("pr01"), QStringLiteral("pr01u"));
    QCOMPARE(stored(), QStringLiteral("pr01|pr01u|My Files/Projects|pr01|My Files/Projects"));
    f.chooseForUpload(QStringLiteral("My Files/Work"), QStringLiteral("wk01"));
    QCOMPARE(stored(), QStringLiteral("pr01|pr01u|My Files/Projects|wk01|My Files/Work"));
}

void tst_defaultfolder::theTreeOpensOnTheLatestChoice()
{
    DefaultFolder f;
    // Nothing known: nothing to open on, and nothing stored.
    QCOMPARE(f.preselectedKey(), QString());
    // With no settings file the getter answers with this constant, while preselectedKey() turns
    // the same state into an empty key.
    QCOMPARE(registry().get_default_folder_selected(), QString::fromLatin1(registry::FAILED_DEFAULT_FOLDER));
    // The default, remembered as the latest choice.
    f.adoptStock(QStringLiteral("qt01"), QStringLiteral("qt01"));
    QCOMPARE(f.preselectedKey(), QStringLiteral("qt01"));
    // Read after preselectedKey(), so the check holds whichever of the two calls stored the
    // selection.
    QCOMPARE(registry().get_default_folder_selected(), QStringLiteral("qt01"));
    f.chooseForUpload(QStringLiteral("My Files/Work"), QStringLiteral("wk01"));
    // The later choice for an upload goes before the default, which is still qt01.
    QCOMPARE(f.preselectedKey(), QStringLiteral("wk01"));
}

// Runs the slots in the order of their declaration with a QCoreApplication and no window system.
QTEST_GUILESS_MAIN(tst_defaultfolder)
#include "tst_defaultfolder.moc"
