#include "popup.h"

#include "servicelinks.h"
#include "xmit_status.h"

#include "corvane/widgets/stylesheets.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

popup::popup(const QString& title, const QString& link, int number, int uploadedCount,
             corvane::md_upload_origin_t origin, QWidget* parent, double scale)
    : QWidget(parent)
    , m_title(title)
    , m_number(number)
    , m_link(ServiceLinks::isServiceLink(link) ? link : QString())
    , m_uploadedCount(uploadedCount)
    , m_origin(origin)
    , m_scale(scale)
{
    buildForm();
    nameWindow();
    connect(showToolTipButton, &QPushButton::clicked, this, &popup::showFileClicked);
    connect(browseButton, &QPushButton::clicked, this, &popup::open_batch_upload_viewer);
    connect(copyButton, &QPushButton::clicked, this, &popup::copy_link_to_clipboard);
    connect(cancelButton, &QPushButton::clicked, this, &popup::closeButtonClicked);
    copyButton->installEventFilter(this);
    setObjectName(QStringLiteral("uploadCompletePopup"));
    // The sheet belongs to this popup alone; set on the application it would
    // restyle every window of the panel, each time a popup opens.
    setStyleSheet(corvane::StyleSheets::get(QStringLiteral("uploadCompletePopup")));
    if (m_link.isEmpty()) {
        copyButton->setEnabled(false);
        browseButton->setEnabled(false);
    }
    show();
    raise();
}

QRect popup::scaled(int x, int y, int w, int h) const
{
    return QRect(int(x * m_scale), int(y * m_scale), int(w * m_scale), int(h * m_scale));
}

void popup::buildForm()
{
    QFont font;
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(int(300 * m_scale), int(80 * m_scale));

    headerLabel = new QLabel(this);
    headerLabel->setObjectName(QStringLiteral("headerLabel"));
    headerLabel->setGeometry(scaled(1, 1, 298, 22));
    headerLabel->setTextFormat(Qt::PlainText);
    headerLabel->setText(corvane::xmit_status().elide_text(m_title, 20));

    showToolTipButton = new QPushButton(QStringLiteral("Show Files"), this);
    showToolTipButton->setObjectName(QStringLiteral("showToolTipButton"));
    // Wide enough for "Hide Files" and clear of the flame beside it; on a
    // popup scaled below the font's size it grows to the left, into the
    // title's row, which an elided title leaves free.
    QRect filesPlace = scaled(193, 1, 76, 22);
    const QFontMetrics metrics(font);
    const int filesText = qMax(metrics.horizontalAdvance(QStringLiteral("Show Files")),
                               metrics.horizontalAdvance(QStringLiteral("Hide Files")));
    if (filesText + 8 > filesPlace.width())
        filesPlace.setLeft(filesPlace.right() + 1 - (filesText + 8));
    showToolTipButton->setGeometry(filesPlace);
    showToolTipButton->setFocusPolicy(Qt::NoFocus);
    showToolTipButton->setCursor(Qt::PointingHandCursor);
    showToolTipButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    iconLabel = new QLabel(QStringLiteral("the icon label"), this);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    const QPixmap flame(QStringLiteral(":/images/embossed_flame.png"));
    iconLabel->setPixmap(flame);
    iconLabel->setScaledContents(true);
    iconLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    iconLabel->setGeometry(int(271 * m_scale), int(5 * m_scale), qRound(flame.width() * m_scale),
                           qRound(flame.height() * m_scale));

    filesUploadedLabel = new QLabel(this);
    filesUploadedLabel->setObjectName(QStringLiteral("filesUploadedLabel"));
    filesUploadedLabel->setGeometry(scaled(2, 34, 200, 14));
    filesUploadedLabel->setScaledContents(true);
    filesUploadedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    filesUploadedLabel->setText(
        QStringLiteral("%1 %2 uploaded").arg(m_uploadedCount).arg(m_uploadedCount == 1 ? tr("file") : tr("files")));

    // A screenshot whose upload failed has no link: nothing went to the clipboard.
    if (m_origin == corvane::MD_UPLOAD_ORIGIN_TEMP_FILE && !m_link.isEmpty()) {
        copiedURLLabel = new QLabel(tr("URL on clipboard"), this);
        copiedURLLabel->setObjectName(QStringLiteral("copiedURLLabel"));
        copiedURLLabel->setGeometry(scaled(2, 56, 200, 14));
        copiedURLLabel->setScaledContents(true);
        copiedURLLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }

    auto makeButton = [this](const char* name, int x, const QString& tip) {
        auto* button = new QPushButton(this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(scaled(x, 26, 31, 31));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setToolTip(tip);
        return button;
    };
    browseButton = makeButton("browseButton", 163, QStringLiteral("Access upload from your browser"));
    copyButton = makeButton("copyButton", 214, QStringLiteral("Copy Share URL to your clipboard"));
    cancelButton = makeButton("cancelButton", 265, QStringLiteral("Close popup"));

    auto caption = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        return label;
    };
    viewCaption = caption(tr("view"));
    copyCaption = caption(tr("copy link"));
    closeCaption = caption(tr("close"));
    placeCaptions();
    showToolTipButton->raise();
}

