/*
 * Sorts posted messages into lines by queue name and empties them from one thread, which goes
 * round the lines and takes one message from each per pass. Posting threads and that thread share
 * the line map, the stop flag and the flush deadline under one mutex, which is let go around
 * transport calls and the `gone` callback. Posts may add lines or empty an overflowing one, but
 * the thread alone removes them, so a line it was serving is still in the map when it takes the
 * lock again.
 */
#include "draxle/Server/outbox.h"

#include "corvane/log/log.h"

#include <QString>
#include <chrono>
#include <vector>

namespace Draxle {

namespace {

// How often a blocked line asks whether its reader still lives, and how long
// the thread sleeps while every line waits for room.
constexpr qint64 LookIntervalMs = 250;
constexpr auto IdlePoll = std::chrono::milliseconds(10);

qint64 nowMs()
{
    // The steady clock keeps look times and the flush deadline unaffected by changes of the wall
    // clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Outbox::Outbox(Transport transport, std::function<void(const QByteArray&)> gone, std::size_t maxLineMessages,
               qint64 maxLineBytes)
    : m_transport(std::move(transport))
    , m_gone(std::move(gone))
    , m_maxLineMessages(maxLineMessages)
    , m_maxLineBytes(maxLineBytes)
{
    // Started in the constructor's body, when every member is initialised, because run uses the
    // mutex and the map at once.
    m_thread = std::thread(&Outbox::run, this);
}

Outbox::~Outbox()
{
    stop(0);
}

bool Outbox::post(const QByteArray& queueName, corvane::message_type_t type, const QByteArray& id,
                  const QByteArray& payload, Kind kind, const QByteArray& subject)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping)
        return false;
    // The first post to a queue creates its line here; run erases the line again once it finds it
    // empty.
    Line& line = m_lines[queueName];
    if (line.overflowed)
        return true; // its end is on the way; nothing more goes to that reader
    std::deque<Message>& messages = line.messages;
    if (kind == Progress) {
        // The message being handed over is not in the line, so none of these
        // has started to leave.
        for (auto it = messages.begin(); it != messages.end();) {
            // Type and subject must both match. The replacement joins at the back instead of
            // taking the old place, and dropping the old message before the cap check lets an
            // update fit into a full line.
            if (it->kind == Progress && it->type == type && it->subject == subject) {
                line.bytes -= it->bytes;
                it = messages.erase(it);
            } else {
                ++it;
            }
        }
    }
    // With a cap of 3, two waiting messages and a head out give 2 + 1 + 1 = 4, so the post
    // overflows the line; without the head out, 3 still fits.
    if (messages.size() + (line.headOut ? 1 : 0) + 1 > m_maxLineMessages
        || line.bytes + payload.size() > m_maxLineBytes) {
        line.overflowed = true;
        messages.clear();
        line.bytes = 0;
        m_wake.notify_one();
        return true;
    }
    line.bytes += payload.size();
    Message message;
    message.type = type;
    message.id = id;
    message.payload = payload;
    message.kind = kind;
    message.subject = subject;
    message.bytes = payload.size();
    messages.push_back(std::move(message));
    m_wake.notify_one();
    return true;
}

void Outbox::stop(int flushMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopping) {
            m_stopping = true;
            // Only the first call sets the deadline; the destructor's stop(0) after an earlier
            // stop changes nothing.
            m_flushUntilMs = nowMs() + flushMs;
        }
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

int Outbox::waiting(const QByteArray& queueName) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_lines.find(queueName);
    if (it == m_lines.end() || it->second.overflowed)
        return 0; // an overflowed line's head goes with it
    return int(it->second.messages.size()) + (it->second.headOut ? 1 : 0);
}

