// The batch scheduler on its own: its slots are driven by hand, its service
// calls are fakes, and its signals are read back. No worker runs.
#include "corvane/draxle/errortext.h"
#include "corvane/settings/registry.h"
#include "draxle/Server/batchuploader.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Draxle;

// Each test plays the parts around the scheduler. admit() sends requests as a client would,
// hashAll() or hashComplete() answers as the hasher, and the fileUpload and filePoll slots answer
// as the transfer workers. QSignalSpy objects record what the scheduler asks for in return. As the
// folder jobs run inside the emitting call, an effect such as a completed batch can be there
// before admit() returns, so a spy has to be created before the call it watches.
class TstBatchUploader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void hashThresholdAndHandOut();
    void hashMiscompareRetriesThenFails();
    void pausesSpendNoRetryConnectionFailuresDo();
    void verificationWindow();
    void hiddenFileCompletesIgnored();
    void sizeLimitWaitsThenFails();
    void reorderRules();
    void promotionHint_data();
    void promotionHint();
    void pauseAndResumeReachTheRightFiles();
    void folderCreationFailureFailsItsFiles();
    void rootPathByWholeComponents();
    void confirmationWithoutKeyFails();
    // Qt Test pairs a _data slot with its test by name, so this one may stand apart from
    // promotionsNeverStall() below.
    void promotionsNeverStall_data();
    void logLevels_data();
    void logLevels();
    void accountChangeCancelsBatchesInAdmission_data();
    void accountChangeCancelsBatchesInAdmission();
    void promotionsNeverStall();

    void destinationOfAKey_data();
    void destinationOfAKey();
    void linksFollowTheSettingAsTheBatchIsAdmitted_data();
    void linksFollowTheSettingAsTheBatchIsAdmitted();
    void batchesJoinInTheOrderTheyCame_data();
    void batchesJoinInTheOrderTheyCame();
    void batchesWaitOnlyForTheService();
    void specialFilesFailAsNotRegular_data();
    void specialFilesFailAsNotRegular();

private:
    void makeUploader();
    QString file(const QString& name, qint64 size);
    QByteArray admit(const QStringList& paths);
    void hashAll(const QByteArray& id);

    // Created in init() and deleted in cleanup(), so each test function and each data row gets an
    // empty folder and a new uploader.
    QTemporaryDir* m_dir = nullptr;
    BatchUploader* m_b = nullptr;
    // Not reset by init(): batch ids keep counting through the whole run, so no two calls of
    // admit() share one.
    int m_serial = 0;
    // What the fake createFolder returns: 0 is success, another value such as 110 a refusal by the
    // service.
    int m_createResult = 0;
    QStringList m_made; // "name in parent" of every folder made
    BatchUploader::ServiceCalls::FolderInfo m_info; // what the service says of a key
};

void TstBatchUploader::init()
{
    // QSignalSpy can store an argument only if its type is known to the meta-object system under
    // the name used in the signal.
    qRegisterMetaType<Draxle::upload_error_t>("Draxle::upload_error_t");
    m_dir = new QTemporaryDir;
    // Tests change these settings through registry objects of their own, so they are put back
    // before every test. It happens ahead of makeUploader() so that the new uploader starts from
    // them.
    corvane::registry().set_ignore_hidden(0);
    corvane::registry().set_default_folder_path(QString());
    corvane::registry().set_follow_symbolic_links(0);
    corvane::registry().set_default_folder(QString());
    corvane::registry().set_default_folder_upload_key(QString());
    m_createResult = 0;
    m_made.clear();
    // By default the service knows every key it is asked about and names the folder "Quovra
    // Tandro", the last part of the stock default path.
    m_info = BatchUploader::ServiceCalls::FolderInfo { 0, QByteArray(), QByteArray("Quovra Tandro") };
    makeUploader();
}

// Called by init(), and again by a test that needs an uploader created after a setting was
// changed. Deleting the old object drops its connections too, so the fakes and the apiRequest
// connection are set up anew each time.
void TstBatchUploader::makeUploader()
{
    delete m_b;
    m_b = new BatchUploader;
    BatchUploader::ServiceCalls calls;
    // The service counts as reachable, which is why a repeated UPLOAD_ERROR_NO_CONNECTION is held
    // against the file in pausesSpendNoRetryConnectionFailuresDo().
    calls.probeConnectionNow = [] { return true; };
    calls.showFeatureUnavailable = [] {};
    // m_info is read at each call, so a test may change it after the uploader exists. A successful
    // answer derives the folder key from the upload key, "projectkey01" giving
    // "projectkey01-folder"; the suffix lets a test see which of the two keys the scheduler used
    // as a parent.
    calls.folderInfo = [this](const QByteArray& key) {
        BatchUploader::ServiceCalls::FolderInfo info = m_info;
        if (info.result == 0)
            info.folderKey = key + "-folder";
        return info;
    };
    // The attempt is noted before the result is returned, so m_made lists refused folders too.
    // Both keys get the same value, for example "folderdir" for a folder named "dir".
    calls.createFolder = [this](const QString& name, const QByteArray& parent, QByteArray* fk, QByteArray* uk,
                                QString*) {
        m_made << name + QStringLiteral(" in ") + QString::fromLatin1(parent);
        *fk = "folder" + name.toLatin1();
        *uk = *fk;
        return m_createResult;
    };
    calls.isSessionValid = [] { return true; };
    // The function is dropped, not kept. That suits these tests because isSessionValid above says
    // yes each time.
    calls.queueUntilSessionGood = [](corvane::VoidFunc) {};
    calls.invalidateSession = [] {};
    calls.webHost = [] { return QStringLiteral("web.example"); };
    m_b->setServiceCalls(calls);
    // Folder jobs run at once, in this thread.
    connect(m_b, &BatchUploader::apiRequest, m_b, [](corvane::VoidFunc f, std::string, int) { f(); });
}

// The uploader goes before the folder its batches refer to. m_b has to be null afterwards, since
// makeUploader() deletes whatever it points to; m_dir needs no such reset because init() assigns
// it without looking at it.
void TstBatchUploader::cleanup()
{
    delete m_b;
    m_b = nullptr;
    delete m_dir;
}

