/*
 * Runs one capture from the frozen picture to the finished selection. start() grabs the desktop,
 * builds the window list and connects the input; show() puts the backdrop up; exec() does both and
 * then runs the event loop. Mouse events from the backdrop, the highlight and the crosshairs reach
 * the same slots, which turn global positions into desktop coordinates. m_pressed and the
 * visibility of the selection tell which state the capture is in, and finished() ends it.
 */
#include "screenshot/manager.h"

#include "screenshot/capture/capturebackend.h"
#include "screenshot/imagefilters.h"
#include "screenshot/keyboardhold.h"
#include "screenshot/overlay/crosshairs.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/overlay/simpleborder.h"
#include "screenshot/overlay/unselectedhighlightedwidget.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <optional>

// Members are initialised in the order the class declares them, so m_map has to stay declared
// before m_desktop, which reads it.
Manager::Manager(CaptureBackend* capture, QObject* parent)
    : QObject(parent)
    , m_capture(capture)
    , m_map(capture->screens())
    , m_desktop(m_map.desktop())
{
    m_highlight = new UnselectedHighlightedWidget(&m_backdrop);
    m_selection = new SelectionWidget(&m_backdrop, m_map);
    m_crosshairs = new Crosshairs(&m_backdrop, m_map);
    m_highlightBorder = new SimpleBorder(&m_backdrop);
    m_selectionBorder = new SimpleBorder(&m_backdrop);
    // Placed so that its own coordinates are the desktop coordinates.
    m_backdrop.setGeometry(m_map.windowGeometry());

    const QColor blue(69, 213, 248);
    m_selectionBorder->setWidth(4);
    m_selectionBorder->setBrush(QBrush(blue));
    m_selectionBorder->setCapStyle(Qt::RoundCap);
    m_selectionBorder->setJoinStyle(Qt::RoundJoin);
    m_selectionBorder->resizeByBorder(true);
    m_selection->setBorder(m_selectionBorder);

    m_crosshairs->setWidth(1);
    m_crosshairs->setBrush(QBrush(blue));

    m_highlightBorder->setWidth(2);
    m_highlightBorder->setBrush(QBrush(Qt::red));
    m_highlightBorder->setPenStyle(Qt::DotLine);
    m_highlight->setBorder(m_highlightBorder);

    connect(m_selection, &SelectionWidget::finished, this, &Manager::finished);
    // m_keyboard is declared after m_backdrop and so is destroyed before it, as KeyboardHold
    // requires of its backdrop.
    m_keyboard = std::make_unique<KeyboardHold>(m_capture, &m_backdrop);
}

// Defined here because the unique_ptr needs the full KeyboardHold type, which the header only
// declares.
Manager::~Manager() = default;

// Must run before show(), or the backdrop would be in its own picture, and only once, since a
// second call would connect every signal again.
void Manager::start()
{
    m_colourImage = m_capture->grabDesktop(m_map.device());
    m_colourImage.setDevicePixelRatio(m_map.ratio());
    m_greyImage = greyCopy(m_colourImage);
    // The widgets are handed the addresses of the member images, so the images have to live in the
    // Manager and not in locals.
    m_backdrop.setBackgroundImage(&m_greyImage);
    m_highlight->setImage(&m_colourImage);
    m_selection->setImage(&m_colourImage);
    QList<WindowEntry> topLevels = m_capture->topLevelWindows();
    // The back end reports device pixels; they are converted first because buildWindowList
    // compares and cuts them against the desktop in desktop coordinates.
    for (WindowEntry& w : topLevels)
        w.rect = m_map.fromDevice(w.rect);
    m_windows = buildWindowList(topLevels, m_desktop, m_map.screens());

    // Slots run in the order they were connected, so the crosshairs handle a move before
    // mouseMoved() of this class does.
    connect(&m_backdrop, &BackdropWidget::mouseMoved, m_crosshairs, &Crosshairs::mouseMovedSlot);
    connect(m_highlight, &ChildWidget::mouseMoved, m_crosshairs, &Crosshairs::mouseMovedSlot);
    connect(m_selection, &SelectionWidget::hideAll, &m_backdrop, &QWidget::hide);
    connect(m_selection, &SelectionWidget::showAll, &m_backdrop, &QWidget::show);
    connectInput(&m_backdrop);
    connectInput(m_highlight);
    connectInput(m_crosshairs);
}

