// The qv_olvex program: it registers for every alert, runs once per user,
// and ends on the shutdown message.
#include "fakedaemon.h"

#include "corvane/ipc/communication.h"

#include <QProcess>
#include <QTest>

// Runs the built program as a child process against a fake daemon. The first instance has to
// register before a second one is started; the second must give up by itself while the first keeps
// running, and only then is the first told to end.
class TestOlvexProgram : public QObject {
    Q_OBJECT
private:
    FakeDaemon daemon;

    static QString program() { return qEnvironmentVariable("QV_BIN_DIR") + QStringLiteral("/qv_olvex"); }

    // The offscreen platform lets the program create its windows without a display.
    static void prepare(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProgram(program());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(daemon.listen()); }

    void runsOnceAndEndsOnShutdown()
    {
        QProcess first;
        prepare(first);
        first.start();
        QVERIFY(first.waitForStarted(10000));
        // The registration also shows that the first instance is up, so the second is sure to find
        // it running.
        QVERIFY2(daemon.waitFor(corvane::MESSAGE_TYPE_REGISTER_ALERTS, 1, 60000), "the panel did not register");
        Draxle::Protocol::RegisterAlerts mask;
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_REGISTER_ALERTS).first().decode(mask));
        // 127 is 1111111 in binary, so the seven lowest bits are set.
        QCOMPARE(mask.alertMask, 127);

        QProcess second;
        prepare(second);
        second.start();
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // Being turned away is a normal end with code 0, so only the error text tells it apart.
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardError().contains("Can't start more than one instance of Olvex."));
        QCOMPARE(first.state(), QProcess::Running);

        QVERIFY(corvane::Communication::instance(corvane::LISTENER_DRAXLE)->shutdown(corvane::LISTENER_OLVEX, true));
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOlvexProgram)
#include "tst_olvexprogram.moc"
