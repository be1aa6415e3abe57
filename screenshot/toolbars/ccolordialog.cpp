#include "screenshot/toolbars/ccolordialog.h"

#include <QCheckBox>
#include <QLayout>

CColorDialog::CColorDialog(QWidget* parent)
    : QColorDialog(parent)
{
    // Only Qt's own dialog has children we can add to.
    setOption(QColorDialog::DontUseNativeDialog, true);
    setWindowIcon(QIcon(QStringLiteral(":/images/Resources/qv_flame_icon.png")));
    // Over the capture's full-screen window, which the window manager does not stack.
    setWindowFlags(Qt::Tool | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    m_fillBox = new QCheckBox(QStringLiteral("Fill"));
    m_frameBox = new QCheckBox(QStringLiteral("Frame"));
    m_fillBox->setObjectName(QStringLiteral("fillCheckBox"));
    m_frameBox->setObjectName(QStringLiteral("frameCheckBox"));
    // Laid out above the buttons rather than at fixed places, so they never cover
    // the chooser's own fields whatever the font.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        auto* row = new QHBoxLayout;
        row->addWidget(m_fillBox);
        row->addWidget(m_frameBox);
        row->addStretch();
        box->insertLayout(box->count() - 1, row);
    } else {
        m_fillBox->setParent(this);
        m_frameBox->setParent(this);
        m_fillBox->move(14, height() / 2 - 60);
        m_frameBox->move(m_fillBox->width(), height() / 2 - 60);
    }
    m_fillBox->setChecked(false);
    m_frameBox->setChecked(false);
    connect(m_fillBox, &QCheckBox::stateChanged, this, &CColorDialog::toggleFillState);
    connect(m_frameBox, &QCheckBox::stateChanged, this, &CColorDialog::toggleFrameState);
}

void CColorDialog::toggleFillState(int state)
{
    if (state == Qt::Unchecked)
        m_fill = false;
    else if (state == Qt::Checked)
        m_fill = true;
}

void CColorDialog::toggleFrameState(int state)
{
    if (state == Qt::Unchecked)
        m_frame = false;
    else if (state == Qt::Checked)
        m_frame = true;
}
