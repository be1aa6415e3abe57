#include "firstrunexit.h"

#include "desktopautostart.h"

#include "corvane/ipc/communication.h"
#include "corvane/log/log.h"
#include "services-manager/suiteshutdown.h"

#include <atomic>

namespace {
std::atomic<bool> g_stopped { false };
}

void stopSuiteAfterRefusal(corvane::Communication* channel)
{
    // The licence dialog and the start-up both learn of one refusal; the suite is
    // told once.
    if (g_stopped.exchange(true))
        return;
    DesktopAutostart::toggleLaunchOnStartUp(0);
    try {
        if (!channel)
            channel = corvane::Communication::instance(corvane::LISTENER_SELKOR);
        selkor::SuiteShutdown::stopSuite(channel, false);
    } catch (const corvane::Communication::UnableToListenError&) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Could not successfully login."));
    }
}
