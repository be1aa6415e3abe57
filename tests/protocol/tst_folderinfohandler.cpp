// Folder listing through the daemon: the folder-list XML, chunking by the
// service's chunk of 100, the default folder, answers matched by id, and the
// remembered expand path in the account file. This process plays the daemon
// on receiver 2 and records the listing requests the handlers send.

#include "corvane/ipc/communication.h"
#include "corvane/settings/data_store.h"
#include "corvane/settings/deployment.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Draxle::Protocol;

namespace {

// A listing request as decoded on the daemon's side. The id is the message id, which ties the
// request to its handler through sentRequestIds(), so requests of several handlers can share one
// list.
struct Request {
    QByteArray id;
    QByteArray folderKey;
    // Chunks are counted from 1, so 0 here stands for a request not filled in yet.
    qint32 chunk = 0;
};

// One folder element for listing() to write. The cases fill it by position in brace lists, so the
// order of the members matters.
struct Folder {
    QString name;
    QByteArray key;
    // An empty but non-null text would still write the element, with nothing in it.
    QString count = QStringLiteral("0"); // null: no folder_count element
    bool nameFirst = false;
};

// Builds a whole answer as text. The chunk size in it stays at 100 however many folders are
// passed, so a full chunk is made by passing 100 of them. Another root name gives a well-formed
// document that is not a listing answer. Keys go in unescaped, so they must be plain text.
QByteArray listing(const QList<Folder>& folders, const QByteArray& root = "response")
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + root
        + "><action>folder/get_content</action>"
          "<folder_content><chunk_size>100</chunk_size><content_type>folders</content_type><folders>";
    for (const Folder& f : folders) {
        const QByteArray key = "<folderkey>" + f.key + "</folderkey>";
        // Without the escaping, a name such as "Docs & more" would make the XML malformed and the
        // case would test the wrong thing.
        const QByteArray name = "<name>" + f.name.toHtmlEscaped().toUtf8() + "</name>";
        xml += "<folder>";
        xml += f.nameFirst ? name + key : key + name;
        xml += "<description/><privacy>public</privacy>";
        if (!f.count.isNull())
            xml += "<folder_count>" + f.count.toUtf8() + "</folder_count>";
        xml += "</folder>";
    }
    xml += "</folders></folder_content><result>Success</result></" + root + ">";
    return xml;
}

// Gives keys prefix0 to prefix(n-1). Answers to the same handler need different prefixes when
// their records are to add up, because a key seen before adds no record: 100 folders of "fk" and
// then 3 of "more" make 103, while 3 more of "fk" would leave 100.
QList<Folder> numberedFolders(int n, const QByteArray& prefix = "fk")
{
    QList<Folder> folders;
    for (int i = 0; i < n; ++i)
        folders.append(
            { QStringLiteral("Folder %1").arg(i), prefix + QByteArray::number(i), QStringLiteral("0"), false });
    return folders;
}

// The account file in which the handlers keep the expand path. Cases write it before creating a
// handler or read it back afterwards, and init() removes it in between.
QString accountFile()
{
    return corvane::registry().get_user_data_path() + QStringLiteral("/.datastore");
}

} // namespace

// Handlers are driven from two sides. Most answers are passed straight to extractAFolderInfoXML(),
// so signals and lists can be compared on the next line. Requests travel through the real queue to
// m_daemon and arrive some time later, so they are looked at through requestsOf(), which waits for
// them.
class TestFolderInfoHandler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void chunking_data();
    void chunking();
    void fullChunkAsksForTheNextOneASecondLater();
    void folderElements_data();
    void folderElements();
    void defaultFolderOnFreshInstall_data();
    void defaultFolderOnFreshInstall();
    void storedDefaultFolderIsKept();
    void keyRepeatedAcrossAnswersKeepsFirstRecord();
    void answersToOtherRequestsChangeNothing();
    void answersWithoutAListingFail_data();
    void answersWithoutAListingFail();
    void unansweredListingFailsAfterTheTimeLimit();
    void eachListingKeepsItsOwnTimeLimit_data();
    void eachListingKeepsItsOwnTimeLimit();
    void requestThatCannotGoOutFails();
    void rememberedPathOpensFolderByFolder();
    void rememberedPathWithDoubledSlashes();
    void expandPathIsFolderAndAncestors();
    void emptyExpandListStoresEmptyText();
    void chunkCountersArePerHandler();
    void aFailedChunkEndsItsListing_data();
    void aFailedChunkEndsItsListing();
    void lateAnswersGoUnderTheFolderAskedFor();
    void eachOutcomeNamesItsListing();

