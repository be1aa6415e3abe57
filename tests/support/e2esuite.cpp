#include "e2esuite.h"
#include "refservice.h"

#include <QDeadlineTimer>
#include <QTest>

namespace {
// Batch and file alerts.
constexpr int panelAlerts = 16 | 64;
}

E2eSuite::E2eSuite() = default;

E2eSuite::~E2eSuite()
{
    stop();
}

QString E2eSuite::start(const QProcessEnvironment& serviceEnvironment)
{
    // Receiver 6, the tray's.
    m_tray.start(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_test_listener"),
                 { QStringLiteral("6") });
    if (!m_tray.waitForStarted())
        return QStringLiteral("the stand-in tray did not start: ") + m_tray.errorString();
    daemon.setEnvironment(serviceEnvironment);
    if (!daemon.start())
        return QString::fromLocal8Bit(daemon.standardOutput() + daemon.standardError());
    // watcher() dereferences this pointer, so it may be used only after start() has come this far.
    m_watcher = std::make_unique<DraxleClient>();
    if (!m_watcher->registerAlerts(panelAlerts))
        return QStringLiteral("the daemon took no alert registration");
    return QString();
}

bool E2eSuite::waitForFirstListing(const RefService& service)
{
    const QDeadlineTimer deadline(60000);
    while (!service.hasAnswered(QStringLiteral("/api/folder/get_content.php"))) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    QTest::qWait(1000);
    return true;
}

void E2eSuite::stop()
{
    if (daemon.isRunning())
        daemon.stop();
    if (m_tray.state() != QProcess::NotRunning) {
        m_tray.terminate();
        m_tray.waitForFinished(30000);
    }
}
