/*
 * Runs the drop zone with three single-shot timers and two pointer flags. systrayEntered() places
 * the window and show() starts the fade-in; once the pointer has left both the icon and the zone,
 * m_hideTimer runs out and hide() starts the fade-out, which ends in hideAtOnce(). Coming back to
 * either one during the fade-out calls show() again, which turns the fade round. Both fades are
 * timed against m_clock, and the area the zone covers is announced through voidOlvexArea, with an
 * empty rectangle when it goes.
 */
#include "draganddroppopup.h"
#include "traydrop.h"
#include "x11support.h"

#include "corvane/settings/registry.h"
#include "corvane/widgets/uploaddroppedfiles.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

DragAndDropPopup::DragAndDropPopup(QWidget* parent)
    : QDialog(parent)
{
    m_clock.start();
    m_image = QPixmap(QStringLiteral(":/images/drop_graphic_linux.png"));
    // The zone comes up unasked while the user may be typing elsewhere, and a
    // drop or a click on its button needs no keyboard: it never takes the
    // focus, and its button's tool tip shows all the same.
    setWindowFlags(Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAcceptDrops(true);
    if (x11support::compositingManagerRunning()) {
        setFixedSize(m_image.size());
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    } else {
        // Without a compositor the picture's soft outer border would show on
        // an opaque square, so it is cut away.
        setFixedSize(m_image.size() - QSize(20, 20));
        // The window is 20 pixels smaller each way, so shifting the picture by 10 cuts an equal
        // strip from all four sides.
        m_paintOffset = QPoint(-10, -10);
    }

    // Single-shot, because each fade step arms the next one itself. A fade timer is then active
    // only while a further step is due, which show(), hide() and the pointer handlers rely on.
    for (QTimer* t : { &m_fadeInTimer, &m_fadeOutTimer, &m_hideTimer })
        t->setSingleShot(true);
    m_fadeInTimer.setInterval(10);
    m_fadeOutTimer.setInterval(10);
    m_hideTimer.setInterval(HideDelayMs);
    connect(&m_fadeInTimer, &QTimer::timeout, this, &DragAndDropPopup::fadeIn);
    connect(&m_fadeOutTimer, &QTimer::timeout, this, &DragAndDropPopup::fadeOut);
    connect(&m_hideTimer, &QTimer::timeout, this, &DragAndDropPopup::hide);

    m_screenshotButton = new QPushButton(this);
    m_screenshotButton->setFlat(true);
    m_screenshotButton->setObjectName(QStringLiteral("ssButton"));
    m_screenshotButton->setToolTip(tr("Capture Screenshot"));
    m_screenshotButton->setStyleSheet(
        QStringLiteral(" QPushButton#ssButton { background: transparent; border: none; "
                       "border-image: url(:/images/btn_screencap.png); width:255px; height:40px;} "
                       "QPushButton#ssButton:pressed  { background-color : transparent; "
                       "image: url(:/images/btn_screencap_on.png); width:255px; height:40px; }"));
    // Aligned with the picture, which is drawn shifted when its border is cut.
    m_screenshotButton->setGeometry(m_paintOffset.x(), height() - 41, 255, 40);
    // Enter pressed in another window must never start a screenshot.
    m_screenshotButton->setAutoDefault(false);
    m_screenshotButton->setDefault(false);
    m_screenshotButton->setFocusPolicy(Qt::NoFocus);
    connect(m_screenshotButton, &QPushButton::clicked, this, &DragAndDropPopup::launchScreenShot);

    m_dropHandler = [this](QDropEvent* event) { defaultDrop(event); };
}

DragAndDropPopup::~DragAndDropPopup() = default;

void DragAndDropPopup::applyOpacity()
{
    setWindowOpacity(m_opacity);
}

void DragAndDropPopup::show()
{
    // The opacity is left alone here, so a zone caught halfway through its fade-out brightens from
    // where it is.
    m_fadeOutTimer.stop();
    if (isHidden()) {
        m_opacity = 0.0;
        applyOpacity();
        QDialog::setVisible(true);
    }
    // A fade-in already running keeps its end time; a repeated call must not prolong it.
    if (m_fadeInTimer.isActive())
        return;
    // Shown with the pointer on neither the icon nor the zone, the zone still
    // goes once the hide delay since the pointer left has passed.
    if (m_pointerOnIcon || m_pointerInside)
        m_hideTimer.stop();
    else if (!m_hideTimer.isActive())
        m_hideTimer.start();
    m_fadeInEndMs = m_clock.elapsed() + FadeInMs;
    fadeIn();
}

// Each step divides what is missing to full opacity by the ten-millisecond steps left until
// m_fadeInEndMs, so late timer ticks make the steps larger and the fade still ends on time. With
// 300 ms left at opacity 0 there are 30 steps and the first adds 1/30; with 100 ms left at 0.6 the
// step is 0.4/10 = 0.04.
void DragAndDropPopup::fadeIn()
{
    const qint64 remaining = m_fadeInEndMs - m_clock.elapsed();
    if (remaining < 1 || m_opacity > 0.999) {
        m_opacity = 1.0;
        applyOpacity();
        return;
    }
    const qint64 steps = remaining / 10;
    if (steps == 0) {
        m_opacity = 1.0;
        applyOpacity();
        return;
    }
    m_opacity += (1.0 - m_opacity) / double(steps);
    if (m_opacity > 1.0) {
        m_opacity = 1.0;
        applyOpacity();
        return;
    }
    applyOpacity();
    m_fadeInTimer.start();
}

void DragAndDropPopup::hide()
{
    m_fadeInTimer.stop();
    m_hideTimer.stop();
    // Asked again during a fade-out, it must not set a new end time, or repeated calls would keep
    // the zone up.
    if (isHidden() || m_fadeOutTimer.isActive()) {
        Q_EMIT voidOlvexArea(QRect());
        return;
    }
    m_fadeOutEndMs = m_clock.elapsed() + FadeOutMs;
    fadeOut();
}

// Also called directly, without hide(). It then works with the end time last set, and once that is
// past, as the initial 0 is, the zone goes at once. Otherwise it mirrors fadeIn(): 700 ms left at
// opacity 1 gives 70 steps, the first taking off 1/70.
void DragAndDropPopup::fadeOut()
{
    const qint64 remaining = m_fadeOutEndMs - m_clock.elapsed();
    const qint64 steps = remaining / 10;
    if (remaining < 1 || m_opacity < 0.001 || steps == 0) {
        m_opacity = 0.0;
        applyOpacity();
        hideAtOnce();
        return;
    }
    m_opacity -= m_opacity / double(steps);
    if (m_opacity < 0.001) {
        m_opacity = 0.0;
        applyOpacity();
        hideAtOnce();
        return;
    }
    applyOpacity();
    m_fadeOutTimer.start();
}

void DragAndDropPopup::hideAtOnce()
{
    m_fadeInTimer.stop();
    m_fadeOutTimer.stop();
    Q_EMIT voidOlvexArea(QRect());
    QDialog::setVisible(false);
}

void DragAndDropPopup::systrayEntered(int, int, QRect tray)
{
    corvane::registry settings;
    if (!settings.get_runonce())
        return;
    const QPoint c = DropZonePlacement::trayCentre(tray);
    // Looked up from the icon's centre, since an icon on a panel lies outside the available area
    // but still on the screen.
    QScreen* screen = QGuiApplication::screenAt(c);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Worked out even when a stored place wins, because place() also remembers the panel's edge.
    const QPoint at = m_placement.place(tray, available, size());
    if (!moveToStoredPosition())
        move(at);
    // Must be set before show(), which would otherwise start the hide timer.
    m_pointerOnIcon = true;
    Q_EMIT voidOlvexArea(frameGeometry());
    if (m_showSuppressed)
        return;
    show();
}

bool DragAndDropPopup::moveToStoredPosition()
{
    // A place is stored once the user has dragged the zone; (0, 0) is a place
    // like any other, so both values must merely be present.
    corvane::registry settings;
    bool okX = false;
    bool okY = false;
    const int x = settings.storedText(corvane::registry::KEY_DROP_ZONE_X).toInt(&okX);
    const int y = settings.storedText(corvane::registry::KEY_DROP_ZONE_Y).toInt(&okY);
    if (!okX || !okY)
        return false;
    m_position = QPoint(x, y);
    move(m_position);
    return true;
}

void DragAndDropPopup::launchScreenShot()
{
    Q_EMIT requestlaunchScreenShot();
}

void DragAndDropPopup::setNetworkAvailable(bool available)
{
    m_networkAvailable = available;
}

// When the pointer goes from the icon to the zone, the timer started here is stopped by
// enterEvent().
void DragAndDropPopup::systrayExited()
{
    m_pointerOnIcon = false;
    if (!m_pointerInside)
        m_hideTimer.start();
}

void DragAndDropPopup::pointerBackOnIcon()
{
    m_pointerOnIcon = true;
    m_hideTimer.stop();
    if (m_fadeOutTimer.isActive())
        show();
}

void DragAndDropPopup::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_moved = false;
        m_pressGlobal = event->globalPosition().toPoint();
        // The pointer's distance from the window's corner, kept through the drag so the zone does
        // not jump. Pressed at (510, 420) with the corner at (500, 400) it is (10, 20), and a
        // pointer at (610, 420) then puts the corner at (600, 400).
        m_dragOffset = m_pressGlobal - frameGeometry().topLeft();
        event->accept();
    }
}