Outbox::Step Outbox::deliver(const QByteArray& queueName, Message& message)
{
    // Prepared once only: a blocked message comes back with the same outgoing object, so what push
    // recorded in it is kept for the next try.
    if (!message.prepared) {
        message.outgoing = m_transport.prepare(message.type, message.id, message.payload);
        message.payload.clear(); // the outgoing message holds it now
        message.prepared = true;
    }
    if (message.outgoing.tooLarge()) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Message too large to send; dropped"),
                              QString::number(int(message.type)));
        // Reported as Sent so that run goes on to the next message instead of trying this one for
        // ever.
        return Sent;
    }
    switch (m_transport.push(queueName, message.outgoing)) {
    case corvane::Communication::PushDone: return Sent;
    case corvane::Communication::PushFull: return Blocked;
    case corvane::Communication::PushGone: break;
    }
    return Gone;
}

void Outbox::endLine(std::unique_lock<std::mutex>& lock, std::map<QByteArray, Line>::iterator line)
{
    // Copied first, because the erase destroys the key.
    const QByteArray name = line->first;
    m_lines.erase(line);
    // The mutex is not recursive, so the callback runs without it and may itself call post or
    // waiting.
    lock.unlock();
    corvane::log::warning(__FILE__, __LINE__,
                          QStringLiteral("A client stopped reading its messages; they were dropped and its "
                                         "subscription ended"),
                          QString::fromLatin1(name));
    if (m_gone)
        m_gone(name);
    lock.lock();
}

void Outbox::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The deadline is looked at between passes, so a pass under way still serves its remaining
        // lines.
        if (m_stopping && (m_lines.empty() || nowMs() >= m_flushUntilMs))
            break;
        if (m_lines.empty()) {
            m_wake.wait(lock);
            continue;
        }
        bool moved = false;
        // The names are copied because the lock is released inside the loop and posts may add
        // lines meanwhile; those wait for the next pass.
        std::vector<QByteArray> names;
        names.reserve(m_lines.size());
        for (const auto& entry : m_lines)
            names.push_back(entry.first);
        for (const QByteArray& name : names) {
            auto line = m_lines.find(name);
            if (line == m_lines.end())
                continue;
            if (line->second.messages.empty() && !line->second.overflowed) {
                m_lines.erase(line);
                continue;
            }
            if (line->second.overflowed) {
                endLine(lock, line);
                moved = true;
                continue;
            }
            // The head leaves the line while it is handed over, so posts
            // meanwhile never touch it; it goes back when it has to wait. It
            // still counts against the line's cap and in `waiting`.
            Message head = std::move(line->second.messages.front());
            line->second.messages.pop_front();
            line->second.headOut = true;
            lock.unlock();
            Step step = deliver(name, head);
            const bool skippable = head.kind == Progress && head.outgoing.next == 0;
            bool served = true;
            if (step == Blocked && !skippable) {
                lock.lock();
                // nextLookMs starts at 0, so the first block asks at once. After a look at 1000,
                // blocks before 1250 do not ask again.
                const bool look = nowMs() >= m_lines[name].nextLookMs;
                lock.unlock();
                if (look)
                    served = m_transport.isServed(name);
            }
            lock.lock();
            line = m_lines.find(name); // only this thread removes lines
            line->second.headOut = false;
            if (!line->second.overflowed)
                line->second.bytes -= head.bytes; // an overflow zeroed them
            if (step == Blocked && !served)
                step = Gone;
            // A post may have overflowed the line while the lock was free. That outranks the
            // step's result, and the head is dropped as well.
            if (line->second.overflowed) {
                endLine(lock, line);
                moved = true;
                continue;
            }
            switch (step) {
            case Sent: moved = true; break;
            case Blocked:
                if (skippable) {
                    moved = true; // the next one carries the current totals
                } else {
                    if (nowMs() >= line->second.nextLookMs)
                        line->second.nextLookMs = nowMs() + LookIntervalMs;
                    // Adds back what was subtracted above, as the head returns to the front and
                    // keeps its place in the order.
                    line->second.bytes += head.bytes;
                    line->second.messages.push_front(std::move(head));
                }
                break;
            case Gone:
                m_lines.erase(line);
                moved = true;
                lock.unlock();
                if (m_gone)
                    m_gone(name);
                lock.lock();
                break;
            }
        }
        // Reached with nothing moved in the whole pass; a post or a stop ends the wait early.
        if (!moved)
            m_wake.wait_for(lock, IdlePoll);
    }
    m_lines.clear();
}

} // namespace Draxle
