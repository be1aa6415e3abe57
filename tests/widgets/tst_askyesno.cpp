/*
 * Checks a modal yes/no question that blocks its caller: a null text gives false with no box on
 * screen, and otherwise the user's answer becomes the return value. The call holds up the test
 * until the box closes, so each test queues a zero-delay timer first, and the timer works from
 * inside the call's event loop on whatever modal widget is active.
 */
#include "corvane/widgets/askyesno.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

class TestAskYesNo : public QObject {
    Q_OBJECT
private slots:
    void nullTextAsksNothing()
    {
        bool shown = false;
        QTimer::singleShot(0, this, [&shown] { shown = QApplication::activeModalWidget() != nullptr; });
        QVERIFY(!corvane::askYesNo(QString()));
        // Lets the queued timer run after the call, so that shown holds a real observation.
        QTest::qWait(50);
        QVERIFY(!shown);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("no") << "no" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, result);
        // Filled while the box exists and compared after the call, when it is closed.
        QString title, text;
        Qt::WindowFlags flags;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            flags = box->windowFlags();
            if (answer == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(answer == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QCOMPARE(corvane::askYesNo(QStringLiteral("Upload them?")), result);
        QCOMPARE(title, QStringLiteral("Quovra Tandro"));
        QCOMPARE(text, QStringLiteral("Upload them?"));
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
    }
};

QTEST_MAIN(TestAskYesNo)
#include "tst_askyesno.moc"
