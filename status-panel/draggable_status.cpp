/*
 * Runs the upload status window: alerts from the daemon update its labels, buttons and fold-out
 * queue, and finished batches get completion popups. Visibility is a small state machine. Handlers
 * set m_fadeState to in, dim or out, the one-second tick in procVisiblityState starts the timers
 * that state needs, and nudgeWindowOpacity moves m_opacity step by step for the window and its
 * queue alike. A finished batch passes through FileLinks to addDraggablePopup, which hands the
 * popup to the PopupGuide and holds it back during full screen. When the daemon starts again,
 * reset closes the batches left unfinished.
 */
#include "draggable_status.h"

#include "batchoutcome.h"
#include "cuploaderrordialog.h"
#include "draggable_popup.h"
#include "filelinks.h"
#include "fullscreenwatch.h"
#include "placeable_popup.h"
#include "popupguide.h"
#include "quietraise.h"
#include "servicelinks.h"
#include "statusqueuecontainer.h"
#include "taskbarexclusion.h"
#include "xmit_status.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"

#include "corvane/settings/servicehost.h"

#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// Gate for the requests that show, hide or rearrange windows: a message from a sender other than
// these two listeners is ignored by the callers.
bool fromTrayOrManager(corvane::receivers_t sender)
{
    return sender == corvane::LISTENER_TARVIK || sender == corvane::LISTENER_SELKOR;
}

// Without a primary screen this and primaryFull give the same 1024x768 rectangle, so panelSide
// then answers 2 and positions can still be computed.
QRect primaryAvailable()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect primaryFull()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

}

// Finds the screen edge a desktop panel occupies by comparing the available area with the full
// one: 0 bottom, 1 top, 2 right, 3 left. Full height with an unmoved left edge gives 2, so a
// screen with no panel at all counts as 2 as well. The constructor uses the number as an array
// index, so it must stay within 0 to 3.
int draggable_status::panelSide()
{
    const QRect avail = primaryAvailable();
    const QRect screen = primaryFull();
    if (avail.height() == screen.height())
        return avail.left() == screen.left() ? 2 : 3;
    return avail.top() != screen.top() ? 1 : 0;
}

// Picks the corner next to the panel, assuming a window of 300 by 50 units times scale. With scale
// 1, a 1920x1080 screen and a 40 pixel bar at the bottom, x is 1920 - 300 - 20 = 1600 and y is
// 1040 - 50 - 10 = 980. It runs before the base class is constructed, so it must not use any state
// of the object.
QPoint draggable_status::startPosition(double scale)
{
    const QRect avail = primaryAvailable();
    const QRect screen = primaryFull();
    const double right = avail.width() - 300 * scale - 20;
    const double fromBottom = screen.height() - 50 * scale - 10;
    switch (panelSide()) {
    case 0: return QPoint(int(right), int(avail.height() - 50 * scale - 10));
    case 1: return QPoint(int(right), avail.top() + 10);
    case 2: return QPoint(int(right), int(fromBottom));
    // The difference of the two widths is the thickness of the left bar: 60 pixels of bar give
    // 1919 - 1859 + 10, so x is 70.
    default: return QPoint((screen.right() - screen.left()) - (avail.right() - avail.left()) + 10, int(fromBottom));
    }
}

