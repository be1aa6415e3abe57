// The suite's question, notices and dialogs tell the status panel where they
// stand while they show, so that no completion popup covers them (nor their
// buttons); the test process plays the status panel (receiver 7).
#include "services-manager/batchpromotiondialog.h"
#include "services-manager/dialogdefaultfolder.h"
#include "services-manager/dialogeventviewer.h"
#include "services-manager/dialogsettings.h"
#include "services-manager/dialogversion.h"
#include "services-manager/upselldialog.h"

#include "corvane/draxle/protocol.h"
#include "corvane/ipc/communication.h"
#include "corvane/widgets/dialogdestinationfolder.h"
#include "corvane/widgets/nofeaturepopupdialog.h"
#include "corvane/widgets/voidareareporter.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using Factory = std::function<QDialog*()>;
// Lets a table row carry a function that makes the window, as QTest columns need a declared
// meta-type.
Q_DECLARE_METATYPE(Factory)

namespace {

// The last area the panel heard of under a tag that begins with `name`;
// false when none came.
bool lastArea(const QSignalSpy& spy, const QByteArray& name, QRect& area)
{
    // Without a match the caller's rectangle keeps its old value, so the result has to be tested
    // before the area is used.
    bool found = false;
    for (const QList<QVariant>& m : spy) {
        // Argument 0 of the signal is the message type and argument 4 the payload; other messages
        // to the panel are passed over.
        if (m.at(0).value<corvane::message_type_t>() != corvane::MESSAGE_TYPE_VOID_AREA)
            continue;
        Draxle::Protocol::VoidArea a;
        // The '@' ends the name, so "settings" matches "settings@1" but not "settingsother@1".
        // What follows it is not compared.
        if (!Draxle::Protocol::decode(m.at(4).toByteArray(), a) || !a.tag.startsWith(name + '@'))
            continue;
        // The loop runs on after a match, so the newest report wins. A null area counts as found
        // too: that is how a window gives its place back.
        area = a.area;
        found = true;
    }
    return found;
}

}

class tst_selkor_windowareas : public QObject {
    Q_OBJECT
private:
    corvane::Communication* panel = nullptr;

private Q_SLOTS:
    // Runs before any window is made: the panel's endpoint must exist to receive reports, and the
    // reporter is given a different endpoint to send them from.
    void initTestCase()
    {
        panel = corvane::Communication::instance(corvane::LISTENER_OLVEX);
        corvane::VoidAreaReporter::setEndpoint(corvane::Communication::instance(corvane::LISTENER_ANONYMOUS));
    }

    // The rows hold factories, not windows, because this table is filled before the first row
    // runs; each window is made only in its own row.
    void shownWindowsKeepPopupsAway_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("upload-order question")
            << Factory([] { return new batch_promotion_dialog; }) << QByteArray("selkorquestion");
        QTest::newRow("feature unavailable")
            << Factory([] { return new NoFeaturePopUpDialog; }) << QByteArray("nofeature");
        QTest::newRow("quota notice") << Factory([] { return new UpSellDialog; }) << QByteArray("quotanotice");
        QTest::newRow("settings") << Factory([] { return new DialogSettings(QStringLiteral("x"), 0, false); })
                                  << QByteArray("settings");
        QTest::newRow("default folder") << Factory([] { return new DialogDefaultFolder; })
                                        << QByteArray("defaultfolder");
        QTest::newRow("destination folder")
            << Factory([] { return new corvane::DialogDestinationFolder(corvane::LISTENER_ANONYMOUS); })
            << QByteArray("destination");
        QTest::newRow("event viewer") << Factory([] { return new DialogEventViewer; }) << QByteArray("eventviewer");
        QTest::newRow("about box") << Factory([] { return new DialogVersion; }) << QByteArray("about");
    }
    void shownWindowsKeepPopupsAway()
    {
        QFETCH(Factory, make);
        QFETCH(QByteArray, name);
        // Set up before the window shows, so its first report is not missed, and new for each row.
        QSignalSpy spy(panel, &corvane::Communication::receivedMessage);
        // Owned here, so the window is deleted even when a failed check returns early.
        std::unique_ptr<QDialog> window(make());
        QRect area;
        window->show();
        // Checked again and again while events are processed. The frame is read afresh each time,
        // since the window manager may add or move it after show(); lastArea stands first because
        // it fills the area being compared.
        QTRY_VERIFY_WITH_TIMEOUT(lastArea(spy, name, area) && area == window->frameGeometry(), 10000);
        QVERIFY(area.isValid());

        // Moved (placed again, or dragged), it says where it came to rest.
        window->move(window->pos() + QPoint(37, 23));
        // The shift makes the earlier report differ from the new frame: a window at 100,100 goes
        // to 137,123, so only a fresh report can match.
        QTRY_VERIFY_WITH_TIMEOUT(lastArea(spy, name, area) && area == window->frameGeometry(), 10000);

        // Closed, it gives the place back.
        window->close();
        // The window object still exists here; closing it alone must produce the null area.
        QTRY_VERIFY_WITH_TIMEOUT(lastArea(spy, name, area) && area.isNull(), 10000);

        // Gone while shown, too.
        spy.clear();
        window->show();
        // With the spy emptied, only a report from this second showing can count.
        QTRY_VERIFY_WITH_TIMEOUT(lastArea(spy, name, area) && area.isValid(), 10000);
        // Deleted without being closed first, so the null area has to come from its destruction.
        // The window must not be touched after this.
        window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(lastArea(spy, name, area) && area.isNull(), 10000);
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(tst_selkor_windowareas)
#include "tst_selkor_windowareas.moc"
