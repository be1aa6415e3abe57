#ifndef QV_PIMSEL_SIGNALEXIT_H
#define QV_PIMSEL_SIGNALEXIT_H

#include <QByteArray>

// Ends the uploader on SIGINT or SIGTERM wherever it is: in a modal box, while it
// waits for the semaphore, for a ping answer or for room in a full queue. The
// uploader has no event loop a signal could stop, so the handlers only wake a
// thread of their own, which removes the uploader's reply queue and ends the
// process with 128 + the signal's number.
class SignalExit {
public:
    // Replaces the handlers of SIGINT and SIGTERM; call after the shared signal
    // handler is installed (which keeps SIGSEGV and SIGABRT).
    static void install();

    // The queue the uploader's answers arrive on, removed on the way out.
    static void setQueueToRemove(const QByteArray& queueName);

private:
    SignalExit() = delete;
};

#endif
