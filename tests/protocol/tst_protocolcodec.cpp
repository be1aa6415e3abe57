// Payload codecs of the daemon protocol: every request, answer and alert goes
// through encode -> bytes -> decode unchanged, the client decodes each answer
// and alert into the right signal, a few payloads have their exact bytes
// pinned, and decoding refuses truncated or inflated payloads.

#include "corvane/draxle/communication.h"
#include "corvane/draxle/errortext.h"
#include "corvane/draxle/protocol.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace Draxle;
using namespace Draxle::Protocol;

namespace {

// Holds the checks of one row with the payload type hidden. addRow() knows the concrete type and
// locks it inside the two function objects, so the single roundTrip() test can run rows of every
// payload struct without a switch over types.
struct RowCheck {
    // Decodes the bytes, compares with the original value and re-encodes.
    std::function<bool(const QByteArray&)> roundTrip;
    // Decodes without comparing (for the truncation checks).
    std::function<bool(const QByteArray&)> decodes;
    // Signal the client raises for this message (answers and alerts), with the
    // arguments expected; empty for requests.
    QByteArray signal;
    // Expected values in the order of the signal's parameters; the test compares them by position
    // with what the spy recorded. For an answer the first one is kId, the request id that the test
    // hands to the client.
    QVariantList arguments;
};

} // namespace

// Lets a RowCheck travel inside a QVariant table column. The macro specialises a Qt template and
// so has to stand at global scope, which is why the unnamed namespace is closed before it and
// opened again after it.
Q_DECLARE_METATYPE(RowCheck)

namespace {

// Request id used on both sides of the answer rows: roundTrip() passes it to handleResponse(), and
// the rows expect it back as the first signal argument.
const QByteArray kId("AbCd1234");

// Adds one row to the roundTrip() table. The payload type is deduced from the value, and both
// lambdas keep using that type after the row has been stored. Leave the signal empty to skip the
// client part of the test. Pass truncationFails as false when a cut payload can still decode,
// because the test then also skips the check that a cut payload raises no signal.
template <typename P>
void addRow(const char* name, corvane::message_type_t type, const P& value, const QByteArray& signal = {},
            const QVariantList& arguments = {}, bool truncationFails = true)
{
    RowCheck check;
    // The value is captured by copy, since the caller's temporary is gone by the time the test
    // runs. Re-encoding adds to the comparison: Qt treats a null and an empty QByteArray as equal,
    // but QDataStream writes them as FFFFFFFF and 00000000, so that difference shows up in the
    // bytes alone.
    check.roundTrip = [value](const QByteArray& bytes) {
        P decoded;
        return decode(bytes, decoded) && decoded == value && encode(decoded) == bytes;
    };
    // Reports success without looking at the decoded value. Handed a prefix, it has to say false,
    // whatever the fields read so far contain.
    check.decodes = [](const QByteArray& bytes) {
        P decoded;
        return decode(bytes, decoded);
    };
    check.signal = signal;
    check.arguments = arguments;
    // The order of the values must follow the addColumn() calls in roundTrip_data(): type, bytes,
    // check, truncationFails. The value is encoded here, while the table is built, so the test
    // itself starts from bytes.
    QTest::newRow(name) << int(type) << encode(value) << QVariant::fromValue(check) << truncationFails;
}

// Turns spaced hex digits into bytes, so that expected payloads can be grouped by field: "01
// 00000005" gives five bytes, 01 00 00 00 05. fromHex() skips characters that are not hex digits
// and reports no error, so a mistyped digit shows up as a mismatch in the test that uses it.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Progress record shared by the round trip, the pinned bytes and the short record check. Its total
// of 5000000000 does not fit in 32 bits, and the -1 values exercise negative numbers. When a value
// changes here, the hex of the "batch progress record" row has to change with it.
BatchUploadProgress sampleProgress()
{
    BatchUploadProgress p;
    p.batchId = "b1234567";
    p.batchName = QStringLiteral("photo.jpg");
    p.totalFiles = 3;
    p.filesComplete = 1;
    p.filesFailed = 1;
    p.totalBytes = 5000000000LL;
    p.bytesUploaded = 1000;
    p.bytesSkipped = 2000;
    p.bytesFailed = 3000;
    p.secondsLeft = -1;
    p.secondsLeftAll = -1;
    p.filesVerifying = 2;
    p.filesHashed = 4;
    p.filesUploading = 5;
    p.bytesPerSecond = 0;
    p.bytesLast2s = 6;
    p.bytesLast10s = 7;
    p.secondsMeasured = 30;
    p.paused = true;
    return p;
}

// One successful and one failed file. The failed entry uses an empty, non-null key because that is
// the form in which a missing key comes back from the stream. Neither entry gets a link, since a
// link is not sent and could not survive a round trip.
FileUploadList sampleList()
{
    FileUploadList list;
    list.append(FileUploadData("qk000001", QStringLiteral("/a.txt"), UPLOAD_ERROR_NONE));
    list.append(FileUploadData(QByteArray(""), QStringLiteral("/sub/b ü.txt"), UPLOAD_ERROR_API_VIRUS_FOUND));
    return list;
}

// Fills the nine fields by position with nine different texts, so that two fields exchanged
// between writer and reader make the comparison fail.
QuickKeyFileInfo sampleInfo()
{
    return QuickKeyFileInfo { "qk", "f.txt", "2026-01-01", "3", "d", "t", "12", "s", "n" };
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the
// table for the test of the same name. The object has no members: each test that needs a client
// creates its own, so no signal or state passes from one test to the next.
class TestProtocolCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void exactBytes_data();
    void exactBytes();
    void mapReadsInEitherOrder();
    void fileUploadRecords();
    void boundedDecoding_data();
    void boundedDecoding();
    void clientIgnoresOtherSenders();
    void completionWithoutBatchIdRaisesNothing();
    void metaTypesRegistered();
    void uploadErrorText_data();
    void uploadErrorText();
    void downloadErrorText_data();
    void downloadErrorText();
    void secretsAreFlagged();
};

// One row per message, with a second row where a payload has two shapes. Requests name no signal
// and stop after the codec checks. Answers and alerts mostly add the client signal and the
// arguments it must carry. A new message needs a row here; if its layout must stay fixed, it needs
// one in exactBytes_data() too.
void TestProtocolCodec::roundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariant>("check");
    QTest::addColumn<bool>("truncationFails");