draggable_status::draggable_status(QWidget* parent, double scale)
    : corvane::status(startPosition(scale), 0, parent, scale)
    , m_popupParent(parent)
{
    m_endpoint = corvane::Communication::instance(corvane::LISTENER_OLVEX);
    m_daemon = new Draxle::Communication(m_endpoint, this);
    // The dialog and the queue have no parent widget: they are windows of their own, owned by the
    // unique_ptr members alone.
    m_sizeDialog = std::make_unique<CUploadErrorDialog>(nullptr);
    m_queue = std::make_unique<StatusQueueContainer>();
    // The window and its queue come up with every batch, while the user may
    // be typing in another program: neither takes the keyboard (they work by
    // pointer alone), and their tool tips show all the same.
    for (QWidget* w : { static_cast<QWidget*>(this), static_cast<QWidget*>(m_queue.get()) }) {
        w->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setAttribute(Qt::WA_AlwaysShowToolTips);
    }
    // Like the popups, it stays above other programs' windows by its state
    // rather than by raises, which a window manager may read as calls for
    // attention (see QuietRaise); its queue, which no window manager handles,
    // lies above them anyway.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // It comes and goes with the uploads: no taskbar button, no pager entry.
    new TaskbarExclusion(this);

    m_origin = startPosition(scale);
    setOrigin(m_origin);

    m_iconLabel = new QLabel(this);
    const QPixmap icon(QStringLiteral(":/images/qvicon_status.png"));
    m_iconLabel->setPixmap(icon);
    m_iconLabel->setScaledContents(true);
    // The ignored size policy and the scaled contents let the pixmap follow the geometry set below
    // instead of forcing its natural size on the label.
    m_iconLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_iconLabel->setStyleSheet(QStringLiteral("background-color: transparent;"));
    m_iconLabel->setGeometry(int(10 * scale), int(15 * scale), qRound(icon.width() * scale),
                             qRound(icon.height() * scale));
    // The filter is this object's own eventFilter, which swallows the enter events of both
    // buttons.
    pauseButton->installEventFilter(this);
    cancelButton->installEventFilter(this);

    m_expander = new QPushButton(this);
    m_expander->setObjectName(QStringLiteral("expanderButton"));
    m_expander->setFlat(true);
    m_expander->setToolTip(tr("Show/hide status"));
    m_expander->setIcon(QIcon(QStringLiteral(":/images/olvex-status-close-up.png")));
    m_expander->setIconSize(QSize(int(25 * scale), int(35 * scale)));
    m_expander->move(int(275 * scale), int(5 * scale));
    m_expander->resize(m_expander->iconSize());
    m_expander->raise();
    // The height of 300 is not scaled, and placeQueue relies on the same number when it puts the
    // queue above the window.
    m_queue->resize(int(300 * scale), 300);
    placeQueue();

    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(1000);
    connect(m_tickTimer, &QTimer::timeout, this, &draggable_status::procVisiblityState);
    m_nudgeTimer = new QTimer(this);
    connect(m_nudgeTimer, &QTimer::timeout, this, &draggable_status::nudgeWindowOpacity);
    m_rehideTimer = new QTimer(this);
    connect(m_rehideTimer, &QTimer::timeout, this, &draggable_status::nudgeWindowOpacity);
    // The dim and fade-out timers are repeating ones stopped by their own handlers, so each start
    // acts once. Until then isActive() stays true, which procVisiblityState uses to avoid arming
    // them twice.
    m_dimTimer = new QTimer(this);
    connect(m_dimTimer, &QTimer::timeout, this, [this]() {
        fadeDim();
        m_dimTimer->stop();
    });
    m_fadeOutTimer = new QTimer(this);
    connect(m_fadeOutTimer, &QTimer::timeout, this, [this]() {
        fadeOut();
        m_fadeOutTimer->stop();
    });
    m_pointerCheckTimer = new QTimer(this);
    connect(m_pointerCheckTimer, &QTimer::timeout, this, &draggable_status::HandleMouseOutsideClientArea);
    // Each move restarts this single-shot timer, so moveEventComplete runs only after the window
    // has kept still for five seconds.
    m_moveSettleTimer = new QTimer(this);
    m_moveSettleTimer->setSingleShot(true);
    m_moveSettleTimer->setInterval(5000);
    connect(m_moveSettleTimer, &QTimer::timeout, this, &draggable_status::moveEventComplete);
    connect(m_expander, &QPushButton::clicked, this, &draggable_status::expanderClicked);
    connect(cancelButton, &QPushButton::clicked, this, &draggable_status::idleClose);

    // The three tables are indexed by panelSide. Only a left bar (3) clears fromRight, and only a
    // top bar (1) clears firstFromBottom, which matches the corner startPosition chose for the
    // window.
    const int side = panelSide();
    const int fromRight[] = { 1, 1, 1, 0 };
    const int firstFromBottom[] = { 1, 0, 1, 1 };
    const int alignment[] = { 0, 0, 2, 2 };
    const QList<QScreen*> screens = QGuiApplication::screens();
    m_guide = new PopupGuide(20, 20, int(screens.indexOf(QGuiApplication::primaryScreen())), 500, fromRight[side],
                             firstFromBottom[side], alignment[side], this);
    // The window itself is registered before any popup is, so the guide already knows of it when
    // the first one arrives.
    m_guide->addWidget(this);
    // The queue folded out stands over or under the window: popups keep out
    // of its way as of any window of the suite.
    m_guide->addCompanion(m_queue.get(), this);
    m_fullScreen = new FullScreenWatch(this);
    connect(m_fullScreen, &FullScreenWatch::changed, this, &draggable_status::holdPopupsForFullScreen);
    connect(this, &draggable_status::userMovedWidget, m_guide, qOverload<QWidget*>(&PopupGuide::releaseAndMakeVoid));
    connect(this, &draggable_status::setVoidArea, m_guide, &PopupGuide::setVoidArea);

    m_tickTimer->start();
    enableLongTimeText();
    setWindowOpacity(m_opacity);
    // Void-area requests are taken straight from the endpoint here, apart from the message types
    // that handleGUIMessages switches on.
    connect(m_endpoint, &corvane::Communication::receivedMessage, this, &draggable_status::handleVoidRequests);
    connect(m_queue.get(), &StatusQueueContainer::fadeIn, this, &draggable_status::fadeIn);
    // With tracking on, mouseMoveEvent is also called while no button is held, which is what lets
    // a mere hover fade the window in.
    setMouseTracking(true);
    m_queue->setCommunication(m_daemon);
}