private:
    // Answers the newest request of the handler. With several listings out, keep the id of each
    // request and call extractAFolderInfoXML() with it instead, since lastRequestId() moves on
    // with each send.
    void answer(FolderInfoHandler& handler, const QByteArray& xml, qint32 code = 200)
    {
        handler.extractAFolderInfoXML(handler.lastRequestId(), code, xml);
    }

    // The requests a handler sent that reached the daemon so far, in order.
    // Asynchronous sends of earlier cases may still arrive; they are not its.
    QList<Request> requestsOf(const FolderInfoHandler& handler, int atLeast = 0)
    {
        // Filtered anew on each call, because both m_requests and the handler's sent ids can grow
        // while the event loop runs below.
        auto mine = [&]() {
            QList<Request> found;
            for (const Request& r : m_requests) {
                if (handler.sentRequestIds().contains(r.id))
                    found.append(r);
            }
            return found;
        };
        QElapsedTimer timer;
        timer.start();
        // Waiting has to keep the event loop running, or the recording lambda would get no chance
        // to add requests.
        while (mine().size() < atLeast && !timer.hasExpired(10000))
            QTest::qWait(20);
        // Gives a surplus request time to show up, so that comparing the size with 2 also proves
        // there was no third.
        QTest::qWait(100);
        return mine();
    }
    // Obtained from Communication::instance() and not deleted here. It is set to null when a case
    // closes the queues and fetched again by initTestCase().
    corvane::Communication* m_daemon = nullptr;
    // Requests of all handlers in order of arrival, added by the lambda in initTestCase() and
    // emptied by init().
    QList<Request> m_requests;
};

// Takes the daemon's role and starts the recording. It runs once before the cases and again from
// requestThatCannotGoOutFails(), after that case has closed all queues.
void TestFolderInfoHandler::initTestCase()
{
    // A deployment file named from outside wins. Otherwise QV_SOURCE_DIR must be set, or the path
    // would start at /resources in the file system root.
    if (qEnvironmentVariableIsEmpty("QV_DEPLOYMENT_FILE"))
        qputenv("QV_DEPLOYMENT_FILE", qgetenv("QV_SOURCE_DIR") + "/resources/tandro-deployment.ini");
    // Has to follow the lines above, so that the variable is in place when the deployment is read.
    corvane::deployment::reload();
    // A failure here at the start makes Qt Test skip the cases, as none of them could work without
    // a deployment.
    QVERIFY(corvane::deployment::isLoaded());

    m_daemon = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
    connect(m_daemon, &corvane::Communication::receivedMessage, this,
            [this](corvane::message_type_t type, const QByteArray& id, corvane::receivers_t, const QByteArray&,
                   const QByteArray& payload) {
                // Decoded only for the listing message type. A payload that does not decode is
                // dropped without a word and shows up later as a missing request in requestsOf().
                FolderListInfoXml request;
                if (type == corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML && decode(payload, request))
                    m_requests.append({ id, request.folderKey, request.chunk });
            });
}

// Runs before each case and each data row, so that none inherits an expand path or a default
// folder from the one before.
void TestFolderInfoHandler::init()
{
    // Let the requests of the previous case reach this daemon's queue.
    QTest::qWait(100);
    // Cleared after the wait, so that stragglers are dropped along with the rest.
    m_requests.clear();
    QFile::remove(accountFile());
    corvane::registry settings;
    // Storing an empty text puts the setting back to unset: get_default_folder() then returns its
    // failure text, which defaultFolderOnFreshInstall() checks first.
    settings.setStoredText(corvane::registry::KEY_DEFAULT_FOLDER, QString());
    settings.setStoredText(corvane::registry::KEY_DEFAULT_FOLDER_UPLOAD_KEY, QString());
}

void TestFolderInfoHandler::cleanupTestCase()
{
    corvane::Communication::closeAll();
}

// Rows around the chunk size. Only the full 100 leads to another chunk; with fewer, chunkNumber()
// is back at 1 and the folder is complete.
void TestFolderInfoHandler::chunking_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<bool>("multipleChunks");
    QTest::addColumn<int>("nextChunk");
    QTest::newRow("98: last chunk") << 98 << false << 1;
    // 99 used to fall between the two branches and stall the listing.
    QTest::newRow("99: last chunk") << 99 << false << 1;
    QTest::newRow("100: full chunk") << 100 << true << 2;
    // An empty folder is a valid result: it is still reported once, with a list of size 0.
    QTest::newRow("0: empty folder") << 0 << false << 1;
}

// The request must come first, because the answer is matched by its id. All results are then
// checked without running the event loop.
void TestFolderInfoHandler::chunking()
{
    QFETCH(int, folders);
    QFETCH(bool, multipleChunks);
    QFETCH(int, nextChunk);

    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    QSignalSpy update(&handler, &FolderInfoHandler::sendAFolderInfoListUpdate);
    QSignalSpy list(&handler, &FolderInfoHandler::getFolderList);
    QVERIFY(handler.requestFolderListInfoByKey("myfiles"));
    answer(handler, listing(numberedFolders(folders)));

    QCOMPARE(update.count(), 1);
    // The first argument tells whether the default folder was found. The numbered folders do not
    // carry its name.
    QCOMPARE(update.at(0).at(0).toBool(), false);
    QCOMPARE(update.at(0).at(1).toBool(), multipleChunks);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.at(0).at(0).value<QList<FolderNode*>>().size(), folders);
    // The counter moves on as soon as the full chunk is taken in, although the request for chunk 2
    // goes out a second later.
    QCOMPARE(handler.chunkNumber(), nextChunk);
}

