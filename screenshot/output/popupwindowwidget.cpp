/*
 * Builds a small notice with a fixed pixel layout that closes itself. The constructor does all the
 * work, including starting the closing timer; callers then only set the text and show the window.
 */
#include "screenshot/output/popupwindowwidget.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

PopupWindowWidget::PopupWindowWidget(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
    , m_ok(new QPushButton(this))
{
    // The style sheet set below selects by this object name, so the two must change together.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PopupWindowWidget"));
    resize(388, 81);
    setWindowIcon(QIcon(QStringLiteral(":/images/Resources/qv_flame_icon.png")));
    m_icon->setObjectName(QStringLiteral("label"));
    m_icon->setGeometry(20, 20, 29, 31);
    m_icon->setStyleSheet(QStringLiteral("border-image: url(:/images/Resources/qv_flame_icon.png);"));
    m_text->setObjectName(QStringLiteral("label_infoText"));
    m_text->setGeometry(70, 20, 301, 31);
    m_text->setWordWrap(true);
    m_text->setText(tr("TextLabel"));
    m_text->setStyleSheet(QStringLiteral("font-family: \"Arial\";\nfont-size: 13px;\ncolor:\trgb(0,0,0);"));
    m_ok->setObjectName(QStringLiteral("pushButton_Ok"));
    m_ok->setGeometry(300, 50, 75, 23);
    m_ok->setText(tr("Ok"));
    setWindowTitle(tr("Quovra Tandro"));
    setStyleSheet(QStringLiteral("#PopupWindowWidget { background: white; border: 1px solid rgb(180,180,180); }"));
    // The second counts from construction, not from showing. Destroying the widget earlier cancels
    // the call, since the timer is bound to it.
    QTimer::singleShot(1000, this, &PopupWindowWidget::closeApp);
    setWindowFlags(Qt::Dialog | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // An explicitly hidden child stays hidden when its parent is shown, so the timer does the
    // closing.
    m_ok->hide();
    connect(m_ok, &QPushButton::clicked, this, &PopupWindowWidget::closeApp);
}

void PopupWindowWidget::setText(const QString& text)
{
    m_text->setText(text);
}

QString PopupWindowWidget::text() const
{
    return m_text->text();
}

void PopupWindowWidget::closeApp()
{
    close();
}