// The name may hold folders, as in "h/a"; they are made first. The result is the full path, the
// form in which the scheduler's signals and records name the file.
QString TstBatchUploader::file(const QString& name, qint64 size)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.resize(size); // sparse: sizes of hundreds of MiB cost nothing
    return path;
}

// Sends one request per path, each stating how many requests the batch has. A folder counts as one
// request however many files it holds, so the batch can end up larger than that number. Ids look
// like "unit0001".
QByteArray TstBatchUploader::admit(const QStringList& paths)
{
    const QByteArray id = QByteArray("unit") + QByteArray::number(++m_serial).rightJustified(4, '0');
    for (const QString& p : paths)
        m_b->addUploadToBatch(p, id, int(paths.size()), QByteArray("destkey0001"));
    return id;
}

// Plays the hasher for a whole batch. UPLOAD_STATUS_HASHED is the state of files admitted and
// still waiting for their hash, so this picks those not answered yet. Every file gets the same
// made-up hash, whatever its content. The batch must still exist, as the pointer is not checked.
void TstBatchUploader::hashAll(const QByteArray& id)
{
    BatchDataPtr b = m_b->batch(id);
    for (const FileRecord& r : b->recordsInState(UPLOAD_STATUS_HASHED))
        m_b->hashComplete(id, r.path, QByteArray(64, 'a'));
}

// Pins the limit between the two ways to upload: 1025 bytes go by hash, 1024 bytes go as content.
// Hash uploads are all requested together, while a content upload is followed by the next one only
// after it has reported progress.
void TstBatchUploader::hashThresholdAndHandOut()
{
    QSignalSpy byHash(m_b, &BatchUploader::uploadByHash);
    QSignalSpy content(m_b, &BatchUploader::uploadFile);
    const QByteArray big = admit({ file("h/a", 1025), file("h/b", 2000), file("h/c", 3000) });
    hashAll(big);
    QCOMPARE(byHash.size(), 3); // all at once
    QCOMPARE(content.size(), 0);
    // Argument 1 of uploadByHash is the path. The key is made from its last letter, so "h/a" gets
    // "qka"; it must not be empty, as confirmationWithoutKeyFails() shows for the content route.
    for (const QList<QVariant>& call : byHash)
        m_b->uploadByHashSuccess(big, call.at(1).toString(), "qk" + call.at(1).toString().toLatin1().right(1), "", "");
    QVERIFY(!m_b->batch(big)); // complete and gone

    const QByteArray smallBatch = admit({ file("s/a", 1024), file("s/b", 10), file("s/c", 20) });
    hashAll(smallBatch);
    QCOMPARE(content.size(), 1); // one until it reports progress
    m_b->fileUploadProgress(smallBatch, content.first().at(1).toString(), 10, 0);
    QCOMPARE(content.size(), 2);
}

// Each mismatch sends the file back to be hashed, and each new hash hands its content out again.
// Five mismatches are retried this way; the sixth ends the file and, as it is alone, its batch.
void TstBatchUploader::hashMiscompareRetriesThenFails()
{
    QSignalSpy content(m_b, &BatchUploader::uploadFile);
    QSignalSpy rehash(m_b, &BatchUploader::hashFile);
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    const QString path = file("m/a", 500);
    const QByteArray id = admit({ path });
    // Admission has already asked for the first hash; clearing the spy leaves just the repeats to
    // count.
    rehash.clear();
    for (int attempt = 0; attempt < 6; ++attempt) {
        m_b->hashComplete(id, path, QByteArray(64, 'b'));
        QCOMPARE(content.size(), attempt + 1);
        m_b->fileUploadError(id, path, UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE);
        if (attempt < 5)
            QCOMPARE(rehash.size(), attempt + 1);
    }
    QCOMPARE(rehash.size(), 5);
    QCOMPARE(done.size(), 1);
    // Arguments of batchUploadComplete are read by position throughout: 3 is the number uploaded,
    // 4 failed, 6 ignored and 8 the list of files. They pass through QVariant, so the compiler
    // will not notice if the signal's parameters change places.
    const FileUploadList files = done.first().at(8).value<FileUploadList>();
    QCOMPARE(files.first().uploadError, UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE);
}

// Separates interruptions from failures: a pause or a hibernation may interrupt a file any number
// of times, while a refused connection uses up its retries.
void TstBatchUploader::pausesSpendNoRetryConnectionFailuresDo()
{
    QSignalSpy content(m_b, &BatchUploader::uploadFile);
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    const QString path = file("p/a", 500);
    const QByteArray id = admit({ path });
    hashAll(id);
    for (int i = 0; i < 10; ++i) {
        m_b->fileUploadError(id, path, i % 2 ? UPLOAD_ERROR_UPLOAD_PAUSED : UPLOAD_ERROR_SYSTEM_HIBERNATION);
        // hashAll() caused the first hand-out and each interruption one more, so after round i = 0
        // there are two and after i = 9 there are eleven.
        QCOMPARE(content.size(), i + 2); // handed out again at once
    }
    QCOMPARE(m_b->batch(id)->findRecord(path).retries, 0);
    QCOMPARE(done.size(), 0);

    // A connection that cannot be made while the service answers spends
    // retries and ends the file.
    for (int i = 0; i < 6; ++i)
        m_b->fileUploadError(id, path, UPLOAD_ERROR_NO_CONNECTION);
    // Six failures follow the eleven hand-outs: five lead to another one, making sixteen, and the
    // sixth ends the file.
    QCOMPARE(content.size(), 11 + 5);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(8).value<FileUploadList>().first().uploadError, UPLOAD_ERROR_NO_CONNECTION);
}

// The window has a floor of 300000 ms, which a single byte gets, and grows with the size: 100 MiB
// adds 29000 ms. The function is static, so no batch is needed.
void TstBatchUploader::verificationWindow()
{
    QCOMPARE(BatchUploader::verificationWindowMs(qint64(100) << 20), qint64(329000));
    QCOMPARE(BatchUploader::verificationWindowMs(1), qint64(300000));
}

