#include "windowplacement.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace corvane::WindowPlacement {

QPoint keptInside(const QRect& area, const QRect& frame)
{
    if (area.isEmpty())
        return frame.topLeft();
    QPoint p = frame.topLeft();
    // Right and bottom first, then left and top: a frame larger than the area
    // keeps its top-left corner, where its title bar and menu are, in sight.
    if (p.x() + frame.width() > area.x() + area.width())
        p.setX(area.x() + area.width() - frame.width());
    if (p.x() < area.x())
        p.setX(area.x());
    if (p.y() + frame.height() > area.y() + area.height())
        p.setY(area.y() + area.height() - frame.height());
    if (p.y() < area.y())
        p.setY(area.y());
    return p;
}

QPoint centredIn(const QRect& area, const QSize& size)
{
    return centredOver(area, area, size);
}

QPoint centredOver(const QRect& over, const QRect& area, const QSize& size)
{
    const QPoint topLeft(over.x() + (over.width() - size.width()) / 2, over.y() + (over.height() - size.height()) / 2);
    return keptInside(area, QRect(topLeft, size));
}

namespace {

bool hasNoFrame(const QWidget* window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    return flags.testFlag(Qt::FramelessWindowHint) || flags.testFlag(Qt::BypassWindowManagerHint)
        || flags.testFlag(Qt::X11BypassWindowManagerHint) || (flags & Qt::WindowType_Mask) == Qt::Popup
        || (flags & Qt::WindowType_Mask) == Qt::ToolTip;
}

// The frame the window manager gave the window when it was last shown; Qt
// keeps it while the window is hidden.
bool knownMargins(const QWidget* window, QMargins* margins)
{
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    if (f == g)
        return false;
    *margins = QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    return true;
}

// A window that nobody sized takes its layout's size when first shown: it is
// placed with that size, as showing it will do.
void settleSize(QWidget* window)
{
    if (window->testAttribute(Qt::WA_Resized) || window->isVisible())
        return;
    window->adjustSize();
    window->setAttribute(Qt::WA_Resized, false);
}

} // namespace

QRect workArea(const QWidget* window)
{
    // Only a window that was placed, or that the window manager has on screen,
    // is on a screen of its own. Qt gives any other the screen under its
    // default geometry, the desktop's origin, which with the primary monitor
    // right of another is the wrong one.
    const QScreen* screen = nullptr;
    if (window) {
        const QWindow* handle = window->windowHandle();
        if (window->testAttribute(Qt::WA_Moved) || (handle && handle->isVisible())) {
            screen = QGuiApplication::screenAt(window->frameGeometry().center());
            if (!screen)
                screen = window->screen();
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget* window)
{
    if (hasNoFrame(window))
        return QMargins();
    QMargins margins;
    if (knownMargins(window, &margins))
        return margins;
    // Window managers give the windows of one program the same decoration.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other != window && other->isVisible() && !hasNoFrame(other) && knownMargins(other, &margins))
            return margins;
    }
    // Unknown until the window manager framed one of our windows: rather a
    // title bar too tall, which only keeps the frame a little further in.
    const int title = QFontMetrics(window->font()).height() + 12;
    return QMargins(4, title, 4, 4);
}

QRect frameAt(const QWidget* window, const QPoint& topLeft)
{
    const QMargins m = frameMargins(window);
    return QRect(topLeft, window->size() + QSize(m.left() + m.right(), m.top() + m.bottom()));
}

void moveFrame(QWidget* window, const QPoint& topLeft)
{
    QMargins known;
    if (!window->testAttribute(Qt::WA_WState_Created) || hasNoFrame(window) || knownMargins(window, &known)) {
        // Qt places the frame itself: before the native window exists it asks
        // the window manager for the frame's corner, afterwards it adds the
        // frame it knows.
        window->move(topLeft);
        return;
    }
    // A native window never shown: Qt would take the point for the client
    // area's and put the title bar above it.
    const QMargins m = frameMargins(window);
    window->move(topLeft + QPoint(m.left(), m.top()));
}

void centre(QWidget* window)
{
    settleSize(window);
    moveFrame(window, centredIn(workArea(window), frameAt(window, QPoint()).size()));
}

void placeDialog(QWidget* window, const QWidget* owner)
{
    settleSize(window);
    if (!window->testAttribute(Qt::WA_Moved)) {
        const QSize size = frameAt(window, QPoint()).size();
        const QWidget* over = owner ? owner->window() : nullptr;
        // Over its owner, on the owner's screen.
        if (over && over->isVisible() && !over->isMinimized())
            moveFrame(window, centredOver(over->frameGeometry(), workArea(over), size));
        else
            moveFrame(window, centredIn(workArea(window), size));
        return;
    }
    moveFrame(window, keptInside(workArea(window), frameAt(window, window->pos())));
}

namespace {

class PlaceAgain : public QObject {
public:
    PlaceAgain(QWidget* window, std::function<void(QWidget*)> place)
        : QObject(window)
        , m_window(window)
        , m_place(std::move(place))
    {
        placeNow();
        connect(qGuiApp, &QGuiApplication::screenAdded, this, &PlaceAgain::watchScreen);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &PlaceAgain::placeIfMoved);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &PlaceAgain::placeIfMoved);
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* screen : screens)
            watchScreen(screen);
    }

private:
    void watchScreen(QScreen* screen)
    {
        connect(screen, &QScreen::availableGeometryChanged, this, &PlaceAgain::placeIfMoved);
        connect(screen, &QScreen::geometryChanged, this, &PlaceAgain::placeIfMoved);
        placeIfMoved();
    }

    // A hidden window is placed again as soon as its work area changes, so
    // that it shows where it belongs. Not while it is being shown: a move
    // then, between Qt's making the native window and the window manager's
    // mapping it, can cost the window its frame.
    void placeIfMoved()
    {
        if (!m_window->isVisible() && workArea(m_window) != m_area)
            placeNow();
    }

    void placeNow()
    {
        m_place(m_window);
        m_area = workArea(m_window);
    }

    QWidget* m_window;
    std::function<void(QWidget*)> m_place;
    QRect m_area;
};

} // namespace

void placeWhileHidden(QWidget* window, std::function<void(QWidget*)> place)
{
    new PlaceAgain(window, std::move(place));
}

void moveInside(QWidget* window, const QPoint& wanted)
{
    settleSize(window);
    moveFrame(window, keptInside(workArea(window), frameAt(window, wanted)));
}

} // namespace corvane::WindowPlacement
