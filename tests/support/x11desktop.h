#pragma once

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QStringList>

// What the tests on the X test desktop (support/xsession.sh) do as a user would:
// type and point with xdotool, read the screen, and put another program's
// window in front.
namespace X11Desktop {

// Runs xdotool with the arguments and returns what it printed, trimmed.
QByteArray xdotool(const QStringList& args);

// The pixel the screen shows at a point of the primary screen.
QRgb screenPixel(const QPoint& p);

// With QV_SHOT_DIR set, the screen is saved there as fileName, for a look by eye.
void saveScreen(const QString& fileName);

// The grey the screenshot tool's backdrop shows for a colour.
QRgb greyOf(const QColor& c);

// "Another program": one plain window filled with the colour at the geometry,
// activated, until the process is ended. Returns the application's exit code.
int runColouredWindow(int argc, char* argv[], const QColor& colour, const QRect& geometry);

} // namespace X11Desktop
