#include "firstrunexit.h"

#include "desktopautostart.h"

#include "corvane/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/log.h"

#include <QCoreApplication>

void stopSuiteAfterRefusal(corvane::Communication* channel)
{
    DesktopAutostart::toggleLaunchOnStartUp(0);
    try {
        if (!channel)
            channel = corvane::Communication::instance(corvane::LISTENER_SELKOR);
        channel->shutdown(corvane::LISTENER_TARVIK, true);
        channel->shutdown(corvane::LISTENER_OLVEX, true);
        Draxle::Communication daemon(channel);
        daemon.shutdownDraxle(false);
    } catch (const corvane::Communication::UnableToListenError&) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Could not successfully login."));
    }
}
