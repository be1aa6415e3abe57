#pragma once

#include "corvane/ipc/receivers.h"

#include <QString>

class QDropEvent;

namespace corvane {

// Turns a drop of files into upload requests to the daemon: one
// MESSAGE_TYPE_BATCH_UPLOAD per dropped path (a folder is one request; the
// daemon reads it), all in one batch whose size is the number of dropped
// paths. Before anything is sent it asks the user about hidden files and
// symbolic links that the settings would leave out, and can switch the
// setting on at the user's word; a No sends nothing and leaves the drop
// unaccepted. `self` is the caller's receiver, whose endpoint sends; an empty
// folderKey leaves the destination to the daemon.
void uploadDroppedFiles(QDropEvent* event, receivers_t self, const QString& folderKey);

// Accepts a drag or a drop as a copy, whatever the source proposes: a file
// manager that is told Move may delete the originals before the daemon has
// read them.
void acceptDropAsCopy(QDropEvent* event);

} // namespace corvane
