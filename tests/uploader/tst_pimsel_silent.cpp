// qv_pimsel when no daemon answers: failure is reported, not success. Its own
// program because the uploader waits the full minute for the daemon.
#include "corvane/registry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstPimselSilent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void daemonSilent();
};

void TstPimselSilent::daemonSilent()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // An install folder without a tray, so nothing is started.
    corvane::registry().set_location(folder.path());
    const QString file = folder.filePath(QStringLiteral("a.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("alpha");
    }

    QProcess pimsel;
    pimsel.start(QString::fromLocal8Bit(qgetenv("QV_BIN_DIR")) + QStringLiteral("/qv_pimsel"),
                 {QStringLiteral("batch007"), QString(), QStringLiteral("1"), file});
    QVERIFY(pimsel.waitForFinished(90000));
    const QByteArray out = pimsel.readAllStandardOutput();
    const QByteArray err = pimsel.readAllStandardError();
    QCOMPARE(pimsel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(pimsel.exitCode(), 1);
    QVERIFY2(!out.contains("Communication with Draxle good."), out.constData());
    QVERIFY2(!out.contains("Sending file:"), out.constData());
    QVERIFY2(err.contains("Draxle did not answer"), err.constData());
}

QTEST_GUILESS_MAIN(TstPimselSilent)
#include "tst_pimsel_silent.moc"