    using namespace corvane;
    // Requests.
    addRow("100 register alerts", MESSAGE_TYPE_REGISTER_ALERTS, RegisterAlerts { 127 });
    addRow("101 unregister alerts", MESSAGE_TYPE_UNREGISTER_ALERTS, NoFields {});
    addRow("102 batch upload", MESSAGE_TYPE_BATCH_UPLOAD,
           BatchUpload { QStringLiteral("/home/u/ä b.txt"), "b1234567", 3, "fk123" });
    addRow("103 cancel batch", MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, CancelBatchUpload { "b1234567" });
    addRow("104 cancel all", MESSAGE_TYPE_CANCEL_ALL_BATCHES, NoFields {});
    addRow("105 shutdown daemon", MESSAGE_TYPE_SHUTDOWN_DRAXLE, NoFields {});
    addRow("108 temp file", MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE,
           BatchUpload { QStringLiteral("/tmp/scrn-1.png"), "b7654321", 1, QByteArray() });
    addRow("109 pause", MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, SetPauseState { true });
    addRow("111 proxy", MESSAGE_TYPE_DRAXLE_UPDATE_PROXY,
           UpdateProxy { QStringLiteral("proxy.local"), 3128, QStringLiteral("u"), QStringLiteral("p"), true });
    addRow("117 promotion", MESSAGE_TYPE_REQUEST_BATCH_PROMOTION, RequestBatchPromotion { "b1" });
    // The empty third id must come back as an entry of its own. A reader that dropped it would
    // return three ids instead of four and fail the comparison.
    addRow("118 reorder", MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER,
           BatchQueueReorder { { "b3", "b1", QByteArray(""), "b2" } });
    addRow("118 reorder empty", MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER, BatchQueueReorder {});
    // With the flag at 0 the payload is a single byte and the two texts are not sent, as
    // exactBytes_data() pins. The texts must therefore stay empty in this row, or the decoded
    // value could not equal the original. The next row covers the flag at 1, where both texts have
    // to come through.
    addRow("128 relogin stored", MESSAGE_TYPE_RELOGIN, Relogin { 0, {}, {} });
    addRow("128 relogin given", MESSAGE_TYPE_RELOGIN, Relogin { 1, QStringLiteral("a@b.c"), QStringLiteral("secret") });
    addRow("130 quick key", MESSAGE_TYPE_QUICKKEY, QuickKeyRequest { "qk1" });
    addRow("132 upload keys", MESSAGE_TYPE_UPLOAD_KEYS, NoFields {});
    addRow("134 upload slots", MESSAGE_TYPE_SET_UPLOAD_SLOTS, SetUploadSlots { 4 });
    addRow("136 create folder", MESSAGE_TYPE_CREATE_FOLDER,
           CreateFolder { QStringLiteral("Quovra Tandro"), QByteArray() });
    addRow("138 remove folder", MESSAGE_TYPE_REMOVE_FOLDER, RemoveFolder { "fk1" });
    // The second field has a null text as its value, so a key without content must survive as
    // well. On the wire "privacy" comes before "a", because the map is written from the greatest
    // key down.
    addRow(
        "140 update folder", MESSAGE_TYPE_UPDATE_FOLDER,
        UpdateFolder {
            "fk1", { { QStringLiteral("privacy"), QStringLiteral("private") }, { QStringLiteral("a"), QString() } } });
    addRow("142 login token", MESSAGE_TYPE_LOGIN_TOKEN, NoFields {});
    addRow("144 update xml", MESSAGE_TYPE_UPDATE_XML, NoFields {});
    addRow("146 my files xml", MESSAGE_TYPE_MY_FILES_XML, NoFields {});
    addRow("148 folder list", MESSAGE_TYPE_FOLDER_LIST_INFO_XML, FolderListInfoXml { "myfiles", 2 });
    addRow("150 file links", MESSAGE_TYPE_FILE_LINKS_XML, FileLinksXml { "qk1,qk2" });
    addRow("152 create account", MESSAGE_TYPE_CREATE_ACCOUNT,
           CreateAccount { QStringLiteral("a@b.c"), QStringLiteral("pw"), QStringLiteral("Ann"), QStringLiteral("Ann"),
                           QStringLiteral("Lee") });
    addRow("154 http url", MESSAGE_TYPE_HTTP_URL, HttpUrl { "http://h/p?x=1", "x=1" });
    addRow("156 download", MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE,
           DownloadFile { "http://h/changelog.html", QStringLiteral("/home/u/docs_download/changelog.html") });
    addRow("519 folder for screenshot", MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT,
           ShowDestinationFolderForScreenshot { QStringLiteral("/tmp/s.png") });
    addRow("520 folder for shell", MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL,
           ShowDestinationFolderForShell { QStringLiteral("/tmp/a.txt"), 3, "b1" });
    addRow("10 void area", MESSAGE_TYPE_VOID_AREA, VoidArea { "tarvikdnd", QRect(10, 20, 300, 200) });
    addRow("7 show event log", MESSAGE_TYPE_SHOW_EVENT_LOG, ShowEventLog { QStringLiteral("/home/u/a.txt"), "b1" });
    addRow("161 drop zone delay", MESSAGE_TYPE_DROPZONE_SHOW_DELAY, DropZoneShowDelay { true });

