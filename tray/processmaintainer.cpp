/*
 * Builds one handler per program at construction and addresses them by id from then on. start()
 * launches a program only if it is not running, while stopAll() works through three stages: a
 * request or SIGTERM, SIGTERM again, then SIGKILL. Between the stages waitForEnd() narrows the
 * list to the programs still running, so those that ended are left alone. Once terminateAll() has
 * emptied the table, start() finds no handler and returns false.
 */
#include "processmaintainer.h"
#include "processhandler.h"

#include "corvane/log/log.h"
#include "corvane/log/serialwriter.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>

namespace {
// Indexed by program_t, so the order here must match the enum.
const char* const kPrograms[ProcessMaintainer::ProgramCount]
    = { "qv_draxle", "qv_hendra", "qv_selkor", "qv_olvex", "qv_yortel" };
}

const char* ProcessMaintainer::programName(int id)
{
    return id >= 0 && id < ProgramCount ? kPrograms[id] : "";
}

ProcessMaintainer::ProcessMaintainer(QObject* parent, const QString& dir)
    : QObject(parent)
{
    m_appDir = dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
    // Folders handed over quoted by a desktop file still count.
    if (!QDir(m_appDir).exists())
        m_appDir.remove(QLatin1Char('"'));
    if (!QDir(m_appDir).exists())
        throw BadDir();

    for (int id = 0; id < ProgramCount; ++id) {
        const QString name = QString::fromLatin1(kPrograms[id]);
        QSharedPointer<ProcessHandler> h(new ProcessHandler(name, QDir(m_appDir).absoluteFilePath(name)));
        connect(h.data(), &ProcessHandler::processError, this, &ProcessMaintainer::handleApplicationError);
        // The screenshot tool comes only when the user asks for it; one that
        // ended after a failed save must not cover the desktop again.
        h->setRestartOnFailure(id != YORTEL);
        m_handlers.insert(id, h);
    }
}

ProcessMaintainer::~ProcessMaintainer() = default;

bool ProcessMaintainer::start(int id)
{
    const auto h = m_handlers.value(id);
    if (!h)
        return false;
    // A program waiting for its back-off delay is not running, so it is launched at once and the
    // waiting restart is dropped.
    if (h->state() != QProcess::NotRunning)
        return true;
    return h->start();
}

QList<int> ProcessMaintainer::waitForEnd(const QList<int>& ids, int ms)
{
    // The deadline is checked only after a full round, so the list is looked at once even with ms
    // at 0. With five programs running, a round takes about 5 x 20 = 100 ms, and the wait can
    // overrun by about that much.
    QDeadlineTimer deadline(ms);
    QList<int> left = ids;
    while (!left.isEmpty()) {
        for (auto it = left.begin(); it != left.end();) {
            const auto h = m_handlers.value(*it);
            // Each wait is short, so every program's end is seen soon after it
            // happens, whichever one ends first.
            if (!h->isRunning() || h->waitForStop(20))
                it = left.erase(it);
            else
                ++it;
        }
        if (left.isEmpty() || deadline.hasExpired())
            break;
    }
    return left;
}

void ProcessMaintainer::stopAll()
{
    QList<int> running;
    // Each handler is marked before the first program is asked to end, which also cancels restarts
    // still waiting, so nothing comes back during the shutdown.
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
        it.value()->beginStop();
        if (it.value()->isRunning())
            running.append(it.key());
    }
    if (running.isEmpty())
        return;
    for (int id : running) {
        if (!m_stopRequest || !m_stopRequest(id))
            m_handlers[id]->terminate();
    }

    running = waitForEnd(running, StopGraceMs);
    for (int id : running) {
        logEvent(id, QStringLiteral("%1 failed to shutdown on first attempt").arg(m_handlers[id]->name()));
        m_handlers[id]->terminate();
    }
    running = waitForEnd(running, TerminateGraceMs);
    // These are taken one after another, up to 5 s each. With all five programs hanging, the
    // stages add up to about 15 + 5 + 5 x 5 = 45 s.
    for (int id : running) {
        const auto h = m_handlers[id];
        logEvent(id, QStringLiteral("%1 failed to shutdown on second attempt").arg(h->name()));
        h->kill();
        if (!h->waitForStop(5000))
            logEvent(id, QStringLiteral("%1 has failed to shutdown gracefully").arg(h->name()));
    }
}

void ProcessMaintainer::terminateAll()
{
    // Drops the table's references; a handler that nobody else holds is destroyed here and kills
    // its program if it still runs.
    m_handlers.clear();
}

void ProcessMaintainer::handleApplicationError(QProcess::ProcessError)
{
}

void ProcessMaintainer::logEvent(int id, const QString& message)
{
    const auto h = m_handlers.value(id);
    corvane::log::record_t record;
    record.insert(corvane::log::FIELD_DATE, QDate::currentDate().toString(Qt::ISODate));
    // The batch id field carries the program's process id here, and is empty when the program is
    // not running or the id is unknown.
    record.insert(corvane::log::FIELD_BATCH_ID, h ? h->pidText() : QString());
    record.insert(corvane::log::FIELD_DESCRIPTION, message);
    corvane::log::SerialWriter(corvane::log::DEBUG_LOG).write(corvane::log::LEVEL_WARNING, record);
}
