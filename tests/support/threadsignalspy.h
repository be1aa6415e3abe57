#ifndef QV_TESTS_THREADSIGNALSPY_H
#define QV_TESTS_THREADSIGNALSPY_H

#include <QList>
#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QVariant>

// A QSignalSpy for signals emitted by worker threads. QSignalSpy records in
// the emitting thread, so a test reading it (QTRY_COMPARE(spy.size(), n))
// races the worker appending to it. This spy is connected with itself as
// the receiving context: an emission from another thread is queued and
// recorded in the spy's own thread while it runs its event loop (QTRY_*,
// wait()); one from the spy's thread is recorded at once. Same list API as
// QSignalSpy.
class ThreadSignalSpy : public QObject, public QList<QList<QVariant>> {
public:
    template <typename Func>
    ThreadSignalSpy(const typename QtPrivate::FunctionPointer<Func>::Object* sender, Func signal)
        : ThreadSignalSpy(sender, QMetaMethod::fromSignal(signal))
    {
    }
    ThreadSignalSpy(const QObject* sender, const QMetaMethod& signal);

    bool isValid() const { return m_valid; }
    // Until one more emission is recorded; false after timeoutMs without one.
    bool wait(int timeoutMs = 5000);

    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

private:
    QList<QMetaType> m_types;
    bool m_valid = false;
};

#endif