    // Answers: the signal carries the request's id first.
    // The answer is raw bytes, so every prefix is an answer too.
    addRow("8 show event log answer", MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE, ShowEventLogResponse { "1" }, {}, {},
           false);
    // The signature is plain text that is looked up while the test runs, so it must match the
    // client's signal letter by letter, in Qt's normalised form without spaces. A difference does
    // not stop the build; it makes the spy invalid and the row fail.
    addRow("129 relogin answer", MESSAGE_TYPE_RELOGIN_RESPONSE, ReloginResponse { 7 }, "reponseLogin(QByteArray,int)",
           { kId, 7 });
    {
        // Both quick key rows name no signal, so they test the codec and leave the client out.
        QuickKeyResponse found { 1, sampleInfo() };
        addRow("131 quick key found", MESSAGE_TYPE_QUICKKEY_RESPONSE, found);
        // Found 0 carries nine null arrays that no reader looks at, so a cut
        // inside them is not noticed.
        addRow("131 quick key not found", MESSAGE_TYPE_QUICKKEY_RESPONSE, QuickKeyResponse { 0, {} }, {}, {}, false);
    }
    addRow("135 upload slots answer", MESSAGE_TYPE_SET_UPLOAD_SLOTS_RESPONSE, SetUploadSlotsResponse { true, 5 },
           "responseSetUploadSlot(QByteArray,bool,int)", { kId, true, 5 });
    // The payload holds an empty text and the expected argument is a null one. Qt compares the two
    // as equal, so the row accepts either form from the client.
    addRow("137 create folder answer", MESSAGE_TYPE_CREATE_FOLDER_RESPONSE,
           CreateFolderResponse { 0, "fknew", "upnew", QStringLiteral("") },
           "responseCreateFolder(QByteArray,int,QByteArray,QByteArray,QString)",
           { kId, 0, QByteArray("fknew"), QByteArray("upnew"), QString() });
    addRow("139 remove folder answer", MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE,
           RemoveFolderResponse { 1, QStringLiteral("no") }, "responseRemoveFolder(QByteArray,int,QString)",
           { kId, 1, QStringLiteral("no") });
    addRow("141 update folder answer", MESSAGE_TYPE_UPDATE_FOLDER_RESPONSE, UpdateFolderResponse { 0, QString() },
           "responseUpdateFolder(QByteArray,int,QString)", { kId, 0, QString() });
    addRow("143 login token answer", MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE, LoginTokenResponse { 0, "tok" },
           "responseLoginToken(QByteArray,int,QByteArray)", { kId, 0, QByteArray("tok") });
    // Four answers share the XmlResponse payload and differ in message type and signal. Their rows
    // therefore also check that the client picks the signal by type, as the bytes alone cannot
    // tell the answers apart.
    addRow("145 update xml answer", MESSAGE_TYPE_UPDATE_XML_RESPONSE, XmlResponse { 200, "<a/>" },
           "responseUpdateXml(QByteArray,qint32,QByteArray)", { kId, 200, QByteArray("<a/>") });
    addRow("147 my files answer", MESSAGE_TYPE_MY_FILES_XML_RESPONSE, XmlResponse { 404, "" },
           "responseUserMyFilesXml(QByteArray,qint32,QByteArray)", { kId, 404, QByteArray("") });
    addRow("149 folder list answer", MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, XmlResponse { 200, "<response/>" },
           "responseFolderListInfoXml(QByteArray,qint32,QByteArray)", { kId, 200, QByteArray("<response/>") });
    addRow("151 file links answer", MESSAGE_TYPE_FILE_LINKS_XML_RESPONSE, XmlResponse { 500, "x" },
           "responseFileLinksXml(QByteArray,qint32,QByteArray)", { kId, 500, QByteArray("x") });
    addRow("153 create account answer", MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE,
           CreateAccountResponse { 12, QStringLiteral("taken") }, "createAccountResponse(QByteArray,qint32,QString)",
           { kId, 12, QStringLiteral("taken") });
    // The code is 2 to the power of 32, whose lower 32 bits are all zero. If a 32-bit field crept
    // into the codec, the value would come back as 0 and the round trip would fail, while a small
    // code such as 200 would pass unnoticed.
    addRow("155 http url answer", MESSAGE_TYPE_HTTP_URL_RESPONSE, HttpUrlResponse { 0x100000000LL, "body" },
           "responseHttpUrl(QByteArray,long,QByteArray)",
           { kId, QVariant::fromValue(long(0x100000000LL)), QByteArray("body") });
    addRow("157 download complete", MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_COMPLETE,
           DownloadComplete { QStringLiteral("http://h/c"), QStringLiteral("/s"), QStringLiteral("c"), 99 },
           "fileDownloadComplete(QByteArray,QString,QString,QString,qint64)",
           { kId, QStringLiteral("http://h/c"), QStringLiteral("/s"), QStringLiteral("c"), qint64(99) });
    // Enum arguments are wrapped with fromValue() so that the expected QVariant holds the enum
    // type named in the signature, not a plain int.
    addRow("158 download error", MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_ERROR,
           DownloadError { QStringLiteral("http://h/c"), QStringLiteral("/s"), DOWNLOAD_ERROR_INCOMPLETE },
           "fileDownloadError(QByteArray,QString,QString,Draxle::download_error_t)",
           { kId, QStringLiteral("http://h/c"), QStringLiteral("/s"), QVariant::fromValue(DOWNLOAD_ERROR_INCOMPLETE) });
    addRow("159 download progress", MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_PROGRESS, DownloadProgress { 100, 40 },
           "fileDownloadProgress(QByteArray,qint64,qint64)", { kId, qint64(100), qint64(40) });