void TestFolderInfoHandler::fullChunkAsksForTheNextOneASecondLater()
{
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    QVERIFY(handler.requestFolderListInfoByKey("fkparent"));
    QList<Request> sent = requestsOf(handler, 1);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).chunk, 1);

    // Started before the answer, so the measured time covers the whole delay.
    QElapsedTimer timer;
    timer.start();
    answer(handler, listing(numberedFolders(100)));
    QTRY_COMPARE_WITH_TIMEOUT(handler.sentRequestIds().size(), 2, 5000);
    // The margin below 1000 ms allows for a timer that fires a little early.
    QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
    sent = requestsOf(handler, 2);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(1).folderKey, QByteArray("fkparent"));
    QCOMPARE(sent.at(1).chunk, 2);
    // The newest id now belongs to chunk 2, so the next answer() call answers that chunk.
    QCOMPARE(sent.at(1).id, handler.lastRequestId());

    // The last chunk ends the folder: counters back to the start, no request.
    QSignalSpy update(&handler, &FolderInfoHandler::sendAFolderInfoListUpdate);
    answer(handler, listing(numberedFolders(3, "more")));
    QCOMPARE(update.count(), 1);
    QCOMPARE(update.at(0).at(1).toBool(), false);
    QCOMPARE(handler.chunkNumber(), 1);
    // Records of both chunks are kept together: 100 + 3.
    QCOMPARE(handler.getList().size(), 103);
    // Longer than the one-second delay, so a wrongly planned third request would have been sent by
    // now.
    QTest::qWait(1200);
    QCOMPARE(handler.sentRequestIds().size(), 2);
}

// The folder count decides whether there is a record at all. A missing or negative count drops the
// folder, while a text that is no number keeps it with a count of 0.
void TestFolderInfoHandler::folderElements_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("folderCount");
    QTest::newRow("count 3") << QStringLiteral("3") << 1 << 3;
    QTest::newRow("no folder_count") << QString() << 0 << 0;
    QTest::newRow("negative count") << QStringLiteral("-1") << 0 << 0;
    QTest::newRow("count not a number") << QStringLiteral("many") << 1 << 0;
}

void TestFolderInfoHandler::folderElements()
{
    QFETCH(QString, count);
    QFETCH(int, records);
    QFETCH(int, folderCount);

    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.requestFolderListInfoByKey("myfiles");
    answer(handler, listing({ { QStringLiteral("Docs & more"), "fkdocs", count, false } }));
    const QList<FolderNode*> list = handler.getList();
    QCOMPARE(list.size(), records);
    // The rows without a record stop here, as first() must not be called on an empty list.
    if (records) {
        const FolderNode* node = list.first();
        QCOMPARE(node->name(), QStringLiteral("Docs & more"));
        QCOMPARE(node->folderKey(), QByteArray("fkdocs"));
        QCOMPARE(node->folderCount(), folderCount);
        QCOMPARE(node->hasSubfolders(), folderCount != 0);
        QVERIFY(node->hasParent());
        // The XML names no parent. The key comes from the request that the answer belongs to.
        QCOMPARE(node->parentKey(), QByteArray("myfiles"));
        QCOMPARE(node->parentId(), 1);
    }
}

void TestFolderInfoHandler::defaultFolderOnFreshInstall_data()
{
    QTest::addColumn<bool>("nameFirst");
    QTest::newRow("key before name") << false;
    // The key is taken from the whole element, whatever the order.
    QTest::newRow("name before key") << true;
}

// On a fresh install the folder with the default name is adopted: its key goes to the handler, to
// both folder settings and to the account file.
void TestFolderInfoHandler::defaultFolderOnFreshInstall()
{
    QFETCH(bool, nameFirst);
    // An unset setting reads as the failure text: that is a fresh install.
    QCOMPARE(corvane::registry().get_default_folder(), QString::fromLatin1(corvane::registry::FAILED_DEFAULT_FOLDER));

    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    QSignalSpy update(&handler, &FolderInfoHandler::sendAFolderInfoListUpdate);
    handler.requestFolderListInfoByKey("myfiles");
    answer(handler,
           listing({ { QStringLiteral("Other"), "fkother", QStringLiteral("0"), false },
                     { QStringLiteral("Quovra Tandro"), "fkdefault", QStringLiteral("2"), nameFirst } }));

    QCOMPARE(handler.defaultFolderKey(), QByteArray("fkdefault"));
    QCOMPARE(update.count(), 1);
    // The second folder of the answer is the default one, so the flag is set for this report.
    QCOMPARE(update.at(0).at(0).toBool(), true);
    QCOMPARE(handler.getList().size(), 2);
    corvane::registry settings;
    QCOMPARE(settings.get_default_folder(), QStringLiteral("fkdefault"));
    QCOMPARE(settings.get_default_folder_upload_key(), QStringLiteral("fkdefault"));
    // Stored with a leading slash, the same form as an expand path, so a later
    // loadExpandedFolderKeys() can open it.
    QCOMPARE(corvane::data_store(accountFile().toStdString(), false).get_folder_key(), QStringLiteral("/fkdefault"));

    // The flag covers one report only.
    update.clear();
    handler.requestFolderListInfoByKey("fkother");
    answer(handler, listing({}));
    QCOMPARE(update.count(), 1);
    QCOMPARE(update.at(0).at(0).toBool(), false);
}

