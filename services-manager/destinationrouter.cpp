/*
 * Receives files that other programs hand over, decodes them and sends each screenshot or
 * completed command-line batch to the folder dialog or to the daemon's default folder. A
 * screenshot is routed at once. Command-line files arrive one message at a time and gather in the
 * collector until their batch is complete, or until the idle timer finds that it has stalled. Both
 * paths meet in handOverShellBatch, which reads the setting and makes the choice.
 */
#include "services-manager/destinationrouter.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"

#include <QTimer>

namespace selkor {

namespace {
// The folder-choice context these hand-overs report to the destination dialog.
const int FOLDER_SELECTION_SCREENSHOT = 1;
const int FOLDER_SELECTION_SHELL = 3;
} // namespace

DestinationRouter::DestinationRouter(Draxle::Communication* daemon, DestinationAsker* asker)
    : m_daemon(daemon)
    , m_asker(asker)
    , m_idleCheck(std::make_unique<QTimer>())
{
    // A stalled batch goes out at the first tick after its 30000 ms are over, so up to about 5000
    // ms later than that.
    m_idleCheck->setInterval(5000);
    QObject::connect(m_idleCheck.get(), &QTimer::timeout, [this] {
        handOverIdleShellBatches(kShellBatchIdleMs);
        // The timer runs just while batches are pending; handleShellFile starts it again for the
        // next incomplete one.
        if (m_collector.pendingBatches() == 0)
            m_idleCheck->stop();
    });
}

// Defined here because the header only forward-declares QTimer, and the unique_ptr needs the
// complete type to delete it.
DestinationRouter::~DestinationRouter() = default;

bool DestinationRouter::screenshotAsksFolder()
{
    corvane::registry reg;
    // The general switch and the one for this source must both be on; with either off, the file
    // goes to the default folder.
    return reg.get_folder_selection() && reg.get_folder_selection_type_screenshot();
}

bool DestinationRouter::shellAsksFolder()
{
    corvane::registry reg;
    return reg.get_folder_selection() && reg.get_folder_selection_type_context();
}

bool DestinationRouter::dropAsksFolder()
{
    corvane::registry reg;
    return reg.get_folder_selection() && reg.get_folder_selection_type_dashboard();
}

bool DestinationRouter::handleScreenshot(const QByteArray& payload)
{
    Draxle::Protocol::ShowDestinationFolderForScreenshot request;
    if (!Draxle::Protocol::decode(payload, request) || request.filePath.isEmpty()) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Refused a malformed screenshot hand-over."),
                              QString::number(payload.size()) + QStringLiteral(" bytes"));
        return false;
    }
    corvane::registry().set_folder_selection_status(FOLDER_SELECTION_SCREENSHOT);
    if (screenshotAsksFolder() && m_asker)
        m_asker->askForScreenshot(request.filePath);
    else
        uploadScreenshotToDefaultFolder(request.filePath);
    return true;
}

bool DestinationRouter::handleShellFile(const QByteArray& payload)
{
    Draxle::Protocol::ShowDestinationFolderForShell request;
    // A size of zero or less is refused too, as no count of arriving files could complete such a
    // batch.
    if (!Draxle::Protocol::decode(payload, request) || request.filePath.isEmpty() || request.batchId.isEmpty()
        || request.batchSize <= 0) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Refused a malformed command-line hand-over."),
                              QString::number(payload.size()) + QStringLiteral(" bytes"));
        return false;
    }
    corvane::registry().set_folder_selection_status(FOLDER_SELECTION_SHELL);
    ShellBatchCollector::Batch batch;
    // For a batch of 3, the first two files end in this branch and the third fills the batch and
    // falls through to the hand-over.
    if (!m_collector.add(request.filePath, request.batchSize, request.batchId, batch)) {
        // qv_pimsel has reported success by now: a batch whose count is never
        // reached must not wait for good.
        if (!m_idleCheck->isActive())
            m_idleCheck->start();
        return true;
    }
    handOverShellBatch(batch);
    return true;
}

void DestinationRouter::handOverShellBatch(const ShellBatchCollector::Batch& batch)
{
    // The setting is read when the batch is complete, so a batch is never split
    // between the dialog and the default folder.
    if (shellAsksFolder() && m_asker)
        m_asker->askForShellBatch(batch);
    else
        uploadShellBatchToDefaultFolder(batch);
}

int DestinationRouter::handOverIdleShellBatches(qint64 idleMs)
{
    const QList<ShellBatchCollector::Batch> idle = m_collector.takeIdle(idleMs);
    for (const ShellBatchCollector::Batch& batch : idle) {
        corvane::log::warning(__FILE__, __LINE__,
                              QStringLiteral("A command-line batch stopped short of its size; uploading what came."),
                              QStringLiteral("%1 of %2 files").arg(batch.arrived).arg(batch.batchSize));
        handOverShellBatch(batch);
    }
    return int(idle.size());
}

void DestinationRouter::uploadScreenshotToDefaultFolder(const QString& path)
{
    if (!m_daemon)
        return;
    // A lone screenshot travels as a batch of its own: a fresh batch id and a size of 1.
    m_daemon->batchUploadTempFile(corvane::Communication::createRandomId(8), path,
                                  corvane::Communication::createRandomId(8), 1, QByteArray(), true);
}

void DestinationRouter::uploadShellBatchToDefaultFolder(const ShellBatchCollector::Batch& batch)
{
    if (!m_daemon)
        return;
    // The size sent is the number of paths present, not the announced batchSize: a batch that
    // stalled at 2 of 5 files is uploaded as a batch of 2. The files share the batch id, while
    // each gets its own random id.
    for (const QString& path : batch.paths)
        m_daemon->batchUpload(corvane::Communication::createRandomId(8), path, batch.batchId, batch.paths.size(),
                              QByteArray(), true);
}

} // namespace selkor
