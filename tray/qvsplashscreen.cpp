/*
 * Shows a frameless picture on top of other windows, centred on the screen that holds the pointer.
 * showMessage() stores the text and its style, and paintEvent() redraws everything from that
 * state.
 */
#include "qvsplashscreen.h"

#include "corvane/widgets/windowplacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

QvSplashScreen::QvSplashScreen(const QPixmap& picture)
    : QFrame(nullptr, Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint)
    , m_picture(picture)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(m_picture.size());
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt() gives null when the pointer lies on no screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(corvane::WindowPlacement::centredIn(screen->availableGeometry(), size()));
}

QvSplashScreen::~QvSplashScreen() = default;

void QvSplashScreen::showMessage(const QString& text, int alignment, const QColor& colour)
{
    m_message = text;
    m_alignment = alignment;
    m_colour = colour;
    // repaint() draws at once, so the message shows even if the caller keeps the event loop busy
    // afterwards.
    repaint();
}

void QvSplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), height()), m_picture);
    // A 16 pixel margin: a 400 x 300 picture leaves 368 x 268 for text.
    const QRect inner = rect().adjusted(16, 16, -16, -16);
    painter.setPen(m_colour);
    painter.drawText(inner, m_alignment, m_message);
    painter.setPen(QColor(124, 124, 124, 255));
    painter.drawText(inner, Qt::AlignRight | Qt::AlignBottom, QStringLiteral(QV_VERSION));
}