// A folder chosen earlier is not overwritten. The handler still notes the key of the default
// folder it saw, but leaves the setting alone and writes no account file.
void TestFolderInfoHandler::storedDefaultFolderIsKept()
{
    corvane::registry().set_default_folder(QStringLiteral("fkchosen"));
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.requestFolderListInfoByKey("myfiles");
    answer(handler, listing({ { QStringLiteral("Quovra Tandro"), "fkdefault", QStringLiteral("0"), false } }));
    QCOMPARE(handler.defaultFolderKey(), QByteArray("fkdefault"));
    QCOMPARE(corvane::registry().get_default_folder(), QStringLiteral("fkchosen"));
    QVERIFY(!QFile::exists(accountFile()));
}

// Listing a folder twice must not double its records or replace them. The name and the count of 1
// from the first answer stay, the count of 5 is ignored, and the new key is appended.
void TestFolderInfoHandler::keyRepeatedAcrossAnswersKeepsFirstRecord()
{
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.requestFolderListInfoByKey("myfiles");
    answer(handler, listing({ { QStringLiteral("First name"), "fk1", QStringLiteral("1"), false } }));
    handler.requestFolderListInfoByKey("myfiles");
    answer(handler,
           listing({ { QStringLiteral("Second name"), "fk1", QStringLiteral("5"), false },
                     { QStringLiteral("New"), "fk2", QStringLiteral("0"), false } }));
    const QList<FolderNode*> list = handler.getList();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0)->name(), QStringLiteral("First name"));
    QCOMPARE(list.at(0)->folderCount(), 1);
    QCOMPARE(list.at(1)->folderKey(), QByteArray("fk2"));
}

void TestFolderInfoHandler::answersToOtherRequestsChangeNothing()
{
    FolderInfoHandler mine(corvane::LISTENER_ANONYMOUS);
    FolderInfoHandler other(corvane::LISTENER_ANONYMOUS);
    QSignalSpy update(&mine, &FolderInfoHandler::sendAFolderInfoListUpdate);
    QSignalSpy failed(&mine, &FolderInfoHandler::failedToReviewInfoList);
    mine.requestFolderListInfoByKey("myfiles");
    other.requestFolderListInfoByKey("myfiles");

    // Through the daemon's queue, as in the programs: both handlers see both
    // answers, each takes its own.
    QCOMPARE(requestsOf(mine, 1).size(), 1);
    QCOMPARE(requestsOf(other, 1).size(), 1);
    QSignalSpy otherList(&other, &FolderInfoHandler::getFolderList);
    // Both handlers were created for the anonymous listener, so its queue is where their answers
    // have to go.
    const QByteArray reply = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)->ownQueueName();
    QVERIFY(m_daemon->send(reply, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, other.lastRequestId(),
                           encode(XmlResponse { 200, listing(numberedFolders(2)) }), true));
    // An id that neither handler sent, with a failing status: a handler that took it for its own
    // would report a failure.
    QVERIFY(m_daemon->send(reply, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, "notmine1",
                           encode(XmlResponse { 500, QByteArray() }), true));
    QTRY_COMPARE_WITH_TIMEOUT(otherList.count(), 1, 10000);
    // The message with the foreign id was sent second and may still be on its way when the first
    // has arrived.
    QTest::qWait(200);
    QCOMPARE(update.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(mine.getList().isEmpty());
    QCOMPARE(other.getList().size(), 2);
}

void TestFolderInfoHandler::answersWithoutAListingFail_data()
{
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QByteArray>("xml");
    // The body is a proper listing of two folders, so this row shows that the status alone is
    // enough to fail.
    QTest::newRow("status 404") << 404 << listing(numberedFolders(2));
    QTest::newRow("status 0") << 0 << QByteArray();
    // A 200 that lists nothing ends the listing too; the owner would
    // otherwise wait for good.
    QTest::newRow("wrong root") << 200 << listing(numberedFolders(2), "answer");
    QTest::newRow("malformed") << 200 << QByteArray("<response><folder_content>");
    // An empty answer is no listing; it must not repeat the previous one.
    QTest::newRow("empty") << 200 << QByteArray();
    // Read as an empty folder, it would have the default folder created again.
    QTest::newRow("no folder content") << 200 << QByteArray("<response><result>Error</result></response>");
}