// init() sets ignore_hidden to 0, and with that value a name starting with a dot is expected to be
// ignored. Nothing is left to hash, so the batch completes within admit() and counts one ignored
// file and none uploaded.
void TstBatchUploader::hiddenFileCompletesIgnored()
{
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    const QByteArray id = admit({ file("hid/.secret", 100) });
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(2).toByteArray(), QByteArray());
    QCOMPARE(done.first().at(6).toInt(), 1); // ignored
    QCOMPARE(done.first().at(3).toInt(), 0);
}

// Both files exceed the limit assumed before the account is known, so they are put on hold and the
// account's data is requested. The answer allows 200 MiB, still less than either, and both fail at
// once with the reason meant for account level 1.
void TstBatchUploader::sizeLimitWaitsThenFails()
{
    QSignalSpy asked(m_b, &BatchUploader::requestUserInfo);
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    const QByteArray id = admit({ file("l/a", 300 << 20), file("l/b", 301 << 20) });
    QCOMPARE(asked.size(), 1); // one request however many files wait
    QCOMPARE(m_b->batch(id)->stateCount(UPLOAD_STATUS_ON_HOLD), 2);
    // While files are on hold the batch is not yet initialized, although all its requests have
    // come.
    QVERIFY(!m_b->batch(id)->isInitialized());
    UserInfo info;
    info.maxFileSize = 200 << 20;
    info.accountLevel = 1;
    m_b->receiveNewUserInfo(info);
    QCOMPARE(done.size(), 1);
    for (const FileUploadData& f : done.first().at(8).value<FileUploadList>())
        QCOMPARE(f.uploadError, UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO);
}

// The front batch is the one being served, so reordering may move only those behind it; changing
// the front takes batchPromotionRequested(). Each batch keeps one file handed out or waiting, so
// none completes during the test.
void TstBatchUploader::reorderRules()
{
    QList<QByteArray> ids;
    for (int i = 0; i < 3; ++i) {
        ids.append(admit({ file(QString("r%1/a").arg(i), 100) }));
        hashAll(ids.last());
    }
    QCOMPARE(m_b->orderIds(), ids);
    QCOMPARE(m_b->reorderBatches({ ids[1], ids[0] }), 0); // cannot change the front
    // An unknown id in the list does not spoil the rest: the order becomes 0, 2, 1.
    QCOMPARE(m_b->reorderBatches({ ids[0], ids[2], "nosuchid" }), 1);
    QCOMPARE(m_b->orderIds(), QList<QByteArray>({ ids[0], ids[2], ids[1] }));
    m_b->batchPromotionRequested(ids[0]); // the front: nothing
    QCOMPARE(m_b->orderIds().first(), ids[0]);
    // From 0, 2, 1 the promoted batch moves to the front and the others keep their order among
    // themselves, giving 1, 0, 2.
    m_b->batchPromotionRequested(ids[1]);
    QCOMPARE(m_b->orderIds(), QList<QByteArray>({ ids[1], ids[0], ids[2] }));
}

// One row passes and three each miss a single condition. The newcomer must be under 50 MiB, what
// lies ahead must be over 100 MiB, and the newcomer must be small in proportion: 50 MiB against
// 300 passes, 40 MiB against 120 does not.
void TstBatchUploader::promotionHint_data()
{
    QTest::addColumn<qint64>("ahead");
    QTest::addColumn<qint64>("newcomer");
    QTest::addColumn<bool>("hint");
    // The subtraction binds tighter than the streaming operator, so the value added is 52428799,
    // one byte under the limit.
    QTest::newRow("50 MiB less one behind 300 MiB") << (qint64(300) << 20) << (qint64(50) << 20) - 1 << true;
    QTest::newRow("exactly 50 MiB") << (qint64(300) << 20) << (qint64(50) << 20) << false;
    QTest::newRow("10 MiB behind exactly 100 MiB") << (qint64(100) << 20) << (qint64(10) << 20) << false;
    QTest::newRow("too big a share") << (qint64(120) << 20) << (qint64(40) << 20) << false;
}

void TstBatchUploader::promotionHint()
{
    QFETCH(qint64, ahead);
    QFETCH(qint64, newcomer);
    QFETCH(bool, hint);
    QSignalSpy hints(m_b, &BatchUploader::recommendBatchPromotion);
    // Files over the account's default limit would wait for user information.
    const qint64 half = ahead / 2;
    // Taking the second size as the remainder keeps the sum exact for an odd total. With 300 MiB
    // ahead each file has 150 MiB, which stays within the default limit.
    admit({ file("big/a", half), file("big/b", ahead - half) });
    const QByteArray id = admit({ file("new/a", newcomer) });
    QCOMPARE(hints.size(), hint ? 1 : 0);
    if (hint)
        QCOMPARE(hints.first().at(0).toByteArray(), id);
}

