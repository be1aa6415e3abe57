/*
 * Checks how a widget's background swings between its palette's window colour and a target colour.
 * The tests call doUpdate themselves instead of waiting for a timer, so ticks can be counted
 * exactly. Each step is read back through currentColor and, at the target, through the style sheet
 * set on the widget.
 */
#include "corvane/widgets/pulsator.h"

#include <QTest>
#include <QWidget>

class TestPulsator : public QObject {
    Q_OBJECT

    static QWidget* whiteWidget()
    {
        // The caller owns the widget. White is set explicitly so that the starting colour does not
        // depend on the desktop's theme.
        auto* w = new QWidget;
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor(QStringLiteral("#ffffff")));
        w->setPalette(p);
        return w;
    }

private slots:
    void halfCycleTakesDurationInTicks()
    {
        std::unique_ptr<QWidget> w(whiteWidget());
        corvane::Pulsator pulse(w.get(), QColor(QStringLiteral("#ff0000")), 500);
        int ticks = 0;
        // The limit of 100 ends the loop if the colour is never reached exactly.
        while (pulse.currentColor() != QColor(QStringLiteral("#ff0000")) && ticks < 100) {
            pulse.doUpdate();
            ++ticks;
        }
        // A tick stands for 30 ms, and 500 / 30 is rounded down to 16.
        QCOMPARE(ticks, 16);
        QCOMPARE(w->styleSheet(), QStringLiteral("background: #ff0000;"));
        // and back again in as many
        ticks = 0;
        while (pulse.currentColor() != QColor(QStringLiteral("#ffffff")) && ticks < 100) {
            pulse.doUpdate();
            ++ticks;
        }
        QCOMPARE(ticks, 16);
    }

    // Durations that hold no full tick, zero and negative ones included, count as one tick for
    // each half.
    void shortDurationJumpsInOneTick_data()
    {
        QTest::addColumn<int>("durationMs");
        QTest::newRow("zero") << 0;
        QTest::newRow("under one tick") << 29;
        QTest::newRow("negative") << -5;
    }
    void shortDurationJumpsInOneTick()
    {
        QFETCH(int, durationMs);
        std::unique_ptr<QWidget> w(whiteWidget());
        corvane::Pulsator pulse(w.get(), QColor(QStringLiteral("#0000ff")), durationMs);
        pulse.doUpdate();
        QCOMPARE(pulse.currentColor(), QColor(QStringLiteral("#0000ff")));
        QCOMPARE(w->styleSheet(), QStringLiteral("background: #0000ff;"));
        pulse.doUpdate();
        QCOMPARE(pulse.currentColor(), QColor(QStringLiteral("#ffffff")));
    }

    void stopEndsAtWindowColourAfterTheTarget()
    {
        std::unique_ptr<QWidget> w(whiteWidget());
        corvane::Pulsator pulse(w.get(), QColor(QStringLiteral("#ff0000")), 90); // 3 ticks a half
        pulse.doUpdate();
        // Stopping does not cut the swing short: it still runs on to the target and back to white
        // before isRunning turns false.
        pulse.stop();
        QVERIFY(pulse.isRunning());
        bool sawTarget = false;
        for (int i = 0; i < 20 && pulse.isRunning(); ++i) {
            pulse.doUpdate();
            sawTarget = sawTarget || pulse.currentColor() == QColor(Qt::red);
        }
        QVERIFY(!pulse.isRunning());
        QVERIFY(sawTarget);
        QCOMPARE(pulse.currentColor(), QColor(QStringLiteral("#ffffff")));
        pulse.start();
        QVERIFY(pulse.isRunning());
    }
};

QTEST_MAIN(TestPulsator)
#include "tst_pulsator.moc"