void TestFolderInfoHandler::answersWithoutAListingFail()
{
    QFETCH(qint32, code);
    QFETCH(QByteArray, xml);

    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.requestFolderListInfoByKey("fkfull");
    // Moves the handler to chunk 2, so that the check at the end can see it go back to 1.
    answer(handler, listing(numberedFolders(100))); // a full chunk first
    QCOMPARE(handler.getList().size(), 100);

    // The spies start after the good chunk and so count just the outcome of the bad answer.
    QSignalSpy update(&handler, &FolderInfoHandler::sendAFolderInfoListUpdate);
    QSignalSpy failed(&handler, &FolderInfoHandler::failedToReviewInfoList);
    QSignalSpy list(&handler, &FolderInfoHandler::getFolderList);
    // The request for chunk 2 is still a second away, so this goes out under the id of the first
    // request once more.
    answer(handler, xml, code);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(update.count(), 0);
    QCOMPARE(list.count(), 0);
    // A failure leaves the records already received in place.
    QCOMPARE(handler.getList().size(), 100);
    // The listing ended there; the next one starts at its first chunk.
    QCOMPARE(handler.chunkNumber(), 1);
}

// Two handlers with the same short limit, one answered and one not, show that an answer calls off
// the failure.
void TestFolderInfoHandler::unansweredListingFailsAfterTheTimeLimit()
{
    QCOMPARE(FolderInfoHandler(corvane::LISTENER_ANONYMOUS).answerTimeLimit(), FolderInfoHandler::kAnswerTimeLimitMs);
    FolderInfoHandler silent(corvane::LISTENER_ANONYMOUS);
    FolderInfoHandler answered(corvane::LISTENER_ANONYMOUS);
    silent.setAnswerTimeLimit(300);
    answered.setAnswerTimeLimit(300);
    QSignalSpy silentFailed(&silent, &FolderInfoHandler::failedToReviewInfoList);
    QSignalSpy answeredFailed(&answered, &FolderInfoHandler::failedToReviewInfoList);
    QVERIFY(silent.requestFolderListInfoByKey("myfiles"));
    QVERIFY(answered.requestFolderListInfoByKey("myfiles"));
    answer(answered, listing(numberedFolders(2)));

    QTRY_COMPARE_WITH_TIMEOUT(silentFailed.count(), 1, 10000);
    // Twice the limit, enough for a repeated failure or a late one from the answered handler to
    // appear.
    QTest::qWait(600);
    QCOMPARE(silentFailed.count(), 1); // once per request
    QCOMPARE(answeredFailed.count(), 0);

    // An answer that comes late is still a listing.
    QSignalSpy update(&silent, &FolderInfoHandler::sendAFolderInfoListUpdate);
    answer(silent, listing(numberedFolders(3)));
    QCOMPARE(update.count(), 1);
    QCOMPARE(silent.getList().size(), 3);
}

// In the last row the failures are A's first chunk, B, and A's second chunk, which makes 3.
void TestFolderInfoHandler::eachListingKeepsItsOwnTimeLimit_data()
{
    QTest::addColumn<bool>("firstAnsweredLate"); // after its limit, as a full chunk, once B is asked
    QTest::addColumn<bool>("secondAnswered"); // at once
    QTest::addColumn<int>("failures");
    QTest::newRow("B answered, A never") << false << true << 1;
    QTest::newRow("neither answered") << false << false << 2;
    // A's late answer asks for its next chunk, which is never answered either.
    QTest::newRow("A late, B never") << true << false << 3;
}

// Two listings waited for at once (A, then B): each fails at the end of its
// own limit, whatever the other's answer, failure or late answer does.
void TestFolderInfoHandler::eachListingKeepsItsOwnTimeLimit()
{
    QFETCH(bool, firstAnsweredLate);
    QFETCH(bool, secondAnswered);
    QFETCH(int, failures);
    const int limit = 1500;
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.setAnswerTimeLimit(limit);
    QSignalSpy failed(&handler, &FolderInfoHandler::failedToReviewInfoList);
    QVERIFY(handler.requestFolderListInfoByKey("fka"));
    // Kept now, because lastRequestId() will name B's request after the next call.
    const QByteArray askedA = handler.lastRequestId();
    // Either A has already failed, or half its limit has passed. In the second case A is due at
    // 1500 ms and B at about 2250 ms, so a limit shared by both would shift one of them.
    if (firstAnsweredLate)
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    else
        QTest::qWait(limit / 2);
    QVERIFY(handler.requestFolderListInfoByKey("fkb"));
    const QByteArray askedB = handler.lastRequestId();
    if (secondAnswered)
        handler.extractAFolderInfoXML(askedB, 200, listing(numberedFolders(2, "b")));
    // A full chunk, so a second later the handler asks for chunk 2 of A, and that request gets a
    // limit of its own.
    if (firstAnsweredLate)
        handler.extractAFolderInfoXML(askedA, 200, listing(numberedFolders(100, "a")));

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), failures, 10000);
    // A failure too many, for instance from a limit that was not called off, gets time to show.
    QTest::qWait(limit + 500);
    QCOMPARE(failed.count(), failures);
}