    // Alerts.
    addRow("106 session alert", MESSAGE_TYPE_SESSION_ALERT, SessionAlert { 5 },
           "alertSessionStatus(Draxle::session_status_t)", { QVariant::fromValue(session_status_t(5)) });
    addRow("107 activity alert", MESSAGE_TYPE_ACTIVITY_ALERT, ActivityAlert { DRAXLE_PAUSED },
           "alertActivityState(Draxle::activity_state_t)", { QVariant::fromValue(DRAXLE_PAUSED) });
    // The last payload field is a bare number that the client hands on as an enum: 1 must arrive
    // as MD_UPLOAD_ORIGIN_TEMP_FILE. The batch complete rows below cover 0, which must arrive as
    // MD_UPLOAD_ORIGIN_FILE.
    addRow("112 batch incoming", MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE,
           BatchUploadInitialize { "b1", QStringLiteral("a.txt"), 1 },
           "batchUploadIncoming(QByteArray,QString,corvane::md_upload_origin_t)",
           { QByteArray("b1"), QStringLiteral("a.txt"), QVariant::fromValue(corvane::MD_UPLOAD_ORIGIN_TEMP_FILE) });
    // The size of 6000000000 is above the 32-bit limit of 4294967295, so a narrowed field in the
    // codec or in the signal would change it.
    addRow("113 batch start", MESSAGE_TYPE_BATCH_UPLOAD_START,
           BatchUploadStart { "b1", QStringLiteral("a.txt"), 3, 6000000000LL },
           "batchUploadInitialized(QByteArray,QString,int,qint64)",
           { QByteArray("b1"), QStringLiteral("a.txt"), 3, qint64(6000000000LL) });
    addRow("114 batch progress", MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS, BatchUploadProgressAlert { sampleProgress() },
           "batchUploadProgress(Draxle::BatchUploadProgress)", { QVariant::fromValue(sampleProgress()) });
    addRow("115 batch complete", MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE,
           BatchUploadComplete { "b1", QStringLiteral("a.txt"), "http://h/?qk000001", 1, 1, 0, 0,
                                 QStringLiteral("/home/u"), sampleList(), 0 },
           "batchUploadComplete(QByteArray,QString,QByteArray,int,int,int,int,QString,Draxle::FileUploadList,"
           "corvane::md_upload_origin_t)",
           { QByteArray("b1"), QStringLiteral("a.txt"), QByteArray("http://h/?qk000001"), 1, 1, 0, 0,
             QStringLiteral("/home/u"), QVariant::fromValue(sampleList()),
             QVariant::fromValue(corvane::MD_UPLOAD_ORIGIN_FILE) });
    // A batch with an id but no files still has to raise the signal. Compare
    // completionWithoutBatchIdRaisesNothing(), where the files are present and the id is missing.
    addRow("115 batch complete, no files", MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE,
           BatchUploadComplete { "b2", QString(), QByteArray(), 0, 0, 2, 0, QString(), FileUploadList(), 0 },
           "batchUploadComplete(QByteArray,QString,QByteArray,int,int,int,int,QString,Draxle::FileUploadList,"
           "corvane::md_upload_origin_t)",
           { QByteArray("b2"), QString(), QByteArray(), 0, 0, 2, 0, QString(), QVariant::fromValue(FileUploadList()),
             QVariant::fromValue(corvane::MD_UPLOAD_ORIGIN_FILE) });
    addRow("116 recommend promotion", MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION, RecommendBatchPromotion { "b1", 10, 20 },
           "recommendBatchPromotion(QByteArray,qint64,qint64)", { QByteArray("b1"), qint64(10), qint64(20) });
    addRow("119 current batch", MESSAGE_TYPE_CURRENT_BATCH_CHANGE, CurrentBatchChange { "b1" },
           "currentBatchChangedNotification(QByteArray)", { QByteArray("b1") });
    // The payload holds the batch id as a byte array, but this signal and the two file signals
    // below pass it on as a QString, so the expected id is written as text.
    addRow("120 file progress", MESSAGE_TYPE_FILE_UPLOAD_PROGRESS,
           FileUploadProgress { "b1", QStringLiteral("/a.txt"), 100, 50 },
           "fileUploadProgress(QString,QString,qint64,qint64)",
           { QStringLiteral("b1"), QStringLiteral("/a.txt"), qint64(100), qint64(50) });
    // The id has five bytes with a zero byte in the middle, hence the explicit length; without it
    // the array would end after "b1". The codec must keep all five bytes, while the text in the
    // signal must stop at the zero byte and read "b1".
    addRow(
        "121 file complete", MESSAGE_TYPE_FILE_UPLOAD_COMPLETE,
        FileUploadComplete { QByteArray("b1\0zz", 5), QStringLiteral("/a.txt"), "qk1", UPLOAD_ERROR_NONE },
        "fileUploadComplete(QString,QString,QByteArray,Draxle::upload_error_t)",
        { QStringLiteral("b1"), QStringLiteral("/a.txt"), QByteArray("qk1"), QVariant::fromValue(UPLOAD_ERROR_NONE) });
    addRow("122 file error", MESSAGE_TYPE_FILE_UPLOAD_ERROR,
           FileUploadError { "b1", QStringLiteral("/a.txt"), UPLOAD_ERROR_TIMED_OUT },
           "fileUploadError(QString,QString,Draxle::upload_error_t)",
           { QStringLiteral("b1"), QStringLiteral("/a.txt"), QVariant::fromValue(UPLOAD_ERROR_TIMED_OUT) });
}