// Follows pause signals through a promotion, a user's pause and a completion. A demoted batch is
// paused file by file, and its files must stay paused when the user resumes, until the batch is at
// the front again.
void TstBatchUploader::pauseAndResumeReachTheRightFiles()
{
    QSignalSpy content(m_b, &BatchUploader::uploadFile);
    QSignalSpy paused(m_b, &BatchUploader::pauseFile);
    QSignalSpy resumed(m_b, &BatchUploader::unpauseFile);
    const QByteArray a = admit({ file("pa/a", 100), file("pa/b", 200) });
    hashAll(a);
    const QByteArray b = admit({ file("pb/a", 100) });
    hashAll(b);
    m_b->fileUploadProgress(a, content.first().at(1).toString(), 100, 0); // a/a sends, a/b handed out
    m_b->batchPromotionRequested(b);
    QCOMPARE(paused.size(), 2); // both files of the old front
    // The two files of the demoted batch no longer count as handed out, though one of them had
    // begun to send. Otherwise they would keep the new front batch from getting its turn.
    QCOMPARE(m_b->handedOut(), 1); // b's file
    m_b->setPauseState(true);
    QVERIFY(paused.size() >= 3);
    m_b->setPauseState(false);
    // Only the front batch resumes.
    for (const QList<QVariant>& r : resumed)
        QCOMPARE(r.at(0).toByteArray(), b);
    resumed.clear();
    // b completes: a's files are resumed.
    const QString bFile = content.last().at(1).toString();
    // A content upload ends in three steps: progress, the end of the transfer with a ticket, then
    // the confirmation with the file's key. Only after the last is b complete, which brings a to
    // the front.
    m_b->fileUploadProgress(b, bFile, 100, 0);
    m_b->fileUploadComplete(b, bFile, "ticket", UPLOAD_ERROR_NONE);
    m_b->filePollComplete(b, bFile, UPLOAD_STATUS_COMPLETE, UPLOAD_ERROR_NONE, "quick");
    QCOMPARE(resumed.size(), 2);
    QCOMPARE(resumed.first().at(0).toByteArray(), a);

    // A new batch lifts a pause and says so, once; without a pause it says
    // nothing.
    QSignalSpy lifted(m_b, &BatchUploader::pauseLiftedByNewBatch);
    m_b->setPauseState(true);
    admit({ file("pc/a", 100) });
    QVERIFY(!m_b->isPaused());
    QCOMPARE(lifted.size(), 1);
    admit({ file("pd/a", 100) });
    QCOMPARE(lifted.size(), 1);
}

// The folder holds two files, one in a subfolder, and none of them has a destination once the
// folder is refused. They must still be counted, or the batch's totals would miss them: two
// requests make three files here.
void TstBatchUploader::folderCreationFailureFailsItsFiles()
{
    m_createResult = 110;
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    file("f/dir/a", 100);
    file("f/dir/sub/b", 100);
    const QString loose = file("f/c", 100);
    const QByteArray id = admit({ m_dir->filePath("f/dir"), loose });
    // Both files of the folder count and fail; the loose file goes on.
    QCOMPARE(m_b->batch(id)->batchSize(), 3);
    QCOMPARE(m_b->batch(id)->stateCount(UPLOAD_STATUS_ERROR), 2);
    for (const FileRecord& r : m_b->batch(id)->recordsInState(UPLOAD_STATUS_ERROR))
        QCOMPARE(r.error, int(UPLOAD_ERROR_API));
    // The loose file still waits for its hash, so the batch must not be reported complete yet.
    QCOMPARE(done.size(), 0);
}

// The service's answer about a key is 0 when it knows the folder, 110 when the folder is gone and
// -2 when it could not tell. A chosen folder that is gone fails its files; the default folder is
// made again instead, also when its name no longer matches the stored path.
void TstBatchUploader::destinationOfAKey_data()
{
    QTest::addColumn<QString>("storedDefault"); // key of the default folder as stored
    QTest::addColumn<QString>("storedPath"); // "Default Folder Path"
    QTest::addColumn<QByteArray>("key"); // the request's
    QTest::addColumn<int>("infoResult"); // what the service says of the key
    QTest::addColumn<QByteArray>("infoName");
    QTest::addColumn<QStringList>("made"); // folders made, the default's first
    QTest::addColumn<QByteArray>("fileKey"); // where the named file goes
    QTest::addColumn<int>("failCode"); // of every file
    const QString stock = QStringLiteral("My Files/Quovra Tandro");
    const QString dflt = QStringLiteral("defaultkey01");
    // Making the default folder again takes two steps: the folder itself under "myfiles", then the
    // uploaded "dir" inside the new folder, whose fake key is "folderQuovra Tandro".
    const QStringList remade { "Quovra Tandro in myfiles", "dir in folderQuovra Tandro" };
    QTest::newRow("chosen folder, stock default path")
        << dflt << stock << QByteArray("projectkey01") << 0 << QByteArray("Projects")
        << QStringList { "dir in projectkey01-folder" } << QByteArray("projectkey01") << 0;
    // Not being able to tell is no proof that the folder is gone. The upload goes on with the key
    // as given, so "dir" is made in "projectkey01" without the suffix a successful answer adds.
    QTest::newRow("chosen folder the service cannot tell about")
        << dflt << stock << QByteArray("projectkey01") << -2 << QByteArray()
        << QStringList { "dir in projectkey01" } << QByteArray("projectkey01") << 0;
    // No folder is made and none replaces the missing one: files meant for a folder the user chose
    // must not land elsewhere.
    QTest::newRow("chosen folder gone")
        << dflt << stock << QByteArray("projectkey01") << 110 << QByteArray() << QStringList()
        << QByteArray("projectkey01") << int(UPLOAD_ERROR_DESTINATION_GONE);
    QTest::newRow("default folder there") << dflt << stock << QByteArray() << 0 << QByteArray("Quovra Tandro")
                                          << QStringList { "dir in defaultkey01-folder" } << QByteArray("defaultkey01")
                                          << 0;
    QTest::newRow("default folder gone") << dflt << stock << QByteArray() << 110 << QByteArray() << remade
                                         << QByteArray("folderQuovra Tandro") << 0;
    QTest::newRow("default folder named by its key, renamed")
        << dflt << stock << QByteArray("defaultkey01") << 0 << QByteArray("Renamed") << remade
        << QByteArray("folderQuovra Tandro") << 0;
    QTest::newRow("no default folder yet") << QString() << stock << QByteArray() << 110 << QByteArray() << remade
                                           << QByteArray("folderQuovra Tandro") << 0;
    // The service's name "Other" matches the last part of the stored path, so this default folder
    // is kept although it is not the stock one.
    QTest::newRow("default of the user's own choice")
        << dflt << QStringLiteral("My Files/Other") << QByteArray() << 0 << QByteArray("Other")
        << QStringList { "dir in defaultkey01-folder" } << QByteArray("defaultkey01") << 0;
}

