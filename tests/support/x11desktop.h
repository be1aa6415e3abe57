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

// Whether the window manager lists the hint (an atom's name) in _NET_SUPPORTED.
bool windowManagerSupports(const QString& hint);

// Whether the window's _NET_WM_STATE holds the state (an atom's name, e.g.
// "_NET_WM_STATE_DEMANDS_ATTENTION").
bool hasWindowState(quint64 window, const QString& state);

// The grey the screenshot tool's backdrop shows for a colour.
QRgb greyOf(const QColor& c);

// "Another program": one plain window filled with the colour at the geometry,
// activated, until the process is ended. Returns the application's exit code.
int runColouredWindow(int argc, char* argv[], const QColor& colour, const QRect& geometry);

// Types the text as a user does, a letter every 40 ms, into whatever holds the
// keyboard.
void type(const QString& text);

// "Another program" the user types into: one plain window at the geometry,
// activated, that writes every character typed into it to its standard output
// (and "[active]" / "[inactive]" as it gains or loses the keyboard, and
// "[window <id>]" once it is shown), until the process is ended. Returns the
// application's exit code. A test binary plays it when started with
// TypingWindowArgument (see X11DESKTOP_MAIN_WITH_TYPING_WINDOW).
int runTypingWindow(int argc, char* argv[], const QRect& geometry);
inline constexpr char TypingWindowArgument[] = "--typing-window";

// The test's side of runTypingWindow: the test binary itself is started as
// the typing program, and what it received is read back.
class TypingWindow {
public:
    ~TypingWindow();
    // Starts it and waits until it holds the keyboard.
    bool start();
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

// main() of a test program on the X test desktop that plays its own typing
// program: started with X11Desktop::TypingWindowArgument it shows the typing
// window at the geometry, otherwise it runs the tests of TestClass.
#define X11DESKTOP_MAIN_WITH_TYPING_WINDOW(TestClass, typingGeometry) \
    int main(int argc, char* argv[]) \
    { \
        if (argc > 1 && qstrcmp(argv[1], X11Desktop::TypingWindowArgument) == 0) \
            return X11Desktop::runTypingWindow(argc, argv, typingGeometry); \
        QApplication app(argc, argv); \
        TestClass test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }
