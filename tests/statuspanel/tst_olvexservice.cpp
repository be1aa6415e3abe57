// A batch through the real daemon and the reference service, with this
// process as the status panel: the window follows the upload and the popup
// carries the links from the service's file-links reply.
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
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString Email = QStringLiteral("panel-user@example.com");
const QString Password = QStringLiteral("panel-password-1");
}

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
        MainWindow main;
        draggable_status window(&main, 1.0);
        // A popup that comes at all comes from the reply: the wait for a lost
        // one is longer than this test.
        window.setFileLinksReplyTimeout(600000);
        msg_thd thread;
        thread.attach(&window);
        thread.start();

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
};

QTEST_MAIN(TestOlvexService)
#include "tst_olvexservice.moc"
