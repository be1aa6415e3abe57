#include "corvane/widgets/nofeaturepopupdialog.h"

#include <QDialog>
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
        // Another dialog of the program is up: the window manager's frame for
        // such a window is known (openbox gives a window that can be resized
        // a taller bottom edge, which would put the notice a pixel or two off
        // the centre).
        QDialog main;
        main.move(40, 60);
        main.setFixedSize(300, 200);
        main.show();
        QTRY_VERIFY_WITH_TIMEOUT(main.frameGeometry() != main.geometry(), 10000);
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
        d.show();
        // Centred on the work area (the screen less the panel at its top
        // edge), its frame counted, as the window manager framed it.
        QTRY_VERIFY_WITH_TIMEOUT(d.frameGeometry() != d.geometry(), 10000);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.top() > 0, "the work area leaves the panel out");
        const QSize frame = d.frameGeometry().size();
        const QRect expected(area.x() + (area.width() - frame.width()) / 2,
                             area.y() + (area.height() - frame.height()) / 2, frame.width(), frame.height());
        QTRY_COMPARE_WITH_TIMEOUT(d.frameGeometry(), expected, 5000);
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.isVisible());
    }
};

QTEST_MAIN(TestNoFeaturePopUp)
#include "tst_nofeaturepopup.moc"
