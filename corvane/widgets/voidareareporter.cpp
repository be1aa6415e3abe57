#include "corvane/widgets/voidareareporter.h"

#include "corvane/draxle/protocol.h"
#include "corvane/ipc/communication.h"

#include <QEvent>
#include <QWidget>

namespace corvane {

namespace {

QPointer<Communication>& endpoint()
{
    static QPointer<Communication> e;
    return e;
}

}

VoidAreaReporter::VoidAreaReporter(QWidget* window, const QByteArray& name)
    : QObject(window)
    , m_window(window)
    , m_name(name)
{
    // A window placed as it shows, or dragged, moves several times in a
    // moment: the panel hears of where it came to rest.
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, &VoidAreaReporter::reportNow);
    window->installEventFilter(this);
}

VoidAreaReporter::~VoidAreaReporter()
{
    if (!m_reported.isNull())
        send(QRect());
}

void VoidAreaReporter::setEndpoint(Communication* e)
{
    endpoint() = e;
}

QByteArray VoidAreaReporter::tag() const
{
    const Communication* e = endpoint();
    return m_name + '@' + QByteArray::number(e ? int(e->receiver()) : 0);
}

bool VoidAreaReporter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange: m_settle.start(); break;
    case QEvent::Hide:
        // Withdrawn at once: the popups may come back as soon as it is gone.
        m_settle.stop();
        reportNow();
        break;
    default: break;
    }
    return false;
}

void VoidAreaReporter::reportNow()
{
    const bool shown = m_window->isVisible() && !m_window->isMinimized();
    const QRect area = shown ? m_window->frameGeometry() : QRect();
    if (area == m_reported)
        return;
    send(area);
}

void VoidAreaReporter::send(const QRect& area)
{
    m_reported = area;
    Communication* e = endpoint();
    if (!e)
        return;
    e->send(LISTENER_OLVEX, MESSAGE_TYPE_VOID_AREA, Communication::createRandomId(8),
            Draxle::Protocol::encode(Draxle::Protocol::VoidArea { tag(), area }), false);
}

} // namespace corvane
