#pragma once

namespace corvane {
class Communication;
}

// Stops the suite when the user declines the first run (refuses the licence,
// cancels the log-in): the tray and the status panel are told to quit, the
// daemon to shut down, and the autostart entry written for this installation
// is taken away again, since the user never agreed to run the suite.
void stopSuiteAfterRefusal(corvane::Communication* channel);
