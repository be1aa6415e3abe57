#include "services-manager/batchpromotiondialog.h"

#include "corvane/settings/registry.h"
#include "corvane/widgets/quietforward.h"
#include "corvane/widgets/voidareareporter.h"
#include "corvane/widgets/windowplacement.h"

#include <QCheckBox>
#include <QList>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {
QLabel* textLabel(const QString& text, const QRect& geometry, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setWordWrap(true);
    l->setFont(QFont(QStringLiteral("Arial")));
    l->setStyleSheet(QStringLiteral("font-family: \"Arial\";font-size: 13px;color: black;"));
    return l;
}
} // namespace

batch_promotion_dialog::batch_promotion_dialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("batch_promotion_dialog"));
    // The question comes up while uploads end: no completion popup covers it.
    new corvane::VoidAreaReporter(this, "selkorquestion");
    resize(481, 205);
    setMinimumSize(435, 180);
    setWindowTitle(tr("File Upload Preferences"));
    QFont base = font();
    base.setPointSize(10);
    setFont(base);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("label"));
    icon->setGeometry(10, 20, 36, 31);
    icon->setStyleSheet(QStringLiteral("border-image: url(:/images/qv_flame_icon.png);"));
    textLabel(tr("Files are currently being uploaded to your Quovra account. Would you like to postpone "
                 "the current upload and upload these now?"),
              QRect(60, 15, 405, 45), this)
        ->setObjectName(QStringLiteral("label_1"));
    m_now = new QRadioButton(this);
    m_now->setObjectName(QStringLiteral("radioButton1"));
    m_now->setGeometry(70, 65, 24, 30);
    QLabel* l2
        = textLabel(tr("Upload these files now, and resume the others afterward."), QRect(95, 65, 365, 30), this);
    l2->setObjectName(QStringLiteral("label_2"));
    l2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_after = new QRadioButton(this);
    m_after->setObjectName(QStringLiteral("radionButton2"));
    m_after->setGeometry(70, 100, 24, 30);
    textLabel(tr("Wait until the current files are complete and then upload these."), QRect(95, 100, 365, 30), this)
        ->setObjectName(QStringLiteral("label_3"));
    m_save = new QCheckBox(this);
    m_save->setObjectName(QStringLiteral("saveBox"));
    m_save->setGeometry(60, 135, 20, 30);
    textLabel(tr("Save this setting. You can change this setting later by going to Options menu."),
              QRect(85, 135, 371, 30), this)
        ->setObjectName(QStringLiteral("label_4"));
    m_accept = new QPushButton(tr("Accept"), this);
    m_accept->setObjectName(QStringLiteral("acceptButton"));
    m_accept->setGeometry(395, 170, 75, 23);

    if (logicalDpiY() > 96) {
        for (QWidget* w : findChildren<QWidget*>()) {
            QFont f = w->font();
            f.setPixelSize(12);
            w->setFont(f);
        }
    }
    makeRoomForTexts();
    m_after->setChecked(true);
    m_save->setChecked(false);
    // Its top-left corner at the middle of the work area, as far as the whole
    // frame still fits there.
    corvane::WindowPlacement::placeWhileHidden(this, [](QWidget* w) {
        const QRect area = corvane::WindowPlacement::workArea(w);
        corvane::WindowPlacement::moveInside(w, area.topLeft() + QPoint(area.width() / 2, area.height() / 2));
    });
    connect(m_accept, &QPushButton::clicked, this, &batch_promotion_dialog::saveSettings);

    // The daemon asks this question, not the user: it comes up while the user
    // types elsewhere, where a letter or a Return must not answer it. It comes
    // up without the keyboard; a click or the window manager's switcher gives
    // it the keyboard as any window.
}

void batch_promotion_dialog::makeRoomForTexts()
{
    // The form's fixed heights hold one line of 13 px text, or two where it
    // gives 45 px; a text that wraps to more lines (two in "Save this
    // setting...", longer ones in a translation) would lose its bottom. Each
    // label takes the height its text needs, from the top down, and what lies
    // below it moves down as far.
    QList<QLabel*> labels;
    for (QLabel* l : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (l->wordWrap())
            labels << l;
    }
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    for (QLabel* label : labels) {
        label->ensurePolished();
        const int extra = label->heightForWidth(label->width()) - label->height();
        if (extra <= 0)
            continue;
        const int below = label->y() + label->height();
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->y() >= below)
                w->move(w->x(), w->y() + extra);
        }
        label->resize(label->width(), label->height() + extra);
        resize(width(), height() + extra);
    }
}

void batch_promotion_dialog::comeForward()
{
    corvane::QuietForward::showWithoutKeyboard(this);
}

batch_promotion_dialog::~batch_promotion_dialog() = default;

void batch_promotion_dialog::saveSettings()
{
    const bool now = m_now->isChecked();
    if (m_save->isChecked())
        corvane::registry().set_priority(now ? 1 : 2);
    Q_EMIT batchPromotionSettingsSaved(now);
    close();
}

void batch_promotion_dialog::closeDialog()
{
    close();
}
