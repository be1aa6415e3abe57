// Gathering a finished batch's share links: requests in chunks of 100 keys,
// the file-links XML, and the fallbacks when the reply is an error, is lost
// or offers a link that does not lead to the service.
#include "filelinks.h"
#include "fakedaemon.h"
#include "panelscript.h"
#include "servicelinks.h"

#include "corvane/draxle/protocol.h"

#include "corvane/settings/servicehost.h"

#include <QSignalSpy>
#include <QTest>

using Draxle::FileUploadData;
using Draxle::FileUploadList;

namespace {

// Drives FileLinks against a fake daemon and checks the values of its receivedFileLinks signal. A
// case typically sets the daemon's answer, builds a batch with the helpers here and passes it to
// gather(), which waits for the signal. Among the emitted values, index 2 is the batch's view link
// and index 8 the file list with the links filled in. The daemon is shared by the cases, so init()
// resets its request log and its answer before each one.
FileUploadList filesWithKeys(int count)
{
    FileUploadList files;
    for (int i = 0; i < count; ++i)
        files.append(
            FileUploadData("k" + QByteArray::number(i), QStringLiteral("/f%1.txt").arg(i), Draxle::UPLOAD_ERROR_NONE));
    return files;
}

// Counts the whole list as uploaded, even when a case has marked some of its files as failed; the
// failures show only in the file entries themselves.
FileLinks::BatchRecord batch(const FileUploadList& files, const QByteArray& viewUrl = QByteArray())
{
    FileLinks::BatchRecord r;
    r.batchId = "batch001";
    r.fileId = QStringLiteral("first.txt");
    r.uploadViewUrl = viewUrl;
    r.totalFilesUploaded = int(files.size());
    r.uploadDataList = files;
    return r;
}

// Builds expected links from the configured upload host, so the cases hold for whatever host the
// test environment sets.
QString service(const QString& pathAndQuery)
{
    return QStringLiteral("http://") + corvane::uploadServerHost() + pathAndQuery;
}

}

class TestFileLinks : public QObject {
    Q_OBJECT
private:
    FakeDaemon daemon;

    // Runs one gathering to its end and returns the emitted values.
    QList<QVariant> gather(const FileLinks::BatchRecord& record, int timeoutMs = 15000, int replyTimeout = -1)
    {
        auto* links = new FileLinks;
        // The object disposes of itself once it is done, so nothing here deletes it and links must
        // not be used after the wait.
        links->setDeleteWhenDone(true);
        // Zero and negative values leave the built-in reply timeout in place.
        if (replyTimeout > 0)
            links->setReplyTimeout(replyTimeout);
        QSignalSpy done(links, &FileLinks::receivedFileLinks);
        links->requestLinks(record);
        // wait() counts only emissions that come after it starts. The signal therefore has to come
        // from the event loop, not from within requestLinks(). A timeout gives an empty list,
        // which the callers test for first.
        if (!done.wait(timeoutMs))
            return {};
        return done.takeFirst();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(daemon.listen()); }
    void init()
    {
        // Without this, requestsOf() would also count what earlier cases sent.
        daemon.requests.clear();
        panelscript::answerFileLinks(daemon, 200, panelscript::linksXml({}));
    }

    void requestsGoInChunksOfAHundred()
    {
        panelscript::answerFileLinks(daemon, 200, panelscript::linksXml({}));
        const QList<QVariant> values = gather(batch(filesWithKeys(250)));
        QVERIFY(!values.isEmpty());
        const QList<FakeDaemon::Request> sent = daemon.requestsOf(corvane::MESSAGE_TYPE_FILE_LINKS_XML);
        QCOMPARE(sent.size(), 3);
        const QList<int> counts { 100, 100, 50 };
        QSet<QByteArray> ids;
        for (int i = 0; i < 3; ++i) {
            Draxle::Protocol::FileLinksXml asked;
            QVERIFY(Draxle::Protocol::decode(sent.at(i).payload, asked));
            // A trailing comma already accounts for the last key. A full chunk has 100 commas and
            // counts as 100 + 0; the last one has 49 commas and no trailing one, so it counts as
            // 49 + 1 = 50.
            QCOMPARE(asked.quickKeys.count(',') + (asked.quickKeys.endsWith(',') ? 0 : 1), counts.at(i));
            // Only a chunk that is followed by another ends in a comma.
            QCOMPARE(asked.quickKeys.endsWith(','), i < 2);
            QCOMPARE(sent.at(i).id.size(), 8);
            ids.insert(sent.at(i).id);
        }
        // The set drops duplicates, so a size of 3 means that no two chunks share an id.
        QCOMPARE(ids.size(), 3);
    }

    void linksFromTheReplyFillTheList()
    {
        FileUploadList files = filesWithKeys(3);
        files[1].uploadError = Draxle::UPLOAD_ERROR_CANCELED;
        files[1].quickKey.clear();
        // Of the three entries, k0 has a usable link, zz belongs to no file of the batch and k2
        // comes with an empty link.
        panelscript::answerFileLinks(
            daemon, 200,
            panelscript::linksXml(
                { { "k0", service("/view/k0") }, { "zz", service("/view/zz") }, { "k2", QString() } }));
        const QList<QVariant> values = gather(batch(files, service("/?k0,k2").toUtf8()));
        QVERIFY(!values.isEmpty());
        const auto out = values.at(8).value<FileUploadList>();
        QCOMPARE(out.at(0).link, service("/view/k0"));
        // A failed file gets no link at all; a file the reply left out gets
        // its standard link.
        QCOMPARE(out.at(1).link, QString());
        QCOMPARE(out.at(2).link, service("/?k2"));
        QCOMPARE(values.at(2).toByteArray(), service("/?k0,k2").toUtf8());
    }