// Runs each row in stages: the codec there and back, then every shorter prefix, then the client
// with the full payload, and last the client with a cut one. Rows without a signal leave after the
// prefixes.
void TestProtocolCodec::roundTrip()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, check);
    QFETCH(bool, truncationFails);
    const RowCheck c = check.value<RowCheck>();

    QVERIFY(c.roundTrip(bytes));

    // No strict prefix is taken for a complete payload.
    if (truncationFails) {
        // Starts with the empty prefix and stops one byte short of the full payload. For the four
        // bytes of an alert registration that means lengths 0, 1, 2 and 3, none of which may
        // decode. An empty payload has no shorter prefix, so the loop does not run for it.
        for (int n = 0; n < bytes.size(); ++n)
            QVERIFY2(!c.decodes(bytes.left(n)), qPrintable(QStringLiteral("prefix of %1 bytes decoded").arg(n)));
    }

    if (c.signal.isEmpty())
        return;

    // The client turns the message into its signal, once, with these fields.
    Draxle::Communication client(nullptr);
    // The SIGNAL() macro puts the digit 2 in front of a signature, and QSignalSpy expects it
    // there. The macro works on source text and cannot take a signature from the table, so the
    // digit is added by hand.
    const QByteArray signature = QByteArray("2") + c.signal;
    QSignalSpy spy(&client, signature.constData());
    // Without this check a misspelt signature would show up further down as a signal count of 0,
    // which looks like a client that stayed silent.
    QVERIFY(spy.isValid());
    // Going by the numbers in the row names, the alerts with a signal lie between 106 and 122 and
    // the answers with a signal start at 129, so relogin at 128 separates them. The event log
    // answer, number 8, lies below that border but names no signal and has already returned. An
    // alert numbered above the border would be given a request id here.
    const bool isAnswer = type >= corvane::MESSAGE_TYPE_RELOGIN;
    client.handleResponse(corvane::message_type_t(type), isAnswer ? kId : QByteArray(), corvane::LISTENER_DRAXLE,
                          "QVDqueue", bytes);
    QCOMPARE(spy.count(), 1);
    // Takes the record out of the spy, which leaves it empty. The check for the cut payload at the
    // end relies on this when it expects a count of 0.
    const QList<QVariant> args = spy.takeFirst();
    // Has to come before the loop, which uses one index for both lists and would run past the end
    // of the expected arguments if the signal carried more.
    QCOMPARE(args.size(), c.arguments.size());
    for (int i = 0; i < args.size(); ++i)
        QVERIFY2(args.at(i) == c.arguments.at(i), qPrintable(QStringLiteral("argument %1 differs").arg(i)));

    // A cut payload raises nothing.
    if (truncationFails && !bytes.isEmpty()) {
        // Drops just the last byte, so every field but the final one is still readable. The client
        // must hold the signal back and not raise it with the fields it could read.
        client.handleResponse(corvane::message_type_t(type), kId, corvane::LISTENER_DRAXLE, "QVDqueue",
                              bytes.left(bytes.size() - 1));
        QCOMPARE(spy.count(), 0);
    }
}

// Pins the layout itself. The round trip would still pass if writer and reader changed in the same
// way, but a program built with the earlier layout could then no longer read the payloads. A
// failure here means that the wire format has changed.
void TestProtocolCodec::exactBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    // Numbers go out with the high byte first: 127 is 7F and fills the last of four bytes.
    QTest::newRow("alert registration, mask 127") << encode(RegisterAlerts { 127 }) << hex("0000007F");
    // Texts are sent as UTF-16 with their length in bytes, so "/a" is announced as 4, while the
    // byte array "b1" is announced as 2. In the next row the ten characters of "/tmp/a.txt" give
    // 20, which is 14 in hex.
    QTest::newRow("batch upload") << encode(BatchUpload { QStringLiteral("/a"), "b1", 3, "k" })
                                  << hex("00000004 002F 0061  00000002 6231  00000003  00000001 6B");
    // The shell hand-over writes path, size, then batch id.
    QTest::newRow("folder for shell") << encode(ShowDestinationFolderForShell { QStringLiteral("/tmp/a.txt"), 3, "b1" })
                                      << hex("00000014 002F 0074 006D 0070 002F 0061 002E 0074 0078 0074"
                                             " 00000003 00000002 6231");
    // Greatest key first.
    QTest::newRow("map payload")
        << encode(UpdateFolder {
               "k", { { QStringLiteral("a"), QStringLiteral("1") }, { QStringLiteral("b"), QStringLiteral("2") } } })
        << hex("00000001 6B  00000002  00000002 0062 00000002 0032  00000002 0061 00000002 0031");
    QTest::newRow("relogin with stored account") << encode(Relogin { 0, {}, {} }) << hex("00");
    QTest::newRow("event log request: path, then batch key")
        << encode(ShowEventLog { QStringLiteral("/a"), "k" }) << hex("00000004 002F 0061  00000001 6B");
    // The single byte 31 is the character "1" itself. There is no length in front of it, which is
    // why roundTrip_data() exempts this answer from the truncation check.
    QTest::newRow("event log answer, not streamed") << encode(ShowEventLogResponse { "1" }) << hex("31");
    QTest::newRow("drop zone delay") << encode(DropZoneShowDelay { true }) << hex("01");
    QTest::newRow("quick key not found: flag and nine null arrays")
        << encode(QuickKeyResponse { 0, {} })
        << hex("00 FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF");
    // A bool takes one byte and the number four, so the payload has five bytes and no padding
    // between the fields.
    QTest::newRow("upload slots answer") << encode(SetUploadSlotsResponse { true, 5 }) << hex("01 00000005");
    // The code takes eight bytes: 200 is C8 in hex, with seven zero bytes before it.
    QTest::newRow("http url answer, 64-bit code")
        << encode(HttpUrlResponse { 200, "ok" }) << hex("00000000000000C8 00000002 6F6B");
    QTest::newRow("batch progress record")
        << encode(BatchUploadProgressAlert { sampleProgress() })
        << hex("00000008 6231323334353637" // batchId
               " 00000012 0070 0068 006F 0074 006F 002E 006A 0070 0067" // batchName "photo.jpg"
               " 00000003 00000001 00000001" // files total, complete, failed
               " 000000012A05F200" // totalBytes 5e9
               " 00000000000003E8 00000000000007D0 0000000000000BB8" // uploaded, skipped, failed
               " FFFFFFFF FFFFFFFF" // seconds left, all
               " 00000002 00000004 00000005" // verifying, hashed, uploading
               " 0000000000000000 0000000000000006 0000000000000007" // rate, last 2 s, last 10 s
               " 0000001E 01"); // measured, paused
    // A failed file has an empty, not a null, key on the wire; the link is never sent.
    {
        // The list is a part of other payloads, so it is streamed directly here instead of through
        // encode(). preparePayloadStream() has to run before the first value is written, since
        // stream settings affect only what follows. The expected bytes are the count 1, the key
        // length 0, the four bytes of "/x" and the error 2510, which is 9CE in hex.
        FileUploadList list;
        FileUploadData failed(QByteArray(), QStringLiteral("/x"), UPLOAD_ERROR_CANCELED);
        // Set on purpose, so that the bytes would grow and the row would fail if the operator ever
        // wrote the link.
        failed.link = QStringLiteral("http://h/?k");
        list.append(failed);
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        preparePayloadStream(s);
        s << list;
        QTest::newRow("failed file") << bytes << hex("00000001 00000000 00000004 002F 0078 000009CE");
    }
}

