#ifndef TASKBAREXCLUSION_H
#define TASKBAREXCLUSION_H

#include <QObject>

class QWidget;

// Keeps a top-level window out of the desktop's taskbar and pager. Qt gives a
// tool window no such hint, and taskbars (icewm's, tint2) list every managed
// window without it: a button per completion popup, flashing as if it asked
// for attention. The window manager drops a window's states when it is
// withdrawn, so the hint is written again before every map: the window's show
// event comes before Qt maps it, and Qt keeps states it finds on the window.
// Does nothing when Qt does not run on X11.
class TaskbarExclusion : public QObject {
    Q_OBJECT
public:
    // Owned by the window it watches.
    explicit TaskbarExclusion(QWidget* window);

    // Adds the skip-taskbar and skip-pager states to the _NET_WM_STATE of a
    // window that is not mapped. Returns false when there is no X connection.
    static bool markWindow(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};

#endif
