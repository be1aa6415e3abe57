#ifndef TASKBAREXCLUSION_H
#define TASKBAREXCLUSION_H

#include <QElapsedTimer>
#include <QObject>

class QWidget;

// Keeps a top-level window out of the desktop's taskbar and pager. Qt gives a
// tool window no such hint, and taskbars (icewm's, tint2) list every managed
// window without it: a button per completion popup, flashing as if it asked
// for attention. The window manager drops a window's states when it is
// withdrawn, so the hint is written again before every map: the window's show
// event comes before Qt maps it, and Qt keeps states it finds on the window.
// A window hidden and shown again at once would be mapped before a busy
// window manager has taken in the withdrawal: one then drops the states
// written for the map too (stay-on-top included), another loses the map and
// leaves the window unmapped. So the show waits, briefly, for the withdrawal.
// Does nothing when Qt does not run on X11.
class TaskbarExclusion : public QObject {
    Q_OBJECT
public:
    // Owned by the window it watches.
    explicit TaskbarExclusion(QWidget* window);

    // Adds the skip-taskbar and skip-pager states to the _NET_WM_STATE of a
    // window that is not mapped. Returns false when there is no X connection.
    static bool markWindow(QWidget* window);

    // Waits, up to the limit, until the window manager has taken in the
    // withdrawal of a window that was just hidden (X11 has a client map a
    // withdrawn window again only then). Returns at once for a window the
    // window manager does not hold; false when the limit passed.
    static bool awaitWithdrawal(QWidget* window, int limitMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QElapsedTimer m_hidden; // since the window was last hidden

};

#endif
