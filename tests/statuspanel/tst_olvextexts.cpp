// The panel's display texts: shortened names, the queue's size and
// percentage, and the size the upload-size message names.
#include "xmit_status.h"

#include <QTest>

// Checks four corvane::xmit_status functions that turn names and numbers into text or a
// percentage. Each test slot has a _data partner that fills a table, and Qt Test runs the slot
// once for each row, reporting the row's name when it fails. The class holds no state, so rows can
// be added or moved without touching the others.
class TestOlvexTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void elision_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("expected");
        const QString az = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("empty") << QString() << 20 << QString();
        QTest::newRow("16 of 20 stays") << az.left(16) << 20 << az.left(16);
        // One character more than the row above and the text is cut: ten characters, three dots,
        // then min(17, 20) - 13 = 4 from the end. The 26 of 20 row keeps 20 - 13 = 7.
        QTest::newRow("17 of 20") << az.left(17) << 20 << QStringLiteral("abcdefghij...nopq");
        QTest::newRow("20 of 20 keeps its length") << az.left(20) << 20 << QStringLiteral("abcdefghij...nopqrst");
        QTest::newRow("26 of 20") << az << 20 << QStringLiteral("abcdefghij...tuvwxyz");
        QTest::newRow("28 of 32 stays") << QString(28, QLatin1Char('x')) << 32 << QString(28, QLatin1Char('x'));
        const QString forty = QStringLiteral("/home/user/Pictures/holiday-2026/IMG.jpg");
        QTest::newRow("40 of 32") << forty << 32 << forty.left(10) + QStringLiteral("...") + forty.right(19);
    }
    void elision()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QString, expected);
        const QString out = corvane::xmit_status().elide_text(text, maxLength);
        QCOMPARE(out, expected);
        // Only a text over the limit has to fill it exactly; the 17 of 20 row rightly comes out at
        // 17.
        if (text.size() > maxLength)
            QCOMPARE(out.size(), qsizetype(maxLength));
    }

    void queueSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("500 bytes") << qint64(500) << QStringLiteral("0k");
        // Exactly one MiB still reads in k: 1048576 / 1024 = 1024.
        QTest::newRow("one MiB") << qint64(1048576) << QStringLiteral("1024k");
        QTest::newRow("one and a half MiB") << qint64(1572864) << QStringLiteral("1.5M");
        // 2097151 / 1048576 is 1.999999, so one decimal rounds up to 2.0 instead of being cut to
        // 1.9.
        QTest::newRow("just below 2 MiB") << qint64(2 * 1048576 - 1) << QStringLiteral("2.0M");
        QTest::newRow("just below 10 MiB") << qint64(10 * 1048576 - 1) << QStringLiteral("10.0M");
        QTest::newRow("1.94 MiB") << qint64(1.94 * 1048576) << QStringLiteral("1.9M");
        // The text stays in M above a GiB: 3 * 1024 = 3072. The cast comes before the product,
        // which would overflow an int.
        QTest::newRow("3 GiB") << qint64(3) * 1073741824 << QStringLiteral("3072.0M");
    }
    void queueSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(corvane::xmit_status::queueSizeText(bytes), expected);
    }

    void fileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("below 1 MiB") << qint64(1048575) << QString();
        QTest::newRow("300 MiB") << qint64(300) * 1048576 << QStringLiteral("300.0 MiB");
        QTest::newRow("5 GiB") << qint64(5) * 1073741824 << QStringLiteral("5.0 GiB");
        // The unit is chosen before rounding: 1023.999999 MiB is still under one GiB, so it reads
        // 1024.0 MiB.
        QTest::newRow("one byte below 1 GiB") << qint64(1073741823) << QStringLiteral("1024.0 MiB");
    }
    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(corvane::xmit_status::fileSizeText(bytes), expected);
    }

    void percent_data()
    {
        QTest::addColumn<qint64>("part");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("half") << qint64(50) << qint64(100) << qint64(50);
        QTest::newRow("more than the total") << qint64(150) << qint64(100) << qint64(100);
        // A zero total must give 0, not a division by zero.
        QTest::newRow("no total") << qint64(5) << qint64(0) << qint64(0);
        QTest::newRow("large") << qint64(3) * 1073741824 << qint64(4) * 1073741824 << qint64(75);
    }
    void percent()
    {
        QFETCH(qint64, part);
        QFETCH(qint64, total);
        QFETCH(qint64, expected);
        QCOMPARE(corvane::xmit_status::clampedPercent(part, total), expected);
    }
};

QTEST_APPLESS_MAIN(TestOlvexTexts)
#include "tst_olvextexts.moc"
