/*
 * Runs the file-name box, the output buttons and the slide-in of the toolbar. The box starts with
 * a prompt; the first edit marks it dirty and removes the prompt, and fileName() hands text, dirty
 * flag and default name to SaveName. Button clicks pass through slots that emit the matching
 * signals. Each show() restarts the height animation, which re-arms a single-shot timer until the
 * full height is reached.
 */
#include "screenshot/toolbars/actiontoolbar.h"

#include "screenshot/output/savename.h"

#include "corvane/widgets/stylesheets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>

ActionToolbar::ActionToolbar(QWidget* parent)
    : ChildWidget(parent)
    , m_box(new QLineEdit(this))
    , m_styleSheet(corvane::StyleSheets::get(QStringLiteral("screenshot_popup")))
{
    setObjectName(QStringLiteral("popupWidget"));
    setFixedSize(286, FullHeight);
    m_box->setMinimumWidth(127);
    m_box->setObjectName(QStringLiteral("fileNameBoxPristine"));
    updateFileNameStyle();

    QPushButton* upload = addButton("button_upload", tr("Upload"));
    QPushButton* save = addButton("button_save", tr("Save"));
    QPushButton* print = addButton("button_print", tr("Print"));
    QPushButton* close = addButton("button_close", tr("Cancel"));
    QPushButton* copy = addButton("button_cpyToClipboard", tr("Copy Screenshot to clipboard"));
    connect(upload, &QPushButton::clicked, this, &ActionToolbar::uploadScreenshot);
    connect(save, &QPushButton::clicked, this, &ActionToolbar::saveScreenshot);
    connect(print, &QPushButton::clicked, this, &ActionToolbar::printScreenshot);
    connect(close, &QPushButton::clicked, this, &ActionToolbar::cancelScreenshot);
    connect(copy, &QPushButton::clicked, this, &ActionToolbar::copyScreenShotToClipboard);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(m_box);
    auto* inner = new QHBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(2);
    for (QPushButton* b : { upload, save, copy, print, close })
        inner->addWidget(b);
    outer->addLayout(inner);

    setCursor(Qt::ArrowCursor);
    upload->clearFocus();
    clearFocus();
    setStyleSheet(m_styleSheet);
    adjustSize();

    // textEdited fires for user edits only, so the setText and clear calls in this class do not
    // mark the name dirty.
    connect(m_box, &QLineEdit::textEdited, this, &ActionToolbar::fileNameDirty);
    connect(m_box, &QLineEdit::selectionChanged, this, &ActionToolbar::fileNameClicked);
}

QPushButton* ActionToolbar::addButton(const char* name, const QString& tip)
{
    auto* b = new QPushButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setFlat(true);
    b->setFixedSize(27, 27);
    // Clicking a button leaves keyboard focus where it was, for instance in the name box.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void ActionToolbar::setFileName(const QString& prompt, const QString& defaultName)
{
    m_box->setText(prompt);
    m_box->setCursorPosition(0); // the prompt is read from its start
    m_defaultName = defaultName;
    setDirty(false);
}

void ActionToolbar::setDirty(bool d)
{
    if (d == m_dirty)
        return;
    m_dirty = d;
    // With the prompt "Name" and the cursor at 0, typing x gives "xName" and cursor 1, so mid(0,
    // 1) keeps "x". A cursor still at 0 means the edit inserted nothing before it, and the box is
    // emptied. Later edits return above because the flag no longer changes.
    if (m_box->cursorPosition() < 1) {
        m_box->clear();
    } else {
        // The first keystroke replaces the prompt: only the typed character stays.
        const QString typed = m_box->text().mid(m_box->cursorPosition() - 1, 1);
        m_box->setText(typed);
        m_defaultName = typed;
    }
    updateFileNameStyle();
}

void ActionToolbar::fileNameDirty(const QString&)
{
    setDirty(true);
}

void ActionToolbar::fileNameClicked()
{
    // The first selection change after transitionStart is swallowed; a later one clears the box as
    // long as nothing has been typed.
    if (m_firstSelection == 0) {
        m_firstSelection = 1;
        return;
    }
    if (!m_dirty) {
        m_box->clear();
        updateFileNameStyle();
    }
}

void ActionToolbar::updateFileNameStyle()
{
    m_box->setObjectName(m_dirty ? QStringLiteral("fileNameBox") : QStringLiteral("fileNameBoxPristine"));
    // The rules select by object name, and Qt does not re-evaluate them on a rename, so the sheet
    // is set again.
    m_box->setStyleSheet(m_styleSheet);
    m_box->update();
}

QString ActionToolbar::fileName() const
{
    return SaveName::fileName(m_box->text(), m_dirty, m_defaultName);
}

void ActionToolbar::show()
{
    // Shrinking comes first so that the toolbar does not flash at its full height.
    transitionStart();
    ChildWidget::show();
}

void ActionToolbar::transitionStart()
{
    setFixedSize(width(), 2);
    m_target = FullHeight;
    m_current = 0.1;
    m_margin = 1.0;
    m_firstSelection = 0;
    QTimer::singleShot(10, this, &ActionToolbar::transitionUpdate);
}

void ActionToolbar::transitionUpdate()
{
    // Each step covers a tenth of the remaining distance: 0.1, 4.19, 7.87 and so on, truncated to
    // whole pixels. That would only creep towards 41, so the loop ends once the height reaches 40,
    // after 36 steps, and the else branch snaps to the target.
    if (int(m_target - m_margin) > height()) {
        m_current += (m_target - m_current) / 10;
        setFixedSize(width(), int(m_current));
        resize(width(), int(m_current));
        QTimer::singleShot(10, this, &ActionToolbar::transitionUpdate);
    } else {
        setFixedSize(width(), int(m_target));
        resize(width(), int(m_target));
    }
}

void ActionToolbar::paintEvent(QPaintEvent*)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    // A QWidget subclass must draw this primitive itself for a style sheet background to appear.
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}
