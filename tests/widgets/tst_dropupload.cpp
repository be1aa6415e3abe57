// The shared drop handler against a fake daemon: what it asks about hidden
// files and links under each setting and answer, and the one request per
// dropped path that it sends.
#include "corvane/files/droppedfiles.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/uploaddroppedfiles.h"
#include "fakedaemon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Answers every Yes/No box that comes up and remembers its question.
class Answerer : public QObject {
public:
    // Polls with a timer because a modal box holds the test inside the handler's call until it is
    // closed. The timer still fires in the box's own event loop, so the object must exist before
    // the handler is called.
    explicit Answerer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick that finds no box, or one not yet shown or already closed, does nothing, so a
            // question is recorded only while its box is on screen.
            if (!box || !box->isVisible())
                return;
            // The text is taken before the click that closes the box. Several boxes in one drop
            // all get the same answer, and their texts stay in the order asked.
            questions << box->text();
            box->button(m_answer)->click();
        });
        m_timer.start(20);
    }
    QStringList questions;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Writes one byte, replacing what was there. The folder must exist already, since opening a QFile
// creates the file but not its path.
void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// Compared in full with the text of the box, so a change of wording in the handler has to be made
// here too. The "only" and "some" forms differ in their first sentence alone.
const QString kOnlyHidden = QStringLiteral("Selection contains only hidden files. Uploading hidden files is not "
                                           "enabled at this time. Click Yes to enable now, No to cancel the upload.");
const QString kSomeHidden = QStringLiteral("Selection contains hidden files. Uploading hidden files is not enabled "
                                           "at this time. Click Yes to enable now, No to cancel the upload.");
const QString kOnlyLinks = QStringLiteral("Selection contains only symbolic links. Uploading symbolic links is not "
                                          "enabled at this time. Click Yes to enable now, No to cancel the upload.");
const QString kSomeLinks = QStringLiteral("Selection contains symbolic links. Uploading symbolic links is not "
                                          "enabled at this time. Click Yes to enable now, No to cancel the upload.");

} // namespace

// One daemon and one folder tree serve all tests. The tree is built once and not changed
// afterwards, while the daemon's list of requests is emptied before each test and each data row.
class TestDropUpload : public QObject {
    Q_OBJECT
    FakeDaemon m_daemon;
    QTemporaryDir m_dir;

    QString at(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Turns short names into three kinds of URL. "http..." is kept as it is, "remote:a" becomes a
    // file URL on otherhost, and anything else is a local file under the test folder. mid(7) cuts
    // off the seven characters of "remote:". That path does exist locally, so only the host name
    // can make the handler pass it over.
    QList<QUrl> urlsFor(const QStringList& names) const
    {
        QList<QUrl> urls;
        for (const QString& n : names) {
            if (n.startsWith(QLatin1String("http")))
                urls << QUrl(n);
            else if (n.startsWith(QLatin1String("remote:")))
                urls << QUrl(QStringLiteral("file://otherhost") + at(n.mid(7)));
            else
                urls << QUrl::fromLocalFile(at(n));
        }
        return urls;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_daemon.listen());
        QVERIFY(m_dir.isValid());
        // Builds the cases the table needs: "dir" mixes a hidden and a plain file, "plain" has no
        // hidden one and "hiddenonly" nothing else. For "dir/.h2" the mkpath call makes "dir"
        // before touch writes into it.
        for (const char* f : { "a", "b", "c", ".h", "dir/.h2", "dir/x", "loop/f", "plain/y", "hiddenonly/.z" }) {
            QDir(m_dir.path()).mkpath(QFileInfo(at(QString::fromLatin1(f))).path());
            touch(at(QString::fromLatin1(f)));
        }
        // The first argument is the target and the second the new link. "missing" is never
        // created, which is what leaves "dangling" without a target.
        QVERIFY(QFile::link(at("a"), at("lnk")));
        QVERIFY(QFile::link(at("b"), at("lnk2")));
        QVERIFY(QFile::link(at("missing"), at("dangling")));
        QVERIFY(QFile::link(at("loop"), at("loop/self"))); // a folder that holds itself
    }

    void init() { m_daemon.requests.clear(); }