void DragAndDropPopup::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        const QPoint global = event->globalPosition().toPoint();
        // A hand that trembles during a click does not move the zone.
        if (!m_moved && (global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
            return;
        m_moved = true;
        m_position = global - m_dragOffset;
        move(m_position);
        event->accept();
    }
}

void DragAndDropPopup::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    event->accept();
    // Only a place the user dragged the zone to is kept; after a mere click
    // the zone goes on following the tray icon.
    if (!m_moved)
        return;
    m_moved = false;
    corvane::registry settings;
    settings.set_drop_zone_x(m_position.x());
    settings.set_drop_zone_y(m_position.y());
    Q_EMIT voidOlvexArea(frameGeometry());
}

void DragAndDropPopup::enterEvent(QEnterEvent*)
{
    m_hideTimer.stop();
    m_pointerInside = true;
    if (m_fadeOutTimer.isActive())
        show();
}

void DragAndDropPopup::leaveEvent(QEvent*)
{
    m_hideTimer.start();
    m_pointerInside = false;
}

void DragAndDropPopup::dragEnterEvent(QDragEnterEvent* event)
{
    m_hideTimer.stop();
    m_pointerInside = true;
    if (m_fadeOutTimer.isActive())
        show();
    corvane::acceptDropAsCopy(event);
}

void DragAndDropPopup::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_hideTimer.start();
    m_pointerInside = false;
    event->accept();
}

void DragAndDropPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!testAttribute(Qt::WA_TranslucentBackground))
        painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
    painter.drawPixmap(m_paintOffset, m_image);
}

void DragAndDropPopup::dropEvent(QDropEvent* event)
{
    // Hidden without a fade before the handler runs, so the zone is out of the way of a dialog the
    // handler may open. No leave event follows a drop, so the pointer flag is cleared by hand.
    hideAtOnce();
    m_pointerInside = false;
    if (m_dropHandler)
        m_dropHandler(event);
}

void DragAndDropPopup::defaultDrop(QDropEvent* event)
{
    if (!m_networkAvailable) {
        traydrop::showFeatureUnavailable();
        return;
    }
    corvane::registry settings;
    settings.set_folder_selection_status(0);
    if (settings.get_folder_selection() && settings.get_folder_selection_type_dropzone())
        traydrop::chooseFolderAndUpload(event);
    else
        traydrop::upload(event);
}