void TestProtocolCodec::exactBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // Compares spaced hex text and not raw bytes, so that a failure prints both payloads in a form
    // that can be read byte by byte.
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
}

// The writer puts the greatest key first, but the reader must not depend on that. The result is
// not encoded again, because the bytes would come out in the writer's order and differ from the
// input.
void TestProtocolCodec::mapReadsInEitherOrder()
{
    // Smallest key first, as another writer might send it.
    const QByteArray ascending = hex("00000001 6B 00000002 00000002 0061 00000002 0031 00000002 0062 00000002 0032");
    UpdateFolder decoded;
    QVERIFY(decode(ascending, decoded));
    QCOMPARE(decoded.fields.value(QStringLiteral("a")), QStringLiteral("1"));
    QCOMPARE(decoded.fields.value(QStringLiteral("b")), QStringLiteral("2"));
    QCOMPARE(decoded.fields.size(), 2);
}

// Checks the stream operators of the record types directly, without a message around them. It
// looks at what encode() and decode() do not show: leftovers in a reused object, and how many
// bytes each operator consumes.
void TestProtocolCodec::fileUploadRecords()
{
    // Reading gives the three wire fields and an empty link; a null key
    // reads as an empty, non-null one.
    FileUploadData data(QByteArray(), QStringLiteral("/f"), UPLOAD_ERROR_EMPTY_FILE);
    data.link = QStringLiteral("http://x");
    QByteArray bytes;
    {
        // The inner block ends the writing stream before a second stream starts to read the same
        // bytes.
        QDataStream s(&bytes, QIODevice::WriteOnly);
        preparePayloadStream(s);
        s << data;
    }
    FileUploadData back;
    // The target starts with an old link, so the test fails if the reader fills in the three sent
    // fields and forgets to clear the fourth.
    back.link = QStringLiteral("stale");
    QDataStream in(bytes);
    preparePayloadStream(in);
    in >> back;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(back.link.isEmpty());
    // isEmpty() is also true for a null array, so both checks are needed to pin an empty key that
    // is not null.
    QVERIFY(!back.quickKey.isNull());
    QVERIFY(back.quickKey.isEmpty());
    QCOMPARE(back.filePath, QStringLiteral("/f"));
    QCOMPARE(back.uploadError, UPLOAD_ERROR_EMPTY_FILE);

    // A count of -1 is an empty list and consumes its four bytes only.
    const QByteArray negative = hex("FFFFFFFF 0000002A");
    QDataStream ns(negative);
    preparePayloadStream(ns);
    // Starts with two entries, so an empty result proves that the reader clears the list. The
    // number read next must be 2A, which is 42; any other value would mean that the list took too
    // many or too few bytes.
    FileUploadList list = sampleList();
    qint32 after = 0;
    ns >> list >> after;
    QCOMPARE(ns.status(), QDataStream::Ok);
    QVERIFY(list.isEmpty());
    QCOMPARE(after, 42);

    // Nine length-prefixed arrays, no more.
    QByteArray infoBytes;
    {
        QDataStream s(&infoBytes, QIODevice::WriteOnly);
        preparePayloadStream(s);
        // The 7 behind the record marks its end. If the reader took eight or ten arrays instead of
        // nine, the tail would not come out as 7.
        s << sampleInfo() << qint32(7);
    }
    QDataStream is(infoBytes);
    preparePayloadStream(is);
    QuickKeyFileInfo info;
    qint32 tail = 0;
    is >> info >> tail;
    QCOMPARE(info, sampleInfo());
    QCOMPARE(tail, 7);
}