// Sends a file and a folder with one file to the same key, since the two reach their destination
// differently: the file is given the upload key, while the folder is first created inside the
// destination.
void TstBatchUploader::destinationOfAKey()
{
    QFETCH(QString, storedDefault);
    QFETCH(QString, storedPath);
    QFETCH(QByteArray, key);
    QFETCH(int, infoResult);
    QFETCH(QByteArray, infoName);
    QFETCH(QStringList, made);
    QFETCH(QByteArray, fileKey);
    QFETCH(int, failCode);
    corvane::registry reg;
    reg.set_default_folder(storedDefault);
    reg.set_default_folder_upload_key(storedDefault);
    reg.set_default_folder_path(storedPath);
    // As a first run leaves it: the drop zone's choice on, its status never set.
    reg.set_folder_selection(true);
    reg.set_folder_selection_type_dropzone(QStringLiteral("1"));
    m_info = BatchUploader::ServiceCalls::FolderInfo { infoResult, QByteArray(), infoName };

    const QString named = file("d/named.txt", 10);
    file("d/dir/inner.txt", 10);
    const QByteArray id("destination");
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    // admit() is not used here because it sends a fixed key, and the key is what the rows vary.
    m_b->addUploadToBatch(named, id, 2, key);
    m_b->addUploadToBatch(m_dir->filePath("d/dir"), id, 2, key);

    QCOMPARE(m_made, made);
    if (failCode) {
        // Nothing to upload: the batch completes at once, each file with the reason.
        QCOMPARE(done.size(), 1);
        const FileUploadList files = done.first().at(8).value<FileUploadList>();
        QCOMPARE(files.size(), 2);
        for (const FileUploadData& f : files)
            QCOMPARE(int(f.uploadError), failCode);
        return;
    }
    const BatchDataPtr batch = m_b->batch(id);
    QVERIFY(batch);
    QCOMPARE(batch->findRecord(named).folderKey, fileKey);
    QCOMPARE(batch->stateCount(UPLOAD_STATUS_ERROR), 0);
    // Both files, the named one and the one inside the folder, are waiting for their hash.
    QCOMPARE(batch->stateCount(UPLOAD_STATUS_HASHED), 2);
}

void TstBatchUploader::linksFollowTheSettingAsTheBatchIsAdmitted_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<bool>("onAtStart");
    QTest::newRow("folder, ticked after the start") << true << false;
    QTest::newRow("folder, cleared after the start") << true << true;
    QTest::newRow("file, ticked after the start") << false << false;
    QTest::newRow("file, cleared after the start") << false << true;
}

// The setting is flipped after the uploader is created. What counts is its value when the batch is
// admitted, so an uploader that kept the value from its start would fail every row.
void TstBatchUploader::linksFollowTheSettingAsTheBatchIsAdmitted()
{
    QFETCH(bool, inFolder);
    QFETCH(bool, onAtStart);
    corvane::registry().set_follow_symbolic_links(onAtStart ? 1 : 0);
    // init() has built an uploader with the setting at 0; a new one is needed to start with the
    // row's value.
    makeUploader(); // the daemon starts
    corvane::registry().set_follow_symbolic_links(onAtStart ? 0 : 1); // "Follow Symbolic Links" applied

    // The target lies outside "ln/dir", so in the folder rows it can be reached through the link
    // alone.
    const QString target = file("ln/target.txt", 100);
    QDir().mkpath(m_dir->filePath("ln/dir"));
    const QString link = m_dir->filePath("ln/dir/link.txt");
    QVERIFY(QFile::link(target, link));
    QSignalSpy hashes(m_b, &BatchUploader::hashFile);
    // A plain file beside it keeps the batch from completing at once.
    const QByteArray id = admit({ inFolder ? m_dir->filePath("ln/dir") : link, file("ln/plain.txt", 10) });

    const bool followed = !onAtStart;
    QVERIFY(m_b->batch(id));
    QCOMPARE(m_b->batch(id)->stateCount(UPLOAD_STATUS_IGNORED), followed ? 0 : 1);
    QStringList hashed;
    for (const QList<QVariant>& call : std::as_const(hashes))
        hashed << call.at(1).toString();
    // A followed link is hashed under the path of its target, not under its own.
    QCOMPARE(hashed.contains(target), followed);
}

void TstBatchUploader::specialFilesFailAsNotRegular_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("inside an uploaded folder") << true;
    QTest::newRow("named by the request") << false;
}

// A FIFO and a device must end with an error instead of being opened, whether they are found while
// scanning a folder or named directly. The plain file beside them has to go on as usual.
void TstBatchUploader::specialFilesFailAsNotRegular()
{
    QFETCH(bool, inFolder);
    // With links not followed, the link to the device would be ignored and the device never
    // examined.
    corvane::registry().set_follow_symbolic_links(1);
    QDir().mkpath(m_dir->filePath("sp/dir"));
    const QString fifo = m_dir->filePath("sp/dir/fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // A character device, reached through a followed link.
    const QString device = m_dir->filePath("sp/dir/device");
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), device));
    const QString plain = file("sp/dir/plain", 100);
    QSignalSpy hashes(m_b, &BatchUploader::hashFile);

    const QByteArray id = inFolder ? admit({ m_dir->filePath("sp/dir") }) : admit({ fifo, device, plain });
    const BatchDataPtr batch = m_b->batch(id);
    QVERIFY(batch);
    QCOMPARE(batch->batchSize(), 3);
    QStringList failed;
    for (const FileRecord& r : batch->recordsInState(UPLOAD_STATUS_ERROR)) {
        failed << QFileInfo(r.path).fileName();
        QCOMPARE(r.error, int(UPLOAD_ERROR_NOT_REGULAR_FILE));
    }
    failed.sort();
    // The device is recorded under the link's target, /dev/null, hence "null" and not "device".
    // The names are sorted because the order of the records is not what is tested.
    QCOMPARE(failed, QStringList({ "fifo", "null" }));
    // Only the plain file is read: reading a FIFO would never end.
    QCOMPARE(hashes.size(), 1);
    QCOMPARE(hashes.first().at(1).toString(), plain);
}

void TstBatchUploader::batchesJoinInTheOrderTheyCame_data()
{
    QTest::addColumn<QStringList>("paths"); // one batch each; a trailing "/" makes a folder
    QTest::newRow("look-ups answered last first") << QStringList { "ord/a", "ord/b", "ord/c" };
    // The folder's batch needs two service calls before its files are known.
    QTest::newRow("a folder to make first") << QStringList { "ord/big/", "ord/small" };
}

