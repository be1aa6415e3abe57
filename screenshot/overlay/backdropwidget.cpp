/*
 * Shows an image as the window's background by way of the palette, which Qt fills in before
 * painting.
 */
#include "screenshot/overlay/backdropwidget.h"

#include <QImage>

BackdropWidget::BackdropWidget(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

void BackdropWidget::setBackgroundImage(const QImage* image)
{
    // Only the pointer is kept; it must not be null, since it is dereferenced below.
    m_image = image;
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(*image));
    setPalette(pal);
    setAutoFillBackground(true);
}
