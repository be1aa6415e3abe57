#ifndef CORVANE_QQUEUETSW_H
#define CORVANE_QQUEUETSW_H

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <functional>
#include <memory>

namespace corvane {

// A small thread-safe FIFO. The semaphore counts the entries a taker may still
// claim; it is claimed before the mutex is taken, so a taker that got a count
// always finds an entry and nobody waits while holding the mutex.
template <typename T> class QQueueTSW {
public:
    // Thrown by value when there is nothing to take.
    class is_empty { };

    void push(const T& item)
    {
        QMutexLocker lock(&m_mutex);
        m_items.append(item);
        m_available.release();
    }

    // The oldest entry at once, or throws is_empty.
    T tryPop()
    {
        if (!m_available.tryAcquire())
            throw is_empty();
        return takeClaimed();
    }

    // The oldest entry, waiting until there is one.
    T pop()
    {
        m_available.acquire();
        return takeClaimed();
    }

    // Takes the entries one by one, oldest first, handing each to `take`, until
    // none is left (entries pushed meanwhile are taken too).
    template <typename Take> void drain(Take take)
    {
        while (m_available.tryAcquire())
            take(takeClaimed());
    }

    // Takes the oldest entry the predicate accepts; null when nothing is
    // queued or nothing matches. An empty predicate throws std::bad_function_call.
    std::shared_ptr<T> takeFirstIf(const std::function<bool(const T&)>& predicate)
    {
        if (!m_available.tryAcquire())
            return nullptr;
        QMutexLocker lock(&m_mutex);
        bool matched = false;
        std::shared_ptr<T> result;
        try {
            for (int i = 0; i < m_items.size(); ++i) {
                if (predicate(m_items.at(i))) {
                    result = std::make_shared<T>(m_items.takeAt(i));
                    matched = true;
                    break;
                }
            }
        } catch (...) {
            m_available.release();
            throw;
        }
        if (!matched)
            m_available.release();
        return result;
    }

    // A copy of the oldest entry the predicate accepts, left in the queue.
    std::shared_ptr<T> findFirstIf(const std::function<bool(const T&)>& predicate)
    {
        QMutexLocker lock(&m_mutex);
        for (const T& item : m_items) {
            T copy = item;
            if (predicate(copy))
                return std::make_shared<T>(copy);
        }
        return nullptr;
    }

    int size() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }

private:
    T takeClaimed()
    {
        QMutexLocker lock(&m_mutex);
        return m_items.takeFirst();
    }

    QList<T> m_items;
    mutable QMutex m_mutex;
    QSemaphore m_available { 0 };
};

} // namespace corvane

#endif