    void oneFileBatchShowsTheFilesOwnLink_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("expected");
        QTest::newRow("view") << QByteArray("<response><result/><links><link><quickkey>k0</quickkey><view>")
                + service("/view/k0").toUtf8() + "</view></link></links></response>"
                              << service("/view/k0");
        QTest::newRow("download when view is empty")
            << QByteArray("<response><result/><links><link><quickkey>k0</quickkey><view></view>"
                          "<normal_download>")
                + service("/dl/k0").toUtf8() + "</normal_download></link></links></response>"
            << service("/dl/k0");
    }
    // The batch arrives with the view link /?k0. With a single file, that link is replaced by the
    // one the reply gives for the file, taken from normal_download when view is empty.
    void oneFileBatchShowsTheFilesOwnLink()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, expected);
        panelscript::answerFileLinks(daemon, 200, xml);
        const QList<QVariant> values = gather(batch(filesWithKeys(1), service("/?k0").toUtf8()));
        QVERIFY(!values.isEmpty());
        QCOMPARE(values.at(2).toByteArray(), expected.toUtf8());
    }

    void everyBatchEndsInLinks_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("lost");
        QTest::newRow("404") << 404 << QByteArray("<response/>") << false;
        // Well-formed XML with a success code still counts as an error when its root is not the
        // expected one.
        QTest::newRow("other root") << 200 << QByteArray("<error><a/><links/></error>") << false;
        QTest::newRow("not xml") << 200 << QByteArray("<<<") << false;
        QTest::newRow("reply lost") << 200 << QByteArray() << true;
    }
    void everyBatchEndsInLinks()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QFETCH(bool, lost);
        if (lost)
            panelscript::loseFileLinks(daemon);
        else
            panelscript::answerFileLinks(daemon, code, text);
        FileUploadList files = filesWithKeys(2);
        files[1].uploadError = Draxle::UPLOAD_ERROR_API_SERVER_ERROR;
        files[1].quickKey.clear();
        // A lost reply is noticed only by the timeout, which is cut to 1.5 s here so that the
        // fallback comes well within the 15 s that gather() waits.
        const QList<QVariant> values = gather(batch(files, service("/?k0").toUtf8()), 15000, lost ? 1500 : -1);
        QVERIFY2(!values.isEmpty(), "the batch was left without its links");
        const auto out = values.at(8).value<FileUploadList>();
        QCOMPARE(out.at(0).link, service("/?k0"));
        QCOMPARE(out.at(1).link, QString());
    }

    void linksOutsideTheServiceAreNotTaken_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::newRow("other host") << QStringLiteral("http://evil.example/view/k0");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        // The host is the right one here, but a user name stands before it, and that alone rules
        // the link out.
        QTest::newRow("user info") << QStringLiteral("http://x@") + corvane::uploadServerHost() + QStringLiteral("/k0");
    }
    void linksOutsideTheServiceAreNotTaken()
    {
        QFETCH(QString, offered);
        panelscript::answerFileLinks(daemon, 200, panelscript::linksXml({ { "k0", offered }, { "k1", offered } }));
        // The batch's own view link leads elsewhere too, so it has to be rebuilt from the keys as
        // /?k0,k1.
        const QList<QVariant> values = gather(batch(filesWithKeys(2), "http://evil.example/?k0,k1"));
        QVERIFY(!values.isEmpty());
        const auto out = values.at(8).value<FileUploadList>();
        QCOMPARE(out.at(0).link, service("/?k0"));
        QCOMPARE(out.at(1).link, service("/?k1"));
        QCOMPARE(values.at(2).toByteArray(), service("/?k0,k1").toUtf8());
    }

    // The signal still has to come when there is nothing to ask for, or the batch would never be
    // reported.
    void noKeysSendsNothing()
    {
        FileUploadList files;
        files.append(FileUploadData(QByteArray(), QStringLiteral("/a"), Draxle::UPLOAD_ERROR_API_SERVER_ERROR));
        files.append(FileUploadData(QByteArray(), QStringLiteral("/b"), Draxle::UPLOAD_ERROR_CANCELED));
        const QList<QVariant> values = gather(batch(files));
        QVERIFY(!values.isEmpty());
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_FILE_LINKS_XML).isEmpty());
        for (const FileUploadData& f : values.at(8).value<FileUploadList>())
            QCOMPARE(f.link, QString());
    }

    void repliesToOtherRequestsAreIgnored()
    {
        panelscript::loseFileLinks(daemon);
        // This object is not told to delete itself, because it is used again after the first reply
        // is refused.
        FileLinks links;
        QSignalSpy done(&links, &FileLinks::receivedFileLinks);
        links.requestLinks(batch(filesWithKeys(1)));
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_FILE_LINKS_XML, 1, 10000));
        links.extractFileLinkXML("otherid1", 200, panelscript::linksXml({ { "k0", service("/view/k0") } }));
        // A lost reply also ends a gathering, so the built-in reply timeout has to be longer than
        // this wait.
        QVERIFY(!done.wait(1500));
        links.extractFileLinkXML(links.requestId(), 200, panelscript::linksXml({ { "k0", service("/view/k0") } }));
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().at(8).value<FileUploadList>().first().link, service("/view/k0"));
    }
};

QTEST_MAIN(TestFileLinks)
#include "tst_filelinks.moc"
