// Shows one shared widget in a typical state, for looking at it on a real
// display: widget_showcase status|dialog|notice
#include "corvane/draxle/protocol.h"
#include "corvane/widgets/dialogdestinationfolder.h"
#include "corvane/widgets/nofeaturepopupdialog.h"
#include "corvane/widgets/status.h"
#include "fakedaemon.h"

#include <QApplication>
#include <QTimer>

using namespace Draxle::Protocol;

// Builds the one widget named by the first argument, shows it and runs the event loop until the
// application quits. Without an argument it is the status strip, and an unknown word brings up the
// notice. The strip is fed by direct calls, while requests for folder lists are answered by the
// scripted daemon. The daemon is declared before the widget pointer, so the widget is destroyed
// first, and both go before the application object.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("status");
    FakeDaemon daemon;
    std::unique_ptr<QWidget> shown;

    if (what == QLatin1String("status")) {
        auto* w = new corvane::status(QPoint(100, 100), 1, nullptr, 1.5);
        w->setActivityState(Draxle::DRAXLE_UPLOADING);
        w->batchUploadIncoming("B1", QStringLiteral("holiday.jpg"), corvane::MD_UPLOAD_ORIGIN_FILE);
        w->batchUploadInitialized("B1", QStringLiteral("holiday.jpg"), 12, 1000);
        w->setCurrentBatchId("B1");
        Draxle::BatchUploadProgress p;
        p.batchId = "B1";
        p.filesComplete = 5;
        p.bytesUploaded = 420;
        p.bytesFailed = 120;
        p.secondsMeasured = 12;
        p.bytesLast2s = 30;
        p.bytesLast10s = 200;
        p.secondsLeft = 125;
        p.secondsLeftAll = 125;
        // Five and a half seconds lie past the five that the strip waits between texts when more
        // than a minute is left, here 125 seconds. p is copied because it is gone when the timer
        // fires.
        QTimer::singleShot(5500, w, [w, p] {
            w->batchUploadProgress(p);
            w->UpdateStatus(true);
        });
        shown.reset(w);
    } else if (what == QLatin1String("dialog")) {
        daemon.listen();
        daemon.script(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, [&daemon](const FakeDaemon::Request& r) {
            FolderListInfoXml q;
            r.decode(q);
            QByteArray xml = "<response><folder_content><folders>";
            // Only a request for this key gets folders; for others the list comes back empty.
            if (q.folderKey == "myfiles") {
                const char* names[] = { "Quovra Tandro", "Photos", "documents", "Music", "Work projects" };
                int i = 0;
                for (const char* n : names) {
                    xml += "<folder><folderkey>k" + QByteArray::number(i) + "</folderkey><name>" + n
                        + "</name><folder_count>" + (i == 1 ? "2" : "0") + "</folder_count></folder>";
                    ++i;
                }
            }
            xml += "</folders></folder_content></response>";
            daemon.answer(r, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, XmlResponse { 200, xml });
        });
        auto* d = new corvane::DialogDestinationFolder(corvane::LISTENER_TARVIK);
        d->setWindowTitle(QStringLiteral("Select a destination folder"));
        d->move(100, 100);
        shown.reset(d);
    } else {
        shown.reset(new NoFeaturePopUpDialog);
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
    return app.exec();
}
