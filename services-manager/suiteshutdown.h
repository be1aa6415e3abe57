#ifndef SELKOR_SUITESHUTDOWN_H
#define SELKOR_SUITESHUTDOWN_H

namespace corvane {
class Communication;
}

namespace selkor {

// Stops the rest of the suite: the status panel, the tray, then the daemon.
// The sends run on a worker while the GUI keeps processing events, and the wait
// is bounded: a program that died without removing its queue leaves a queue
// nobody reads, and a send into it would otherwise hold the window for minutes.
class SuiteShutdown {
public:
    // daemonSync: the daemon's stop is sent synchronously (the quit sequence) or
    // queued (the application's close event). True when every send finished in time.
    static bool stopSuite(corvane::Communication* channel, bool daemonSync, int maxWaitMs = 5000);
    // True once a stop left a send behind; the process must then end without
    // running destructors that would wait for it.
    static bool sendsLeftBehind();
};

} // namespace selkor

#endif
