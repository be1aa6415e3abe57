#ifndef SELKOR_SESSIONSTATUSRULES_H
#define SELKOR_SESSIONSTATUSRULES_H

#include "services-manager/selkortypes.h"

namespace selkor {

// What one session status from the daemon changes: which problems come and go,
// whether a network status is announced and whether the session is reported bad.
// Removals happen before additions of the same call, as the problem list's top
// problem must never flicker through a stale kind.
struct SessionStatusEffect {
    bool addInvalidLogin = false;
    bool removeInvalidLogin = false;
    bool addConnectionInterrupted = false;
    bool removeConnectionInterrupted = false;
    bool announceNetwork = false;
    network_status_t network = NETWORK_STATUS_CONNECTED;
    bool badSession = false;
};

SessionStatusEffect sessionStatusEffect(int status, bool hibernating);

} // namespace selkor

#endif