// Batches must join the queue in the order their requests came, even if the service answers in
// another order. Each look-up is held in a list and run from the end, so the last batch is
// answered first and has to wait for those before it.
void TstBatchUploader::batchesJoinInTheOrderTheyCame()
{
    QFETCH(QStringList, paths);
    // Service calls wait until the test runs them: the latest first.
    QList<corvane::VoidFunc> deferred;
    disconnect(m_b, &BatchUploader::apiRequest, m_b, nullptr);
    // The list is captured by reference and lives as long as this function, so nothing may emit
    // apiRequest once the test has returned.
    connect(m_b, &BatchUploader::apiRequest, m_b,
            [&deferred](corvane::VoidFunc f, std::string, int) { deferred.append(f); });
    QList<QByteArray> sent;
    for (const QString& p : std::as_const(paths)) {
        if (p.endsWith(QLatin1Char('/'))) {
            file(p + "one", 100);
            file(p + "two", 100);
            sent << admit({ m_dir->filePath(p) });
        } else {
            sent << admit({ file(p, 100) });
        }
    }
    // No destination has been answered yet, so no batch may have joined.
    QVERIFY(m_b->orderIds().isEmpty());
    // A job can queue another one, as a folder still to be made does; the loop therefore runs
    // until the list is empty and does not walk over a fixed set.
    while (!deferred.isEmpty())
        deferred.takeLast()();
    QCOMPARE(m_b->orderIds(), sent);
}

// Sets the bounds of the waiting tested above. A batch holds later ones back while a service call
// for it is open, but not while its client still owes requests, and not after it was cancelled.
void TstBatchUploader::batchesWaitOnlyForTheService()
{
    QList<corvane::VoidFunc> deferred;
    disconnect(m_b, &BatchUploader::apiRequest, m_b, nullptr);
    connect(m_b, &BatchUploader::apiRequest, m_b,
            [&deferred](corvane::VoidFunc f, std::string, int) { deferred.append(f); });
    const auto runAll = [&deferred] {
        while (!deferred.isEmpty())
            deferred.takeFirst()();
    };

    // A batch still waiting for the rest of its client's requests holds
    // nobody back: they may never come.
    const QByteArray partial("part0001");
    // Announces two requests and sends one, so the batch stays incomplete until "wait/p2" arrives
    // below.
    m_b->addUploadToBatch(file("wait/p1", 100), partial, 2, QByteArray("destkey0001"));
    runAll();
    const QByteArray whole = admit({ file("wait/w", 100) });
    runAll();
    QCOMPARE(m_b->orderIds(), QList<QByteArray>({ whole }));
    m_b->addUploadToBatch(file("wait/p2", 100), partial, 2, QByteArray("destkey0001"));
    runAll();
    // The late request completes the batch, which now joins behind the one that overtook it.
    QCOMPARE(m_b->orderIds(), QList<QByteArray>({ whole, partial }));

    // Nor does one cancelled while its destination was looked up.
    const QByteArray cancelled = admit({ file("wait/c", 100) });
    const QByteArray behind = admit({ file("wait/b", 100) });
    deferred.takeLast()(); // the look-up of the later batch
    QVERIFY(!m_b->orderIds().contains(behind));
    // The later batch already has its answer and waits just for this one, so the cancellation
    // itself must let it in; no further service call would do so.
    m_b->batchCanceled(cancelled);
    QVERIFY(m_b->orderIds().contains(behind));
    // The answer for the cancelled batch arrives now and must not bring it back.
    runAll();
    QVERIFY(!m_b->orderIds().contains(cancelled));
}

void TstBatchUploader::rootPathByWholeComponents()
{
    const QString a = file("x/foo/a", 10);
    const QString b = file("x/foobar/b", 10);
    const QByteArray id = admit({ a, b });
    // "x/foo" is no ancestor of "x/foobar": the root is "x".
    QCOMPARE(m_b->batch(id)->rootPath(), m_dir->filePath("x"));
}

// The poll reports completion without an error but with an empty file key. Without a key there is
// nothing to identify the stored file, so the file has to count as failed.
void TstBatchUploader::confirmationWithoutKeyFails()
{
    QSignalSpy content(m_b, &BatchUploader::uploadFile);
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    const QString path = file("k/a", 100);
    const QByteArray id = admit({ path });
    hashAll(id);
    m_b->fileUploadProgress(id, path, 100, 0);
    m_b->fileUploadComplete(id, path, "ticket", UPLOAD_ERROR_NONE);
    m_b->filePollComplete(id, path, UPLOAD_STATUS_COMPLETE, UPLOAD_ERROR_NONE, QByteArray());
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(4).toInt(), 1); // failed, not "Success"
    QCOMPARE(done.first().at(8).value<FileUploadList>().first().uploadError, UPLOAD_ERROR_API_RESPONSE_FAILURE);
}

// The rows stop a batch at different stages before it is initialized. With checkEnded false its
// destination is still being looked up; with true it has got as far as making its folder or
// waiting for the account's limits.
void TstBatchUploader::accountChangeCancelsBatchesInAdmission_data()
{
    QTest::addColumn<bool>("waitsForFolder");
    QTest::addColumn<bool>("checkEnded");
    QTest::newRow("waiting for its folder") << true << true;
    QTest::newRow("waiting for the account's limits") << false << true;
    QTest::newRow("folder request waiting for its destination") << true << false;
    QTest::newRow("file request waiting for its destination") << false << false;
}

