// Two starts of qv_selkor: the second asks the first to show its window and
// ends with status 0. The test process plays the status panel (receiver 7),
// where the shown window reports its screen area.
#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

class tst_selkor_singleinstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartShowsTheFirst();
};

void tst_selkor_singleinstance::secondStartShowsTheFirst()
{
    const QString program = qEnvironmentVariable("QV_BIN_DIR") + "/qv_selkor";
    QVERIFY(QFile::exists(program));
    corvane::registry().set_runonce(); // no first run
    corvane::Communication* panel = corvane::Communication::instance(corvane::LISTENER_OLVEX);
    QSignalSpy areas(panel, &corvane::Communication::receivedMessage);

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.setStandardOutputFile(QProcess::nullDevice());
    first.start(program, {});
    QVERIFY(first.waitForStarted(10000));
    // Running once its receiver answers pings.
    QElapsedTimer clock;
    clock.start();
    bool up = false;
    while (!up && clock.elapsed() < 30000)
        up = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)
                 ->ping(corvane::LISTENER_SELKOR, corvane::Communication::createRandomId(8), true, 1000);
    QVERIFY(up);
    QVERIFY(areas.isEmpty()); // hidden until asked

    QProcess second;
    second.start(program, {});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains("Instance of qv_selkor already running. Asking Selkor to show."));

    // The first one showed its window: it reports its area to the status panel.
    QTRY_VERIFY_WITH_TIMEOUT(!areas.isEmpty(), 20000);
    bool shown = false;
    for (const QList<QVariant>& m : std::as_const(areas)) {
        if (m.at(0).value<corvane::message_type_t>() != corvane::MESSAGE_TYPE_VOID_AREA)
            continue;
        Draxle::Protocol::VoidArea area;
        QVERIFY(Draxle::Protocol::decode(m.at(4).toByteArray(), area));
        QCOMPARE(area.tag, QByteArray("selkormain"));
        shown = shown || !area.area.isNull();
    }
    QVERIFY(shown);
    QCOMPARE(first.state(), QProcess::Running);

    // A shutdown request ends it.
    QVERIFY(panel->shutdown(corvane::LISTENER_SELKOR, true));
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_selkor_singleinstance)
#include "tst_selkor_singleinstance.moc"
