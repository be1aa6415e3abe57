// A first run's start-up with the real first-run windows against a daemon played
// by this test: the launch step reaches the usage tracking once.
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"
#include "fakedaemon.h"
#include "services-manager/firstrun/firstrunwindows.h"
#include "services-manager/selkorstartup.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

class tst_selkor_launchstep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void launchStepReportedOnce();
};

void tst_selkor_launchstep::launchStepReportedOnce()
{
    // Listening first: the services manager's own endpoint is then this one.
    FakeDaemon daemon;
    QVERIFY(daemon.listen());
    corvane::registry reg;
    reg.set_eula(QString(40, QLatin1Char('a'))); // accepted earlier: no modal licence dialog
    QSettings(corvane::registry::settingsFilePath(), QSettings::IniFormat)
        .setValue(corvane::registry::keyName(corvane::registry::KEY_RUNONCE), QStringLiteral("0"));

    selkor::StartupParts parts;
    parts.makeFirstRun = [](MainWindow* w) { return new FirstRunWindows(w); };
    QTimer::singleShot(2000, qApp, &QCoreApplication::quit);
    QCOMPARE(selkor::runServicesManager(*qApp, parts), 0);

    int launchSteps = 0;
    for (const FakeDaemon::Request& r : daemon.requestsOf(corvane::MESSAGE_TYPE_HTTP_URL)) {
        Draxle::Protocol::HttpUrl asked;
        QVERIFY(r.decode(asked));
        if (QUrl::fromPercentEncoding(asked.url).contains(QStringLiteral("Step 1 of 5")))
            ++launchSteps;
    }
    QCOMPARE(launchSteps, 1);
}

QTEST_MAIN(tst_selkor_launchstep)
#include "tst_selkor_launchstep.moc"
