// The tray window's reactions, offscreen: the account page opens over https and
// only for the answer to the tray's own request; the network flag follows the
// bad-connection bit; the menu's entries wake up once; the drop zone's show
// delay counts from the pointer's last arrival on the icon; the services
// manager can hold the drop zone back.
#include "draganddroppopup.h"
#include "hiddensystraywindow.h"
#include "icontraymenu.h"
#include "processmaintainer.h"
#include "qvsystemtrayicon.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestTrayWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<ProcessMaintainer> m_processes;
    std::unique_ptr<HiddenSystrayWindow> m_window;
    QList<QUrl> m_opened;

private slots:
    void initTestCase()
    {
        corvane::registry().set_runonce();
        m_processes = std::make_unique<ProcessMaintainer>(nullptr, m_dir.path());
        m_window = std::make_unique<HiddenSystrayWindow>(m_processes.get(),
                                                         corvane::Communication::instance(corvane::LISTENER_TARVIK));
        m_window->setUrlOpener([this](const QUrl& url) { m_opened.append(url); });
        m_window->connectSignals();
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_processes.reset();
        corvane::Communication::closeAll();
    }

    void accountPageOnlyForOwnAnswer()
    {
        QVERIFY(m_window->myFilesAction()->isEnabled());
        m_window->openMyfilesLink();
        QVERIFY(!m_window->myFilesAction()->isEnabled());
        // Somebody else's answer on the same endpoint opens nothing.
        m_window->MyfilesLinkResponse("notmine1", 0, "stranger-token");
        QVERIFY(m_opened.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_window->myFilesAction()->isEnabled(), 5000);
    }

    void accountPageOverHttps()
    {
        m_opened.clear();
        m_window->openMyfilesLink();
        const QByteArray id = m_window->pendingMyFilesRequest();
        QVERIFY(!id.isEmpty());
        m_window->MyfilesLinkResponse(id, 1, "failed-token");
        QVERIFY(m_opened.isEmpty()); // a failure opens nothing, and ends the request
        m_window->MyfilesLinkResponse(id, 0, "late-token");
        QVERIFY(m_opened.isEmpty());

        m_window->openMyfilesLink();
        const QByteArray second = m_window->pendingMyFilesRequest();
        m_window->MyfilesLinkResponse(second, 0, "tok&en 1");
        QCOMPARE(m_opened.size(), 1);
        const QUrl url = m_opened.first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/api/user/login_with_token.php"));
        QCOMPARE(url.query(QUrl::FullyEncoded), QStringLiteral("login_token=tok%26en%201"));
        // Answered once: a repeat opens nothing more.
        m_window->MyfilesLinkResponse(second, 0, "tok&en 1");
        QCOMPARE(m_opened.size(), 1);
    }

    void networkFlagFollowsBadConnectionBit()
    {
        QSignalSpy flag(m_window.get(), &HiddenSystrayWindow::signal_setNetworkAvailable);
        m_window->draxleStatusAlert(Draxle::session_status_t(4 | 2));
        m_window->draxleStatusAlert(Draxle::session_status_t(0));
        m_window->draxleStatusAlert(Draxle::session_status_t(4 | 1));
        QCOMPARE(flag.count(), 3);
        QCOMPARE(flag.at(0).at(0).toBool(), false);
        QCOMPARE(flag.at(1).at(0).toBool(), true);
        QCOMPARE(flag.at(2).at(0).toBool(), false);
        m_window->showDnDPopup();
        QVERIFY(!m_window->dropZone()->networkAvailable());
        m_window->draxleStatusAlert(Draxle::session_status_t(0));
        QVERIFY(m_window->dropZone()->networkAvailable());
        m_window->dropZone()->hideAtOnce();
    }

    // The zone's show delay counts from the pointer's last arrival on the
    // icon: leaving the icon ends it and the next arrival starts it afresh.
    void showDelayCountsFromTheLastArrival()
    {
        corvane::registry().setStoredText(corvane::registry::KEY_DROPZONE_DELAY, QStringLiteral("1"));
        QVSystemTrayIcon* icon = m_window->trayIcon();
        const QRect geometry(600, 790, 20, 20);
        Q_EMIT icon->systrayEntered(610, 800, geometry);
        Q_EMIT icon->systrayEntered(610, 800, geometry); // the next poll, still there
        QVERIFY(m_window->showPending());
        Q_EMIT icon->systrayExited();
        QVERIFY2(!m_window->showPending(), "the delay runs on after the pointer left the icon");
        Q_EMIT icon->systrayEntered(610, 800, geometry);
        QVERIFY(m_window->showPending());
        Q_EMIT icon->systrayExited();
        QVERIFY(!m_window->showPending());
    }

    void managerHoldsTheDropZoneBack()
    {
        QByteArray payload;
        QDataStream(&payload, QIODevice::WriteOnly) << true;
        m_window->handleGUIMessages(corvane::MESSAGE_TYPE_DROPZONE_SHOW_DELAY, QByteArray(), corvane::LISTENER_SELKOR,
                                    QByteArray(), payload);
        QVERIFY(m_window->dropZone()->showSuppressed());
        QVERIFY(!m_window->trayMenu()->isEnabled());
        m_window->showDnDPopup();
        QVERIFY(m_window->dropZone()->isHidden());

        payload.clear();
        QDataStream(&payload, QIODevice::WriteOnly) << false;
        m_window->handleGUIMessages(corvane::MESSAGE_TYPE_DROPZONE_SHOW_DELAY, QByteArray(), corvane::LISTENER_SELKOR,
                                    QByteArray(), payload);
        QVERIFY(!m_window->dropZone()->showSuppressed());
        QVERIFY(m_window->trayMenu()->isEnabled());
        // A payload that does not decode changes nothing.
        m_window->handleGUIMessages(corvane::MESSAGE_TYPE_DROPZONE_SHOW_DELAY, QByteArray(), corvane::LISTENER_SELKOR,
                                    QByteArray(), QByteArray());
        QVERIFY(!m_window->dropZone()->showSuppressed());
    }
};

QTEST_MAIN(TestTrayWindow)
#include "tst_traywindow.moc"