// Each row breaks one rule of the format, with a count or a length that the remaining bytes cannot
// satisfy, or with a missing last byte. decode() has to refuse the payload instead of reserving
// memory for, or looping over, the number it was told.
void TestProtocolCodec::boundedDecoding_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    // A file list that claims two billion entries in a few bytes.
    QTest::newRow("file list count too large")
        << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE)
        << hex("00000002 6231 FFFFFFFF FFFFFFFF 00000000 00000000 00000000 00000000 FFFFFFFF 7FFFFFFF 00000000");
    QTest::newRow("reorder count too large")
        << int(corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER) << hex("7FFFFFFF 00000001 61");
    // A count of -1 is refused here, whereas the file list in fileUploadRecords() reads it as an
    // empty list. The two readers differ on purpose in these tests and cannot share one rule for
    // negative counts.
    QTest::newRow("reorder count negative")
        << int(corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER) << hex("FFFFFFFF");
    QTest::newRow("map count too large") << int(corvane::MESSAGE_TYPE_UPDATE_FOLDER)
                                         << hex("00000001 6B 7FFFFFFF 00000002 0061");
    // Announces 2147483632 bytes of text and supplies two.
    QTest::newRow("text longer than payload") << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD) << hex("7FFFFFF0 0061");
    // UTF-16 text takes two bytes per unit, so a length of 3 cannot be right. The three bytes are
    // present and the fields after them are well formed, which leaves the odd length as the one
    // reason to refuse the payload.
    QTest::newRow("odd text length") << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD)
                                     << hex("00000003 006100 00000000 00000001 00000000");
    // The byte cut off is the paused flag, the last field of the record, so everything before it
    // can still be read.
    QTest::newRow("short progress record") << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS)
                                           << encode(BatchUploadProgressAlert { sampleProgress() }).chopped(1);
}

// The rows hold bytes that no value encodes to, so addRow() cannot supply the decoder. The switch
// picks the payload struct instead, and a row with a new message type needs its own case.
void TestProtocolCodec::boundedDecoding()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    switch (type) {
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE: {
        BatchUploadComplete m;
        // The payload starts with a readable id, "b1", and goes wrong later, at the file count. If
        // decode() wrote straight into its target, the id would already be "b1" when it gave up;
        // finding "keep" shows that a refused payload leaves the target alone.
        m.batchId = "keep";
        QVERIFY(!decode(bytes, m));
        QCOMPARE(m.batchId, QByteArray("keep")); // untouched
        break;
    }
    case corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER: {
        BatchQueueReorder m;
        QVERIFY(!decode(bytes, m));
        break;
    }
    case corvane::MESSAGE_TYPE_UPDATE_FOLDER: {
        UpdateFolder m;
        QVERIFY(!decode(bytes, m));
        break;
    }
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD: {
        BatchUpload m;
        QVERIFY(!decode(bytes, m));
        break;
    }
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS: {
        BatchUploadProgressAlert m;
        QVERIFY(!decode(bytes, m));
        // Sends the same short record through the client as well, since a refused payload must not
        // reach listeners as a half-filled progress report.
        Draxle::Communication client(nullptr);
        QSignalSpy spy(&client, &Draxle::Communication::batchUploadProgress);
        client.handleResponse(corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS, {}, corvane::LISTENER_DRAXLE, {}, bytes);
        QCOMPARE(spy.count(), 0);
        break;
    }
    // Makes a row with an unknown type fail. Without it such a row would pass with nothing
    // checked.
    default: QFAIL("unhandled row");
    }
}

// Messages count only when the daemon is named as their sender. One alert and one answer are tried
// with five other senders, so both kinds of message are covered.
void TestProtocolCodec::clientIgnoresOtherSenders()
{
    Draxle::Communication client(nullptr);
    QSignalSpy session(&client, &Draxle::Communication::alertSessionStatus);
    QSignalSpy folder(&client, &Draxle::Communication::responseCreateFolder);
    const QByteArray alert = encode(SessionAlert { DRAXLE_STATUS_BAD_LOGIN });
    const QByteArray answer = encode(CreateFolderResponse { 0, "k", "u", QString() });
    for (corvane::receivers_t sender : { corvane::LISTENER_NONE, corvane::LISTENER_ANONYMOUS, corvane::LISTENER_SELKOR,
                                         corvane::LISTENER_TARVIK, corvane::LISTENER_OLVEX }) {
        client.handleResponse(corvane::MESSAGE_TYPE_SESSION_ALERT, {}, sender, "QVDx", alert);
        client.handleResponse(corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, kId, sender, "QVDx", answer);
    }
    QCOMPARE(session.count(), 0);
    QCOMPARE(folder.count(), 0);
    // Request types arriving at a client raise nothing either.
    client.handleResponse(corvane::MESSAGE_TYPE_REGISTER_ALERTS, {}, corvane::LISTENER_DRAXLE, "QVDx",
                          encode(RegisterAlerts { 1 }));
    // The counterpart to the silent cases: the same alert bytes, now with the daemon as sender, do
    // raise the signal. This shows that the zeros above come from the sender and not from a bad
    // payload. A count of exactly 1 also shows that the request just before it raised no session
    // signal.
    client.handleResponse(corvane::MESSAGE_TYPE_SESSION_ALERT, {}, corvane::LISTENER_DRAXLE, "QVDx", alert);
    QCOMPARE(session.count(), 1);
}

