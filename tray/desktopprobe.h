#ifndef QV_TARVIK_DESKTOPPROBE_H
#define QV_TARVIK_DESKTOPPROBE_H

#include <QObject>
#include <QProcess>
#include <QTimer>

// Finds out once, at start, whether the desktop is GNOME 3, whose shell shows
// tray balloons badly enough that the tray leaves them out there. The desktop's
// name comes from XDG_CURRENT_DESKTOP; only a GNOME desktop (or one that does not
// say) is asked "gnome-session --version", in the background and with a time
// limit, so no batch ever waits for it.
class DesktopProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int ProbeTimeoutMs = 5000;

    explicit DesktopProbe(QObject* parent = nullptr);

    // Starts the probe for the desktop named by currentDesktop (the value of
    // XDG_CURRENT_DESKTOP).
    void start(const QString& currentDesktop);
    bool isDone() const { return m_done; }
    bool balloonsSuppressed() const { return m_suppressed; }

    // Whether a desktop needs the version probe at all.
    static bool needsVersionProbe(const QString& currentDesktop);
    // Whether gnome-session's answer names GNOME 3.
    static bool isGnome3(const QByteArray& versionOutput);

Q_SIGNALS:
    void done();

private:
    void finish(bool suppressed);

    QProcess m_process;
    QTimer m_limit;
    bool m_done = false;
    bool m_suppressed = false;
};

#endif
