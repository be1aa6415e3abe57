#ifndef SELKOR_DESTINATIONROUTER_H
#define SELKOR_DESTINATIONROUTER_H

#include "services-manager/shellbatchcollector.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTimer;

namespace Draxle {
class Communication;
}

namespace selkor {

// Opens the destination-folder dialog for files that other programs hand over;
// the main window shows the real dialog, tests record the calls.
class DestinationAsker {
public:
    virtual ~DestinationAsker() = default;
    virtual void askForScreenshot(const QString& path) = 0;
    virtual void askForShellBatch(const ShellBatchCollector::Batch& batch) = 0;
};

// Where the files that the screenshot tool (519) and the command-line uploader
// (520) hand to the services manager go: to the destination-folder dialog when
// the settings ask for a folder choice, otherwise straight to the default folder.
// Either way each file is uploaded once; nothing handed over is dropped.
class DestinationRouter {
public:
    DestinationRouter(Draxle::Communication* daemon, DestinationAsker* asker);
    ~DestinationRouter();

    // A command-line batch whose remaining files have not come for this long is
    // handed over with the files it has.
    static constexpr qint64 kShellBatchIdleMs = 30000;

    // false when the payload is malformed (refused and logged).
    bool handleScreenshot(const QByteArray& payload);
    bool handleShellFile(const QByteArray& payload);

    const ShellBatchCollector& collector() const { return m_collector; }

    static bool screenshotAsksFolder();
    static bool shellAsksFolder();
    static bool dropAsksFolder();

    void uploadScreenshotToDefaultFolder(const QString& path);
    void uploadShellBatchToDefaultFolder(const ShellBatchCollector::Batch& batch);
    // Hands over every batch that waited idleMs or longer; the number handed over.
    int handOverIdleShellBatches(qint64 idleMs);

private:
    void handOverShellBatch(const ShellBatchCollector::Batch& batch);

    Draxle::Communication* m_daemon;
    DestinationAsker* m_asker;
    ShellBatchCollector m_collector;
    std::unique_ptr<QTimer> m_idleCheck;
};

} // namespace selkor

#endif
