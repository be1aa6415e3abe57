/*
 * Builds a dialog from rows in one vertical layout and keeps their order by placing the body
 * before a header or footer goes in. The header is then inserted at the top and the footer
 * appended, while a body that arrives later is inserted by index. The background strips belong to
 * no layout, so the resize handler sizes them from the rows' geometry. Style text accumulates in
 * one string that is reapplied whole.
 */
#include "quovradialog.h"

#include "stylesheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvane {

QuovraDialog::QuovraDialog(QWidget* parent)
    : QDialog(parent)
{
    m_styleSheet = StyleSheets::get(QStringLiteral("QuovraDialog"));
    applyStyleSheet();
    m_outer = new QVBoxLayout;
    m_outer->setObjectName(QStringLiteral("bodylayout"));
    m_outer->setSpacing(30);
    setLayout(m_outer);
}

QuovraDialog::~QuovraDialog()
{
    // The buttons are also children of the dialog; deleting one here takes it off the parent's
    // child list, so QWidget's destructor does not delete it again.
    qDeleteAll(m_headerButtons);
    m_headerButtons.clear();
}

void QuovraDialog::applyStyleSheet()
{
    // The qualified call matters: this class's own setStyleSheet would append the sheet to itself
    // and call back here without end.
    QDialog::setStyleSheet(m_styleSheet);
}

void QuovraDialog::setStyleSheet(const QString& text)
{
    m_styleSheet += text;
    applyStyleSheet();
}

bool QuovraDialog::placeBody()
{
    if (m_bodyPlaced)
        return false;
    // Set even when there is no body yet, so that a later setBodyLayout gets false and inserts the
    // layout itself, ahead of a footer already there.
    m_bodyPlaced = true;
    if (!m_body)
        return false;
    // Adding a layout to another resets its spacing to the parent's; keep
    // the body's own, and give an unset one a sensible default.
    const int spacing = m_body->spacing();
    m_outer->addLayout(m_body);
    m_body->setSpacing(spacing == -1 ? 10 : spacing);
    return true;
}

void QuovraDialog::setBodyLayout(QLayout* layout)
{
    m_body = layout;
    if (!placeBody() && m_body)
        m_outer->insertLayout(m_hasHeader ? 1 : 0, m_body);
}

void QuovraDialog::setHeader(const QString& title)
{
    placeBody();
    m_hasHeader = true;
    m_headerRow = new QHBoxLayout;
    m_headerLabel = new QLabel(title, this);
    m_headerLabel->setObjectName(QStringLiteral("headerlabel"));
    m_headerRow->addWidget(m_headerLabel);
    m_headerRow->addStretch();
    for (QPushButton* button : std::as_const(m_headerButtons))
        m_headerRow->addWidget(button);
    m_headerBackground = new QLabel(this);
    m_headerBackground->setObjectName(QStringLiteral("headerbackground"));
    m_headerBackground->lower();
    m_headerBackground->move(0, 0);
    m_outer->insertLayout(0, m_headerRow);
    updateGeometry();
    applyStyleSheet();
}

QPushButton* QuovraDialog::addHeaderButton(const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("headerButton"));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->adjustSize();
    m_headerButtons.append(button);
    if (m_headerRow)
        m_headerRow->addWidget(button);
    return button;
}

void QuovraDialog::setFooter(QWidget* widget)
{
    placeBody();
    m_hasFooter = true;
    m_footerRow = new QHBoxLayout;
    m_footerRow->addStretch();
    if (widget) {
        m_footerRow->addWidget(widget);
        m_footerWidget = widget;
    }
    m_footerBackground = new QLabel(this);
    m_footerBackground->setObjectName(QStringLiteral("footerbackground"));
    // The strip is raised first and the widget after it, or the strip would cover the widget.
    m_footerBackground->raise();
    if (m_footerWidget)
        m_footerWidget->raise();
    m_outer->addLayout(m_footerRow);
    applyStyleSheet();
}

void QuovraDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = event->size().width();
    const int h = event->size().height();
    if (m_headerBackground) {
        // The strip ends midway between the two rows: a header bottom() of 39, plus 1, and a body
        // top of 70 give 55.
        const int height
            = m_body && m_headerRow ? (m_headerRow->geometry().bottom() + 1 + m_body->geometry().top()) / 2 : 0;
        m_headerBackground->resize(w, height);
    }
    if (m_footerBackground) {
        const int top
            = m_body && m_footerRow ? (m_body->geometry().bottom() + 1 + m_footerRow->geometry().top()) / 2 : 0;
        m_footerBackground->setGeometry(QRect(QPoint(0, top), QPoint(w - 1, h - 1)));
    }
}

} // namespace corvane