    // Each row gives the drop, the two settings before it, the answer to any box, and then what
    // must follow. Going by the rows, ignoreHidden 1 lets hidden files go up without a question
    // and 0 makes the handler ask. A Yes is stored as the new setting, and a No leaves the setting
    // alone.
    void questionsAndRequests_data()
    {
        QTest::addColumn<QStringList>("drop");
        QTest::addColumn<int>("ignoreHidden");
        QTest::addColumn<int>("follow");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("hiddenAfter");
        QTest::addColumn<bool>("followAfter");

        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        QTest::newRow("only hidden, no") << QStringList { ".h" } << 0 << 0 << no << QStringList { kOnlyHidden } << 0
                                         << false << 0 << false;
        QTest::newRow("only hidden, yes")
            << QStringList { ".h" } << 0 << 0 << yes << QStringList { kOnlyHidden } << 1 << true << 1 << false;
        QTest::newRow("hidden allowed") << QStringList { ".h" } << 1 << 0 << no << QStringList {} << 1 << true << 1
                                        << false;
        // The question looks inside the folder, where x beside .h2 makes it the "some" form, but
        // the request count goes by dropped paths: two files, one request.
        QTest::newRow("folder with some hidden, yes")
            << QStringList { "dir" } << 0 << 0 << yes << QStringList { kSomeHidden } << 1 << true << 1 << false;
        QTest::newRow("folder of only hidden")
            << QStringList { "hiddenonly" } << 0 << 0 << no << QStringList { kOnlyHidden } << 0 << false << 0 << false;
        QTest::newRow("only links, no") << QStringList { "lnk", "lnk2" } << 0 << 0 << no << QStringList { kOnlyLinks }
                                        << 0 << false << 0 << false;
        QTest::newRow("only links, yes") << QStringList { "lnk" } << 0 << 0 << yes << QStringList { kOnlyLinks } << 1
                                         << true << 0 << true;
        QTest::newRow("links followed") << QStringList { "lnk" } << 0 << 1 << no << QStringList {} << 1 << true << 0
                                        << true;
        QTest::newRow("link beside a file")
            << QStringList { "lnk", "b" } << 0 << 0 << yes << QStringList { kSomeLinks } << 2 << true << 0 << true;
        // A No cancels the whole drop, so "plain" is not sent either, although nothing in it
        // needed asking about.
        QTest::newRow("link beside a folder, no")
            << QStringList { "plain", "lnk" } << 0 << 0 << no << QStringList { kSomeLinks } << 0 << false << 0 << false;
        // Hidden files are asked about before links. Each question sees the other item beside its
        // own, so both use the "some" form, and each Yes changes its own setting.
        QTest::newRow("hidden and link, both yes") << QStringList { ".h", "lnk" } << 0 << 0 << yes
                                                   << QStringList { kSomeHidden, kSomeLinks } << 2 << true << 1 << true;
        // A link without a target yields no file to ask about, so no box appears even with links
        // off, yet the dropped path itself is still sent.
        QTest::newRow("dangling links only")
            << QStringList { "dangling" } << 0 << 0 << no << QStringList {} << 1 << true << 0 << false;
        QTest::newRow("folder holding a link to itself")
            << QStringList { "loop" } << 0 << 0 << no << QStringList {} << 1 << true << 0 << false;
        QTest::newRow("three files") << QStringList { "a", "b", "c" } << 0 << 0 << no << QStringList {} << 3 << true
                                     << 0 << false;
        // Nothing local is left to upload, but the event is still accepted; only a No leaves it
        // unaccepted.
        QTest::newRow("web address only")
            << QStringList { "http://example.com/a" } << 0 << 0 << no << QStringList {} << 0 << true << 0 << false;
        QTest::newRow("file of another host")
            << QStringList { "remote:a", "b" } << 0 << 0 << no << QStringList {} << 1 << true << 0 << false;
    }
    void questionsAndRequests()
    {
        QFETCH(QStringList, drop);
        QFETCH(int, ignoreHidden);
        QFETCH(int, follow);
        QFETCH(int, answer);
        QFETCH(QStringList, questions);
        QFETCH(int, requests);
        QFETCH(bool, accepted);
        QFETCH(int, hiddenAfter);
        QFETCH(bool, followAfter);

        corvane::registry settings;
        // The handler is not passed this object. It has to see these values through the shared
        // store, and the checks after the call read its changes back the same way.
        settings.set_ignore_hidden(ignoreHidden);
        settings.set_follow_symbolic_links(follow);

        QMimeData data;
        data.setUrls(urlsFor(drop));
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts the event as not accepted, so a true result can only come from the handler.
        event.ignore();
        Answerer answerer { static_cast<QMessageBox::StandardButton>(answer) };
        corvane::uploadDroppedFiles(&event, corvane::LISTENER_TARVIK, QStringLiteral("fk123"));

        QCOMPARE(answerer.questions, questions);
        QCOMPARE(event.isAccepted(), accepted);
        QCOMPARE(settings.get_ignore_hidden(), hiddenAfter);
        QCOMPARE(settings.get_follow_symbolic_links(), followAfter);
        // Waiting for the expected number catches missing requests; the settle time after it lets
        // surplus ones arrive, so the exact count below also catches those. Rows that expect none
        // skip the wait.
        if (requests > 0)
            QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, requests, 20000));
        m_daemon.settle(200);
        const auto sent = m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD);
        QCOMPARE(sent.size(), requests);
        // Every request needs an id of its own, while all requests of one drop share a batch id
        // and state the full batch size. "three files" must give three ids, one batch and a
        // batchSize of 3.
        QSet<QByteArray> ids;
        QSet<QByteArray> batches;
        QStringList paths;
        for (const auto& r : sent) {
            Draxle::Protocol::BatchUpload b;
            QVERIFY(r.decode(b));
            QCOMPARE(b.batchId.size(), 8);
            batches.insert(b.batchId);
            QCOMPARE(b.batchSize, requests);
            QCOMPARE(b.uploadFolderKey, QByteArray("fk123"));
            QCOMPARE(r.id.size(), 8);
            ids.insert(r.id);
            paths << b.filePath;
        }
        QCOMPARE(ids.size(), requests);
        QCOMPARE(batches.size(), requests > 0 ? 1 : 0);
        // One request per local dropped path, in drop order.
        QStringList expected;
        for (const QString& n : drop) {
            if (!n.startsWith(QLatin1String("http")) && !n.startsWith(QLatin1String("remote:")))
                expected << at(n);
        }
        // After a No nothing was sent, but expected still lists the dropped paths, so the two can
        // be compared only when requests are due.
        if (requests > 0)
            QCOMPARE(paths, expected);
    }

    // A drop without URLs raises no question and is still accepted, though no request follows.
    void noUriListIsAcceptedAndSendsNothing()
    {
        QMimeData data;
        data.setText(QStringLiteral("just text"));
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        corvane::uploadDroppedFiles(&event, corvane::LISTENER_TARVIK, QString());
        QVERIFY(event.isAccepted());
        m_daemon.settle(200);
        QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD).isEmpty());
    }

    void aDropIsTakenAsACopy_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("files") << true;
        QTest::newRow("no file list") << false;
    }
    void aDropIsTakenAsACopy()
    {
        // Shift asks the file manager for Move, which could delete the
        // originals before the daemon has read them.
        QFETCH(bool, files);
        QMimeData data;
        if (files)
            data.setUrls(urlsFor({ QStringLiteral("a") }));
        else
            data.setText(QStringLiteral("just text"));
        QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
        // Makes sure that Shift really proposes a move here; without that, the copy action checked
        // below would prove nothing.
        QCOMPARE(event.proposedAction(), Qt::MoveAction);
        event.ignore();
        corvane::uploadDroppedFiles(&event, corvane::LISTENER_TARVIK, QString());
        QVERIFY(event.isAccepted());
        QCOMPARE(event.dropAction(), Qt::CopyAction);
        // Takes in the request before the test ends, so that it cannot arrive late and be counted
        // in a later test.
        if (files)
            QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, 1, 20000));
    }

    // collectDroppedFiles appends to the list it is given, hence the clearing between calls.
    // "loop" must give its file once although loop/self leads back to it, and a link to a file is
    // listed under its own path, not its target's.
    void collectsThroughLinksWithoutCycling()
    {
        QStringList files;
        corvane::collectDroppedFiles(files, at("loop"));
        QCOMPARE(files, QStringList { at("loop/f") });
        files.clear();
        corvane::collectDroppedFiles(files, at("dangling"));
        QVERIFY(files.isEmpty());
        corvane::collectDroppedFiles(files, at("lnk"));
        QCOMPARE(files, QStringList { at("lnk") });
        files.clear();
        corvane::collectDroppedFiles(files, at("dir"));
        // Sorted so that the check does not depend on the order in which the folder is read.
        files.sort();
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(files, (QStringList { at("dir/.h2"), at("dir/x") }));
    }
};

QTEST_MAIN(TestDropUpload)
#include "tst_dropupload.moc"
