/*
 * Runs the daemon client in a thread of its own and turns the session states it reports into
 * entries of the problem list. run() sets up the endpoint and the client, then stays in the event
 * loop; alerts pass through this object to the GUI thread. A session status goes through
 * DraxleStatus_change() to applySessionStatus(), where sessionStatusEffect() decides and the code
 * here only carries out the decision. Pause, resume and cancel go the other way and do nothing
 * until the client exists.
 */
#include "services-manager/msgthd.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/runtime/systemstate.h"
#include "services-manager/problemlist.h"
#include "services-manager/sessionstatusrules.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

msg_thd::msg_thd(QObject* parent)
    : QThread(parent)
{
    // Queued signals copy their arguments by registered type, so the types are made known before
    // any connection that crosses threads is made.
    Draxle::Communication::registerMetaTypes();
    qRegisterMetaType<network_status_t>("network_status_t");
    connect(SystemState::getInstance(), &SystemState::systemHibernationInitiated, this,
            &msg_thd::systemHibernationInitiated);
    connect(SystemState::getInstance(), &SystemState::systemHibernationEnded, this, &msg_thd::systemHibernationEnded);
}

// Defined here because the header only forward-declares Draxle::Communication, which unique_ptr
// must see complete to delete it.
msg_thd::~msg_thd() = default;

void msg_thd::run()
{
    std::printf("in msg_thd::run()\n");
    try {
        InitOstrelIPC();
        std::printf("msg_thd::run(): after InitOstrelIPC()\n");
        // exec() may not return for hours, and buffered output would stay unseen until then.
        std::fflush(stdout);
        exec();
        std::printf("msg_thd::run(): after exec()\n");
    } catch (const corvane::Communication::UnableToListenError&) {
        std::fprintf(stderr, "msg_thd::run(): Instance of qv_selkor already running. Asking Selkor to show.\n");
        // The listener name is taken, so an anonymous endpoint is used to send the request to the
        // instance that holds it.
        corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)
            ->send(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW, QByteArray(), QByteArray(), true);
        // With qApp as the context object, quit() runs in the application's thread and not in this
        // one, whose event loop was never entered.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    } catch (const std::exception& e) {
        std::printf("exception thrown in msg_thd::run(): %s\n", e.what());
    }
    std::fflush(stdout);
}

void msg_thd::InitOstrelIPC()
{
    std::printf("in msg_thd::InitOstrelIPC() \n");
    m_channel = corvane::Communication::instance(corvane::LISTENER_SELKOR);
    m_daemon = std::make_unique<Draxle::Communication>(m_channel);
    // The client lives in this thread; its signals reach this object (GUI thread)
    // queued. The endpoint's own messages and shutdown requests are taken up by
    // the start-up as soon as the endpoint exists, not here.
    connect(m_daemon.get(), &Draxle::Communication::alertSessionStatus, this, &msg_thd::DraxleStatus_change);
    connect(m_daemon.get(), &Draxle::Communication::alertActivityState, this, &msg_thd::alertActivityState);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadIncoming, this, &msg_thd::batchUploadIncoming);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadInitialized, this, &msg_thd::batchUploadInitialized);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadProgress, this, &msg_thd::batchUploadProgress);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadComplete, this, &msg_thd::batchUploadComplete);
    connect(m_daemon.get(), &Draxle::Communication::currentBatchChangedNotification, this,
            &msg_thd::currentBatchChangedNotification);
    // Asked for only after the connections above are made, so no alert can be emitted without a
    // receiver.
    m_daemon->registerAlerts(Draxle::ALERT_TYPE_ALL, false);
    Q_EMIT daemonClientReady();
}

void msg_thd::DraxleStatus_change(Draxle::session_status_t status)
{
    applySessionStatus(status);
}

void msg_thd::applySessionStatus(int status)
{
    // The hibernation flag is read at this moment; a later change of it does not re-evaluate a
    // status already applied.
    const selkor::SessionStatusEffect e = selkor::sessionStatusEffect(status, m_hibernating);
    using namespace selkor;
    // A session status comes from a daemon that answers: an account check that
    // timed out while it was away is no problem any more.
    ProblemList::remove(ProblemList::ValidationTimedOut);
    // For both problem kinds the removal comes before the addition, so if an effect asked for
    // both, the problem would end up listed.
    if (e.removeInvalidLogin)
        ProblemList::remove(ProblemList::InvalidLogin);
    if (e.addInvalidLogin)
        // The problem list logs its tooltip to the error log, which is no place for
        // the account's address.
        ProblemList::add(ProblemList::InvalidLogin, tr("Invalid Login"), tr("Unable to login to your account"),
                         tr("Unable to login to the account of this computer."));
    if (e.removeConnectionInterrupted)
        ProblemList::remove(ProblemList::ConnectionInterrupted);
    if (e.addConnectionInterrupted)
        ProblemList::add(ProblemList::ConnectionInterrupted, tr("Connection Interrupted"),
                         tr("Please check your internet connection"), QString());
    // e.network is used only together with this flag.
    if (e.announceNetwork)
        Q_EMIT set_network_connection_status(e.network);
    if (e.badSession)
        Q_EMIT bad_session();
}

void msg_thd::systemHibernationInitiated()
{
    m_hibernating = true;
}

void msg_thd::systemHibernationEnded()
{
    m_hibernating = false;
}

void msg_thd::email_set(QString email)
{
    m_email = email;
}

void msg_thd::pauseUploadAttempt()
{
    // Each request gets a fresh random id, which is not kept here. Pausing and resuming differ
    // only in the second argument, true or false.
    if (m_daemon)
        m_daemon->setPauseState(corvane::Communication::createRandomId(8), true, false);
}

void msg_thd::resumeUploadAttempt()
{
    if (m_daemon)
        m_daemon->setPauseState(corvane::Communication::createRandomId(8), false, false);
}

void msg_thd::cancelUploadAttempt()
{
    if (m_daemon)
        m_daemon->cancelAllBatches(false);
}
