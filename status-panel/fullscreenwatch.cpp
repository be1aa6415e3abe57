/*
 * Finds out from window manager properties, read over XCB, whether another program's window covers
 * the primary screen, and reports when that changes. While the timer runs, poll calls check, which
 * works out the screen area, asks otherProgramFullScreen and emits changed only if the answer
 * differs from the remembered one. A direct call to check updates the same remembered answer.
 */
#include "fullscreenwatch.h"
#include "corvane/widgets/x11connection.h"

#include <QApplication>
#include <QScreen>
#include <QSet>
#include <QVector>
#include <QWidget>

#include <cstdlib>

namespace {

// Filled by position in atoms(), and the fields share one type, so the compiler would not notice a
// swapped pair. Keep both lists in the same order.
struct Atoms {
    xcb_atom_t stacking, currentDesktop, desktop, state, fullScreen, hidden, type, normal, dialog;
};

const Atoms& atoms(xcb_connection_t* c)
{
    // Looked up on the first call and kept for the life of the process.
    static const Atoms a { corvane::X11Connection::atom(c, "_NET_CLIENT_LIST_STACKING"),
                           corvane::X11Connection::atom(c, "_NET_CURRENT_DESKTOP"),
                           corvane::X11Connection::atom(c, "_NET_WM_DESKTOP"),
                           corvane::X11Connection::atom(c, "_NET_WM_STATE"),
                           corvane::X11Connection::atom(c, "_NET_WM_STATE_FULLSCREEN"),
                           corvane::X11Connection::atom(c, "_NET_WM_STATE_HIDDEN"),
                           corvane::X11Connection::atom(c, "_NET_WM_WINDOW_TYPE"),
                           corvane::X11Connection::atom(c, "_NET_WM_WINDOW_TYPE_NORMAL"),
                           corvane::X11Connection::atom(c, "_NET_WM_WINDOW_TYPE_DIALOG") };
    return a;
}

using corvane::X11Connection::values;

// A window's own geometry is relative to its parent, often a window manager frame, so the position
// comes from a translation to the root. If the window vanished meanwhile, the result is a null
// rectangle, which intersects nothing.
QRect rootGeometry(xcb_connection_t* c, xcb_window_t w, xcb_window_t root)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    xcb_translate_coordinates_reply_t* t
        = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    QRect r;
    if (g && t)
        r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return r;
}

QSet<quint32> ownWindows()
{
    QSet<quint32> own;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // internalWinId, unlike winId, does not create a native window for a widget that has none
        // yet.
        if (w->internalWinId())
            own.insert(quint32(w->internalWinId()));
    }
    return own;
}

}

FullScreenWatch::FullScreenWatch(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &FullScreenWatch::poll);
}

bool FullScreenWatch::otherProgramFullScreen(const QRect& screenArea)
{
    xcb_connection_t* c = corvane::X11Connection::get();
    if (!c)
        return false;
    const xcb_window_t root = corvane::X11Connection::root(c);
    const Atoms& a = atoms(c);
    if (a.stacking == XCB_ATOM_NONE || a.fullScreen == XCB_ATOM_NONE)
        return false;
    const QVector<quint32> stacking = values(c, root, a.stacking, XCB_ATOM_WINDOW); // bottom to top
    const QVector<quint32> current = values(c, root, a.currentDesktop, XCB_ATOM_CARDINAL);
    const QSet<quint32> own = ownWindows();
    // From the top down: the first window of another program on this screen
    // and desktop that the user looks at decides. Panels, docks, menus and
    // the like lie above a full-screen window on some desktops and are passed
    // over.
    for (int i = stacking.size() - 1; i >= 0; --i) {
        const xcb_window_t w = stacking.at(i);
        if (own.contains(w))
            continue;
        const QVector<quint32> state = values(c, w, a.state, XCB_ATOM_ATOM);
        if (state.contains(a.hidden))
            continue;
        const QVector<quint32> desktop = values(c, w, a.desktop, XCB_ATOM_CARDINAL);
        // 0xFFFFFFFF marks a window shown on every desktop. If either property is missing, the
        // window is not ruled out by its desktop.
        if (!desktop.isEmpty() && !current.isEmpty() && desktop.first() != 0xFFFFFFFFu
            && desktop.first() != current.first())
            continue;
        const QVector<quint32> type = values(c, w, a.type, XCB_ATOM_ATOM);
        // A window that states no type counts as an ordinary one.
        const bool plain = type.isEmpty() || type.first() == a.normal || type.first() == a.dialog;
        if (!plain || !rootGeometry(c, w, root).intersects(screenArea))
            continue;
        // The search ends here whatever the answer: an ordinary window lying over a full-screen
        // video gives false.
        return state.contains(a.fullScreen);
    }
    return false;
}

bool FullScreenWatch::check()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    bool active = false;
    if (screen) {
        // X speaks device pixels; a screen's origin stays in them.
        const QRect logical = screen->geometry();
        // Only the size is scaled: 1280 by 720 at (1920, 0) with a ratio of 1.5 becomes 1920 by
        // 1080 at (1920, 0).
        active = otherProgramFullScreen(QRect(logical.topLeft(), logical.size() * screen->devicePixelRatio()));
    }
    if (active != m_active) {
        // Stored before the signal so that a slot calling active() reads the new answer.
        m_active = active;
        Q_EMIT changed(active);
    }
    return active;
}

void FullScreenWatch::start()
{
    // Starting a running timer begins its interval anew, so frequent calls would keep putting off
    // the next look.
    if (!m_timer.isActive())
        m_timer.start();
}

void FullScreenWatch::stop()
{
    // The last answer is kept, and the next check compares against it.
    m_timer.stop();
}

void FullScreenWatch::poll()
{
    check();
}
