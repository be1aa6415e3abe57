#ifndef QUIETRAISE_H
#define QUIETRAISE_H

class QWidget;

// Raises one of the panel's top-level windows (the status window, a completion
// popup) in a way no window manager reads as a request for attention.
//
// A window manager may take a raise that an application asks for while its
// window does not hold the keyboard, and the panel's windows never do, as a
// call for the user: icewm marks the window as demanding attention whenever
// another window covers it at that moment (the panel's own popups do, sliding
// into place), and lists it in its taskbar whatever its skip-taskbar state
// says; a restack message sent as a pager would is treated the same. So a
// window the window manager has on screen is not asked to rise: it came up on
// top when it was mapped, and the popups keep above other programs' windows by
// their stays-on-top state. A window not on screen, a window no window manager
// manages (override-redirect) and a desktop without a window manager get a
// plain raise, which no one can take for a call.
class QuietRaise {
public:
    static void raise(QWidget* window);
};

#endif
