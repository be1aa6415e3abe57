#pragma once

namespace corvane {
class Communication;
}

// Stops the suite when the user declines the first run (refuses the licence,
// cancels the log-in): the tray and the status panel are told to quit, the
// daemon to shut down, and the autostart entry written for this installation
// is taken away again, since the user never agreed to run the suite. The sends
// are bounded (a dead program's queue cannot hold the window), and only the
// first call of a run sends anything.
void stopSuiteAfterRefusal(corvane::Communication* channel);
