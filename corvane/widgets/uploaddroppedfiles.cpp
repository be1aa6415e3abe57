#include "uploaddroppedfiles.h"

#include "askyesno.h"
#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/files/droppedfiles.h"
#include "corvane/settings/registry.h"

#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QThread>

namespace corvane {

namespace {

const char* const kOnlyHidden = "Selection contains only hidden files. Uploading hidden files is not enabled at "
                                "this time. Click Yes to enable now, No to cancel the upload.";
const char* const kSomeHidden = "Selection contains hidden files. Uploading hidden files is not enabled at this "
                                "time. Click Yes to enable now, No to cancel the upload.";
const char* const kOnlyKind = "Selection contains only %1. Uploading %1 is not enabled at this time. Click Yes "
                              "to enable now, No to cancel the upload.";
const char* const kSomeKind = "Selection contains %1. Uploading %1 is not enabled at this time. Click Yes to "
                              "enable now, No to cancel the upload.";

// Walks the drop on a worker while this thread keeps painting: a large
// folder must not freeze the window it was dropped on. Input waits until the
// walk is done, so no second drop or click lands in the middle of this one.
DropSummary summariseOffThread(const QList<QUrl>& urls)
{
    DropSummary summary;
    QEventLoop loop;
    QThread* worker = QThread::create([&summary, urls] { summary = summariseDrop(urls); });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    return summary;
}

} // namespace

void uploadDroppedFiles(QDropEvent* event, receivers_t self, const QString& folderKey)
{
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list"))) {
        acceptDropAsCopy(event);
        return;
    }

    const DropSummary drop = summariseOffThread(data->urls());
    registry settings;

    if (drop.hidden > 0 && settings.get_ignore_hidden() == 0) {
        const bool onlyHidden = drop.hidden == drop.files.size();
        if (!askYesNo(QString::fromLatin1(onlyHidden ? kOnlyHidden : kSomeHidden)))
            return;
        settings.set_ignore_hidden(1);
    }

    // The daemon leaves links out unless the setting allows them, so ask
    // whenever a link would be left out, not only when the drop is all links.
    if (drop.links > 0 && !settings.get_follow_symbolic_links()) {
        const bool onlyLinks = drop.links == drop.files.size();
        const QString question = QString::fromLatin1(onlyLinks ? kOnlyKind : kSomeKind)
                                     .replace(QLatin1String("%1"), QLatin1String("symbolic links"));
        if (!askYesNo(question))
            return;
        settings.set_follow_symbolic_links(1);
    }

    if (!drop.droppedPaths.isEmpty()) {
        Draxle::Communication daemon(Communication::instance(self));
        const QByteArray batchId = Communication::createRandomId(8);
        const int batchSize = drop.droppedPaths.size();
        const QByteArray key = folderKey.toLatin1();
        for (const QString& path : drop.droppedPaths)
            daemon.batchUpload(Communication::createRandomId(8), path, batchId, batchSize, key, true);
    }
    acceptDropAsCopy(event);
}

void acceptDropAsCopy(QDropEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace corvane
