/*
 * Builds one queue row in a single-line grid and switches its controls by upload state and pointer
 * position. Four controls share the first cell: at rest the row shows the spinner while uploading
 * and an empty button otherwise, and under the pointer a cancel or a cancelling button. State
 * changes come from the container through setState and stopUploading, or from a click through
 * cancelUpload, and each ends up redrawing the status picture if its word changed. The layout
 * methods read m_state, so the state has to be set before they run.
 */
#include "statusqueueitem.h"

#include "statusqueuecontainer.h"
#include "xmit_status.h"

#include "corvane/draxle/communication.h"
#include "corvane/widgets/stylesheets.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOption>

#include <algorithm>

namespace {

// Plain text keeps a batch name that looks like markup from being rendered as such. The fixed
// width is a start value that the name and size labels change later.
QLabel* rowLabel(QWidget* parent, const char* name, int width)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(width);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// The buttons and the spinner have the same size, so swapping one for another in the shared cell
// does not move the rest of the row.
QPushButton* cellButton(QWidget* parent, const char* name, const QString& tip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFixedSize(StatusQueueItem::kCancelWidth, 32);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}

StatusQueueItem::StatusQueueItem(StatusQueueContainer* owner, Draxle::Communication* daemon, const QByteArray& batchId,
                                 const QString& batchName, qint64 totalBytes)
    : QWidget(nullptr)
    , m_owner(owner)
    , m_daemon(daemon)
    , m_batchId(batchId)
    , m_batchName(batchName)
    , m_totalBytes(totalBytes)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);

    m_cancel = cellButton(this, "statusQueueCancelButtonVisible", tr("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &StatusQueueItem::cancelUpload);
    m_cancelling = cellButton(this, "statusQueueCancelButtonDisabledVisible", tr("Cancelling..."));
    // Without a click handler and with no tool tip, this button only fills the cell while there is
    // nothing to show in it.
    m_placeHolder = cellButton(this, "statusQueueCancelButtonHidden", QString());

    m_spinner = new QLabel(this);
    m_spinner->setFixedSize(kCancelWidth, 32);
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->setFocusPolicy(Qt::NoFocus);
    // Compiled in: a picture looked up from the working folder is missing
    // whenever the panel is started from anywhere else.
    m_spinnerMovie = new QMovie(QStringLiteral(":/images/spinner-sm.gif"), QByteArray(), this);
    m_spinnerMovie->setSpeed(100);
    m_spinner->setMovie(m_spinnerMovie);
    m_spinnerMovie->start();

    m_name = rowLabel(this, "statusQueueColumn2", 40);
    // The fixed width of 40 becomes a lower limit only; together with the stretch on column 1 the
    // name takes the room the other columns leave.
    m_name->setMinimumWidth(40);
    m_name->setMaximumWidth(QWIDGETSIZE_MAX);
    // One line, cut at the right: a name broken into lines is cut at the top
    // and the bottom of the row. The whole name is in the tool tip, as the
    // text it is (tool tips render anything that looks like markup).
    m_name->setWordWrap(false);
    m_name->setText(batchName);
    m_name->setToolTip(QStringLiteral("<p style='white-space:pre'>") + batchName.toHtmlEscaped()
                       + QStringLiteral("</p>"));
    m_sep = rowLabel(this, "statusQueueSEpColumn", percentColumnWidth(fontMetrics()));
    m_percent = rowLabel(this, "statusQueueColumn3", percentColumnWidth(fontMetrics()));
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setText(QStringLiteral("Pct"));
    m_picture = rowLabel(this, "statusQueueColumn4", kStatusWidth);
    m_picture->setAlignment(Qt::AlignCenter);
    // The first call always draws, since m_statusWord is still empty and differs from the word for
    // the waiting state.
    showStatusPicture();
    m_size = rowLabel(this, "statusQueueColumn5", kSizeWidth);
    m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // One line, never cut: a size wrapped or clipped in a narrow column lost
    // its leading digits ("716.6M" for 1716.6M). A size wider than the
    // column takes its room from the name.
    m_size->setWordWrap(false);
    m_size->setContentsMargins(0, 0, 2 * kSpacing, 0); // off the queue's edge
    m_size->setText(corvane::xmit_status::queueSizeText(totalBytes));
    // The added 2 * kSpacing makes up for the right margin set above. With a column of 58 pixels,
    // a text 60 wide gets 60 + 4 = 64, while one 40 wide stays at 58 so that the sizes line up.
    m_size->setFixedWidth(std::max(sizeColumnWidth(m_size->fontMetrics()),
                                   m_size->fontMetrics().horizontalAdvance(m_size->text()) + 2 * kSpacing));

    // The percentage and the status picture each have a column of their
    // own: stacked in one cell the picture would hide the percentage.
    grid->addWidget(m_placeHolder, 0, 0);
    grid->addWidget(m_spinner, 0, 0);
    grid->addWidget(m_cancelling, 0, 0);
    grid->addWidget(m_cancel, 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_sep, 0, 2);
    grid->addWidget(m_percent, 0, 2);
    grid->addWidget(m_picture, 0, 3);
    grid->addWidget(m_size, 0, 4);
    grid->setColumnMinimumWidth(0, kCancelWidth);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    m_cancel->raise();

    setObjectName(QStringLiteral("statusQueueContainerLineItem"));
    setAutoFillBackground(true);
    setStyleSheet(corvane::StyleSheets::get(QStringLiteral("statusWidget")));
    setCursor(Qt::OpenHandCursor);

    // Filtering its own events lets the row change its cursor on press and release without
    // handling the mouse: the filter returns false for them, so the press still travels up to the
    // queue, which starts the drag.
    installEventFilter(this);
    for (QWidget* w : { static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_cancelling),
                        static_cast<QWidget*>(m_placeHolder), static_cast<QWidget*>(m_spinner) })
        w->installEventFilter(this);
    restingLayout();
    // A widget without a parent starts 640 x 480; the queue takes its row
    // height from the first row.
    adjustSize();
}

