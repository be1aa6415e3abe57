#ifndef SELKOR_SELKORTYPES_H
#define SELKOR_SELKORTYPES_H

// The connection state the message thread derives from the daemon's session status.
enum network_status_t : int { NETWORK_STATUS_CONNECTED = 0, NETWORK_STATUS_INTERRUPTED = 1 };

// What the main window's status area says about the account.
enum accnt_status_t : int { ACCNT_STATUS_CURRENT = 0, ACCNT_STATUS_WARNING = 1, ACCNT_STATUS_ERROR = 2 };

#endif
