#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QWidget;

namespace corvane {

class Communication;

// Tells the status panel which screen area a window of the suite covers
// while it shows (MESSAGE_TYPE_VOID_AREA), so that the completion popups,
// which stay above other windows, keep out of its way: a question or a
// notice is never hidden behind a popup. A window hidden, closed or gone
// withdraws its area.
//
// The reports go out through the program's own endpoint, which the program
// names once (setEndpoint); without one, nothing is sent.
class VoidAreaReporter : public QObject {
    Q_OBJECT
public:
    // Watches `window` (and is owned by it); `name` tells its area apart
    // from those of the program's other windows.
    VoidAreaReporter(QWidget* window, const QByteArray& name);
    ~VoidAreaReporter() override;

    static void setEndpoint(Communication* endpoint);

    // The tag the area travels under: the name and the program's receiver,
    // as two programs show the same notice.
    QByteArray tag() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportNow();
    void send(const QRect& area);

    QWidget* m_window;
    QByteArray m_name;
    QRect m_reported;
    QTimer m_settle;
};

} // namespace corvane
