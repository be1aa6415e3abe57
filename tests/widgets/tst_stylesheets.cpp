/*
 * Checks that a style sheet is read by name from a directory on disk, and read afresh on each
 * call, by writing a probe file there and asking for it.
 */
#include "corvane/widgets/stylesheets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

class TestStyleSheets : public QObject {
    Q_OBJECT
private slots:
    void readsSheetBesideProgram()
    {
        QDir().mkpath(corvane::StyleSheets::directory());
        const QString path = corvane::StyleSheets::directory() + QStringLiteral("/tst_sheet_probe.css");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("QLabel { color: red; }\n");
        // Closing flushes the buffered text, so get() finds it on disk.
        f.close();
        QCOMPARE(corvane::StyleSheets::get(QStringLiteral("tst_sheet_probe")),
                 QStringLiteral("QLabel { color: red; }\n"));
        // Read again on every call: a changed file shows at once.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("B");
        f.close();
        QCOMPARE(corvane::StyleSheets::get(QStringLiteral("tst_sheet_probe")), QStringLiteral("B"));
        QFile::remove(path);
    }
    // Null, not just empty, tells a missing sheet from an empty one.
    void missingSheetIsNull() { QVERIFY(corvane::StyleSheets::get(QStringLiteral("no_such_sheet_here")).isNull()); }
};

QTEST_MAIN(TestStyleSheets)
#include "tst_stylesheets.moc"
