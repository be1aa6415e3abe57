/*
 * Drives the platform part of the notifier by hand and counts with signal spies what comes out at
 * the notifier and at SystemState. Events emitted on the implementation object pass through the
 * notifier, which SystemState in turn listens to. A hibernation start is expected to come through
 * at once, an end only after a delay that each SystemState object can be given. The last case
 * watches the shared instance, on which nothing is emitted, and expects it to stay quiet.
 */
#include "corvane/runtime/systemstate.h"
#include "corvane/runtime/systemstatenotifier.h"
#include "corvane/runtime/systemstatenotifierimplementation.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestSystemState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        QCOMPARE(SystemState::HIBERNATION_END_DELAY_MS, 60000);
        QCOMPARE(SystemState::getInstance(), SystemState::getInstance());
    }

    // The notifier relays all eight events of its platform part.
    void notifierRelays()
    {
        SystemStateNotifier n;
        QSignalSpy started(&n, &SystemStateNotifier::systemStarted);
        QSignalSpy shutdown(&n, &SystemStateNotifier::systemShutdownInitiated);
        QSignalSpy logon(&n, &SystemStateNotifier::userLogon);
        Q_EMIT n.implementation()->systemStarted();
        Q_EMIT n.implementation()->systemShutdownInitiated();
        Q_EMIT n.implementation()->userLogon();
        QCOMPARE(started.count(), 1);
        QCOMPARE(shutdown.count(), 1);
        QCOMPARE(logon.count(), 1);
    }

    // Start at once; each end after its own delay, not cancelled by a later start.
    void delayedEnds()
    {
        SystemState state;
        const int delay = 600;
        state.setHibernationEndDelay(delay);
        QSignalSpy initiated(&state, &SystemState::systemHibernationInitiated);
        QSignalSpy ended(&state, &SystemState::systemHibernationEnded);
        QList<qint64> endTimes;
        QElapsedTimer clock;
        connect(&state, &SystemState::systemHibernationEnded, this, [&] { endTimes << clock.elapsed(); });
        clock.start();
        auto* impl = state.notifier()->implementation();
        Q_EMIT impl->systemHibernationEnded();
        QTest::qWait(100);
        Q_EMIT impl->systemHibernationEnded();
        QTest::qWait(200);
        Q_EMIT impl->systemHibernationInitiated();
        QCOMPARE(initiated.count(), 1);
        // About 300 ms have passed since the first end, half of the 600 ms delay, so neither end
        // may have come through yet.
        QCOMPARE(ended.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 5000);
        QVERIFY(endTimes[0] >= delay);
        // The second end was emitted at least 100 ms after the clock started, so it is due at 700
        // ms at the earliest.
        QVERIFY(endTimes[1] >= delay + 100);
        QCOMPARE(initiated.count(), 1);
    }

    void silentOnLinux()
    {
        QSignalSpy initiated(SystemState::getInstance(), &SystemState::systemHibernationInitiated);
        QSignalSpy ended(SystemState::getInstance(), &SystemState::systemHibernationEnded);
        QTest::qWait(200);
        QCOMPARE(initiated.count(), 0);
        QCOMPARE(ended.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSystemState)
#include "tst_systemstate.moc"
