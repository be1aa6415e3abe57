#include "services-manager/sessionstatusrules.h"

#include "corvane/draxle/enums.h"

namespace selkor {

SessionStatusEffect sessionStatusEffect(int status, bool hibernating)
{
    SessionStatusEffect e;
    const bool badLogin = status & Draxle::DRAXLE_STATUS_BAD_LOGIN;
    const bool invalidSession = status & Draxle::DRAXLE_STATUS_INVALID_SESSION;
    const bool badConnection = status & Draxle::DRAXLE_STATUS_BAD_CONNECTION;

    if (badConnection) {
        e.removeInvalidLogin = true;
        // A connection lost to hibernation comes back by itself: the display keeps
        // what it showed before the machine went to sleep.
        if (hibernating)
            return e;
        e.addConnectionInterrupted = true;
        e.announceNetwork = true;
        e.network = NETWORK_STATUS_INTERRUPTED;
        return e;
    }
    if (badLogin) {
        e.addInvalidLogin = true;
        e.badSession = invalidSession;
    } else {
        e.removeInvalidLogin = true;
    }
    e.removeConnectionInterrupted = true;
    e.announceNetwork = true;
    e.network = NETWORK_STATUS_CONNECTED;
    return e;
}

} // namespace selkor
