// Files dropped on the tray's drop zone reach the service through the real
// daemon; while the daemon reports no connection a drop only shows the notice.
#include "draganddroppopup.h"
#include "hiddensystraywindow.h"

#include "draxleprocess.h"
#include "refservice.h"
#include "servicestate.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/nofeaturepopupdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The file is closed when f goes out of scope, so the content is on disk before a test drops the
// path.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The zone with its drop handling in reach, as the window system would call it.
class Zone : public DragAndDropPopup {
public:
    using DragAndDropPopup::dropEvent;
};

// Drops the paths on the zone as a file manager would.
void drop(Zone* zone, const QStringList& paths)
{
    // The event only points at this object, which lives until drop() returns. The handler is
    // therefore called directly instead of the event being posted.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data.setUrls(urls);
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    zone->dropEvent(&event);
}

} // namespace

// The cases share one service and one daemon and run in the order they are declared. The offline
// case comes first, while the service still holds no files, and the upload case then checks that
// its file never arrived later.
class TestTrayDrop : public QObject {
    Q_OBJECT
private:
    RefService m_service;
    DraxleProcess m_daemon;
    QTemporaryDir m_files;

private slots:
    void initTestCase()
    {
        // The order matters: the service has to run before its environment is applied here and
        // given to the daemon, and the account and settings are in place before the daemon starts.
        QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
        m_service.applyToThisProcess();
        QVERIFY(m_service.seedAccount(QStringLiteral("drop@example.com"), QStringLiteral("secret-2")));
        DraxleProcess::seedSettings(QStringLiteral("drop@example.com"), QStringLiteral("secret-2"));
        corvane::registry settings;
        settings.set_runonce();
        settings.set_folder_selection(false);
        m_daemon.setEnvironment(m_service.env());
        QVERIFY(m_daemon.start());
        // The tray's own receiver, as in the tray.
        QVERIFY(corvane::Communication::instance(corvane::LISTENER_TARVIK));
    }

    void cleanupTestCase()
    {
        m_daemon.stop();
        corvane::Communication::closeAll();
    }

    void offlineDropOnlyShowsNotice()
    {
        writeFile(m_files.filePath(QStringLiteral("offline.txt")), "never sent\n");
        Zone zone;
        // 4 | 1 is 5, a state isOffline has to report as offline; negated, it tells the zone that
        // no network is available.
        zone.setNetworkAvailable(!HiddenSystrayWindow::isOffline(4 | 1));
        bool noticeShown = false;
        // The timer is armed before the drop because the modal notice holds drop() in its own
        // event loop. The timer fires inside that loop, and reject() is what lets drop() return.
        QTimer::singleShot(500, this, [&noticeShown] {
            if (auto* notice = qobject_cast<NoFeaturePopUpDialog*>(QApplication::activeModalWidget())) {
                noticeShown = true;
                notice->reject();
            }
        });
        drop(&zone, { m_files.filePath(QStringLiteral("offline.txt")) });
        QVERIFY(noticeShown);
        // An upload would take a moment to arrive, so looking at once would prove nothing.
        QTest::qWait(3000);
        QVERIFY(ServiceState(m_service.state()).files.isEmpty());
    }

    void droppedFilesAreUploaded()
    {
        writeFile(m_files.filePath(QStringLiteral("one.txt")), "first file\n");
        writeFile(m_files.filePath(QStringLiteral("two.bin")), QByteArray(5000, 'x'));
        QDir(m_files.path()).mkdir(QStringLiteral("folder"));
        writeFile(m_files.filePath(QStringLiteral("folder/inner.txt")), "inside\n");

        Zone zone;
        zone.show();
        drop(&zone,
             { m_files.filePath(QStringLiteral("one.txt")), m_files.filePath(QStringLiteral("two.bin")),
               m_files.filePath(QStringLiteral("folder")) });
        // A drop closes the zone at once.
        QVERIFY(zone.isHidden());
        // The uploads happen in the daemon's process, so the service is polled. Three files are
        // due: one.txt, two.bin and inner.txt from within the folder.
        QTRY_VERIFY_WITH_TIMEOUT(ServiceState(m_service.state()).files.size() >= 3, 60000);
        const QStringList names = ServiceState::names(ServiceState(m_service.state()).files);
        QVERIFY2(names.contains(QStringLiteral("one.txt")), qPrintable(names.join(',')));
        QVERIFY(names.contains(QStringLiteral("two.bin")));
        QVERIFY(names.contains(QStringLiteral("inner.txt")));
        // Shows that the offline drop was not kept and sent later.
        QVERIFY(!names.contains(QStringLiteral("offline.txt")));
    }
};

// The zone and the notice are widgets, so a full QApplication is needed.
QTEST_MAIN(TestTrayDrop)
#include "tst_traydrop.moc"