// Measures a sample text plus 4 pixels for the margin, and never goes below 46. The width follows
// the font given, so header and rows line up only when their fonts measure alike.
int StatusQueueItem::sizeColumnWidth(const QFontMetrics& metrics)
{
    return std::max(kSizeWidth, metrics.horizontalAdvance(QStringLiteral("99999.9M")) + 2 * kSpacing);
}

// The text measured is the translated one, so a longer translation widens the column in the header
// and in the rows alike; 44 is the lower limit.
int StatusQueueItem::percentColumnWidth(const QFontMetrics& metrics)
{
    return std::max(kPercentWidth, metrics.horizontalAdvance(tr("% / ETA")) + 2 * kSpacing);
}

QString StatusQueueItem::percentText() const
{
    return m_percent->text();
}
QString StatusQueueItem::sizeText() const
{
    return m_size->text();
}
QString StatusQueueItem::nameText() const
{
    return m_name->text();
}
bool StatusQueueItem::spinnerShown() const
{
    // isHidden tells whether the control itself was hidden, so this and the three methods below
    // answer correctly even while the queue window is not on screen, when isVisible would be
    // false.
    return !m_spinner->isHidden();
}
bool StatusQueueItem::placeHolderShown() const
{
    return !m_placeHolder->isHidden();
}
bool StatusQueueItem::cancelShown() const
{
    return !m_cancel->isHidden();
}
bool StatusQueueItem::cancellingShown() const
{
    return !m_cancelling->isHidden();
}

// A batch with a total of 0 has no percentage: the call returns before it divides by anything, and
// the label keeps the text it was given in the constructor.
void StatusQueueItem::setProgress(qint64 bytesUploaded)
{
    if (m_totalBytes == 0)
        return;
    m_bytesUploaded = bytesUploaded;
    m_percent->setText(QString::number(corvane::xmit_status::clampedPercent(bytesUploaded, m_totalBytes)));
    m_percent->repaint();
}