// Defined here because the unique_ptr members need the complete types of the dialog and the queue
// to delete them.
draggable_status::~draggable_status() = default;

// Entries of closed popups stay in m_popups as null QPointers and are skipped here, so callers get
// live popups only and an empty list means none is left.
QList<draggable_popup*> draggable_status::popups() const
{
    QList<draggable_popup*> list;
    for (const QPointer<draggable_popup>& p : m_popups) {
        if (p)
            list.append(p.data());
    }
    return list;
}

QString draggable_status::fileCountText() const
{
    return fileCountLabel->text();
}

QString draggable_status::statusText() const
{
    return estLabel->text();
}

// --- fading -------------------------------------------------------------

void draggable_status::setOpacityEverywhere()
{
    setWindowOpacity(m_opacity);
    m_queue->setWindowOpacity(m_opacity);
}

// Does one opacity step for the current state and applies it to window and queue. Fading in adds
// 0.05, about 20 steps from nothing to full, while dimming and fading out take 0.001 each, so
// going from 1.0 to 0.9 needs about 100 steps. Time per step is the interval m_nudgeTimer was
// started with.
void draggable_status::nudgeWindowOpacity()
{
    // The timer repeats by itself; stopping it first makes each start(400) below good for one
    // call.
    m_rehideTimer->stop();
    switch (m_fadeState) {
    case FADE_IN:
        show();
        if (m_opacity < 1.0)
            m_opacity = double((long double)m_opacity + 0.05L);
        if (m_opacity >= 1.0) {
            m_opacity = 1.0;
            m_nudgeTimer->stop();
        }
        break;
    case FADE_DIM:
        show();
        if (m_opacity > m_dimLevel)
            m_opacity = double((long double)m_opacity - 0.001L);
        if (m_dimLevel >= m_opacity)
            m_nudgeTimer->stop();
        break;
    case FADE_OUT:
        m_opacity = double((long double)m_opacity - 0.001L);
        // Once the floor is reached the opacity drops to zero and the window is hidden. The call
        // 400 ms later hides it again if the state is still FADE_OUT; if a fade-in has begun
        // meanwhile, that call is just one more step upward.
        if (m_fadeFloor >= m_opacity) {
            m_opacity = 0.0;
            hide();
            m_rehideTimer->start(400);
            if (isHidden()) {
                // The queue is a separate window, so hiding this one does not take it along.
                m_queue->hide();
                resizeToDefault();
                m_nudgeTimer->stop();
            }
        }
        break;
    }
    setOpacityEverywhere();
}

// Decides what the current state needs next. It runs every second and after each activity alert,
// so it must bear repeated calls: timers are started only when not active, since a restart would
// push their timeout back.
void draggable_status::procVisiblityState()
{
    const QPoint pointer = QCursor::pos();
    switch (m_fadeState) {
    case FADE_IN:
        if (m_opacity < 1.0) {
            // The window is fully opaque from here on: dimming is armed only while the pointer is
            // elsewhere, so a window under the pointer stays bright.
            if (!m_nudgeTimer->isActive())
                m_nudgeTimer->start(m_fadeStep);
        } else if (!m_dimTimer->isActive() && !geometry().contains(pointer)) {
            m_dimTimer->start(m_dimDelay);
        }
        // A fade-out armed earlier must not fire now, or its handler would turn the state back to
        // FADE_OUT.
        if (m_fadeOutTimer->isActive())
            m_fadeOutTimer->stop();
        break;
    case FADE_DIM:
        // The window goes on from dimmed to hidden only when the daemon is idle. During an upload
        // or a pause it rests at m_dimLevel.
        if (m_opacity > m_dimLevel) {
            if (!m_nudgeTimer->isActive())
                m_nudgeTimer->start(m_fadeStep);
        } else if (activityState == Draxle::DRAXLE_IDLE) {
            m_fadeState = FADE_OUT;
            if (!m_fadeOutTimer->isActive())
                m_fadeOutTimer->start(m_fadeOutDelay);
        }
        break;
    case FADE_OUT:
        if (!m_nudgeTimer->isActive())
            m_nudgeTimer->start(m_fadeOutStep);
        break;
    }
}

