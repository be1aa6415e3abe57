#include "corvane/widgets/nofeaturepopupdialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

class TestNoFeaturePopUp : public QObject {
    Q_OBJECT
private slots:
    void noticeAndItsOneButton()
    {
        NoFeaturePopUpDialog d;
        QCOMPARE(d.size(), QSize(427, 139));
        QCOMPARE(d.windowTitle(), QStringLiteral("Quovra Tandro"));
        QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!d.windowIcon().isNull());
        auto* text = d.findChild<QLabel*>(QStringLiteral("label_3"));
        QVERIFY(text->text().startsWith(QStringLiteral("Your connection may be offline or ")));
        QVERIFY(text->text().endsWith(QStringLiteral(" may be inaccessible. Please try again later.")));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("label_2"))->text(),
                 QStringLiteral("This feature is temporarily unavailable."));
        auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QCOMPARE(box->buttons().size(), 1);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(d.pos(), NoFeaturePopUpDialog::centredOn(area, d.size()));
        d.show();
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.isVisible());
    }

    void centredEvenOnASmallerArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("large") << QRect(0, 0, 1027, 739) << QPoint(300, 300);
        QTest::newRow("offset") << QRect(100, 50, 1027, 739) << QPoint(400, 350);
        QTest::newRow("smaller") << QRect(0, 0, 227, 39) << QPoint(-100, -50);
    }
    void centredEvenOnASmallerArea()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, topLeft);
        QCOMPARE(NoFeaturePopUpDialog::centredOn(area, QSize(427, 139)), topLeft);
    }
};

QTEST_MAIN(TestNoFeaturePopUp)
#include "tst_nofeaturepopup.moc"
