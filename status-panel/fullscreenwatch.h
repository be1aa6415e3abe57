#ifndef FULLSCREENWATCH_H
#define FULLSCREENWATCH_H

#include <QObject>
#include <QRect>
#include <QTimer>

// Whether a window of another program fills the popups' screen in front of
// everything else (a video, a presentation), asked of the window manager's
// list of windows while it runs. The completion popups stay above other
// windows; while such a window is in front they wait hidden, on every window
// manager alike (each layers full-screen and always-on-top windows its own
// way).
class FullScreenWatch : public QObject {
    Q_OBJECT
public:
    explicit FullScreenWatch(QObject* parent = nullptr);

    // Looks now (and remembers the answer); false without X11 or a window
    // manager that names its windows.
    bool check();
    bool active() const { return m_active; }

    // Keeps looking every half second while something waits on the answer.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // The same question for a screen area in device pixels, every window
    // of this process left out.
    static bool otherProgramFullScreen(const QRect& screenArea);

Q_SIGNALS:
    void changed(bool active);

private:
    void poll();

    QTimer m_timer;
    bool m_active = false;
};

#endif