// Brings the window back but leaves the opacity alone: setting FADE_IN makes the next
// procVisiblityState start the steps. A window already shown at full opacity only has its state
// set, so the frequent calls from mouseMoveEvent do not raise it over and over.
void draggable_status::fadeIn()
{
    if (!isHidden() && m_opacity >= 1.0) {
        m_fadeState = FADE_IN;
        return;
    }
    show();
    QuietRaise::raise(this);
    // The expander is hidden while the daemon is idle, so its visibility tells whether the queue
    // may show. m_expanded keeps the user's choice in the meantime.
    if (m_expanded && m_expander->isVisible())
        showQueue();
    m_fadeState = FADE_IN;
}

void draggable_status::fadeDim()
{
    m_fadeState = FADE_DIM;
}

void draggable_status::fadeOut()
{
    m_fadeState = FADE_OUT;
}

// Closes the window at once, but only when idle; the cancel button is connected here too, and
// during an upload or a pause this handler leaves the window open.
void draggable_status::idleClose()
{
    if (activityState != Draxle::DRAXLE_IDLE)
        return;
    m_fadeState = FADE_OUT;
    // Starting from zero skips the gradual fade: the single step below goes under a floor of zero
    // or more and hides the window right away.
    m_opacity = 0.0;
    nudgeWindowOpacity();
}

// Dims sooner than the tick would: mouseMoveEvent starts the timer behind this, and once the
// pointer has left a fully opaque window the short delay applies. A dim timer already running
// keeps its own delay.
void draggable_status::HandleMouseOutsideClientArea()
{
    if (!geometry().contains(QCursor::pos()) && m_fadeState == FADE_IN && m_opacity >= 1.0 && !m_dimTimer->isActive())
        m_dimTimer->start(m_pointerDelayShort);
}

// --- daemon alerts ---------------------------------------------------------

void draggable_status::alertActivityState(Draxle::activity_state_t state)
{
    // The new state is stored first, since idleClose and procVisiblityState below act on
    // activityState.
    setActivityState(state);
    // The queue's footer shows what the window shows, a pause or a resume too.
    if (state != Draxle::DRAXLE_IDLE)
        m_queue->showFooterText(shortTimeText);
    switch (state) {
    case Draxle::DRAXLE_UPLOADING:
        show();
        m_expander->show();
        // A window that was fading out is not faded in yet: the flag leaves that to the next
        // progress alert, in batchUploadProgressAlert. The paused case below fades in directly.
        if (m_fadeState == FADE_OUT)
            m_fadeInOnNextProgress = true;
        pauseButton->setEnabled(true);
        cancelButton->setEnabled(true);
        cancelButton->setIcon(QIcon(QStringLiteral(":/images/btn_cancel_sm.png")));
        pauseButton->setIcon(QIcon(QStringLiteral(":/images/btn_pause_sm.png")));
        break;
    case Draxle::DRAXLE_PAUSED:
        m_expander->show();
        if (m_fadeState == FADE_OUT)
            fadeIn();
        pauseButton->setEnabled(true);
        cancelButton->setEnabled(true);
        cancelButton->setIcon(QIcon(QStringLiteral(":/images/btn_cancel_sm.png")));
        pauseButton->setIcon(QIcon(QStringLiteral(":/images/btn_resume_sm.png")));
        break;
    case Draxle::DRAXLE_IDLE:
        // Hiding the expander also bars the queue, because fadeIn, batchUploadInitialized and
        // expanderClicked show it only while the expander is visible.
        m_expander->hide();
        m_queue->hide();
        pauseButton->setEnabled(false);
        cancelButton->setEnabled(true);
        idleClose();
        // One more step a second later: with the state still FADE_OUT it hides the window again
        // should it have been shown in between.
        QTimer::singleShot(1000, this, &draggable_status::nudgeWindowOpacity);
        pauseButton->setIcon(QIcon(QStringLiteral(":/images/btn_pause_sm_disabled.png")));
        break;
    }
    procVisiblityState();
}

// The flag is cleared before fading in, so only the first progress alert after the start of an
// upload brings the window back; later ones leave a window that has since dimmed as it is.
void draggable_status::batchUploadProgressAlert(Draxle::BatchUploadProgress)
{
    if (m_fadeInOnNextProgress) {
        m_fadeInOnNextProgress = false;
        fadeIn();
    }
}

