/*
 * Checks how the dialog gathers its style sheet and lays out header, body and footer. The sheet is
 * read from a file in a shared folder, so a known one is put there for the run and the previous
 * content is restored at the end. The layout tests add the parts in differing orders and then look
 * at the resulting rows, and the last test shows the dialog to measure the backgrounds behind
 * header and footer.
 */
#include "corvane/widgets/quovradialog.h"
#include "corvane/widgets/stylesheets.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

class TestQuovraDialog : public QObject {
    Q_OBJECT
    QString m_sheetPath;
    QByteArray m_shipped; // the programs' own sheet lives in the same folder
    // Tells a sheet that was absent from one that was empty, since m_shipped is empty in both
    // cases.
    bool m_hadShipped = false;

    static QLayout* outer(corvane::QuovraDialog& d) { return d.layout(); }

private slots:
    void initTestCase()
    {
        // The folder may not exist yet, and opening the file for writing would not create it.
        QDir().mkpath(corvane::StyleSheets::directory());
        m_sheetPath = corvane::StyleSheets::directory() + QStringLiteral("/QuovraDialog.css");
        QFile shipped(m_sheetPath);
        m_hadShipped = shipped.open(QIODevice::ReadOnly);
        if (m_hadShipped)
            m_shipped = shipped.readAll();
        shipped.close();
        QFile f(m_sheetPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("QDialog { background: white; }");
    }
    void cleanupTestCase()
    {
        // Removing the test's sheet first means that no file is left behind when there was none
        // before.
        QFile::remove(m_sheetPath);
        QFile f(m_sheetPath);
        if (m_hadShipped && f.open(QIODevice::WriteOnly))
            f.write(m_shipped);
    }

    // The sheet from the file comes first and later ones are appended to it. Placing a header or
    // footer, even a null footer, must not add the file's sheet a second time.
    void sheetIsAccumulatedNotRepeated()
    {
        corvane::QuovraDialog d;
        const QString a = QStringLiteral("QDialog { background: white; }");
        QCOMPARE(d.styleSheet(), a);
        d.setHeader(QStringLiteral("Title"));
        d.setFooter(nullptr);
        QCOMPARE(d.styleSheet(), a);
        d.setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        QCOMPARE(d.styleSheet(), a + QStringLiteral("QLabel { color: red; }"));
        d.setHeader(QStringLiteral("Again"));
        QCOMPARE(d.styleSheet(), a + QStringLiteral("QLabel { color: red; }"));
    }

    // Each letter stands for one call: H sets the header, B the body and F the footer. Whatever
    // the order, the rows must come out as header, body, footer.
    void rowsKeepHeaderBodyFooterOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("body footer header") << "BFH";
        QTest::newRow("header body footer") << "HBF";
        QTest::newRow("footer header body") << "FHB";
        QTest::newRow("header footer body") << "HFB";
    }
    void rowsKeepHeaderBodyFooterOrder()
    {
        QFETCH(QString, order);
        corvane::QuovraDialog d;
        auto* body = new QVBoxLayout;
        body->setObjectName(QStringLiteral("body"));
        auto* footerWidget = new QPushButton(QStringLiteral("Close"));
        // Asked for before any header exists, so the dialog has to keep the button and put it into
        // the header row once that is made.
        QPushButton* early = d.addHeaderButton(QStringLiteral("Help"));
        for (QChar c : order) {
            if (c == QLatin1Char('H'))
                d.setHeader(QStringLiteral("Title"));
            else if (c == QLatin1Char('B'))
                d.setBodyLayout(body);
            else
                d.setFooter(footerWidget);
        }
        QLayout* o = outer(d);
        QCOMPARE(o->objectName(), QStringLiteral("bodylayout"));
        // Only the three parts are rows; the two background labels exist as children of the dialog
        // but take no place in the layout.
        QCOMPARE(o->count(), 3);
        auto* header = qobject_cast<QHBoxLayout*>(o->itemAt(0)->layout());
        QVERIFY(header);
        auto* label = qobject_cast<QLabel*>(header->itemAt(0)->widget());
        QVERIFY(label);
        QCOMPARE(label->objectName(), QStringLiteral("headerlabel"));
        QCOMPARE(label->text(), QStringLiteral("Title"));
        QCOMPARE(header->indexOf(early) >= 0, true);
        QCOMPARE(o->itemAt(1)->layout(), body);
        auto* footer = qobject_cast<QHBoxLayout*>(o->itemAt(2)->layout());
        QVERIFY(footer);
        QVERIFY(footer->indexOf(footerWidget) >= 0);
        QVERIFY(d.findChild<QLabel*>(QStringLiteral("headerbackground")));
        QVERIFY(d.findChild<QLabel*>(QStringLiteral("footerbackground")));
        // A button added after the header goes into the row at once.
        QPushButton* late = d.addHeaderButton(QStringLiteral("Close"));
        QCOMPARE(late->objectName(), QStringLiteral("headerButton"));
        QVERIFY(header->indexOf(late) > header->indexOf(early));
    }

    void bodySpacingKeptOrDefaulted_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("expected");
        // A spacing of -1 means that none was set on the layout, and the dialog then uses 10; a
        // value set by the caller, such as 4, is kept.
        QTest::newRow("unset") << -1 << 10;
        QTest::newRow("four") << 4 << 4;
    }
    void bodySpacingKeptOrDefaulted()
    {
        QFETCH(int, spacing);
        QFETCH(int, expected);
        corvane::QuovraDialog d;
        auto* body = new QVBoxLayout;
        body->setSpacing(spacing);
        d.setBodyLayout(body);
        d.setHeader(QStringLiteral("T")); // the first placing step
        QCOMPARE(body->spacing(), expected);
    }

    void backgroundsReachHalfwayIntoTheGaps()
    {
        corvane::QuovraDialog d;
        auto* body = new QVBoxLayout;
        body->addWidget(new QLabel(QStringLiteral("body")));
        d.setBodyLayout(body);
        d.setHeader(QStringLiteral("Title"));
        d.setFooter(new QPushButton(QStringLiteral("OK")));
        d.resize(400, 300);
        d.show();
        // The layout's geometry is final only once the window is shown at its size, so nothing is
        // measured before that.
        QVERIFY(QTest::qWaitForWindowExposed(&d, 20000));
        auto* hb = d.findChild<QLabel*>(QStringLiteral("headerbackground"));
        auto* fb = d.findChild<QLabel*>(QStringLiteral("footerbackground"));
        QLayout* header = d.layout()->itemAt(0)->layout();
        QLayout* footer = d.layout()->itemAt(2)->layout();
        QCOMPARE(hb->width(), d.width());
        // QRect's bottom() is the last row inside, so 1 is added to get the edge. With a header
        // ending at row 39 and a body starting at 50, the background is (39 + 1 + 50) / 2 = 45
        // high, halfway into the gap.
        QCOMPARE(hb->height(), (header->geometry().bottom() + 1 + body->geometry().top()) / 2);
        QCOMPARE(fb->geometry().top(), (body->geometry().bottom() + 1 + footer->geometry().top()) / 2);
        QCOMPARE(fb->geometry().bottom(), d.height() - 1);
        QVERIFY(hb->height() > header->geometry().bottom());
    }
};

QTEST_MAIN(TestQuovraDialog)
#include "tst_quovradialog.moc"
