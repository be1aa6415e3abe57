#include "corvane/ipc/queueresponder.h"

#include "corvane/ipc/communication.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/runtime/threadsanitizer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;
namespace pt = boost::posix_time;

namespace corvane {

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// The per-user lock of one named queue. A listener holds it from before its
// single-instance check until its queue is gone, so a held lock means that
// another instance lives, however long its event loop is busy and whatever
// its ping does. The kernel drops the lock when its holder dies, so a crashed
// instance never blocks the next one.
class QueueResponder::InstanceLock {
public:
    explicit InstanceLock(const QByteArray& queueName)
    {
        const QString dir = QDir::homePath() + QStringLiteral("/.config/Quovra");
        QDir().mkpath(dir);
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/.ipc-") + QString::fromLatin1(queueName)
                                                  + QStringLiteral(".lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            say("QueueResponder::doRun: cannot open the instance lock " + path);
    }
    ~InstanceLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
    }
    // Without a lock file there is nothing to hold, and only the ping decides.
    bool usable() const { return m_fd >= 0; }
    bool take(int waitMs)
    {
        if (m_fd < 0)
            return false;
        QDeadlineTimer deadline(waitMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

private:
    int m_fd = -1;
};

namespace {

const char StopMessage[2] = { 0x02, 0x01 };

} // namespace

QueueResponder::QueueResponder(const QByteArray& queueName, receivers_t receiver, QObject* parent)
    : QThread(parent)
    , m_receiver(receiver)
    , m_queueName(queueName)
{
    tsanWatchQtEvents();
    // The single-instance ping's answer comes back to the anonymous queue, so
    // that endpoint must exist first. The thread building the owning endpoint
    // already holds the registry lock, hence noLock.
    if (m_receiver > LISTENER_ANONYMOUS)
        Communication::instance(LISTENER_ANONYMOUS, true);
}

QueueResponder::~QueueResponder()
{
    if (isRunning()) {
        stop();
        QThread::wait();
        tsanAcquire(this);
    }
    m_end.wait();
    // Only the queue object this listener made goes: a queue of the same name
    // that another instance made meanwhile is that instance's.
    if (isOurQueue()) {
        say("QueueResponder::removing(~):" + m_queueName);
        IpcQueue::removeIfMine(m_queueName);
        say("QueueResponder::removed(~): " + m_queueName);
    }
    if (m_servedFd >= 0)
        ::close(m_servedFd);
    // Last: the queue is gone before the next instance may make its own.
    m_instanceLock.reset();
}

bool QueueResponder::isOurQueue() const
{
    unsigned long inode = 0;
    unsigned uid = 0;
    return m_createdInode != 0 && IpcQueue::identify(m_queueName, &inode, &uid) && inode == m_createdInode;
}

void QueueResponder::run()
{
    m_end.markStart();
    doRun(m_queueName);
    tsanRelease(this); // paired with the acquire after each QThread::wait()
}

bool QueueResponder::singleInstanceCheck(const QByteArray& name)
{
    say("QueueResponder::doRun: Going to ping " + name + " for existing IPC.");
    Communication* anon = Communication::instance(LISTENER_ANONYMOUS, true);
    if (anon->ping(name, Communication::createRandomId(8), true, 3000)) {
        m_answered = true;
        say("QueueResponder::doRun: Ping " + name + " FAILED.");
        say("QueueResponder::doRun: Going to ping for existing IPC.");
        return false;
    }
    say("QueueResponder::doRun: Ping " + name + " SUCCESS.");
    return true;
}

void QueueResponder::fail(bool started)
{
    m_instanceLock.reset();
    m_failed = true;
    if (started)
        m_started = true;
}

void QueueResponder::doRun(QByteArray name)
{
    if (m_receiver > LISTENER_ANONYMOUS) {
        // The lock first: of two instances started at the same moment, the
        // one that holds it goes on and the other gives up, and neither
        // removes the queue of the other. The ping still runs (and prints its
        // lines) either way; it also finds an instance that has no lock file.
        m_instanceLock.reset(new InstanceLock(name));
        const bool locked = m_instanceLock->take(0);
        if (!singleInstanceCheck(name)) {
            fail(true);
            return;
        }
        // Unanswered, but locked by another: that instance lives and its
        // event loop is busy. A moment's wait lets one that is just ending go.
        if (m_instanceLock->usable() && !locked && !m_instanceLock->take(2000)) {
            say("QueueResponder::doRun: " + name + " is held by another instance.");
            fail(true);
            return;
        }
    }

    // A stale queue of ours (its owner died) goes; someone else's is never
    // touched, and then creation below fails.
    say("QueueResponder::removing(3):" + name);
    if (IpcQueue::owner(name) == IpcQueue::Foreign) {
        say("QueueResponder::doRun: " + name + " belongs to another user.");
        fail(true);
        return;
    }
    if (!IpcQueue::removeIfMine(name)) {
        fail(false);
        return;
    }
    say("QueueResponder::removed(3): " + name);

    int failures = 0;
    for (;;) {
        if (m_stopRequested) {
            fail(false);
            return;
        }
        say("QueueResponder::creating:" + name);
        std::unique_ptr<IpcQueue::Queue> queue = IpcQueue::createExclusive(name);
        unsigned long inode = 0;
        unsigned uid = 0;
        if (queue && IpcQueue::identify(name, &inode, &uid)) {
            say("QueueResponder::created :" + name);
            m_createdInode = inode;
            m_servedFd = IpcQueue::markServed(name);
            {
                QMutexLocker lock(&m_queueMutex);
                m_queue = queue.get();
            }
            m_started = true;
            receiveLoop(queue.get());
            QMutexLocker lock(&m_queueMutex);
            m_queue = nullptr;
            return;
        }
        queue.reset();
        say("QueueResponder::removing(1):" + name);
        IpcQueue::removeIfMine(name);
        say("QueueResponder::removed(1): " + name);
        if (++failures > 3) {
            fail(true);
            return;
        }
        QThread::msleep(100);
    }
}

void QueueResponder::receiveLoop(void* q)
{
    auto* queue = static_cast<IpcQueue::Queue*>(q);
    char buffer[IpcQueue::MessageSize];
    QElapsedTimer sinceExpiry;
    sinceExpiry.start();
    AssembledMessage message;
    while (!m_stopRequested) {
        std::size_t size = 0;
        unsigned int priority = 0;
        bool got = false;
        try {
            // Chunks already waiting are taken without reading the clock;
            // otherwise wait, a minute at most (a second while incomplete
            // messages are held, so they expire on time).
            got = queue->try_receive(buffer, sizeof buffer, size, priority);
            if (!got && !m_stopRequested) {
                const bool holding = m_assembling && m_assembler.pending() > 0;
                got = queue->timed_receive(buffer, sizeof buffer, size, priority,
                                           pt::microsec_clock::universal_time()
                                               + (holding ? pt::seconds(1) : pt::seconds(60)));
            }
        } catch (const bip::interprocess_exception&) {
            got = false;
        }
        if (m_stopRequested)
            return;
        bool handedOver = false;
        if (got && size >= 2) {
            if (buffer[0] == StopMessage[0] && buffer[1] == StopMessage[1])
                return;
            if (!m_assembling) {
                Q_EMIT gotRequest(QByteArray(buffer, static_cast<int>(size)));
                handedOver = true;
            } else if (m_assembler.add(buffer, static_cast<int>(size), &message)) {
                // Emitted in our owner's thread, not queued from here: Qt would
                // copy the message types in this thread after the checker saw
                // the hand-over (corvane/runtime/threadsanitizer.h).
                invokeMethodSeen(this, [this, m = std::move(message)]() mutable {
                    Q_EMIT gotMessage(m.type, std::move(m.id), m.sender, std::move(m.replyAddress),
                                      std::move(m.payload));
                });
                handedOver = true;
            }
        }
        if (m_assembling && m_assembler.pending() > 0 && sinceExpiry.elapsed() >= 1000) {
            m_assembler.expire();
            sinceExpiry.start();
        }
        // In a burst, give the owner's thread, which handles what was just
        // handed over, a chance to run before the next chunk is taken. With
        // nothing waiting, the receive below blocks and frees the processor
        // anyway.
        if (handedOver && queue->get_num_msg() > 0)
            QThread::yieldCurrentThread();
    }
}

void QueueResponder::waitForStart()
{
    say("QueueResponder::waitForStart: Waiting.");
    QDeadlineTimer deadline(10000);
    while (!m_started) {
        if (deadline.hasExpired())
            throw StartFailureError();
        // Lets an anonymous endpoint of this thread record the answer to the
        // listener's single-instance ping.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (!m_started)
            QThread::msleep(1);
    }
    say("QueueResponder::waitForStart: Done waiting.");
    if (m_failed)
        throw StartFailureError();
}

void QueueResponder::stop()
{
    // The stop bytes go into the queue object this listener reads, never by
    // name: after a failed start, or once another instance replaced the
    // queue, the queue of that name is someone else's and the bytes would end
    // that one's listener.
    {
        QMutexLocker lock(&m_queueMutex);
        if (auto* queue = static_cast<IpcQueue::Queue*>(m_queue)) {
            try {
                queue->timed_send(StopMessage, sizeof StopMessage, 0,
                                  pt::microsec_clock::universal_time() + pt::milliseconds(3500));
            } catch (const bip::interprocess_exception&) {
            }
        }
    }
    m_stopRequested = true;
    QThread::wait();
    tsanAcquire(this);
    m_end.wait();
}

} // namespace corvane