// With the daemon's queue gone the send fails at once. The caller learns it from the return value,
// and the failure signal follows later.
void TestFolderInfoHandler::requestThatCannotGoOutFails()
{
    // Nobody reads the daemon's queue: this process stops playing the daemon.
    corvane::Communication::closeAll();
    m_daemon = nullptr;
    {
        // The inner scope destroys the handler before the daemon's role is taken up again.
        FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
        QSignalSpy failed(&handler, &FolderInfoHandler::failedToReviewInfoList);
        QVERIFY(!handler.requestFolderListInfoByKey("myfiles"));
        // Only from the event loop, after the caller's own step.
        QCOMPARE(failed.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    }
    // The later cases need the recording back. A check that fails above returns early and skips
    // this, and those cases then see no requests.
    initTestCase();
}

// The last key of the path is opened first. Each answer that contains the next key leads straight
// to a request for that folder, and nothing is reported until the path is used up.
void TestFolderInfoHandler::rememberedPathOpensFolderByFolder()
{
    // Saved as the folder followed by its ancestors: opened from the root down.
    QVERIFY(corvane::data_store(accountFile().toStdString(), false).set_folder_key(QStringLiteral("/fkc/fkb/fka")));
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    QSignalSpy update(&handler, &FolderInfoHandler::sendAFolderInfoListUpdate);
    QSignalSpy list(&handler, &FolderInfoHandler::getFolderList);
    handler.loadExpandedFolderKeys();
    QCOMPARE(handler.currentFolderKey(), QByteArray("myfiles"));

    // Contains fka, the last entry of the queue, so fka is asked for next.
    answer(handler,
           listing({ { QStringLiteral("A"), "fka", QStringLiteral("1"), false },
                     { QStringLiteral("Quovra Tandro"), "fkdefault", QStringLiteral("0"), false } }));
    QCOMPARE(handler.currentFolderKey(), QByteArray("fka"));
    answer(handler, listing({ { QStringLiteral("B"), "fkb", QStringLiteral("1"), false } }));
    QCOMPARE(handler.currentFolderKey(), QByteArray("fkb"));
    answer(handler, listing({ { QStringLiteral("C"), "fkc", QStringLiteral("0"), false } }));
    QCOMPARE(handler.currentFolderKey(), QByteArray("fkc"));
    // Three answers are in by now, and none was reported because the path still went on.
    QCOMPARE(update.count(), 0);
    QCOMPARE(list.count(), 0);
    answer(handler, listing({}));
    // The chain ends in one report; the default folder seen on the way counts.
    QCOMPARE(update.count(), 1);
    QCOMPARE(update.at(0).at(0).toBool(), true);
    QCOMPARE(update.at(0).at(1).toBool(), false);
    QCOMPARE(list.count(), 1);
    // Records from all levels: fka, fkdefault, fkb and fkc.
    QCOMPARE(handler.getList().size(), 4);
    QVERIFY(handler.expandQueue().isEmpty());

    const QList<Request> sent = requestsOf(handler, 4);
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.at(0).folderKey, QByteArray("myfiles"));
    QCOMPARE(sent.at(1).folderKey, QByteArray("fka"));
    QCOMPARE(sent.at(2).folderKey, QByteArray("fkb"));
    QCOMPARE(sent.at(3).folderKey, QByteArray("fkc"));
    for (const Request& r : sent)
        QCOMPARE(r.chunk, 1);
}

void TestFolderInfoHandler::rememberedPathWithDoubledSlashes()
{
    QVERIFY(corvane::data_store(accountFile().toStdString(), false).set_folder_key(QStringLiteral("/fk1//fk2")));
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    QSignalSpy update(&handler, &FolderInfoHandler::sendAFolderInfoListUpdate);
    handler.loadExpandedFolderKeys();
    // The empty piece between the two slashes is dropped. The queue keeps the order of the file
    // and is used from its end.
    QCOMPARE(handler.expandQueue(), (QVector<QString> { QStringLiteral("fk1"), QStringLiteral("fk2") }));

    // fk2 is not at the root: the chain ends there, fk1 stays queued.
    answer(handler, listing({ { QStringLiteral("One"), "fk1", QStringLiteral("0"), false } }));
    QCOMPARE(update.count(), 1);
    QCOMPARE(handler.currentFolderKey(), QByteArray("myfiles"));
    QCOMPARE(handler.expandQueue(), QVector<QString> { QStringLiteral("fk1") });

    // When it is at the root it is asked for next.
    FolderInfoHandler second(corvane::LISTENER_ANONYMOUS);
    // Reads the same account file again, so it starts with the same queue of fk1 and fk2.
    second.loadExpandedFolderKeys();
    answer(second, listing({ { QStringLiteral("Two"), "fk2", QStringLiteral("0"), false } }));
    QCOMPARE(second.currentFolderKey(), QByteArray("fk2"));
}

