// The folder-list XML reader of the folder chooser (FolderInfoHandler): the
// input is the service's answer as the daemon relays it, fed to a fresh
// handler as the answer to its own request. Checked besides the sanitizers:
// every record the reader keeps has a key and a name, and no key twice.

#include "corvane/draxle/folderinfohandler.h"
#include "corvane/draxle/foldernode.h"
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QSet>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::prepare(true);
    {
        // The services manager's receiver: nothing else of this HOME listens there.
        FolderInfoHandler handler(corvane::LISTENER_SELKOR);
        handler.requestFolderListInfoByKey("myfiles");
        handler.extractAFolderInfoXML(handler.lastRequestId(), 200, fuzzsupport::bytes(data, size));
        QSet<QByteArray> keys;
        for (const FolderNode* node : handler.getList()) {
            check(!node->folderKey().isEmpty());
            check(!node->name().isEmpty());
            check(!keys.contains(node->folderKey()));
            keys.insert(node->folderKey());
        }
    }
    // Lets finished single-shot timers and deferred deletions go.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