void StatusQueueItem::showStatusPicture()
{
    const QString word = m_state == Uploading ? tr("uploading") : m_state == Cancelling ? tr("canceling") : tr("ready");
    // Progress reports call setState again and again, so the picture is redrawn only when the word
    // changes. Waiting and NotUploading share the word "ready", and moving between them draws
    // nothing.
    if (word == m_statusWord)
        return;
    m_statusWord = word;
    if (m_state != Uploading && m_state != Cancelling) {
        m_picture->setPixmap(QPixmap(QStringLiteral(":/images/olvex-status-ready.png")));
        return;
    }
    // The other states are drawn in the ready picture's shape (a 60 x 14
    // pill with a white word), at the screen's pixel ratio so they stay sharp.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and then told its ratio: at a ratio of 2 it holds 120 x
    // 28 pixels, while the painter below still works in 60 x 14 coordinates.
    QPixmap pill(QSize(60, 14) * ratio);
    pill.setDevicePixelRatio(ratio);
    pill.fill(Qt::transparent);
    QPainter painter(&pill);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_state == Uploading ? QColor(0x2f, 0x7f, 0xd0) : QColor(0x90, 0x90, 0x90));
    // The half-pixel inset keeps the smoothed edge inside the pixmap, and a radius of 6.5, half
    // the height of 13, makes the ends full half circles.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 59, 13), 6.5, 6.5);
    QFont font = this->font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 60, 14), Qt::AlignCenter, word);
    // Painting has to be finished before the pixmap is handed to the label.
    painter.end();
    m_picture->setPixmap(pill);
}

// Entering Uploading also resets the controls and drops the open hand, since the container pins
// that row and the queue does not let a pinned row be dragged. Repeated calls with Uploading skip
// this, so a cancel button shown under the pointer stays there when progress arrives.
void StatusQueueItem::setState(int state)
{
    if (state == Uploading && m_state != Uploading) {
        m_picture->repaint();
        m_picture->show();
        // Set here already, ahead of the common assignment below, because restingLayout picks the
        // spinner by the state.
        m_state = state;
        restingLayout();
        setCursor(Qt::ArrowCursor);
    } else if (state == Cancelling && m_state != NotUploading) {
        m_picture->show();
    }
    m_state = state;
    showStatusPicture();
}

void StatusQueueItem::stopUploading()
{
    m_state = NotUploading;
    showStatusPicture();
    restingLayout();
}

// Exactly one of spinner and empty button is shown afterwards. A row being cancelled gets the
// empty button, and its cancelling button comes back only when the pointer enters the row again.
void StatusQueueItem::restingLayout()
{
    const bool uploading = m_state == Uploading;
    m_spinner->setVisible(uploading);
    m_placeHolder->setVisible(!uploading);
    m_cancel->hide();
    m_cancelling->hide();
}

void StatusQueueItem::hoverLayout()
{
    if (m_state == Cancelling) {
        m_cancelling->show();
        m_cancel->hide();
    } else {
        m_placeHolder->hide();
        m_cancelling->hide();
        m_cancel->show();
    }
    m_spinner->hide();
}

void StatusQueueItem::cancelUpload()
{
    // The state changes first so that hoverLayout shows the cancelling button instead of the
    // cancel button. The row is not removed here; it stays until the container's removeItem is
    // called for the batch.
    setState(Cancelling);
    hoverLayout();
    if (m_daemon)
        m_daemon->cancelBatchUpload(m_batchId, m_batchId, false);
}

void StatusQueueItem::setNewGeometry(QRect rect)
{
    setGeometry(rect);
}

bool StatusQueueItem::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the four controls in the first cell: entering one sets the arrow, so the row's
    // hand cursor does not show over them, and the event stops there. Their other events, clicks
    // among them, pass through.
    if (watched != this) {
        if (event->type() == QEvent::Enter) {
            static_cast<QWidget*>(watched)->setCursor(Qt::ArrowCursor);
            return true;
        }
        return false;
    }
    // The hand closes while a row is held and opens on release; an uploading row keeps its arrow,
    // as it cannot be dragged.
    if (m_state != Uploading) {
        if (event->type() == QEvent::MouseButtonPress)
            setCursor(Qt::ClosedHandCursor);
        else if (event->type() == QEvent::MouseButtonRelease)
            setCursor(Qt::OpenHandCursor);
    }
    return false;
}

void StatusQueueItem::enterEvent(QEnterEvent* event)
{
    hoverLayout();
    QWidget::enterEvent(event);
}

void StatusQueueItem::leaveEvent(QEvent* event)
{
    restingLayout();
    QWidget::leaveEvent(event);
}

void StatusQueueItem::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
