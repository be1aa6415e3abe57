// The real qv_olvex on the X test desktop with the real daemon and the
// reference service: a daemon that dies under the running panel and starts
// again is followed, so the next upload still ends in a completion popup, and
// a batch it was uploading when it died ends in one too.
// With QV_SHOT_DIR set, the desktop is saved after each popup.
#include "draxleprocess.h"
#include "refservice.h"
#include "x11desktop.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/settings/registry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>

using X11Desktop::xdotool;

namespace {

const QString Email = QStringLiteral("restart-user@example.com");
const QString Password = QStringLiteral("restart-password-1");

QString windowName(const QByteArray& id)
{
    return QString::fromUtf8(xdotool({ QStringLiteral("getwindowname"), QString::fromLatin1(id) }).trimmed());
}

QSize windowSize(const QByteArray& id)
{
    const QByteArray geometry = xdotool({ QStringLiteral("getwindowgeometry"), QString::fromLatin1(id) });
    const int at = geometry.indexOf("Geometry: ");
    if (at < 0)
        return {};
    const QList<QByteArray> wh = geometry.mid(at + 10).split('\n').first().split('x');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(500);
    QProcess::execute(QStringLiteral("import"),
                      { QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name + ".png" });
}

}

class TestOlvexRestart : public QObject {
    Q_OBJECT
private:
    RefService m_service;
    DraxleProcess m_daemon;
    QProcess m_panel;
    QTemporaryDir m_files;
    QSet<QByteArray> m_popupsSeen;