// The three levels are listed first because ancestors are found through the parent keys of records
// the handler already holds.
void TestFolderInfoHandler::expandPathIsFolderAndAncestors()
{
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.requestFolderListInfoByKey("myfiles");
    answer(handler, listing({ { QStringLiteral("A"), "fka", QStringLiteral("1"), false } }));
    handler.requestFolderListInfoByKey("fka");
    answer(handler, listing({ { QStringLiteral("B"), "fkb", QStringLiteral("1"), false } }));
    handler.requestFolderListInfoByKey("fkb");
    answer(handler, listing({ { QStringLiteral("C"), "fkc", QStringLiteral("0"), false } }));

    // Climbs from fkc to fkb and fka. The root key myfiles has no record of its own and does not
    // enter the list.
    handler.addFolderPathToExpand(QStringLiteral("fkc"));
    QCOMPARE(handler.expandList(),
             (QStringList { QStringLiteral("fkc"), QStringLiteral("fkb"), QStringLiteral("fka") }));
    handler.addFolderPathToExpand(QStringLiteral("fkb")); // nothing new
    // A key without a record adds nothing.
    handler.addFolderPathToExpand(QStringLiteral("unknown"));
    QCOMPARE(handler.expandList().size(), 3);
    // Writes the keys with a slash before each and then empties the list, so the next save starts
    // afresh.
    handler.saveExpandedFolderKeys();
    QVERIFY(handler.expandList().isEmpty());
    // This is the text rememberedPathOpensFolderByFolder() starts from, so saving and loading
    // agree on the order.
    QCOMPARE(corvane::data_store(accountFile().toStdString(), false).get_folder_key(), QStringLiteral("/fkc/fkb/fka"));
}

void TestFolderInfoHandler::emptyExpandListStoresEmptyText()
{
    QVERIFY(corvane::data_store(accountFile().toStdString(), false).set_folder_key(QStringLiteral("/old")));
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.saveExpandedFolderKeys();
    // QString() compares equal to an empty text as well, so this accepts either form.
    QCOMPARE(corvane::data_store(accountFile().toStdString(), false).get_folder_key(), QString());
    QVERIFY(handler.datastoreExists());
}

// With a counter shared between handlers, the second one would take its 60 folders for a later
// chunk, and its number would not be 1.
void TestFolderInfoHandler::chunkCountersArePerHandler()
{
    // Two listings in flight: a full chunk in one does not shift the other.
    FolderInfoHandler first(corvane::LISTENER_ANONYMOUS);
    FolderInfoHandler second(corvane::LISTENER_ANONYMOUS);
    first.requestFolderListInfoByKey("fka");
    second.requestFolderListInfoByKey("fkb");
    answer(first, listing(numberedFolders(100, "a")));
    QSignalSpy secondUpdate(&second, &FolderInfoHandler::sendAFolderInfoListUpdate);
    answer(second, listing(numberedFolders(60, "b")));
    QCOMPARE(secondUpdate.count(), 1);
    QCOMPARE(secondUpdate.at(0).at(1).toBool(), false);
    QCOMPARE(second.chunkNumber(), 1);
    QCOMPARE(first.chunkNumber(), 2);
    QCOMPARE(second.getList().first()->parentId(), 1);
}

void TestFolderInfoHandler::aFailedChunkEndsItsListing_data()
{
    QTest::addColumn<qint32>("code"); // 0: chunk 2 is never answered
    QTest::newRow("chunk 2 refused") << 500;
    QTest::newRow("chunk 2 not answered") << 0;
}

// A folder of 100 folders or more whose second chunk fails: the next listing,
// of any folder, asks for its first chunk and is shown whole.
void TestFolderInfoHandler::aFailedChunkEndsItsListing()
{
    QFETCH(qint32, code);
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    // Matters for the row without an answer, where the failure comes from this limit.
    handler.setAnswerTimeLimit(2000);
    QSignalSpy failed(&handler, &FolderInfoHandler::failedToReviewInfoList);
    handler.requestFolderListInfoByKey("fkbig");
    answer(handler, listing(numberedFolders(100, "big")));
    // Chunk 2 must have been asked for before the next step, or answer() would still use the id of
    // chunk 1.
    QTRY_COMPARE_WITH_TIMEOUT(handler.sentRequestIds().size(), 2, 5000);
    if (code != 0)
        answer(handler, QByteArray(), code);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);

    QSignalSpy update(&handler, &FolderInfoHandler::sendAFolderInfoListUpdate);
    handler.requestFolderListInfoByKey("fksmall");
    const QList<Request> sent = requestsOf(handler, 3);
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(1).folderKey, QByteArray("fkbig"));
    QCOMPARE(sent.at(1).chunk, 2);
    QCOMPARE(sent.at(2).folderKey, QByteArray("fksmall"));
    // The counter stood at 2 when the listing of fkbig failed. Had it stayed there, the first
    // chunk of fksmall would be skipped.
    QCOMPARE(sent.at(2).chunk, 1);
    answer(handler, listing(numberedFolders(2, "small")));
    QCOMPARE(update.count(), 1);
    QCOMPARE(update.at(0).at(1).toBool(), false);
    // The 100 records from before the failure and the 2 new ones.
    QCOMPARE(handler.getList().size(), 102);
}