// The slots read only the event's global position, so it does not matter which widget got the
// event. An object of neither class is left unconnected.
void Manager::connectInput(QObject* w)
{
    if (auto* b = qobject_cast<BackdropWidget*>(w)) {
        connect(b, &BackdropWidget::mouseMoved, this, &Manager::mouseMoved);
        connect(b, &BackdropWidget::mousePressed, this, &Manager::mousePressed);
        connect(b, &BackdropWidget::mouseReleased, this, &Manager::mouseReleased);
        connect(b, &BackdropWidget::mouseDoubleClick, this, &Manager::mouseDoubleClick);
        connect(b, &BackdropWidget::keyPress, this, &Manager::globalKeyPress);
    } else if (auto* c = qobject_cast<ChildWidget*>(w)) {
        connect(c, &ChildWidget::mouseMoved, this, &Manager::mouseMoved);
        connect(c, &ChildWidget::mousePressed, this, &Manager::mousePressed);
        connect(c, &ChildWidget::mouseReleased, this, &Manager::mouseReleased);
        connect(c, &ChildWidget::mouseDoubleClick, this, &Manager::mouseDoubleClick);
        connect(c, &ChildWidget::keyPress, this, &Manager::globalKeyPress);
    }
}

void Manager::show()
{
    m_backdrop.show();
    m_backdrop.raise();
    m_backdrop.activateWindow();
    m_backdrop.setFocus(Qt::OtherFocusReason);
    m_backdrop.raise();
    // The crosshairs go on top of the other children and cover the whole backdrop.
    m_crosshairs->show();
    m_crosshairs->raise();
    m_crosshairs->resize(m_backdrop.size());
    // The activation above asks with Qt's last known server time, which a real
    // window manager's own focus changes outdate; the hold gives the backdrop
    // the focus and the keyboard once it is mapped.
    m_keyboard->update();
}

int Manager::exec(const std::function<void()>& beforeLoop)
{
    // QCoreApplication::exit() ends only a loop that runs: an end that comes
    // before the loop (an Escape handled while `beforeLoop` lets events
    // through) is kept here, or the tool would wait for ever. (Called then,
    // it would also make the next modal dialog's loop return at once.)
    std::optional<int> ended;
    bool looping = false;
    const QMetaObject::Connection quit = connect(this, &Manager::finished, qApp, [&ended, &looping](int code) {
        ended = code;
        if (looping)
            QCoreApplication::exit(code);
    });
    start();
    show();
    if (beforeLoop)
        beforeLoop();
    int status = 0;
    // The end came before the loop: its status is returned and no loop is started.
    if (ended) {
        status = *ended;
    } else {
        looping = true;
        status = QCoreApplication::exec();
    }
    // The lambda holds references to locals of this function, so the connection must not outlive
    // the call.
    disconnect(quit);
    return status;
}

WindowEntry Manager::entryAt(const QPoint& p) const
{
    // The available area is that of the screen under the point, so a maximised window is passed
    // over on its own screen.
    const QRect avail = m_map.availableAt(p);
    return windowAt(m_windows, QRect(QPoint(0, 0), m_desktop.size()), p.x(), p.y(), avail);
}