    QList<QByteArray> panelWindows()
    {
        return xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(m_panel.processId()) })
            .split('\n');
    }

    // A completion popup is named after what it says: its title, then the
    // count ("... / 1 file uploaded ..."), whatever its size (a popup that says
    // what became of failed files is taller).
    QByteArray newPopup()
    {
        static const QRegularExpression popupName(QStringLiteral(" / \\d+ files? uploaded( / |$)"));
        for (const QByteArray& id : panelWindows()) {
            if (id.isEmpty() || m_popupsSeen.contains(id))
                continue;
            if (popupName.match(windowName(id)).hasMatch()) {
                m_popupsSeen.insert(id);
                return id;
            }
        }
        return {};
    }

    // The panel's visible windows, their names and sizes, for a failure's message.
    QString panelWindowsSeen()
    {
        QStringList seen;
        for (const QByteArray& id : panelWindows()) {
            if (id.isEmpty())
                continue;
            const QSize size = windowSize(id);
            seen << QStringLiteral("\"%1\" %2x%3").arg(windowName(id)).arg(size.width()).arg(size.height());
        }
        return seen.isEmpty() ? QStringLiteral("no window of the panel shows") : seen.join(QStringLiteral(", "));
    }

    // The status window (300 x 50 at the panel's scale) while a batch runs.
    QByteArray statusWindow()
    {
        for (const QByteArray& id : panelWindows()) {
            if (!id.isEmpty() && windowSize(id) == QSize(255, 42))
                return id;
        }
        return {};
    }

    // Content uploads the service has answered.
    int uploadsAnswered() const
    {
        int n = 0;
        for (const RefService::LogEntry& e : m_service.requestLog())
            n += e.path == QLatin1String("/api/lib/upload") && e.status == 200;
        return n;
    }

    QByteArray waitForNewPopup(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QByteArray id = newPopup();
            if (!id.isEmpty())
                return id;
            QTest::qWait(500);
        }
        return {};
    }

    bool upload(const QString& name, const QByteArray& batchId, int megabytes = 0)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(2048, 'r')) != 2048)
            return false;
        // Different content in every mebibyte, so nothing is known by its hash.
        for (int i = 0; i < megabytes; ++i) {
            if (f.write(QByteArray(1 << 20, char('a' + i % 26))) != (1 << 20))
                return false;
        }
        f.close();
        Draxle::Communication client(corvane::Communication::instance(corvane::LISTENER_ANONYMOUS));
        return client.batchUpload(corvane::Communication::createRandomId(8), path, batchId, 1, QByteArray(), true);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        QVERIFY(m_files.isValid());
        QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
        QVERIFY(m_service.seedAccount(Email, Password));
        m_service.applyToThisProcess();
        DraxleProcess::seedSettings(Email, Password, DraxleProcess::binDir());
        corvane::registry().set_runonce();
        m_daemon.setEnvironment(m_service.env());
        QVERIFY2(m_daemon.start(), m_daemon.standardOutput() + m_daemon.standardError());

        m_panel.setProcessEnvironment(m_service.env());
        m_panel.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_panel.start(DraxleProcess::binDir() + QStringLiteral("/qv_olvex"));
        QVERIFY(m_panel.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        corvane::Communication* self = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
        while (!self->ping(corvane::LISTENER_OLVEX, corvane::Communication::createRandomId(8), true, 1000)
               && clock.elapsed() < 30000) { }
        QVERIFY(clock.elapsed() < 30000);

        // The panel answers pings before its message thread has registered
        // for the daemon's alerts (under the thread checker on a busy machine,
        // long before): a batch that ends meanwhile shows nothing. Files go
        // until one ends in a popup, so the cases start with a panel that
        // hears the daemon.
        bool heard = false;
        for (int i = 0; i < 6 && !heard; ++i) {
            QVERIFY(upload(QStringLiteral("warm-up-%1.txt").arg(i), "warmup0" + QByteArray::number(i)));
            heard = !waitForNewPopup(30000).isEmpty();
        }
        QVERIFY2(heard, qPrintable(QStringLiteral("the panel never showed a popup: ") + panelWindowsSeen()));
    }

    void cleanupTestCase()
    {
        if (m_panel.state() != QProcess::NotRunning) {
            corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)->shutdown(corvane::LISTENER_OLVEX, true);
            if (!m_panel.waitForFinished(20000))
                m_panel.kill();
        }
        m_daemon.stop();
    }

    void aRestartedDaemonStillEndsInAPopup()
    {
        QVERIFY(upload(QStringLiteral("before.txt"), "rstart01"));
        QVERIFY2(!waitForNewPopup(90000).isEmpty(),
                 qPrintable(QStringLiteral("no popup before the restart: ") + panelWindowsSeen()));
        shot(QStringLiteral("restart-1-before"));

        // A crash, then the tray's restart of the daemon.
        m_daemon.kill();
        QVERIFY2(m_daemon.start(), m_daemon.standardOutput() + m_daemon.standardError());
        QTest::qWait(2000);

        // The service takes its time to confirm the file: the window and the
        // queue show the batch meanwhile.
        QVERIFY(m_service.knob(QStringLiteral("verify_delay_ms"), QStringLiteral("6000")));
        QVERIFY(upload(QStringLiteral("Grüße nach dem Neustart.bin"), "rstart02", 8));
        QElapsedTimer clock;
        clock.start();
        QByteArray status;
        while ((status = statusWindow()).isEmpty() && clock.elapsed() < 30000)
            QTest::qWait(200);
        if (!status.isEmpty()) {
            QTest::qWait(1500);
            shot(QStringLiteral("restart-2-progress"));
            // The window's arrow folds out the queue.
            xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(status),
                      QStringLiteral("243"), QStringLiteral("18"), QStringLiteral("click"), QStringLiteral("1") });
            shot(QStringLiteral("restart-3-queue"));
        }
        const QByteArray popup = waitForNewPopup(120000);
        m_service.knob(QStringLiteral("verify_delay_ms"), QStringLiteral("0"));
        QVERIFY2(!popup.isEmpty(), qPrintable(QStringLiteral("no popup after the restart: ") + panelWindowsSeen()));
        shot(QStringLiteral("restart-4-popup"));
        QCOMPARE(m_panel.state(), QProcess::Running);
    }

    // The daemon killed in the middle of a batch: once it is back, the batch
    // ends in a popup (which names it, counts the files uploaded before and
    // says that the upload was interrupted).
    void aBatchCutShortEndsInAPopup()
    {
        // Each upload takes the service a second: the batch is under way for a while.
        const int count = 60;
        QVERIFY(m_service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:1000")));
        const int uploadedBefore = uploadsAnswered();
        Draxle::Communication client(corvane::Communication::instance(corvane::LISTENER_ANONYMOUS));
        for (int i = 0; i < count; ++i) {
            const QString path = m_files.filePath(QStringLiteral("cut-%1.txt").arg(i, 3, 10, QLatin1Char('0')));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(
                f.write(QByteArray::number(i).repeated(700) + QByteArray::number(QDateTime::currentMSecsSinceEpoch()))
                > 0);
            f.close();
            QVERIFY(client.batchUpload(corvane::Communication::createRandomId(8), path, "cutshort", count, QByteArray(),
                                       true));
        }
        // The batch is under way: the status window shows it and a few of its
        // files have reached the service.
        QTRY_VERIFY_WITH_TIMEOUT(!statusWindow().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(uploadsAnswered() - uploadedBefore >= 3, 60000);
        shot(QStringLiteral("restart-5-cut-progress"));
        m_daemon.kill();
        QVERIFY2(m_daemon.start(), m_daemon.standardOutput() + m_daemon.standardError());
        const QByteArray popup = waitForNewPopup(60000);
        m_service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:0"));
        QVERIFY2(!popup.isEmpty(), "no popup for the batch cut short");
        shot(QStringLiteral("restart-6-cut-popup"));
        // The popup's window is named after what it says.
        const QString says = windowName(popup);
        const QRegularExpressionMatch said
            = QRegularExpression(QStringLiteral("^cut-\\d{3}\\.txt / (\\d+) files? uploaded / Upload interrupted$"))
                  .match(says);
        QVERIFY2(said.hasMatch(), qPrintable(says));
        const int uploaded = said.captured(1).toInt();
        QVERIFY2(uploaded >= 1 && uploaded < count, qPrintable(says));
        QCOMPARE(m_panel.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestOlvexRestart)
#include "tst_olvexrestart.moc"
