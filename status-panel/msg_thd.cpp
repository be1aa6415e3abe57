/*
 * Runs the daemon's client in a thread with its own event loop and relays its alerts to the status
 * window, and the window's requests back to the daemon. The constructor builds the clients and
 * moves them into the thread, attach wires the window, and start comes after both because run
 * registers for alerts at once. The msg_thd object itself stays in the thread that created it, so
 * its request slots run there and not in run's loop.
 */
#include "msg_thd.h"

#include "communication_interface.h"
#include "draggable_status.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/log/log.h"

#include <QCoreApplication>

#include <exception>

msg_thd::msg_thd()
    : QThread(nullptr)
{
    try {
        m_channel = corvane::Communication::instance(corvane::LISTENER_OLVEX);
        m_interface = std::make_unique<corvane::communication_interface>(m_channel);
        m_daemon = std::make_unique<Draxle::Communication>(m_channel);
    } catch (const std::exception& e) {
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("The message thread could not be set up."),
                               QString::fromLocal8Bit(e.what()));
        // Both clients are dropped together, since a failure may come after the first was made.
        // The null tests in run and in the request slots then turn this object into one that does
        // nothing.
        m_interface.reset();
        m_daemon.reset();
        return;
    }
    // The daemon's messages are decoded on this thread; the relays cross
    // into the GUI thread queued.
    m_interface->moveToThread(this);
    // An object can only be pushed out of the thread it lives in, so the move happens here and not
    // in run.
    m_daemon->moveToThread(this);
    // Signal to signal: the alerts are passed on unchanged, and receivers connect to this object
    // without knowing the client.
    connect(m_daemon.get(), &Draxle::Communication::alertActivityState, this, &msg_thd::alertActivityState);
    connect(m_daemon.get(), &Draxle::Communication::alertSessionStatus, this, &msg_thd::alertSessionStatus);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadIncoming, this, &msg_thd::batchUploadIncoming);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadInitialized, this, &msg_thd::batchUploadInitialized);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadProgress, this, &msg_thd::batchUploadProgress);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadComplete, this, &msg_thd::batchUploadComplete);
    connect(m_daemon.get(), &Draxle::Communication::currentBatchChangedNotification, this,
            &msg_thd::currentBatchChangedNotification);
    // With qApp as the receiver, quit runs in the application's thread even if the request is
    // noticed on another one.
    connect(m_channel, &corvane::Communication::gotShutdownRequest, qApp, &QCoreApplication::quit);
    connect(m_channel, &corvane::Communication::receivedMessage, this, &msg_thd::receivedMessage);
}

msg_thd::~msg_thd()
{
    // The clients live in this thread: it ends before its members go.
    exit(0);
    wait();
}

void msg_thd::run()
{
    if (!m_daemon)
        return;
    try {
        // A refused registration is logged and the loop still runs, so the window's requests keep
        // working. An exception ends the thread instead; it must be caught here, as one leaving
        // run would bring down the program.
        if (!m_daemon->registerAlerts(Draxle::ALERT_TYPE_ALL, true))
            corvane::log::warning(__FILE__, __LINE__,
                                  QStringLiteral("The daemon did not take the alert registration."));
    } catch (const std::exception& e) {
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("The message thread stopped while setting up."),
                               QString::fromLocal8Bit(e.what()));
        return;
    }
    // Without this loop, calls queued for the clients would not be delivered.
    exec();
}

void msg_thd::cancelUploadAttempt(QByteArray batchId)
{
    if (m_daemon)
        m_daemon->cancelBatchUpload(corvane::Communication::createRandomId(8), batchId, false);
}

void msg_thd::pauseUploadAttempt()
{
    // Pausing and resuming are the same call and differ only in the first flag.
    if (m_daemon)
        m_daemon->setPauseState(corvane::Communication::createRandomId(8), true, false);
}

void msg_thd::resumeUploadAttempt()
{
    if (m_daemon)
        m_daemon->setPauseState(corvane::Communication::createRandomId(8), false, false);
}

void msg_thd::showEventLogAttempt(QByteArray first, QByteArray second)
{
    if (!m_interface)
        return;
    // This slot runs on the GUI thread, and a send to a full queue waits for
    // room: a services manager that is gone is not written to at all, and
    // the message goes out from the endpoint's own worker.
    if (!corvane::IpcQueue::isServed(corvane::Communication::queueName(corvane::LISTENER_SELKOR))) {
        corvane::log::warning(__FILE__, __LINE__,
                              QStringLiteral("The event log was not shown: the services manager does not run."));
        return;
    }
    // The text ends at the first NUL byte: "/a/b", a NUL and "xyz" give "/a/b". Without the cut,
    // fromUtf8 would keep the NUL and what follows it; without a NUL, all of the bytes are used.
    const int nul = second.indexOf('\0');
    // The tool tip hands the path over as UTF-8.
    const QString text = QString::fromUtf8(nul < 0 ? second : second.left(nul));
    m_interface->showEventLog(corvane::Communication::createRandomId(8), first, text, false);
}

// Call it once per window, since a second call would double each connection and every alert would
// be handled twice.
void msg_thd::attach(draggable_status* window)
{
    connect(this, &msg_thd::receivedMessage, window, &draggable_status::handleGUIMessages);
    connect(this, &msg_thd::alertActivityState, window, &draggable_status::alertActivityState);
    connect(this, &msg_thd::batchUploadIncoming, window, &draggable_status::batchUploadIncoming);
    connect(this, &msg_thd::batchUploadInitialized, window, &draggable_status::batchUploadInitialized);
    // Two slots take this signal and run in the order connected, so the inherited strip handles
    // the progress before the window's own alert handler. Completion below follows the same order.
    connect(this, &msg_thd::batchUploadProgress, window, &draggable_status::batchUploadProgress);
    connect(this, &msg_thd::batchUploadProgress, window, &draggable_status::batchUploadProgressAlert);
    connect(this, &msg_thd::batchUploadComplete, window, &draggable_status::batchUploadComplete);
    connect(this, &msg_thd::batchUploadComplete, window, &draggable_status::SLOT_batchUploadComplete);
    connect(this, &msg_thd::alertSessionStatus, window, &draggable_status::alertSessionStatus);
    connect(this, &msg_thd::currentBatchChangedNotification, window,
            &draggable_status::currentBatchChangedNotification);
    // The way back: the window's requests reach the slots of this object, which lives in the
    // thread that created it.
    connect(window, &draggable_status::cancelUploadAttempt, this, &msg_thd::cancelUploadAttempt);
    connect(window, &draggable_status::pauseUploadAttempt, this, &msg_thd::pauseUploadAttempt);
    connect(window, &draggable_status::resumeUploadAttempt, this, &msg_thd::resumeUploadAttempt);
    connect(window, &draggable_status::showEventLog, this, &msg_thd::showEventLogAttempt);
}
