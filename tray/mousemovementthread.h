#ifndef QV_TARVIK_MOUSEMOVEMENTTHREAD_H
#define QV_TARVIK_MOUSEMOVEMENTTHREAD_H

#include <QThread>

class QVSystemTrayIcon;

// Polls the pointer's position every 300 ms for the tray icon. The thread only
// keeps the clock; the thread object lives in the GUI thread, so each poll
// (the X query included) runs there, next to the rest of the X traffic.
class MouseMovementThread : public QThread {
    Q_OBJECT
public:
    static constexpr int PollMs = 300;

    explicit MouseMovementThread(QVSystemTrayIcon* icon);

public Q_SLOTS:
    void getX11MousePos();

protected:
    void run() override;

private:
    QVSystemTrayIcon* m_icon;
};

#endif
