// A batch through the real daemon and the reference service, with this
// process as the status panel: the window follows the upload and the popup
// carries the links from the service's file-links reply, and the window shows
// the pause the daemon keeps. With QV_SHOT_DIR set (and a real display), the
// window with its queue is saved there while paused and after the resume.
#include "draggable_popup.h"
#include "draggable_status.h"
#include "draxleprocess.h"
#include "mainwindow.h"
#include "msg_thd.h"
#include "placeable_popup.h"
#include "refservice.h"
#include "servicelinks.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/settings/registry.h"
#include "corvane/settings/servicehost.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString Email = QStringLiteral("panel-user@example.com");
const QString Password = QStringLiteral("panel-password-1");

// Content the service has never seen, so the file goes up as content.
bool writeRandomFile(const QString& path, int size)
{
    QByteArray data(size, '\0');
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == size;
}

void shot(draggable_status& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    window.fadeIn();
    if (!window.isExpanded() && window.expanderButton()->isVisible())
        window.expanderClicked();
    QTest::qWait(1500);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool shows(QPushButton* button, const char* image)
{
    const QSize size(17, 17);
    return button->icon().pixmap(size).toImage() == QIcon(QString::fromLatin1(image)).pixmap(size).toImage();
}
}

// The panel's window with its message thread, as the program runs it. A popup
// that comes at all comes from the reply: the wait for a lost one is longer
// than these tests.
struct PanelUnderTest {
    MainWindow main;
    draggable_status window { &main, 1.0 };
    msg_thd thread;
    PanelUnderTest()
    {
        window.setFileLinksReplyTimeout(600000);
        thread.attach(&window);
        thread.start();
    }
};

class TestOlvexService : public QObject {
    Q_OBJECT
private:
    RefService service;
    DraxleProcess daemon;
    QTemporaryDir files;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        QVERIFY2(service.start(), qPrintable(service.lastError()));
        QVERIFY(service.seedAccount(Email, Password));
        service.applyToThisProcess();
        DraxleProcess::seedSettings(Email, Password, DraxleProcess::binDir());
        corvane::registry().set_runonce();
        daemon.setEnvironment(service.env());
        QVERIFY2(daemon.start(), daemon.standardOutput() + daemon.standardError());
    }
    void cleanupTestCase() { daemon.stop(); }

    void aBatchEndsInAPopupWithTheServicesLinks()
    {
        PanelUnderTest panel;
        draggable_status& window = panel.window;

        const QString path = files.filePath(QStringLiteral("panel-report.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(4096, 'q')) == 4096);
        f.close();

        QTest::qWait(500);
        Draxle::Communication client(corvane::Communication::instance(corvane::LISTENER_OLVEX));
        QVERIFY(client.batchUpload(corvane::Communication::createRandomId(8), path, "panelb01", 1, QByteArray(), true));

        QTRY_VERIFY_WITH_TIMEOUT(window.popupCount() == 1, 120000);
        draggable_popup* p = window.popups().first();
        QCOMPARE(p->batchId(), QByteArray("panelb01"));
        QCOMPARE(p->content()->filesUploadedLabel->text(), QStringLiteral("1 file uploaded"));
        const QString link = p->content()->link();
        QVERIFY2(link.startsWith(QStringLiteral("http://") + corvane::uploadServerHost() + QStringLiteral("/?")),
                 qPrintable(link));
        QVERIFY(ServiceLinks::isServiceLink(link));
        QVERIFY(link.size() > QStringLiteral("http://").size() + corvane::uploadServerHost().size() + 2);
        QCOMPARE(window.fileCountText(), QStringLiteral("1/1"));
        delete p;
    }

    // The user pauses a batch that is on its way; a new batch resumes the
    // daemon's uploads, and the window shows that resume: the pause button
    // comes back and the next click pauses again, as the daemon now runs.
    void theWindowShowsThePauseTheDaemonKeeps()
    {
        PanelUnderTest panel;
        draggable_status& window = panel.window;
        auto* pause = window.findChild<QPushButton*>(QStringLiteral("pauseButton"));
        QVERIFY(pause);

        // Content uploads answer slowly, so the first batch is still going
        // when it is paused.
        QVERIFY(service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:1500")));
        QStringList first;
        for (int i = 0; i < 3; ++i) {
            first << files.filePath(QStringLiteral("paused-%1.bin").arg(i));
            QVERIFY(writeRandomFile(first.last(), 8192));
        }
        const QString second = files.filePath(QStringLiteral("resumer.bin"));
        QVERIFY(writeRandomFile(second, 8192));

        QTest::qWait(500);
        Draxle::Communication client(corvane::Communication::instance(corvane::LISTENER_OLVEX));
        for (const QString& path : std::as_const(first))
            QVERIFY(client.batchUpload(corvane::Communication::createRandomId(8), path, "pauseb01", 3, QByteArray(),
                                       true));
        QTRY_COMPARE_WITH_TIMEOUT(window.printDraxleStatus(), int(Draxle::DRAXLE_UPLOADING), 60000);

        Q_EMIT window.pauseUploadAttempt();
        QTRY_COMPARE_WITH_TIMEOUT(window.printDraxleStatus(), int(Draxle::DRAXLE_PAUSED), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(pause, ":/images/btn_resume_sm.png"), 5000);
        shot(window, QStringLiteral("panel-paused"));
        const int popupsBefore = window.popupCount();

        QVERIFY(client.batchUpload(corvane::Communication::createRandomId(8), second, "pauseb02", 1, QByteArray(),
                                   true));
        QTRY_COMPARE_WITH_TIMEOUT(window.printDraxleStatus(), int(Draxle::DRAXLE_UPLOADING), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(pause, ":/images/btn_pause_sm.png"), 5000);
        QVERIFY(window.popupCount() < popupsBefore + 2);
        shot(window, QStringLiteral("panel-resumed"));

        // Both batches go to their end under the pause button, and the
        // window ends idle, not paused.
        QTRY_COMPARE_WITH_TIMEOUT(window.popupCount(), popupsBefore + 2, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(window.printDraxleStatus(), int(Draxle::DRAXLE_IDLE), 30000);
        QVERIFY(service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:0")));
        for (draggable_popup* p : window.popups())
            delete p;
    }
};

QTEST_MAIN(TestOlvexService)
#include "tst_olvexservice.moc"