void draggable_status::currentBatchChangedNotification(QByteArray batchId)
{
    setCurrentBatchId(batchId);
}

void draggable_status::batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch,
                                              qint64 totalBytesInBatch)
{
    fileCountLabel->setText(QStringLiteral("0/%1").arg(totalFilesInBatch));
    // The name is kept for reset, which needs a title for the popup if the daemon stops before the
    // batch completes.
    m_batchNames.insert(batchId, fileId);
    corvane::status::batchUploadInitialized(batchId, fileId, totalFilesInBatch, totalBytesInBatch);
    // Only a window already on screen is raised; one that is hidden or minimized stays so when a
    // new batch is announced.
    if (isVisible() && !isMinimized()) {
        show();
        QuietRaise::raise(this);
        if (m_expanded && m_expander->isVisible())
            showQueue();
    }
}

void draggable_status::batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl,
                                           int totalFilesUploaded, int totalFilesFailed, int totalFilesCanceled,
                                           int totalFilesIgnored, QString baseUploadPath,
                                           Draxle::FileUploadList uploadDataList, corvane::md_upload_origin_t origin)
{
    // The total counts uploaded, failed and canceled files but leaves out ignored ones: 3
    // uploaded, 1 failed, 1 canceled and 2 ignored show as "3/5".
    fileCountLabel->setText(QStringLiteral("%1/%2")
                                .arg(totalFilesUploaded)
                                .arg(totalFilesUploaded + totalFilesFailed + totalFilesCanceled));
    m_batchNames.remove(batchId);
    corvane::status::batchUploadComplete(batchId, fileId, uploadViewUrl, totalFilesUploaded, totalFilesFailed,
                                         totalFilesCanceled, totalFilesIgnored, baseUploadPath, uploadDataList, origin);
}

void draggable_status::batchProgressHook(const Draxle::BatchUploadProgress& record, QString& shortTimeText,
                                         QString batchTimeText)
{
    m_queue->updateItem(record, shortTimeText, batchTimeText);
    // repaint() draws at once, where update() would wait for the event loop to get round to it.
    m_queue->repaint();
}

void draggable_status::batchUploadedHook(QByteArray batchId)
{
    m_queue->removeItem(batchId);
}

// --- dragging, moving and the queue ----------------------------------------

bool draggable_status::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps these events from the buttons, so they do not react to the pointer
    // entering them. Other events go on to the base class.
    if ((watched == pauseButton || watched == cancelButton)
        && (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter))
        return true;
    return corvane::status::eventFilter(watched, event);
}

void draggable_status::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_reportedDrag = false;
        // The offset is measured from the frame's corner because move() places the frame. A press
        // at (1650, 1000) on a window at (1600, 980) stores (50, 20); with the pointer at (1700,
        // 900) the window then goes to (1650, 880) and stays under the same spot.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
    }
}

void draggable_status::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    event->accept();
}

void draggable_status::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    // Hovering alone gets this far. The opacity test keeps a window that has been faded out
    // completely from coming back because the pointer crosses its old place.
    if (geometry().contains(global) && m_opacity > 0.0) {
        fadeIn();
        m_pointerCheckTimer->start(m_pointerDelayShort);
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_fadeState != FADE_OUT && m_dragging) {
        move(global - m_dragOffset);
        event->accept();
        // The guide follows a released window with one tracker wherever it
        // goes; once per drag is enough.
        if (!m_reportedDrag) {
            m_reportedDrag = true;
            Q_EMIT userMovedWidget(this);
        }
    }
    if (m_dragging) {
        updateExpanderIcon();
        if (m_expanded) {
            // The queue is a window of its own and does not follow by itself; it is placed anew on
            // each step and may change sides when the drag crosses the middle of the screen.
            placeQueue();
            m_queue->raise();
        }
    }
}

void draggable_status::moveEvent(QMoveEvent* event)
{
    corvane::status::moveEvent(event);
    if (m_expanded) {
        placeQueue();
        m_queue->raise();
    }
    m_moveSettleTimer->start();
}

// Takes the resting place as the new origin, for moves made by the program as well as for drags.
void draggable_status::moveEventComplete()
{
    m_origin = pos();
    setOrigin(m_origin);
}

// Hangs the queue below the window in the upper half of the available height and above it in the
// lower half. With 1040 pixels available the border is 520: a window at y 980 puts the queue at
// 680, so that its 300 pixels end at the window's top edge.
void draggable_status::placeQueue()
{
    const int half = primaryAvailable().height() / 2;
    const int d = y() < half ? height() : -300;
    m_queue->move(x(), y() + d);
}