// After a time-out the owner may ask for another folder; the late answer is
// still the listing of the folder it was asked for, and a full chunk of it
// asks for that folder's next chunk.
void TestFolderInfoHandler::lateAnswersGoUnderTheFolderAskedFor()
{
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    handler.setAnswerTimeLimit(300);
    QSignalSpy failed(&handler, &FolderInfoHandler::failedToReviewInfoList);
    handler.requestFolderListInfoByKey("fka");
    // Needed below to answer this request after B's has become the newest.
    const QByteArray askedA = handler.lastRequestId();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    handler.requestFolderListInfoByKey("fkb");
    const QByteArray askedB = handler.lastRequestId();

    // Arrives while B is the folder asked for last, which is the moment a mix-up of the two would
    // happen.
    handler.extractAFolderInfoXML(askedA, 200, listing(numberedFolders(100, "a")));
    handler.extractAFolderInfoXML(askedB, 200, listing(numberedFolders(2, "b")));
    // The first letter of a key tells which answer it came from: a0 to a99 belong under fka, b0
    // and b1 under fkb.
    for (const FolderNode* node : handler.getList())
        QCOMPARE(node->parentKey(), node->folderKey().startsWith('a') ? QByteArray("fka") : QByteArray("fkb"));
    QCOMPARE(handler.getList().size(), 102);

    const QList<Request> sent = requestsOf(handler, 3);
    QCOMPARE(sent.size(), 3);
    // The third request is for the folder of the late answer, although B was asked for after it.
    QCOMPARE(sent.at(2).folderKey, QByteArray("fka"));
    QCOMPARE(sent.at(2).chunk, 2);
}

// A listing keeps the id of its first request through the remembered path
// and its further chunks; an owner with several listings out tells by it
// which one ended, and how.
void TestFolderInfoHandler::eachOutcomeNamesItsListing()
{
    QVERIFY(corvane::data_store(accountFile().toStdString(), false).set_folder_key(QStringLiteral("/fka")));
    FolderInfoHandler handler(corvane::LISTENER_ANONYMOUS);
    QSignalSpy updated(&handler, &FolderInfoHandler::listingUpdated);
    QSignalSpy failed(&handler, &FolderInfoHandler::listingFailed);
    handler.loadExpandedFolderKeys();
    const QByteArray load = handler.lastListingId();
    // At this point one request has been sent, so both ids are the same. They part when the
    // remembered folder is opened.
    QCOMPARE(load, handler.lastRequestId());
    answer(handler, listing({ { QStringLiteral("A"), "fka", QStringLiteral("150"), false } }));
    // The remembered folder is opened as part of the load, in two chunks.
    answer(handler, listing(numberedFolders(100, "a")));
    // The root answer led on to fka and was not reported, so this one report is for the first 100
    // folders of fka.
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toByteArray(), load);
    // True because more chunks follow, so the listing has not ended yet.
    QCOMPARE(updated.at(0).at(2).toBool(), true);
    // Also fixes the order of the requests: the load's second chunk is sent before fkz is asked
    // for and is therefore at index 2 below.
    QCOMPARE(requestsOf(handler, 3).size(), 3); // the second chunk is asked for a second later

    // Another listing meanwhile, refused.
    QVERIFY(handler.requestFolderListInfoByKey("fkz"));
    const QByteArray other = handler.lastListingId();
    QVERIFY(other != load);
    // Refuses fkz, the newest request. The load is still waiting for its second chunk and must not
    // be reported as failed.
    answer(handler, QByteArray(), 500);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toByteArray(), other);

    // The load's second chunk, answered late, still ends the load.
    const QList<Request> sent = requestsOf(handler, 4);
    // 50 folders are less than a full chunk and complete the 150 announced for fka.
    handler.extractAFolderInfoXML(sent.at(2).id, 200, listing(numberedFolders(50, "b")));
    QCOMPARE(updated.count(), 2);
    QCOMPARE(updated.at(1).at(0).toByteArray(), load);
    QCOMPARE(updated.at(1).at(2).toBool(), false);
    // Still just the failure of fkz.
    QCOMPARE(failed.count(), 1);
}

// Runs the cases with an event loop but without a GUI. The timers and waits above depend on that
// loop.
QTEST_GUILESS_MAIN(TestFolderInfoHandler)
#include "tst_folderinfohandler.moc"
