#pragma once

class QWidget;

// Brings forward a window the user did not ask for (the main window when an
// upload starts, a question the daemon asks) without taking the keyboard from
// the program the user types in, and without a window manager taking it for a
// call for attention. Windows the user opened (a click on the tray, a menu, a
// shortcut) are raised and activated as usual; this is not for them.
//
// A raise asked for by an application means something else to each window
// manager: openbox only restacks the window, xfwm4 also gives it the keyboard,
// icewm marks a covered window as demanding attention. A restack request above
// the topmost ordinary window, as a pager sends it (_NET_RESTACK_WINDOW with
// that window as sibling), is carried out quietly by the window managers that
// offer it (openbox, icewm). One that does not offer it (xfwm4) leaves
// the window where it is: the user reaches it by a click or the switcher.
//
// A window mapped for the first time is given the keyboard by some window
// managers (icewm) whatever its _NET_WM_USER_TIME says: such a window is
// mapped with the X input hint off, which every window manager respects, and
// the hint is set again once the window is on screen, so a click or the
// switcher still gives it the keyboard.
//
// Without X11 (the offscreen platform) both come down to Qt's own show and raise.
namespace corvane::QuietForward {

// Puts a shown window above the topmost ordinary window (no panel, nothing
// kept above or full-screen), where the window manager offers a quiet way;
// with no window manager, a plain raise.
void bringForward(QWidget* window);

// Shows the window without giving it the keyboard and brings it forward once
// it is on screen; a shown window is only brought forward. A click on the
// window gives it the keyboard at once.
void showWithoutKeyboard(QWidget* window);

// Whether the window manager on the window's display offers the quiet restack
// (always false without X11).
bool windowManagerRestacks();

} // namespace corvane::QuietForward