// Listeners find a batch by its id, so a completion without one is dropped even though its payload
// can be encoded and holds two files.
void TestProtocolCodec::completionWithoutBatchIdRaisesNothing()
{
    Draxle::Communication client(nullptr);
    QSignalSpy spy(&client, &Draxle::Communication::batchUploadComplete);
    const QByteArray bytes = encode(BatchUploadComplete { QByteArray(), QStringLiteral("a"), QByteArray(), 1, 0, 0, 0,
                                                          QString(), sampleList(), 0 });
    client.handleResponse(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, {}, corvane::LISTENER_DRAXLE, {}, bytes);
    QCOMPARE(spy.count(), 0);
}

void TestProtocolCodec::metaTypesRegistered()
{
    // Otherwise unused; it is created before the lookups so that whatever its constructor
    // registers is in place when the names are searched.
    Draxle::Communication client(nullptr);
    // Names are matched as text, so the list type appears twice, with and without its namespace,
    // and both spellings must resolve.
    for (const char* name :
         { "Draxle::upload_status_t", "Draxle::upload_error_t", "Draxle::activity_state_t", "Draxle::session_status_t",
           "Draxle::FileUploadList", "FileUploadList", "Draxle::BatchUploadProgress", "corvane::md_upload_origin_t",
           "Draxle::download_error_t" })
        QVERIFY2(QMetaType::fromName(name).isValid(), name);
}

// Lists every code from 2500 to 2535 without a gap, plus 0. The codes 2527 to 2529 have no text of
// their own and must give an empty one. The last five rows lie outside the range, two of them
// directly at its borders, and 3500 is a download code that this function must not answer.
void TestProtocolCodec::uploadErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QList<QPair<int, const char*>> table = {
        { 0, "Success" },
        { 2500, "Internal error" },
        { 2501, "Invalid file permissions" },
        { 2502, "Bad file" },
        { 2503, "Failed to open file" },
        { 2504, "Failed to open socket" },
        { 2505, "Lost internet connection" },
        { 2506, "System hibernation" },
        { 2507, "Bad file read" },
        { 2508, "Bad socket write" },
        { 2509, "Bad socket read" },
        { 2510, "Upload canceled" },
        { 2511, "Internal error" },
        { 2512, "Upload paused" },
        { 2513, "SSL failure" },
        { 2514, "File size larger than permitted" },
        { 2515, "File size larger than permitted" },
        { 2516, "Empty file" },
        { 2517, "File rejected" },
        { 2518, "File too large" },
        { 2519, "File too small" },
        { 2520, "File corruption" },
        { 2521, "Virus detected" },
        { 2522, "Server error" },
        { 2523, "File already exists" },
        { 2524, "Destination folder missing; redirected to My Files" },
        { 2525, "Duplicate file" },
        { 2526, "Timed out" },
        { 2527, "" },
        { 2528, "" },
        { 2529, "" },
        { 2530, "Hash mismatch" },
        { 2531, "Filesize changed during upload" },
        { 2532, "User Storage Limit Exceeded" },
        { 2533, "Undefined error" },
        { 2534, "Destination folder no longer exists" },
        { 2535, "Not a regular file" },
        { 1, "" },
        { -1, "" },
        { 2499, "" },
        { 2536, "" },
        { 3500, "" },
    };
    // The number serves as the row name, so a failure names the code at once. The temporary array
    // lives until the end of the statement, long enough for newRow() to copy the name.
    for (const auto& row : table)
        QTest::newRow(QByteArray::number(row.first).constData()) << row.first << QString::fromUtf8(row.second);
}

void TestProtocolCodec::uploadErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // The table holds plain ints and the cast comes last, so that numbers outside the list of
    // errors, such as -1, can be tried too.
    QCOMPARE(Draxle::uploadErrorText(static_cast<upload_error_t>(code)), text);
}

// The counterpart for downloads: 3500 to 3508 have texts, and their neighbours 3499 and 3509 have
// none. Code 2500 is an upload error and must stay empty here, while 0 reads "No error" and not
// "Success", so the two functions cannot share one table.
void TestProtocolCodec::downloadErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QList<QPair<int, const char*>> table = {
        { 0, "No error" },
        { 3500, "Network connection down" },
        { 3501, "Network error: No connection" },
        { 3502, "No network connection" },
        { 3503, "Network connection failure" },
        { 3504, "Download failed" },
        { 3505, "Cannot save update" },
        { 3506, "Cannot write update" },
        { 3507, "Unexpected server response" },
        { 3508, "Incomplete download" },
        { 3509, "" },
        { 3499, "" },
        { 2500, "" },
        { -1, "" },
    };
    for (const auto& row : table)
        QTest::newRow(QByteArray::number(row.first).constData()) << row.first << QString::fromUtf8(row.second);
}

void TestProtocolCodec::downloadErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(Draxle::downloadErrorText(static_cast<download_error_t>(code)), text);
}

// The flag depends on the message type alone, not on the content of the payload. The batch upload
// at the end is the counterexample, without which a function that returned true for everything
// would pass.
void TestProtocolCodec::secretsAreFlagged()
{
    QVERIFY(carriesSecret(corvane::MESSAGE_TYPE_RELOGIN));
    QVERIFY(carriesSecret(corvane::MESSAGE_TYPE_CREATE_ACCOUNT));
    QVERIFY(carriesSecret(corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE));
    QVERIFY(carriesSecret(corvane::MESSAGE_TYPE_DRAXLE_UPDATE_PROXY));
    QVERIFY(!carriesSecret(corvane::MESSAGE_TYPE_BATCH_UPLOAD));
}

// Runs the tests with a core application, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProtocolCodec)
#include "tst_protocolcodec.moc"