// After a change of account nothing of the old batch may reach the new one: no folder made, no
// file hashed. The answers it was waiting for are delivered after the cancellation to prove it.
void TstBatchUploader::accountChangeCancelsBatchesInAdmission()
{
    QFETCH(bool, waitsForFolder);
    QFETCH(bool, checkEnded);
    // Folder jobs and destination look-ups wait until the test lets them run.
    QList<corvane::VoidFunc> deferred;
    disconnect(m_b, &BatchUploader::apiRequest, m_b, nullptr);
    connect(m_b, &BatchUploader::apiRequest, m_b,
            [&deferred](corvane::VoidFunc f, std::string, int) { deferred.append(f); });
    int foldersMade = 0;
    BatchUploader::ServiceCalls calls = m_b->serviceCalls();
    // The wrapper counts calls and passes them on to the first fake, which has to be copied before
    // the member is replaced.
    const auto create = calls.createFolder;
    calls.createFolder = [&foldersMade, create](const QString& name, const QByteArray& parent, QByteArray* fk,
                                                QByteArray* uk, QString* text) {
        ++foldersMade;
        return create(name, parent, fk, uk, text);
    };
    m_b->setServiceCalls(calls);
    QSignalSpy hashes(m_b, &BatchUploader::hashFile);
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    // Uploads to the default folder check first that it still exists.
    corvane::registry().set_default_folder_path(QStringLiteral("My Files/Quovra Tandro"));
    // This is the key admit() sends, so the batch counts as going to the default folder. The fake
    // service answers with the matching name, so the folder is kept and not made again.
    corvane::registry().set_default_folder_upload_key(QStringLiteral("destkey0001"));

    QByteArray id;
    if (waitsForFolder) {
        file("adm/dir/a", 100);
        file("adm/dir/b", 100);
        id = admit({ m_dir->filePath("adm/dir") });
    } else {
        // Over the account's limit, it waits for them; while the check runs,
        // even a small file waits.
        id = admit({ file("adm/big", checkEnded ? qint64(300) << 20 : 100) });
    }
    if (checkEnded) {
        // The batch's requests go on to their folder or to the account's limits.
        const QList<corvane::VoidFunc> checks = std::exchange(deferred, {});
        // The list was emptied before the jobs run, so whatever they queue, such as making the
        // folder, lands in the fresh list and stays there until after the cancellation.
        for (const corvane::VoidFunc& f : checks)
            f();
    } else {
        // No request admitted and no folder pending shows that the batch is still held at the
        // look-up of its destination.
        QCOMPARE(m_b->batch(id)->admittedCount(), 0);
        QCOMPARE(m_b->batch(id)->pendingFolders(), 0);
    }
    QVERIFY(!m_b->batch(id)->isInitialized());
    // Counting starts again here, so the checks at the end see only what happens after the
    // cancellation.
    foldersMade = 0;
    hashes.clear();

    // Another account logs in; then what the old batch waited for arrives.
    m_b->cancelAllBatches();
    for (const corvane::VoidFunc& f : std::as_const(deferred))
        f();
    UserInfo info;
    // A limit of 1 TiB would release the 300 MiB file if it were still waiting.
    info.maxFileSize = qint64(1) << 40;
    m_b->receiveNewUserInfo(info);

    QCOMPARE(foldersMade, 0);
    QCOMPARE(hashes.size(), 0);
    // One completion is reported, for the cancellation; the late answers must not add a second.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(3).toInt(), 0); // nothing uploaded
    QVERIFY(!m_b->batch(id));
}

// Level 1 goes to outcomes that are no failure, such as cancelled, paused or duplicate, and level
// 2 to most failures listed. Level 0 is shared by two particular errors and by codes without an
// entry, so it does not by itself mean that a code is unknown.
void TstBatchUploader::logLevels_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("level");
    QTest::newRow("success") << int(UPLOAD_ERROR_NONE) << 1;
    QTest::newRow("cancelled") << int(UPLOAD_ERROR_CANCELED) << 1;
    QTest::newRow("paused") << int(UPLOAD_ERROR_UPLOAD_PAUSED) << 1;
    QTest::newRow("duplicate") << int(UPLOAD_ERROR_DUPLICATE_FILE) << 1;
    QTest::newRow("first failure") << int(UPLOAD_ERROR_API) << 2;
    QTest::newRow("bad socket read") << int(UPLOAD_ERROR_BAD_SOCKET_READ) << 2;
    QTest::newRow("hash unavailable") << int(UPLOAD_ERROR_HASH_UNAVAILABLE) << 2;
    QTest::newRow("folder missing") << int(UPLOAD_ERROR_API_NON_EXISTING_FOLDER) << 2;
    QTest::newRow("timed out") << int(UPLOAD_ERROR_TIMED_OUT) << 2;
    QTest::newRow("session refused") << int(UPLOAD_ERROR_INVALID_SESSION) << 0;
    QTest::newRow("unreadable answer") << int(UPLOAD_ERROR_API_RESPONSE_FAILURE) << 0;
    QTest::newRow("hash mismatch") << int(UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE) << 2;
    QTest::newRow("folder gone") << int(UPLOAD_ERROR_DESTINATION_GONE) << 2;
    QTest::newRow("last code") << int(UPLOAD_ERROR_NOT_REGULAR_FILE) << 2;
    QTest::newRow("unused 2529") << 2529 << 0;
    QTest::newRow("outside the table") << 2536 << 0;
}

void TstBatchUploader::logLevels()
{
    QFETCH(int, code);
    QFETCH(int, level);
    QCOMPARE(uploadErrorLogLevel(code), level);
}

// A stand-in for the content uploader: it keeps each handed-out file paused
// or running as the scheduler says, refuses to start a file paused before
// its transfer began (as the real one does), and stores a running file when
// it is let run to its end.
class FakeUploader : public QObject {
public:
    // The connections have this object as their context, so they end with it when the test
    // returns, before cleanup() deletes the uploader. The slots run inside the scheduler's own
    // emission, so the lists are up to date as soon as a call to it returns.
    explicit FakeUploader(BatchUploader* b)
        : m_b(b)
    {
        connect(b, &BatchUploader::uploadFile, this, [this](QByteArray id, QString path, QByteArray, QByteArray) {
            // Only the front batch is ever served.
            if (m_b->orderIds().value(0) != id)
                servedBehind.append(path);
            handed.append(qMakePair(id, path));
        });
        connect(b, &BatchUploader::pauseFile, this,
                [this](QByteArray id, QString path) { paused.insert(qMakePair(id, path)); });
        connect(b, &BatchUploader::unpauseFile, this,
                [this](QByteArray id, QString path) { paused.remove(qMakePair(id, path)); });
    }

