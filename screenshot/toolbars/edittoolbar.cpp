/*
 * Builds a strip of checkable buttons and keeps their checked states in step with the chosen tool.
 * On a click Qt toggles the button first, then the handler unchecks other buttons and emits one
 * signal for the owner to act on. showTool sets the states from outside without emitting those
 * signals. The colour button also carries its own style sheet, rebuilt whenever the colour
 * changes.
 */
#include "screenshot/toolbars/edittoolbar.h"

#include "corvane/widgets/stylesheets.h"

#include <QPushButton>

EditToolbar::EditToolbar(QWidget* parent)
    : ChildWidget(parent)
    , m_styleSheet(corvane::StyleSheets::get(QStringLiteral("screenshot_popup")))
{
    setObjectName(QStringLiteral("editToolbar"));
    setFixedSize(46, 195);
    // The buttons sit at fixed places without a layout, so a new one needs its own rectangle and
    // enough room in the fixed size above.
    m_color = addButton("button_color_dialog", QRect(10, 8, 25, 25), tr("Change Color"));
    m_color->setFixedSize(25, 25);
    m_highlight = addButton("button_add_highlight", QRect(6, 38, 32, 25), tr("Add highlight"));
    m_frame = addButton("button_add_frame", QRect(8, 70, 32, 25), tr("Add frame"));
    m_text = addButton("button_add_text", QRect(8, 100, 32, 25), tr("Add text"));
    m_arrow = addButton("button_add_arrow", QRect(8, 128, 32, 25), tr("Add arrow"));
    m_blur = addButton("button_add_blur", QRect(8, 158, 32, 25), tr("Add Blur"));
    connect(m_color, &QPushButton::clicked, this, &EditToolbar::addColorDialogClicked);
    connect(m_highlight, &QPushButton::clicked, this, &EditToolbar::addHighlightClicked);
    connect(m_frame, &QPushButton::clicked, this, &EditToolbar::addFrameClicked);
    connect(m_text, &QPushButton::clicked, this, &EditToolbar::addTextClicked);
    connect(m_arrow, &QPushButton::clicked, this, &EditToolbar::addArrowClicked);
    connect(m_blur, &QPushButton::clicked, this, &EditToolbar::addBlurToolClicked);
    // An invalid colour selects the built-in default, so the button has a look before any colour
    // is set.
    m_color->setStyleSheet(QStringLiteral("QToolTip  { font-size: 12px; }") + colorButtonCss(QColor()));
    m_color->adjustSize();
    setCursor(Qt::ArrowCursor);
    setStyleSheet(m_styleSheet);
    adjustSize();
}

QPushButton* EditToolbar::addButton(const char* name, const QRect& geometry, const QString& tip)
{
    auto* b = new QPushButton(this);
    b->setObjectName(QString::fromLatin1(name));
    // Qt flips the checked state before it emits clicked. The handlers therefore leave the clicked
    // button alone, and a second click leaves it unchecked.
    b->setCheckable(true);
    b->setFlat(true);
    b->setGeometry(geometry);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void EditToolbar::uncheck(std::initializer_list<QPushButton*> buttons)
{
    // setChecked does not emit clicked, so unchecking here cannot start another button's handler.
    for (QPushButton* b : buttons)
        b->setChecked(false);
}

void EditToolbar::showTool(int tool)
{
    // Numbers as the selection's tools: 1 text, 2 arrow, 3 frame, 4 highlight, 5 blur.
    m_color->setChecked(false);
    // Each comparison both checks and unchecks, so a number outside 1 to 5, such as 0, leaves
    // every button unchecked.
    m_text->setChecked(tool == 1);
    m_arrow->setChecked(tool == 2);
    m_frame->setChecked(tool == 3);
    m_highlight->setChecked(tool == 4);
    m_blur->setChecked(tool == 5);
}

void EditToolbar::addArrowClicked()
{
    uncheck({ m_highlight, m_frame, m_text, m_blur });
    Q_EMIT addArrowToggle();
}

void EditToolbar::addTextClicked()
{
    uncheck({ m_highlight, m_frame, m_arrow, m_blur, m_color });
    Q_EMIT addTextToggle();
}

void EditToolbar::addFrameClicked()
{
    uncheck({ m_highlight, m_arrow, m_text, m_blur, m_color });
    Q_EMIT addFrameToggle();
}

void EditToolbar::addHighlightClicked()
{
    uncheck({ m_arrow, m_frame, m_text, m_blur, m_color });
    Q_EMIT addHighlightToggle();
}

void EditToolbar::addBlurToolClicked()
{
    uncheck({ m_arrow, m_frame, m_text, m_highlight, m_color });
    Q_EMIT addBlurToolToggle();
}

void EditToolbar::addColorDialogClicked()
{
    // Opening the colour choice leaves no tool button checked.
    uncheck({ m_arrow, m_frame, m_text, m_highlight, m_blur });
    Q_EMIT addColorDialogToggle();
}

QString EditToolbar::colorButtonCss(const QColor& color)
{
    // Built from numbers only: whatever the settings file holds never reaches the
    // style sheet as text.
    static const QString rest = QStringLiteral(
        " border-radius: 10px; border-width: 3px; min-height: 23px; min-width: 10px; border-style: solid; }");
    QColor fill = color.isValid() ? color : QColor(255, 11, 55);
    // The usual ring is this same light grey and would vanish against such a fill, so the ring
    // turns red for exactly 209, 209, 209. A fill of 0, 128, 255 keeps the grey ring.
    const bool lightGrey = (fill.red() == 209 && fill.green() == 209 && fill.blue() == 209);
    const QString ring = lightGrey ? QStringLiteral("rgb(255, 11, 55)") : QStringLiteral("rgb(209, 209, 209)");
    // The selector must match the object name given to the colour button in the constructor, or
    // the rule has no effect.
    return QStringLiteral(".QPushButton#button_color_dialog { background-color: rgb(%1,%2,%3); border-color: %4;")
               .arg(fill.red())
               .arg(fill.green())
               .arg(fill.blue())
               .arg(ring)
        + rest;
}

void EditToolbar::setColorDialogButtonColor(const QColor& color)
{
    // setStyleSheet replaces the whole sheet, so the tooltip rule has to be repeated with every
    // new colour.
    m_color->setStyleSheet(QStringLiteral("QToolTip  { font-size: 12px; }") + colorButtonCss(color));
}

