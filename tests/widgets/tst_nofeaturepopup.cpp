#include "corvane/widgets/nofeaturepopupdialog.h"
#include "corvane/widgets/windowplacement.h"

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
        // Centred on the work area, its frame counted.
        QCOMPARE(d.pos(), corvane::WindowPlacement::centredIn(area, corvane::WindowPlacement::frameAt(&d, {}).size()));
        d.show();
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.isVisible());
    }
};

QTEST_MAIN(TestNoFeaturePopUp)
#include "tst_nofeaturepopup.moc"
