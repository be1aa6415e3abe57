#ifndef CORVANE_UNIXSIGNALHANDLER_H
#define CORVANE_UNIXSIGNALHANDLER_H

#include <QObject>

class QSocketNotifier;

namespace corvane {

// Turns SIGINT, SIGTERM, SIGSEGV and SIGABRT into Qt signals of the main
// thread. install() right after creating the application object: each of the
// four then ends the event loop (quit), also when it comes before the loop
// runs. The handlers write the signal's name
// and a stack report to standard error and one byte to a socket pair; after
// SIGSEGV and SIGABRT the process then ends with that signal's status.
class UnixSignalHandler : public QObject {
    Q_OBJECT
public:
    static void install();

    explicit UnixSignalHandler(QObject* parent = nullptr);
    ~UnixSignalHandler() override;

    // [0]: written by the handlers (non-blocking), [1]: read by the main thread.
    static int socketPairFD[2];

    static void intSignalHandler(int);
    static void termSignalHandler(int);
    static void segvSignalHandler(int);
    static void abrtSignalHandler(int);

Q_SIGNALS:
    void signalFired(int signalNumber);
    void sigIntFired();
    void sigTermFired();
    void sigSegvFired();
    void sigAbrtFired();

public Q_SLOTS:
    void handleSignals();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace corvane

#endif