void draggable_status::showQueue()
{
    placeQueue();
    m_queue->show();
    m_queue->raise();
}

void draggable_status::expanderClicked()
{
    if (m_expanded) {
        m_expanded = false;
        m_queue->hide();
    } else {
        // The choice is recorded even if the expander is not visible; fadeIn then shows the queue
        // when the window next returns.
        m_expanded = true;
        if (m_expander->isVisible()) {
            placeQueue();
            m_queue->show();
            m_queue->raise();
            // The fade timer may be at rest, so the queue is given the window's present opacity
            // here, for instance a dimmed one.
            m_queue->setWindowOpacity(m_opacity);
        }
    }
    QTimer::singleShot(33, this, &draggable_status::updateExpanderIcon);
}

// The arrow points the way the queue will move on the next click. In the lower half a folded queue
// opens upward, index 1, and an open one folds back down, index 0; in the upper half it is the
// reverse.
void draggable_status::updateExpanderIcon()
{
    int index = y() >= primaryAvailable().height() / 2 ? 1 : 0;
    if (m_expanded)
        index = 1 - index;
    m_expander->setIcon(QIcon(index == 0 ? QStringLiteral(":/images/olvex-status-close-down.png")
                                         : QStringLiteral(":/images/olvex-status-close-up.png")));
}

// --- messages from the other programs ---------------------------------------

void draggable_status::handleGUIMessages(corvane::message_type_t type, QByteArray, corvane::receivers_t sender,
                                         QByteArray, QByteArray payload)
{
    // Each request is taken only from the programs that send it: any process
    // of the user can write to the panel's queue.
    switch (type) {
    case corvane::MESSAGE_TYPE_HIDE:
        // Hiding only asks for dimming; the next tick does it, and a window that is idle goes on
        // to fade out completely.
        if (fromTrayOrManager(sender))
            m_fadeState = FADE_DIM;
        break;
    case corvane::MESSAGE_TYPE_SHOW:
        if (fromTrayOrManager(sender))
            fadeIn();
        break;
    case corvane::MESSAGE_TYPE_SHOW_HIDE_TOGGLE:
        if (!fromTrayOrManager(sender))
            break;
        // Only a window fully visible and not minimized is dimmed. In the midst of a fade, dimmed
        // or hidden, it is brought to the front instead.
        if (m_fadeState == FADE_IN && m_opacity >= 1.0 && !isMinimized())
            m_fadeState = FADE_DIM;
        else
            fadeIn();
        break;
    case corvane::MESSAGE_TYPE_DRAXLE_START:
        if (sender == corvane::LISTENER_DRAXLE) {
            // A daemon that has just started gets the alert registration again, and reset then
            // closes the batches that were open until now.
            registerForAlerts();
            reset();
        }
        break;
    case corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR:
        if (sender == corvane::LISTENER_DRAXLE)
            handleFileUploadError(payload);
        break;
    case corvane::MESSAGE_TYPE_SHOW_POPUP:
        if (fromTrayOrManager(sender)) {
            m_guide->raiseAllPopUp();
            m_guide->repositionWidgets();
        }
        break;
    default: break;
    }
}

// A payload that does not decode is dropped. Corruption and virus reports share one alert, the
// size limit has its own dialog, and other errors open nothing here.
void draggable_status::handleFileUploadError(const QByteArray& payload)
{
    Draxle::Protocol::FileUploadError error;
    if (!Draxle::Protocol::decode(payload, error))
        return;
    switch (error.errorStatus) {
    case Draxle::UPLOAD_ERROR_API_FILE_CORRUPTION:
    case Draxle::UPLOAD_ERROR_API_VIRUS_FOUND: showVirusAlert(); break;
    case Draxle::UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO: showUploadSizeDialog(error.filePath); break;
    default: break;
    }
}

QString draggable_status::virusHelpLink()
{
    return QStringLiteral("https://") + corvane::uploadServerHost() + QStringLiteral("/help/virus_found.php");
}

QString draggable_status::accountTypeLink()
{
    return QStringLiteral("https://") + corvane::uploadServerHost() + QStringLiteral("/select_account_type.php#step-1");
}