void popup::placeCaptions()
{
    // The words keep the font's size while the popup shrinks with its scale.
    // A word wider than its place takes what it needs, centred under its
    // button and inside the popup; where the words then come so close that
    // they read as one ("copy link close"), their font gives a pixel or two.
    struct Place {
        QLabel* label;
        QPushButton* under;
        QRect place;
    };
    const Place places[] = { { viewCaption, browseButton, scaled(163, 58, 31, 19) },
                             { copyCaption, copyButton, scaled(202, 58, 59, 19) },
                             { closeCaption, cancelButton, scaled(265, 58, 31, 19) } };
    QFont font = this->font();
    for (int pixels = 11; pixels >= 9; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        const int gap = metrics.horizontalAdvance(QStringLiteral("  "));
        int lastEnd = -gap;
        bool clear = true;
        for (const Place& p : places) {
            QRect r = p.place;
            const int word = metrics.horizontalAdvance(p.label->text());
            if (word + 2 > r.width()) {
                r.setWidth(word + 2);
                r.moveLeft(qBound(0, p.under->geometry().center().x() - r.width() / 2, width() - r.width()));
            }
            p.label->setFont(font);
            p.label->setGeometry(r);
            const int wordStart = r.x() + (r.width() - word) / 2;
            clear = clear && wordStart - lastEnd >= gap;
            lastEnd = wordStart + word;
        }
        if (clear)
            break;
    }
}

void popup::showOutcome(const QString& text, const QString& shortText)
{
    if (text.isEmpty())
        return;
    if (!outcomeLabel) {
        outcomeLabel = new QLabel(this);
        outcomeLabel->setObjectName(QStringLiteral("outcomeLabel"));
        outcomeLabel->setTextFormat(Qt::PlainText);
        outcomeLabel->setWordWrap(true);
        outcomeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        outcomeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // Two lines under the count, left of the buttons' captions.
        outcomeLabel->setGeometry(scaled(2, 49, 158, 30));
        outcomeLabel->ensurePolished(); // the sheet's padding narrows its room
    }
    outcomeLabel->setToolTip(text);
    // The words keep their size while the popup shrinks with its scale; a
    // text that no longer fits in two lines takes a smaller font, and the
    // reason goes (it stays in the tool tip and the file list) when even
    // that is not enough.
    QFont font = this->font();
    const QRect room = outcomeLabel->contentsRect();
    QString shown = shortText;
    for (int pixels = 11; pixels >= 9; --pixels) {
        font.setPixelSize(pixels);
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, room.width(), 1000),
                                                             Qt::TextWordWrap | Qt::AlignLeft, text);
        if (needed.width() <= room.width() && needed.height() <= room.height()) {
            shown = text;
            break;
        }
    }
    if (shown != text)
        font.setPixelSize(11);
    outcomeLabel->setFont(font);
    outcomeLabel->setText(shown);
    outcomeLabel->show();
    nameWindow();
}

void popup::showInterrupted()
{
    // The batch ended with the daemon: that says it all.
    if (outcomeLabel)
        outcomeLabel->hide();
    if (!interruptedLabel) {
        interruptedLabel = new QLabel(tr("Upload interrupted"), this);
        interruptedLabel->setObjectName(QStringLiteral("interruptedLabel"));
        interruptedLabel->setGeometry(scaled(2, 56, 150, 14));
        interruptedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    interruptedLabel->show();
    nameWindow();
}

QString popup::summary() const
{
    QStringList lines { m_title, filesUploadedLabel->text() };
    for (const QLabel* label : { copiedURLLabel, outcomeLabel, interruptedLabel }) {
        // The outcome's full text, also where the popup shows the short one.
        if (label && !label->isHidden())
            lines << (label == outcomeLabel ? label->toolTip() : label->text());
    }
    return lines.join(QStringLiteral(" / "));
}

void popup::nameWindow()
{
    window()->setWindowTitle(summary());
}

void popup::setShowHideText(bool showText)
{
    showToolTipButton->setText(showText ? QStringLiteral("Show Files") : QStringLiteral("Hide Files"));
}

void popup::open_batch_upload_viewer()
{
    if (!m_link.isEmpty())
        QDesktopServices::openUrl(QUrl(m_link));
}

void popup::copy_link_to_clipboard()
{
    QApplication::clipboard()->setText(m_link);
    Q_EMIT copylinkClicked(QPoint(copyButton->x() - 10, copyButton->y() + 8));
}

bool popup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == copyButton && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && press->modifiers() == Qt::ShiftModifier) {
            QApplication::clipboard()->setText(QString(m_link).remove(QStringLiteral("/view")));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
