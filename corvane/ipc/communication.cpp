#include "corvane/ipc/communication.h"

#include "corvane/runtime/activeobject.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/ipc/messagechunk.h"
#include "corvane/ipc/pingevent.h"
#include "corvane/ipc/queueresponder.h"
#include "corvane/runtime/threadsanitizer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;
namespace pt = boost::posix_time;

namespace corvane {

QMutex Communication::sendMutex;
QMutex Communication::createRandomIdMutex;

// One asynchronous send, run on the endpoint's worker.
struct DoSendMessageFunctor {
    Communication* endpoint;
    QByteArray queueName;
    message_type_t type;
    QByteArray id;
    QByteArray payload;
    void operator()() const { endpoint->sendRaw(queueName, type, id, payload); }
};

// One asynchronous ping attempt, run on the endpoint's worker.
struct PingAsynchronousFunctor {
    Communication* endpoint;
    QByteArray queueName;
    QByteArray tag;
    void operator()() const { endpoint->doPingAsynchronous(queueName, tag); }
};

namespace {

// The endpoint slots. Deliberately never destroyed by a static destructor:
// endpoints own threads and queues, and must be gone before the application
// object is (closeAll), not after main returned.
struct Slots {
    QMutex mutex;
    Communication* none = nullptr; // receiver 0
    Communication* anonymous = nullptr;
    Communication* client = nullptr; // receiver 10
    Communication* own = nullptr; // every other receiver
    bool postRoutine = false;
};

Slots& endpointSlots()
{
    static Slots* s = new Slots;
    return *s;
}

Communication** slotFor(Slots& s, receivers_t receiver)
{
    switch (receiver) {
    case LISTENER_NONE: return &s.none;
    case LISTENER_ANONYMOUS: return &s.anonymous;
    case LISTENER_TESTER2_CLIENT: return &s.client;
    default: return &s.own;
    }
}

// Ping answers are noted in the endpoint's thread and awaited in any thread.
QWaitCondition& pingArrived()
{
    static QWaitCondition* c = new QWaitCondition;
    return *c;
}

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

// Queues this process sends to, kept open between sends. Used only under
// sendMutex. Each open queue keeps a descriptor of its shared-memory object;
// before each send one fstat of it tells whether the object was removed (its
// link count drops to 0, as when its owner went away or replaced it) or
// changed hands. Such a queue is dropped and opened anew (or refused),
// exactly as if it were opened for every send.
class SendQueues {
public:
    IpcQueue::Queue* get(const QByteArray& name)
    {
        auto it = m_open.find(name);
        if (it != m_open.end()) {
            struct stat st;
            if (::fstat(it->second.fd, &st) == 0 && st.st_nlink > 0 && st.st_uid == m_euid)
                return it->second.queue.get();
            m_open.erase(it);
        }
        const std::string path = "/" + IpcQueue::libraryName(name);
        Entry e;
        e.fd = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (e.fd < 0)
            return nullptr;
        struct stat held;
        if (::fstat(e.fd, &held) != 0 || held.st_uid != m_euid)
            return nullptr;
        e.queue = IpcQueue::openMine(name);
        // The queue opened must be the object whose descriptor we hold.
        unsigned long inode = 0;
        unsigned uid = 0;
        if (!e.queue || !IpcQueue::identify(name, &inode, &uid) || inode != held.st_ino)
            return nullptr;
        if (m_open.size() >= 32)
            m_open.clear();
        return (m_open[name] = std::move(e)).queue.get();
    }

private:
    struct Entry {
        Entry() = default;
        Entry(Entry&& o) noexcept
            : fd(o.fd)
            , queue(std::move(o.queue))
        {
            o.fd = -1;
        }
        Entry& operator=(Entry&& o) noexcept
        {
            std::swap(fd, o.fd);
            std::swap(queue, o.queue);
            return *this;
        }
        ~Entry()
        {
            if (fd >= 0)
                ::close(fd);
        }
        int fd = -1;
        std::unique_ptr<IpcQueue::Queue> queue;
    };
    const uid_t m_euid = ::geteuid();
    std::map<QByteArray, Entry> m_open;
};

SendQueues& sendQueues()
{
    static SendQueues* q = new SendQueues; // outlives every endpoint on purpose
    return *q;
}

void destroyEndpoint(Communication* endpoint)
{
    if (!endpoint)
        return;
    QThread* home = endpoint->thread();
    if (home && home != QThread::currentThread() && home->isRunning()) {
        // Torn down in its own thread, which must still run its event loop.
        invokeMethodSeen(
            endpoint, [endpoint] { delete endpoint; }, Qt::BlockingQueuedConnection);
    } else {
        delete endpoint;
    }
}

} // namespace

Communication* Communication::instance(receivers_t receiver, bool noLock)
{
    Slots& s = endpointSlots();
    if (!noLock)
        s.mutex.lock();
    struct Unlock {
        Slots& s;
        bool locked;
        ~Unlock()
        {
            if (locked)
                s.mutex.unlock();
        }
    } unlock { s, !noLock };

    if (!s.postRoutine) {
        s.postRoutine = true;
        qAddPostRoutine(&Communication::closeAll);
    }
    Communication** slot = slotFor(s, receiver);
    if (!*slot)
        *slot = new Communication(receiver); // a throw leaves the slot empty
    return *slot;
}

void Communication::closeAll()
{
    Slots& s = endpointSlots();
    Communication* order[4];
    {
        QMutexLocker lock(&s.mutex);
        order[0] = s.client;
        order[1] = s.none;
        order[2] = s.anonymous;
        order[3] = s.own;
        s.client = s.none = s.anonymous = s.own = nullptr;
    }
    for (Communication* endpoint : order)
        destroyEndpoint(endpoint);
}

Communication::Communication(receivers_t receiver, QObject* parent)
    : QObject(parent)
    , m_queueName(queueName(receiver))
    , m_receiver(receiver)
{
    m_worker = new ActiveObject;
    qRegisterMetaType<corvane::message_type_t>("corvane::message_type_t");
    qRegisterMetaType<corvane::receivers_t>("corvane::receivers_t");

    if (receiver != LISTENER_NONE) {
        m_listener = new QueueResponder(m_queueName, receiver);
        // The listener puts the chunks together in its own thread and hands
        // over complete messages only; they are dispatched here, in ours.
        m_listener->setAssembling(true);
        connect(m_listener, &QueueResponder::gotMessage, this, &Communication::handleResponse);
        m_listener->start(QThread::InheritPriority);
        try {
            m_listener->waitForStart();
        } catch (const QueueResponder::StartFailureError&) {
            delete m_listener;
            m_listener = nullptr;
            delete m_worker;
            m_worker = nullptr;
            throw UnableToListenError();
        }
    }
    m_worker->start(-1);
    m_timerId = startTimer(60000);
}

Communication::~Communication()
{
    if (m_listener) {
        m_listener->stop();
        delete m_listener; // removes our queue
        m_listener = nullptr;
    }
    if (m_worker) {
        // Stop jobs go behind everything queued, so pending sends still leave.
        m_worker->stop();
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
}

QByteArray Communication::queueName(receivers_t receiver)
{
    QByteArray word;
    switch (receiver) {
    case LISTENER_ANONYMOUS: word = createRandomId(16); break;
    case LISTENER_DRAXLE: word = "draxle"; break;
    case LISTENER_YORTEL: word = "yortel"; break;
    case LISTENER_PIMSEL: word = "pimsel"; break;
    case LISTENER_SELKOR: word = "selkor"; break;
    case LISTENER_TARVIK: word = "tarvik"; break;
    case LISTENER_OLVEX: word = "olvex"; break;
    case LISTENER_TESTER2: word = "tester2"; break;
    case LISTENER_TESTER1: word = "tester1_123123123123123123123"; break;
    case LISTENER_TESTER2_CLIENT: word = "tester2"; break;
    default: break;
    }
    if (word.isEmpty())
        return QByteArray();
    const QByteArray digest
        = QCryptographicHash::hash(word + QDir::homePath().toUtf8(), QCryptographicHash::Md5).toHex();
    return QByteArray("QVD") + digest.left(13);
}

QByteArray Communication::createRandomId(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QMutexLocker lock(&createRandomIdMutex);
    static std::mt19937* generator = nullptr;
    if (!generator) {
        const quint64 seed = (quint64(::getpid()) + 1) * (quint64(std::time(nullptr)) + 1);
        generator = new std::mt19937(static_cast<std::uint32_t>(seed & 0xffffffffu));
    }
    std::uniform_int_distribution<int> pick(0, 61);
    QByteArray id;
    id.reserve(qMax(0, length));
    for (int i = 0; i < length; ++i)
        id.append(alphabet[pick(*generator)]);
    return id;
}

QString Communication::messageTypeName(message_type_t type)
{
    // Values 0-8, 100-103, 105-119, 128-143, 156-159, 161, 512-517 and 519.
    static const struct {
        int value;
        const char* name;
    } table[] = {
        { 0, "MESSAGE_TYPE_NONE" },
        { 1, "MESSAGE_TYPE_PING" },
        { 2, "MESSAGE_TYPE_PING_RESPONSE" },
        { 3, "MESSAGE_TYPE_SHUTDOWN" },
        { 4, "MESSAGE_TYPE_HIDE" },
        { 5, "MESSAGE_TYPE_SHOW" },
        { 6, "MESSAGE_TYPE_SHOW_HIDE_TOGGLE" },
        { 7, "MESSAGE_TYPE_SHOW_EVENT_LOG" },
        { 8, "MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE" },
        { 100, "MESSAGE_TYPE_REGISTER_ALERTS" },
        { 101, "MESSAGE_TYPE_UNREGISTER_ALERTS" },
        { 102, "MESSAGE_TYPE_BATCH_UPLOAD" },
        { 103, "MESSAGE_TYPE_CANCEL_BATCH_UPLOAD" },
        { 105, "MESSAGE_TYPE_SHUTDOWN_DRAXLE" },
        { 106, "MESSAGE_TYPE_SESSION_ALERT" },
        { 107, "MESSAGE_TYPE_ACTIVITY_ALERT" },
        { 108, "MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE" },
        { 109, "MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE" },
        { 110, "MESSAGE_TYPE_DRAXLE_START" },
        { 111, "MESSAGE_TYPE_DRAXLE_UPDATE_PROXY" },
        { 112, "MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE" },
        { 113, "MESSAGE_TYPE_BATCH_UPLOAD_START" },
        { 114, "MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS" },
        { 115, "MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE" },
        { 116, "MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION" },
        { 117, "MESSAGE_TYPE_REQUEST_BATCH_PROMOTION" },
        { 118, "MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER" },
        { 119, "MESSAGE_TYPE_CURRENT_BATCH_CHANGE" },
        { 128, "MESSAGE_TYPE_RELOGIN" },
        { 129, "MESSAGE_TYPE_RELOGIN_RESPONSE" },
        { 130, "MESSAGE_TYPE_QUICKKEY" },
        { 131, "MESSAGE_TYPE_QUICKKEY_RESPONSE" },
        { 132, "MESSAGE_TYPE_UPLOAD_KEYS" },
        { 133, "MESSAGE_TYPE_UPLOAD_KEYS_RESPONSE" },
        { 134, "MESSAGE_TYPE_SET_UPLOAD_SLOTS" },
        { 135, "MESSAGE_TYPE_SET_UPLOAD_SLOTS_RESPONSE" },
        { 136, "MESSAGE_TYPE_CREATE_FOLDER" },
        { 137, "MESSAGE_TYPE_CREATE_FOLDER_RESPONSE" },
        { 138, "MESSAGE_TYPE_REMOVE_FOLDER" },
        { 139, "MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE" },
        { 140, "MESSAGE_TYPE_UPDATE_FOLDER" },
        { 141, "MESSAGE_TYPE_UPDATE_FOLDER_RESPONSE" },
        { 142, "MESSAGE_TYPE_LOGIN_TOKEN" },
        { 143, "MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE" },
        { 156, "MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE" },
        { 157, "MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_COMPLETE" },
        { 158, "MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_ERROR" },
        { 159, "MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_PROGRESS" },
        { 161, "MESSAGE_TYPE_DROPZONE_SHOW_DELAY" },
        { 512, "MESSAGE_TYPE_SESSION_KEY" },
        { 513, "MESSAGE_TYPE_THREAD_SHUTDOWN" },
        { 514, "MESSAGE_TYPE_SHOW_POPUP" },
        { 515, "MESSAGE_TYPE_UPDATE_REQUEST" },
        { 516, "MESSAGE_TYPE_SHOW_ABOUTDIALOG_REQUEST" },
        { 517, "MESSAGE_TYPE_SHOW_PROXY_SETTING" },
        { 519, "MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT" },
    };
    for (const auto& entry : table) {
        if (entry.value == int(type))
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

Communication::Outgoing Communication::prepare(message_type_t type, const QByteArray& id,
                                               const QByteArray& payload) const
{
    Outgoing message;
    // Payloads beyond what the 16-bit chunk count can describe are refused.
    if (static_cast<quint64>(payload.size()) > MessageChunk::MaxPayload)
        return message;
    MessageChunk header;
    header.type = static_cast<quint16>(type);
    header.id = id.left(MessageChunk::IdSize);
    header.replyAddress = m_queueName.left(MessageChunk::AddressSize);
    header.total = static_cast<quint32>(payload.size());
    header.count = static_cast<quint16>(MessageChunk::chunkCount(header.total));
    header.sender = static_cast<quint8>(m_receiver);
    header.groupId = createRandomId(MessageChunk::GroupSize);
    // The header is the same in every chunk but for offset and length.
    message.header = header.encode();
    message.payload = payload;
    message.count = header.count;
    return message;
}

namespace {

// Chunk `index` of the message, behind the header already in place in chunk.
int placeChunk(char* chunk, const Communication::Outgoing& message, quint32 index)
{
    const quint32 offset = index * MessageChunk::MaxData;
    const quint32 total = static_cast<quint32>(message.payload.size());
    const quint16 length = static_cast<quint16>(std::min<quint32>(MessageChunk::MaxData, total - offset));
    return MessageChunk::placeData(chunk, offset, message.payload.constData() + offset, length);
}

} // namespace

bool Communication::sendRaw(const QByteArray& queueName, message_type_t type, const QByteArray& id,
                            const QByteArray& payload)
{
    return sendWithin(queueName, type, id, payload, QDeadlineTimer(QDeadlineTimer::Forever));
}

bool Communication::sendWithin(const QByteArray& queueName, message_type_t type, const QByteArray& id,
                               const QByteArray& payload, QDeadlineTimer deadline)
{
    const Outgoing message = prepare(type, id, payload);
    if (message.tooLarge())
        return false;
    // One buffer serves all chunks: only offset, length and data change.
    char chunk[MessageChunk::MaxSize];
    std::memcpy(chunk, message.header.constData(), MessageChunk::HeaderSize);

    // Another thread's send may be waiting on a slow reader: a caller with a
    // deadline waits for its turn no longer than that.
    if (deadline.isForever())
        sendMutex.lock();
    else if (!sendMutex.tryLock(qMax<qint64>(0, deadline.remainingTime())))
        return false;
    std::unique_lock<QMutex> lock(sendMutex, std::adopt_lock);
    IpcQueue::Queue* queue = sendQueues().get(queueName);
    if (!queue)
        return false;
    QElapsedTimer stalled; // since the reader last took a chunk
    stalled.start();
    for (quint32 i = 0; i < message.count; ++i) {
        const int size = placeChunk(chunk, message, i);
        for (;;) {
            try {
                // Room in the queue: no deadline (and no clock) needed.
                if (queue->try_send(chunk, std::size_t(size), 0))
                    break;
                // Full. A reader that died leaves its queue full behind it;
                // nobody will ever make room, so waiting would only freeze
                // the caller. Asked before every short wait, so a reader that
                // dies while we wait is noticed within one wait.
                if (!IpcQueue::isServed(queueName))
                    return false;
                qint64 waitMs = qMin<qint64>(SendWaitSliceMs, SendStallLimitMs - stalled.elapsed());
                if (!deadline.isForever())
                    waitMs = qMin<qint64>(waitMs, deadline.remainingTime());
                if (waitMs <= 0)
                    return false; // a living reader that stopped reading
                if (queue->timed_send(chunk, std::size_t(size), 0,
                                      pt::microsec_clock::universal_time() + pt::milliseconds(waitMs)))
                    break;
            } catch (const bip::interprocess_exception&) {
                return false;
            }
        }
        stalled.restart();
    }
    return true;
}

Communication::PushResult Communication::push(const QByteArray& queueName, Outgoing& message)
{
    if (message.next >= message.count)
        return PushDone;
    char chunk[MessageChunk::MaxSize];
    std::memcpy(chunk, message.header.constData(), MessageChunk::HeaderSize);

    QMutexLocker lock(&sendMutex);
    IpcQueue::Queue* queue = sendQueues().get(queueName);
    if (!queue)
        return PushGone;
    try {
        if (message.next == 0) {
            const std::size_t capacity = queue->get_max_msg();
            if (capacity - queue->get_num_msg() < std::min<std::size_t>(message.count, capacity))
                return PushFull;
        }
        while (message.next < message.count) {
            const int size = placeChunk(chunk, message, message.next);
            if (!queue->try_send(chunk, std::size_t(size), 0))
                return PushFull;
            ++message.next;
        }
    } catch (const bip::interprocess_exception&) {
        return PushGone;
    }
    return PushDone;
}

bool Communication::send(const QByteArray& queueName, message_type_t type, const QByteArray& id,
                         const QByteArray& payload, bool sync)
{
    if (sync)
        return sendRaw(queueName, type, id, payload);
    // The worker gets buffers of its own. With shared ones the last release
    // falls to whichever thread comes later, often the caller's inside Qt,
    // where the thread checker cannot see the reference count that orders it.
    const auto own = [](const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()); };
    m_worker->add(DoSendMessageFunctor { this, own(queueName), type, own(id), own(payload) }, __FILE__, __LINE__);
    return true;
}

bool Communication::send(receivers_t receiver, message_type_t type, const QByteArray& id, const QByteArray& payload,
                         bool sync)
{
    return send(queueName(receiver), type, id, payload, sync);
}

bool Communication::shutdown(receivers_t receiver, bool sync)
{
    return send(receiver, MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), sync);
}

void Communication::broadcastDraxleStart()
{
    send(LISTENER_SELKOR, MESSAGE_TYPE_DRAXLE_START, QByteArray(), QByteArray(), false);
    send(LISTENER_TARVIK, MESSAGE_TYPE_DRAXLE_START, QByteArray(), QByteArray(), false);
    send(LISTENER_OLVEX, MESSAGE_TYPE_DRAXLE_START, QByteArray(), QByteArray(), false);
}

void Communication::sendShowFirstDropZone()
{
    send(LISTENER_TARVIK, MESSAGE_TYPE_SHOW_FIRST_DROPZONE, QByteArray(), QByteArray(), false);
}

void Communication::showEventLog(const QByteArray& payload)
{
    send(LISTENER_SELKOR, MESSAGE_TYPE_SHOW_EVENT_LOG, createRandomId(8), payload, false);
}

bool Communication::pingAnswered(const QByteArray& id)
{
    QMutexLocker lock(&m_pingMutex);
    return m_pingAnswers.contains(id);
}

bool Communication::ping(const QByteArray& queueName, const QByteArray& id, bool wait, int timeLimitMs)
{
    if (!wait)
        return sendRaw(queueName, MESSAGE_TYPE_PING, id, QByteArray());

    const QDeadlineTimer deadline(timeLimitMs);
    auto slice = [&deadline]() -> qint64 {
        const qint64 remaining = deadline.remainingTime();
        return remaining < 1 ? 0 : qMin<qint64>(remaining, 300);
    };
    // Every send of the ping keeps to the caller's limit, also on a queue
    // that is full or behind another thread's send.
    auto sendPing = [&] { return sendWithin(queueName, MESSAGE_TYPE_PING, id, QByteArray(), deadline); };

    // The target may not listen yet (it is starting): resend every slice.
    bool sent = sendPing();
    while (!sent) {
        const qint64 s = slice();
        if (s == 0)
            break;
        QDeadlineTimer sliceEnd(s);
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(s));
        sent = sendPing();
        if (sent)
            break;
        QThread::msleep(quint64(qMax<qint64>(0, qMin(sliceEnd.remainingTime(), deadline.remainingTime())) + 2));
    }
    if (!sent && !sendPing())
        return false;

    // The answer is noted by this endpoint's thread. From that thread, run its
    // events until the answer (or the slice) ends; from any other thread,
    // sleep on the condition the note wakes.
    const bool ownThread = QThread::currentThread() == thread() && QCoreApplication::instance();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (pingAnswered(id))
        return true;
    for (;;) {
        const qint64 s = slice();
        if (s == 0)
            break;
        if (ownThread) {
            // Each pass handles what arrived (blocking until something does);
            // the slice timer's event ends the last one.
            QTimer sliceEnd;
            sliceEnd.setSingleShot(true);
            sliceEnd.start(int(s));
            while (sliceEnd.isActive()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                if (pingAnswered(id))
                    return true;
            }
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QMutexLocker lock(&m_pingMutex);
            if (m_pingAnswers.contains(id))
                return true;
            waitUnlocked(pingArrived(), m_pingMutex, QDeadlineTimer(s));
            if (m_pingAnswers.contains(id))
                return true;
        }
    }
    return pingAnswered(id);
}

bool Communication::ping(receivers_t receiver, const QByteArray& id, bool wait, int timeLimitMs)
{
    return ping(queueName(receiver), id, wait, timeLimitMs);
}

void Communication::pingAsynchronous(const QByteArray& queueName, const QByteArray& tag)
{
    m_worker->add(PingAsynchronousFunctor { this, queueName, tag }, __FILE__, __LINE__);
}

void Communication::pingAsynchronous(receivers_t receiver, const QByteArray& tag)
{
    pingAsynchronous(queueName(receiver), tag);
}

void Communication::doPingAsynchronous(QByteArray queueName, QByteArray tag)
{
    if (ping(queueName, createRandomId(8), true, 400))
        Q_EMIT pingAsynchronousResponse(tag);
    else
        m_worker->add(PingAsynchronousFunctor { this, queueName, tag }, __FILE__, __LINE__);
}

bool Communication::removeQueues()
{
    const receivers_t receivers[]
        = { LISTENER_DRAXLE, LISTENER_PIMSEL, LISTENER_SELKOR, LISTENER_TARVIK, LISTENER_OLVEX, LISTENER_TESTER2 };
    for (receivers_t r : receivers) {
        if (!IpcQueue::removeIfMine(queueName(r)))
            return false;
    }
    return true;
}

void Communication::receiveResponse(QByteArray raw)
{
    if (!m_expireClock.isValid() || m_expireClock.elapsed() >= 1000) {
        m_assembler.expire();
        m_expireClock.start();
    }
    AssembledMessage message;
    if (m_assembler.add(raw, &message))
        handleResponse(message.type, message.id, message.sender, message.replyAddress, message.payload);
}

void Communication::handleResponse(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                                   QByteArray replyAddress, QByteArray payload)
{
    switch (type) {
    case MESSAGE_TYPE_PING_RESPONSE: {
        {
            QMutexLocker lock(&m_pingMutex);
            m_pingAnswers.insert(id, nowMs());
            pingArrived().wakeAll();
        }
        Q_EMIT gotPingBack(id, sender);
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Delivered at once in the application's thread (posting it and
            // dispatching it right away would only add a wake-up of this
            // thread's event loop); posted from any other thread.
            if (app->thread() == QThread::currentThread()) {
                PingEvent event;
                QCoreApplication::sendEvent(app, &event);
            } else {
                postEventSeen(app, new PingEvent);
            }
        }
        break;
    }
    case MESSAGE_TYPE_SHUTDOWN: Q_EMIT gotShutdownRequest(); break;
    case MESSAGE_TYPE_PING:
        if (!replyAddress.isEmpty())
            send(replyAddress, MESSAGE_TYPE_PING_RESPONSE, id, QByteArray(), false);
        break;
    default: Q_EMIT receivedMessage(type, id, sender, replyAddress, payload); break;
    }
}

void Communication::dropPingAnswers(qint64 maxAgeSeconds)
{
    const qint64 limit = nowMs() - maxAgeSeconds * 1000;
    QMutexLocker lock(&m_pingMutex);
    for (auto it = m_pingAnswers.begin(); it != m_pingAnswers.end();) {
        if (it.value() < limit)
            it = m_pingAnswers.erase(it);
        else
            ++it;
    }
}

void Communication::cleanup()
{
    dropPingAnswers(60);
    m_assembler.expire();
}

void Communication::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        cleanup();
    QObject::timerEvent(event);
}

} // namespace corvane