void Manager::mouseMoved(QWidget*, QMouseEvent* event)
{
    // The selection can hide the backdrop through hideAll; moves that still arrive then are
    // ignored.
    if (m_backdrop.isHidden())
        return;
    const QPoint pos = m_map.fromGlobal(event->globalPosition());
    // Repeated events for one position would only redo the same work.
    if (pos == m_lastPos)
        return;
    m_lastPos = pos;
    if (m_selection->isVisible())
        return;
    m_crosshairs->show();
    if (m_pressed) {
        // Distances are whole numbers, so this is the exact opposite of the click test in
        // mouseReleased(): an offset of (2, 1) sums to 3 and is a click, (2, 2) sums to 4 and is a
        // drag.
        if ((pos - m_pressPos).manhattanLength() > 3)
            m_highlight->setPendingGeometry(m_crosshairs, rectFromPoints(m_pressPos, pos));
        return;
    }
    const WindowEntry e = entryAt(pos);
    // For the whole-desktop fallback the highlight is left as it was. Otherwise it is set 2 pixels
    // inside the window: 100 x 50 at (10, 10) becomes 96 x 46 at (12, 12).
    if (e.rect != QRect(QPoint(0, 0), m_desktop.size())) {
        m_highlight->setGeometry(e.rect.adjusted(2, 2, -2, -2));
        m_highlight->show();
        // Keeps the crosshair lines visible across the highlight.
        m_highlight->stackUnder(m_crosshairs);
    }
}

void Manager::mousePressed(QWidget*, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = m_map.fromGlobal(event->globalPosition());
    // A geometry still pending from an earlier drag must not be applied during the new one.
    m_highlight->dropPending();
    m_pressed = true;
    m_pressPos = pos;
    m_selection->setOrigin(pos);
    // mouseMoved() does nothing while the selection is visible, so it has to be hidden for the
    // drag to be followed.
    m_selection->hide();
    m_crosshairs->show();
    m_backdrop.setFocus(Qt::OtherFocusReason);
    m_selection->setCursor(Qt::OpenHandCursor);
}

void Manager::mouseReleased(QWidget* w, QMouseEvent* event)
{
    const QPoint pos = m_map.fromGlobal(event->globalPosition());
    // Handled before the check of m_pressed, so the right button leads back to choosing both
    // during a drag and with a selection up.
    if (event->button() == Qt::RightButton) {
        m_highlight->dropPending();
        m_highlight->hide();
        m_selection->hide();
        m_crosshairs->show();
        m_backdrop.setFocus(Qt::OtherFocusReason);
        // Cleared before the call below, so that mouseMoved() looks for a window and does not
        // carry on the drag.
        m_pressed = false;
        m_pressPos = pos;
        mouseMoved(w, event);
        return;
    }
    // Also drops the left release that follows a drag already cancelled with the right button.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    m_highlight->dropPending();
    m_selection->clearAnnotations();
    if ((pos - m_pressPos).manhattanLength() < 4) {
        const WindowEntry e = entryAt(pos);
        QRect r = e.rect;
        // A whole screen is drawn in by 4 pixels on each side: 1920 x 1080 at (0, 0) becomes 1912
        // x 1072 at (4, 4).
        if (e.name == QLatin1String("screen"))
            r.adjust(4, 4, -4, -4);
        m_selection->setGeometry(r.intersected(m_backdrop.rect()));
    } else {
        // Both corners count: a drag from (100, 100) to (300, 200) selects 201 x 101 pixels, in
        // whichever direction it went.
        m_selection->setGeometry(rectFromPoints(pos, m_pressPos));
        m_selection->setOrigin(m_pressPos);
    }
    m_selection->show();
    m_crosshairs->hide();
    m_highlight->hide();
}

void Manager::globalKeyPress(QWidget*, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return;
    // With a selection up, Escape only discards it and its annotations and returns the focus to
    // the backdrop; it takes another Escape to end the capture, with status 0.
    if (m_selection->isVisible()) {
        m_selection->clearAnnotations();
        m_selection->hide();
        m_crosshairs->show();
        m_backdrop.setFocus(Qt::OtherFocusReason);
    } else {
        Q_EMIT finished(0);
    }
}