    // Files handed out begin their transfer (or are refused as paused).
    void start()
    {
        // Both reports below can make the scheduler hand out another file at once, which is
        // appended to the same list. The entry is therefore taken out before reporting, and the
        // loop goes on until nothing is left.
        while (!handed.isEmpty()) {
            const QPair<QByteArray, QString> f = handed.takeFirst();
            if (paused.contains(f)) {
                // The refusal uses up the pause. If the mark stayed, a file handed out again in
                // answer to the error would be refused over and over.
                paused.remove(f);
                m_b->fileUploadError(f.first, f.second, UPLOAD_ERROR_UPLOAD_PAUSED);
            } else {
                m_b->fileUploadProgress(f.first, f.second, 100, 0);
                running.append(f);
            }
        }
    }

    // Every running file that is not paused ends and is confirmed. Returns
    // whether anything moved.
    bool finish()
    {
        bool moved = false;
        // The index moves on only past a paused file, as removing an entry brings the next one to
        // the same place. The callbacks may pause or resume files while the loop runs; one resumed
        // behind the index is picked up by the next call.
        for (int i = 0; i < running.size();) {
            const QPair<QByteArray, QString> f = running.at(i);
            if (paused.contains(f)) {
                ++i;
                continue;
            }
            running.removeAt(i);
            // Counts per path, so a file sent twice shows up as 2 and not just as stored.
            ++stored[f.second];
            m_b->fileUploadComplete(f.first, f.second, "ticket", UPLOAD_ERROR_NONE);
            m_b->filePollComplete(f.first, f.second, UPLOAD_STATUS_COMPLETE, UPLOAD_ERROR_NONE, "quick");
            moved = true;
        }
        return moved;
    }

    // A file moves from handed to running in start() and leaves running in finish(). The paused
    // marks are kept apart because a pause can reach a file in either list.
    QList<QPair<QByteArray, QString>> handed;
    QList<QPair<QByteArray, QString>> running;
    QSet<QPair<QByteArray, QString>> paused;
    QHash<QString, int> stored;
    QStringList servedBehind;

private:
    BatchUploader* m_b;
};

void TstBatchUploader::promotionsNeverStall_data()
{
    // Steps: a digit promotes that batch (0 = the first submitted), "s"
    // starts what was handed out, "p" pauses everything, "r" resumes.
    QTest::addColumn<int>("batches");
    QTest::addColumn<QString>("steps");
    QTest::newRow("two, back and forth") << 2 << "s1s0";
    // Without an "s" the files are paused while handed out but not begun, the case in which the
    // uploader refuses them.
    QTest::newRow("two, back and forth, nothing started") << 2 << "10";
    QTest::newRow("two, back and forth twice") << 2 << "s1s0s1s0";
    QTest::newRow("three, round the queue") << 3 << "s2s1s0";
    QTest::newRow("three, first back") << 3 << "s2s0";
    QTest::newRow("three, the same one twice") << 3 << "s2s1s2";
    QTest::newRow("while paused, then resume") << 2 << "sp1s0r";
    QTest::newRow("three while paused, then resume") << 3 << "sp2s1sr";
    QTest::newRow("pause between promotions") << 3 << "s1ps2rs0";
}

// Runs a script of promotions and pauses, then lets everything finish. Each batch must complete
// and each file be stored exactly once, with no file handed out for a batch that is not at the
// front.
void TstBatchUploader::promotionsNeverStall()
{
    QFETCH(int, batches);
    QFETCH(QString, steps);
    QSignalSpy done(m_b, &BatchUploader::batchUploadComplete);
    FakeUploader up(m_b);
    QList<QByteArray> ids;
    QStringList all;
    // At 100 bytes the files go as content, so they pass through the fake uploader and not through
    // the upload by hash.
    for (int i = 0; i < batches; ++i) {
        QStringList paths;
        for (int f = 0; f < 3; ++f)
            paths.append(file(QStringLiteral("pr%1/f%2").arg(i).arg(f), 100));
        all += paths;
        ids.append(admit(paths));
        hashAll(ids.last());
    }
    for (const QChar step : steps) {
        if (step == QLatin1Char('s'))
            up.start();
        else if (step == QLatin1Char('p'))
            m_b->setPauseState(true);
        else if (step == QLatin1Char('r'))
            m_b->setPauseState(false);
        else {
            // The demoted batch gets nothing more handed out.
            const int before = int(up.handed.size());
            const QByteArray promoted = ids.at(step.digitValue());
            // Promoting the batch already in front changes nothing, so hand-outs are checked only
            // when the front really changes.
            const bool wasFront = m_b->orderIds().value(0) == promoted;
            m_b->batchPromotionRequested(promoted);
            // Entries from this index on were added by the promotion itself, as start() alone
            // removes any.
            for (int i = before; i < up.handed.size(); ++i) {
                if (!wasFront)
                    QCOMPARE(up.handed.at(i).first, promoted);
            }
        }
        QVERIFY2(up.servedBehind.isEmpty(), qPrintable(up.servedBehind.join(QLatin1Char(' '))));
    }
    // Let everything run: it must come to an end without further help.
    for (int round = 0; round < 100; ++round) {
        up.start();
        // finish() is evaluated first, so it runs every round. The loop ends when it moved nothing
        // and nothing new was handed out.
        if (!up.finish() && up.handed.isEmpty())
            break;
    }
    QVERIFY2(up.servedBehind.isEmpty(), qPrintable(up.servedBehind.join(QLatin1Char(' '))));
    QCOMPARE(done.size(), batches);
    QCOMPARE(m_b->batchCount(), 0);
    QCOMPARE(m_b->handedOut(), 0);
    // A path missing from the table reads as 0, so this catches lost files as well as those stored
    // twice.
    for (const QString& path : all)
        QVERIFY2(up.stored.value(path) == 1, qPrintable(path));
}

QTEST_GUILESS_MAIN(TstBatchUploader)
#include "tst_batchuploader.moc"
