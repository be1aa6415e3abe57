#include "x11desktop.h"

#include <QApplication>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace X11Desktop {

QByteArray xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
    return p.readAllStandardOutput().trimmed();
}

QRgb screenPixel(const QPoint& p)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0);
}

void saveScreen(const QString& fileName)
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + fileName);
}

QRgb greyOf(const QColor& c)
{
    const int v = 11 * c.red() + 16 * c.green() + 5 * c.blue();
    const int g = (v >> 7) + (v >> 6);
    return qRgb(g, g, g);
}

int runColouredWindow(int argc, char* argv[], const QColor& colour, const QRect& geometry)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("another program"));
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, colour);
    w.setPalette(pal);
    w.setAutoFillBackground(true);
    w.setGeometry(geometry);
    w.show();
    w.activateWindow();
    return app.exec();
}

} // namespace X11Desktop