// A file no longer on disk is given as size 0 rather than failing, since the report may arrive
// after the file was moved or deleted.
QString draggable_status::uploadSizeMessage(const QString& filePath)
{
    const QFileInfo file(filePath);
    // The name goes into rich text: escaped, markup in it shows as written.
    return QStringLiteral("<p>File uploads on non-pro Quovra accounts are limited to 200MiB. </p>"
                          "<p>Pro account users can upload files up to 4GiB in size.</p> <p>This file, ")
        + file.fileName().toHtmlEscaped() + QStringLiteral(" is ")
        + corvane::xmit_status::fileSizeText(file.exists() ? file.size() : 0) + QStringLiteral(".</p><p><a href=\"")
        + accountTypeLink().toHtmlEscaped() + QStringLiteral("\">Upgrade to Pro to upload this file!</a></p> ");
}

void draggable_status::showVirusAlert()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quovra Tandro- Alert"),
                    tr("<span style='font-size: 14px'>A virus has been found in one or more files uploaded. Click "
                       "Ok to resolve</span>"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));
    box.setIconPixmap(QPixmap(QStringLiteral(":/images/qv_flame_icon.png")));
    box.raise();
    // exec() blocks this call but keeps the event loop running until the user answers; only Ok
    // opens the help page, while Cancel or closing the box does nothing more.
    if (box.exec() == QMessageBox::Ok)
        QDesktopServices::openUrl(QUrl(virusHelpLink()));
}

void draggable_status::showUploadSizeDialog(const QString& filePath)
{
    // A report that arrives while the dialog is open (its exec() runs the
    // event loop) waits its turn: each file is shown once the user has
    // closed the one before.
    m_oversizedFiles.append(filePath);
    // An inner call, made from within exec() below, only leaves its path in the list. If b.iso is
    // reported while a.iso is on show, the call for b.iso returns here and the outer loop shows it
    // after a.iso is closed.
    if (m_sizeDialogOpen)
        return;
    m_sizeDialogOpen = true;
    while (!m_oversizedFiles.isEmpty()) {
        m_sizeDialog->setFixedSize(455, 175);
        m_sizeDialog->setText(uploadSizeMessage(m_oversizedFiles.takeFirst()));
        m_sizeDialog->activateWindow();
        m_sizeDialog->raise();
        m_sizeDialog->setFocus(Qt::ActiveWindowFocusReason);
        m_sizeDialog->exec();
    }
    m_sizeDialogOpen = false;
}

// Passes an area to the guide through the setVoidArea signal, provided it comes from an accepted
// sender, decodes and carries a tag; a request with an empty tag is dropped.
void draggable_status::handleVoidRequests(corvane::message_type_t type, QByteArray, corvane::receivers_t sender,
                                          QByteArray, QByteArray payload)
{
    if (type != corvane::MESSAGE_TYPE_VOID_AREA || !fromTrayOrManager(sender))
        return;
    Draxle::Protocol::VoidArea request;
    if (!Draxle::Protocol::decode(payload, request) || request.tag.isEmpty())
        return;
    Q_EMIT setVoidArea(request.tag, request.area);
}

void draggable_status::registerForAlerts()
{
    m_daemon->registerAlerts(Draxle::ALERT_TYPE_ALL, true);
}

// --- completion popups -------------------------------------------------------

void draggable_status::SLOT_batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl,
                                                int totalFilesUploaded, int totalFilesFailed, int totalFilesCanceled,
                                                int totalFilesIgnored, QString baseUploadPath,
                                                Draxle::FileUploadList uploadDataList,
                                                corvane::md_upload_origin_t origin)
{
    // Each batch has a FileLinks object of its own, so several can wait for replies side by side.
    // The popup is not made here but in addDraggablePopup, on receivedFileLinks; as a child of the
    // panel, a request still open is deleted with it.
    auto* links = new FileLinks(this);
    links->setDeleteWhenDone(true);
    links->setReplyTimeout(m_linksTimeout);
    FileLinks::BatchRecord record;
    record.batchId = batchId;
    record.fileId = fileId;
    record.uploadViewUrl = uploadViewUrl;
    record.totalFilesUploaded = totalFilesUploaded;
    record.totalFilesFailed = totalFilesFailed;
    record.totalFilesCanceled = totalFilesCanceled;
    record.totalFilesIgnored = totalFilesIgnored;
    record.baseUploadPath = baseUploadPath;
    record.uploadDataList = uploadDataList;
    record.origin = origin;
    links->requestLinks(record);
    connect(links, &FileLinks::receivedFileLinks, this, &draggable_status::addDraggablePopup);
}

