#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPoint>
#include <QProcess>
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

// The managed windows from the bottom of the stack to the top, as the window
// manager lists them (_NET_CLIENT_LIST_STACKING).
QList<quint64> clientStacking();

// Whether the window manager stacks window "upper" above window "lower".
bool isStackedAbove(quint64 upper, quint64 lower);

// The grey the screenshot tool's backdrop shows for a colour.
QRgb greyOf(const QColor& c);

// "Another program": one plain window filled with the colour at the geometry,
// activated, until the process is ended. Returns the application's exit code.
int runColouredWindow(int argc, char* argv[], const QColor& colour, const QRect& geometry);

// "Another program" the user types into: one plain window at the geometry,
// activated, that writes every character typed into it to its standard output
// (and "[active]" / "[inactive]" as it gains or loses the keyboard, and
// "[window <id>]" once it is shown), until the
// process is ended. Returns the application's exit code.
int runTypingWindow(int argc, char* argv[], const QRect& geometry);

// The test's side of runTypingWindow: the program (usually the test binary
// itself, with the argument that makes it run runTypingWindow) is started,
// and what it received is read back.
class TypingWindow {
public:
    ~TypingWindow();
    // Starts it and waits until it holds the keyboard.
    bool start(const QString& program, const QStringList& args);
    // The characters typed into it so far.
    QString typed();
    // Whether it holds the keyboard (as it last said).
    bool isActive();
    // Its X window.
    quint64 windowId();

private:
    void read();
    QProcess m_process;
    QString m_typed;
    bool m_active = false;
    quint64 m_windowId = 0;
};

} // namespace X11Desktop
