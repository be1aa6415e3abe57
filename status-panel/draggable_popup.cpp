#include "draggable_popup.h"

#include "placeable_popup.h"
#include "quietraise.h"
#include "taskbarexclusion.h"
#include "tooltip.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

draggable_popup::draggable_popup(const QByteArray& batchId, const QString& title, const QString& link, int x, int y,
                                 int number, int uploadedCount, const Draxle::FileUploadList& files,
                                 corvane::md_upload_origin_t origin, QWidget* parent, double scale, bool showNow)
    : MyGeometery(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint)
    , m_batchId(batchId)
    , m_files(files)
    , m_scale(scale)
    , m_width(int(300 * scale))
    , m_height(int(80 * scale))
    , m_listHeight(int((qMin(int(files.size()), 5) * 20 + 30) * scale))
    , m_hasFiles(!files.isEmpty())
{
    // Popups come and go with every batch; a closed one is not kept.
    setAttribute(Qt::WA_DeleteOnClose);
    // A popup comes up when a batch ends, while the user may be typing in
    // another program: it never takes the keyboard (its buttons work by
    // pointer alone), and its buttons' tool tips show all the same.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Popups stay above other programs' windows by their state: the window
    // manager keeps them there, where a raise asked for later would be read as
    // a call for attention (see QuietRaise). The snapshot shown in a popup's
    // place while it folds stays as high.
    m_mask = std::make_unique<QDialog>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    m_mask->setAttribute(Qt::WA_ShowWithoutActivating);
    // Neither the popup nor its snapshot belongs in the taskbar or the pager.
    new TaskbarExclusion(this);
    new TaskbarExclusion(m_mask.get());

    m_content = new placeable_popup(title, link, x, y, number, uploadedCount, origin, this, scale);
    // A failed screenshot has no link; the user's clipboard stays as it was.
    if (origin == corvane::MD_UPLOAD_ORIGIN_TEMP_FILE && !m_content->link().isEmpty())
        QApplication::clipboard()->setText(m_content->link());
    m_upperList = new tooltip(m_files, m_listHeight, this, scale);
    m_lowerList = new tooltip(m_files, m_listHeight, this, scale);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_upperList);
    layout->addWidget(m_content);
    layout->addWidget(m_lowerList);
    setFixedSize(m_width, m_height);
    m_upperList->hide();
    m_lowerList->hide();

    connect(m_content, &popup::copylinkClicked, this, &draggable_popup::copylinkClicked);
    connect(m_content, &popup::showFileClicked, this, &draggable_popup::showFileClicked);
    connect(m_content, &popup::closeButtonClicked, this, &draggable_popup::closeButtonClicked);
    connect(m_upperList, &tooltip::errorFileClicked, this, &draggable_popup::errorFileClicked);
    connect(m_lowerList, &tooltip::errorFileClicked, this, &draggable_popup::errorFileClicked);

    move(x, y);
    // One that must wait (see FullScreenWatch) is shown by its owner later.
    if (showNow) {
        show();
        QuietRaise::raise(this);
    }
    setAttribute(Qt::WA_X11NetWmWindowTypeToolTip);
}

draggable_popup::~draggable_popup() = default;

bool draggable_popup::isInUpperHalf() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int half = screen ? screen->availableGeometry().height() / 2 : 0;
    return half > y();
}

void draggable_popup::showFileClicked()
{
    if (!m_hasFiles) {
        Q_EMIT showEventLog(m_batchId, QByteArray());
        return;
    }
    m_upperWasVisible = m_upperList->isVisible();
    if (m_filesHidden) {
        if (isInUpperHalf()) {
            m_lowerList->show();
            setFixedHeight(m_listHeight + m_height);
        } else {
            showMask();
            m_targetHeight = m_listHeight + m_height;
            m_targetY = y() - m_listHeight;
            runDeferredFold();
        }
        m_content->setShowHideText(false);
    } else {
        if (m_lowerList->isVisible()) {
            m_lowerList->hide();
            setFixedHeight(m_height);
        } else {
            showMask();
            m_targetHeight = m_height;
            m_targetY = y() + m_listHeight;
            runDeferredFold();
        }
        m_content->setShowHideText(true);
    }
    m_filesHidden = !m_filesHidden;
}

void draggable_popup::runDeferredFold()
{
    QTimer::singleShot(10, this, &QWidget::hide);
    QTimer::singleShot(20, this, &draggable_popup::flipUpTooltipVisible);
    QTimer::singleShot(30, this, &draggable_popup::doResize);
    QTimer::singleShot(40, this, &QWidget::show);
    QTimer::singleShot(50, this, &draggable_popup::destroyMask);
    QTimer::singleShot(60, this, &draggable_popup::flipShowHideTooltipText);
}

void draggable_popup::showMask()
{
    auto* snapshot = new QLabel(m_mask.get());
    snapshot->setPixmap(grab());
    snapshot->resize(size());
    snapshot->show();
    m_mask->setGeometry(geometry());
    m_mask->show();
    QuietRaise::raise(this);
}

void draggable_popup::flipUpTooltipVisible()
{
    m_upperList->setVisible(!m_upperWasVisible);
}

void draggable_popup::doResize()
{
    setFixedHeight(m_targetHeight);
    move(x(), m_targetY);
}

void draggable_popup::destroyMask()
{
    m_mask->hide();
    // Each fold makes a fresh snapshot; the old ones go.
    qDeleteAll(m_mask->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly));
    setFocus(Qt::OtherFocusReason);
}

void draggable_popup::flipShowHideTooltipText()
{
    m_content->setShowHideText(m_filesHidden);
}

void draggable_popup::copylinkClicked(QPoint at)
{
    QPoint point = at + pos();
    if (m_upperList->isVisible())
        point.ry() += m_listHeight;
    QToolTip::showText(point, QStringLiteral("Link copied to clipboard"));
}

void draggable_popup::closeButtonClicked()
{
    Q_EMIT cancel_clicked(this);
    close();
}

void draggable_popup::errorFileClicked(QByteArray fileKey)
{
    Q_EMIT showEventLog(m_batchId, fileKey);
}

void draggable_popup::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragOffset = event->globalPosition().toPoint() - (frameGeometry().topLeft() + m_content->pos());
        m_dragging = true;
    }
    MyGeometery::mousePressEvent(event);
}

void draggable_popup::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_dragging) {
        if (!m_filesHidden)
            showFileClicked();
        move(event->globalPosition().toPoint() - m_dragOffset);
        if (!m_moved) {
            m_moved = true;
            Q_EMIT draggable_popup_moved(this);
        }
    }
    MyGeometery::mouseMoveEvent(event);
}

void draggable_popup::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    MyGeometery::mouseReleaseEvent(event);
}
