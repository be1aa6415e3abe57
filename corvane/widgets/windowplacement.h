#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Where the suite puts a window it places itself. Every such window keeps its
// whole frame, title bar included, inside the work area of its screen (the
// screen less the panels that reserve an edge, QScreen::availableGeometry), so
// that it can always be seen and moved by its title bar.
namespace corvane::WindowPlacement {

// The top-left corner for a frame wanted at `frame` that keeps it inside
// `area`: moved in just far enough. A frame wider or taller than the area has
// its left or top edge on the area's, so its title bar and close button stay
// reachable. An empty area (no screen known) changes nothing.
QPoint keptInside(const QRect& area, const QRect& frame);

// The top-left corner of a frame of `size` centred on `area`, kept inside it.
QPoint centredIn(const QRect& area, const QSize& size);

// The top-left corner of a frame of `size` centred on the rectangle `over`
// (the window a dialog belongs to), kept inside `area`.
QPoint centredOver(const QRect& over, const QRect& area, const QSize& size);

// What follows applies the rule to a top-level window, in logical pixels.

// The work area of the screen the window was placed on or is shown on; for a
// window never placed nor shown, the primary screen's.
QRect workArea(const QWidget* window);

// The window's frame margins: as the window manager last gave them, else as
// another shown window has them, else a guess of a title bar's height; none
// for a window without a frame.
QMargins frameMargins(const QWidget* window);

// The window's frame as it would be with its frame's top-left corner at `topLeft`.
QRect frameAt(const QWidget* window, const QPoint& topLeft);

// Puts the window's frame (not its client area) with its top-left corner at
// `topLeft`.
void moveFrame(QWidget* window, const QPoint& topLeft);

// Centres the window on its work area.
void centre(QWidget* window);

// Puts the window before it is shown: the first time centred over `owner`
// when that is shown, else on the work area; after that where it was left,
// drawn back inside the work area should that have changed.
void placeDialog(QWidget* window, const QWidget* owner);

// Puts the window's frame top-left corner at `wanted`, kept inside the work area.
void moveInside(QWidget* window, const QPoint& wanted);

// Runs `place` on the window now, and again whenever its work area changes
// while it is hidden (a panel that reserved its edge after the window was
// built, a new resolution, a screen added or gone), so that it shows where it
// belongs on the desktop of that moment. The rule lives as long as the window.
void placeWhileHidden(QWidget* window, std::function<void(QWidget*)> place);

} // namespace corvane::WindowPlacement