draggable_popup* draggable_status::addDraggablePopup(QByteArray batchId, QString fileId, QByteArray uploadViewUrl,
                                                     int totalFilesUploaded, int totalFilesFailed,
                                                     int totalFilesCanceled, int, QString,
                                                     Draxle::FileUploadList uploadDataList,
                                                     corvane::md_upload_origin_t origin)
{
    // Full screen is checked before the popup is built, because the constructor is told through
    // its last argument whether to show itself.
    const bool hold = m_fullScreen->check();
    auto* p = new draggable_popup(batchId, fileId, QString::fromLatin1(uploadViewUrl), 100, 100, m_popupCounter++,
                                  totalFilesUploaded, uploadDataList, origin, m_popupParent, scale, !hold);
    // "0 files uploaded" alone leaves the user guessing: the popup says what
    // became of the others.
    p->content()->showOutcome(BatchOutcome::text(totalFilesFailed, totalFilesCanceled, uploadDataList),
                              BatchOutcome::shortText(totalFilesFailed, totalFilesCanceled));
    m_popups.append(p);
    m_fullScreen->start();
    // The check waits for the event loop, by which time the popup's destructor has finished. Held
    // popups count as well, so the watch goes on while one is waiting to be shown; it stops when
    // the last popup is gone.
    connect(p, &QObject::destroyed, this, [this]() {
        QTimer::singleShot(0, this, [this]() {
            if (popups().isEmpty())
                m_fullScreen->stop();
        });
    });
    connect(p, &draggable_popup::showEventLog, this, &draggable_status::showEventLog);
    m_guide->addWidget(p);
    connect(p, &draggable_popup::draggable_popup_moved, m_guide,
            qOverload<draggable_popup*>(&PopupGuide::releaseAndMakeVoid));
    // A held popup is already placed and connected like any other; only showing it is left to
    // holdPopupsForFullScreen.
    if (hold) {
        m_heldPopups.append(p);
    } else {
        p->show();
        QuietRaise::raise(p);
    }
    return p;
}

// Hides the popups when full screen begins and brings back the same ones when it ends. Only
// visible popups are added, which keeps one that is already held from entering the list twice.
void draggable_status::holdPopupsForFullScreen(bool fullScreen)
{
    if (fullScreen) {
        for (draggable_popup* p : popups()) {
            if (p->isVisible()) {
                p->hide();
                m_heldPopups.append(p);
            }
        }
        return;
    }
    // The list is emptied before anything is shown, so popups held again in the meantime go into a
    // fresh list. A popup deleted while held has become null and is skipped.
    const QList<QPointer<draggable_popup>> held = std::exchange(m_heldPopups, {});
    for (const QPointer<draggable_popup>& p : held) {
        if (p) {
            p->show();
            QuietRaise::raise(p);
        }
    }
}

// Closes what the daemon left unfinished when it starts again. Each batch handled is marked
// uploaded, so a further start message does not give it a second popup.
void draggable_status::reset()
{
    for (auto& entry : batches) {
        corvane::BatchInfo& record = entry.second;
        if (entry.first.isEmpty() || record.state() == corvane::BATCH_STATE_UPLOADED)
            continue;
        // A batch announced but never started has no totals to close it
        // with; it is only put to rest.
        if (record.totalFiles() < 0 || record.totalBytes() < 0) {
            record.setState(corvane::BATCH_STATE_UPLOADED);
            m_queue->removeItem(entry.first);
            continue;
        }
        // Negative counters are taken as zero, and the rest is derived from the totals. With 10
        // files and 1000 bytes, 4 files done, 300 bytes sent and 100 skipped, the record gets 6
        // files and 600 bytes as the remainder.
        const int completed = qMax(0, record.progressCount4());
        const qint64 uploaded = qMax<qint64>(0, record.doneBytes());
        const qint64 skipped = qMax<qint64>(0, record.skippedBytes());
        record.setProgress(completed, record.totalFiles() - completed, uploaded, skipped,
                           record.totalBytes() - uploaded - skipped);
        UpdateStatus(false);
        record.setState(corvane::BATCH_STATE_UPLOADED);
        m_queue->removeItem(entry.first);
        // The popup names the batch and counts what reached the account
        // before the daemon stopped; the files themselves went with it.
        const QString name = m_batchNames.value(entry.first);
        // Called directly, without FileLinks: there is no view address to pass and the file list
        // is empty. The files not completed are given as failed, so 4 of 10 done makes a popup
        // with 4 uploaded and 6 failed, which showInterrupted then marks.
        draggable_popup* p
            = addDraggablePopup(entry.first, name, QByteArray(), completed, record.totalFiles() - completed, 0, 0,
                                QString(), Draxle::FileUploadList(), corvane::MD_UPLOAD_ORIGIN_FILE);
        p->content()->showInterrupted();
        // Removed only now, after the name has been read for the popup's title.
        m_batchNames.remove(entry.first);
    }
}
