#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class CaptureBackend;
class QWidget;

// Keeps the keyboard with the capture on a real window manager, so that the
// first Escape reaches it. The backdrop bypasses the window manager, which
// therefore never gives it the focus; and whenever one of our windows goes
// away the window manager hands the focus to some other program's window.
// So while the backdrop is in front the whole keyboard is held for it (the
// usual way of a full-screen capture); while a dialog of the tool is up the
// hold is let go and the dialog gets the focus; with neither shown (an
// upload under way) nothing is held. Every show or hide of one of our
// windows settles the keyboard anew, since a window that goes away also
// takes the focus with it (and a menu's own hold ends with the menu); so does
// a late focus change by another program while the backdrop is held, a few
// times over, since the keys reach the capture anyway but its shortcuts work
// only in the active window.
class KeyboardHold : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Backdrop,
        Dialog, // a dialog or message box: it gets the focus, nothing is held
        Popup, // a menu: it holds the keyboard itself while it is open
        Other, // a notice: it does not take the keyboard from the capture
    };
    struct Decision {
        int target = -1; // index into the shown windows; -1 for none
        bool hold = false;
        bool leaveAlone = false;
    };
    // shown: the tool's windows on screen, in the order they were shown.
    static Decision decide(const QList<Kind>& shown);

    // The back end stays the caller's; the backdrop must outlive this object.
    KeyboardHold(CaptureBackend* capture, QWidget* backdrop, QObject* parent = nullptr);
    ~KeyboardHold() override;

    // Settles the keyboard after the current events (also done on every show
    // or hide of one of our windows).
    void update();
    bool isHeld() const { return m_held; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kind kindOf(const QWidget* w) const;
    void apply();
    void release();

    CaptureBackend* m_capture;
    QWidget* m_backdrop;
    QList<QPointer<QWidget>> m_shown; // in the order they were shown
    QTimer m_settle; // coalesces the shows and hides of one moment
    QTimer m_retry;
    QElapsedTimer m_trying;
    bool m_held = false;
    bool m_warned = false;
    int m_reclaims = 0; // focus taken back since the last show or hide
};
