// The upload-order question and the two notices are built with the main
// window, at log-in, and shown much later. A panel that reserves its edge in
// between (or a new resolution) changes the work area: shown then, each one
// must come up inside the work area of that moment, not the one it was built
// on. The panel is played by a dock of the test's own that reserves the right
// part of the screen; what is judged is the position the program asks for as
// it shows the window, not where the window manager may move it afterwards.
#include "corvane/widgets/nofeaturepopupdialog.h"
#include "services-manager/batchpromotiondialog.h"
#include "services-manager/upselldialog.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace {

// A panel on the right edge of a screen of the size that reserves `width`
// pixels of it, as long as it lives.
class RightDock {
public:
    RightDock(int width, const QSize& screen)
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        const Window root = DefaultRootWindow(m_display);
        const Window dock
            = XCreateSimpleWindow(m_display, root, screen.width() - width, 0, width, screen.height(), 0, 0, 0x303030);
        const Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        const Atom dockType = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(m_display, dock, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dockType), 1);
        // Left, right, top, bottom, then each strut's span (the right one's
        // from the top of the screen to its bottom).
        const long strut[12] = { 0, width, 0, 0, 0, 0, 0, screen.height() - 1, 0, 0, 0, 0 };
        XChangeProperty(m_display, dock, XInternAtom(m_display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(m_display, dock, XInternAtom(m_display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(m_display, dock);
        XFlush(m_display);
    }
    // Its window goes with its connection.
    ~RightDock()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

private:
    Display* m_display;
};

// Built as the main window builds it.
QWidget* build(int kind)
{
    switch (kind) {
    case 0: return new batch_promotion_dialog;
    case 1: return new NoFeaturePopUpDialog;
    default: return new UpSellDialog;
    }
}

} // namespace

class tst_selkor_workareachange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void shownInsideTheWorkAreaOfTheMoment_data();
    void shownInsideTheWorkAreaOfTheMoment();

private:
    QRect m_desktopArea;
};

void tst_selkor_workareachange::initTestCase()
{
    // The desktop's own panel has reserved its edge.
    QScreen* screen = QGuiApplication::primaryScreen();
    QTRY_VERIFY_WITH_TIMEOUT(screen->availableGeometry() != screen->geometry(), 10000);
    m_desktopArea = screen->availableGeometry();
}

void tst_selkor_workareachange::init()
{
    // Each row starts on the desktop as it was, without the last row's dock.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry(), m_desktopArea, 10000);
}

void tst_selkor_workareachange::shownInsideTheWorkAreaOfTheMoment_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("upload-order question") << 0;
    QTest::newRow("feature-unavailable notice") << 1;
    QTest::newRow("quota notice") << 2;
}

void tst_selkor_workareachange::shownInsideTheWorkAreaOfTheMoment()
{
    QFETCH(int, kind);
    QScreen* screen = QGuiApplication::primaryScreen();
    const std::unique_ptr<QWidget> window(build(kind));
    QVERIFY(m_desktopArea.contains(window->pos()));

    // A dock takes the strip of the screen where the window's right part
    // would show, and leaves room enough for the whole window.
    const int reserved = screen->geometry().right() - (window->pos().x() + window->width()) + 20;
    RightDock dock(reserved, screen->geometry().size());
    QVERIFY(dock.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(screen->availableGeometry().right() <= screen->geometry().right() - reserved, 10000);
    const QRect area = screen->availableGeometry();
    window->show();
    // Where the window was asked to go, as its frame's top-left corner.
    const QRect frame(window->pos(), window->frameGeometry().size());
    window->hide();
    qInfo() << "frame" << frame << "work area" << area;
    QVERIFY2(area.contains(frame), "the window is shown outside the work area");
}

QTEST_MAIN(tst_selkor_workareachange)
#include "tst_selkor_workareachange.moc"
