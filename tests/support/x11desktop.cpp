/*
 * Drives and observes an X11 desktop from a test. Window stacking, states and window manager hints
 * are read from the text xprop prints, input goes through xdotool, and pixels come from the
 * primary screen. TypingWindow runs this same executable again as a child and follows its standard
 * output, on which runTypingWindow reports focus changes, its window id and typed text, one line
 * each.
 */
#include "x11desktop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace X11Desktop {

QByteArray xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    // Blocks without running the event loop, so this process's own windows handle no events until
    // xdotool ends or the 15 seconds are over.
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
    // Runs the event loop for a moment so that pending painting can reach the screen before the
    // grab.
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + fileName);
}

void type(const QString& text)
{
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text });
}

QList<quint64> clientStacking()
{
    QProcess p;
    p.start(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
    p.waitForFinished(15000);
    QList<quint64> windows;
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    // The ids are picked out in the order printed, and the window manager lists them from the
    // bottom window to the top one.
    QRegularExpressionMatchIterator ids = QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(out);
    while (ids.hasNext())
        windows << ids.next().captured().toULongLong(nullptr, 16);
    return windows;
}

bool isStackedAbove(quint64 upper, quint64 lower)
{
    const QList<quint64> stack = clientStacking();
    const qsizetype u = stack.indexOf(upper);
    const qsizetype l = stack.indexOf(lower);
    // indexOf() gives -1 for a window that isn't listed, so both must be present. In a stack of A,
    // B, C, C is above A because 2 > 0.
    return u >= 0 && l >= 0 && u > l;
}

namespace {
// The atom names xprop prints for a property of a window (the root window
// for id 0).
QStringList atomNames(quint64 window, const QString& property)
{
    QProcess p;
    const QStringList which = window ? QStringList { QStringLiteral("-id"), QString::number(window) }
                                     : QStringList { QStringLiteral("-root") };
    p.start(QStringLiteral("xprop"), which + QStringList { property });
    p.waitForFinished(15000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    // For a property that isn't set xprop prints a message without "=", which gives an empty list.
    // "_NET_WM_STATE(ATOM) = A, B" gives A and B.
    const qsizetype equals = out.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {};
    QStringList names;
    for (const QString& name : out.mid(equals + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << name.trimmed();
    return names;
}
} // namespace

bool windowManagerSupports(const QString& hint)
{
    return atomNames(0, QStringLiteral("_NET_SUPPORTED")).contains(hint);
}

bool hasWindowState(quint64 window, const QString& state)
{
    return atomNames(window, QStringLiteral("_NET_WM_STATE")).contains(state);
}

QRgb greyOf(const QColor& c)
{
    // The weights add up to 32 and the two shifts together take 3/128 of the sum, so the grey is
    // about three quarters of the brightness. White gives v = 8160 and 63 + 127 = 190. Each shift
    // rounds down by itself; a single (3 * v) >> 7 would give 191 and miss an exact pixel
    // comparison.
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

namespace {

class TypingSurface : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys without text, such as Shift alone, are not reported.
        if (event->text().isEmpty())
            return;
        say((event->text() + QLatin1Char('\n')).toUtf8().constData());
    }
    void focusInEvent(QFocusEvent*) override { say("[active]\n"); }
    void focusOutEvent(QFocusEvent*) override { say("[inactive]\n"); }

private:
    static void say(const char* text)
    {
        std::fputs(text, stdout);
        // Standard output is buffered in blocks when it goes to a pipe, so without the flush the
        // parent would not see the line in time.
        std::fflush(stdout);
    }
};

} // namespace

int runTypingWindow(int argc, char* argv[], const QRect& geometry)
{
    QApplication app(argc, argv);
    TypingSurface w;
    w.setWindowTitle(QStringLiteral("typing program"));
    w.setFocusPolicy(Qt::StrongFocus);
    w.setGeometry(geometry);
    w.show();
    w.activateWindow();
    w.setFocus();
    std::printf("[window %llu]\n", static_cast<unsigned long long>(w.winId()));
    std::fflush(stdout);
    return app.exec();
}

TypingWindow::~TypingWindow()
{
    // The child has no other end than being killed here, and waiting reaps it before the QProcess
    // member is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool TypingWindow::start()
{
    m_process.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(TypingWindowArgument) });
    if (!m_process.waitForStarted(10000))
        return false;
    // Up to 200 waits of 100 ms, about 20 seconds, for the child to report focus. qWait() runs the
    // event loop, which lets the child's output arrive between the checks.
    for (int i = 0; i < 200 && !isActive(); ++i)
        QTest::qWait(100);
    return isActive();
}

void TypingWindow::read()
{
    // One line each, read whole.
    while (m_process.canReadLine()) {
        // The newline is cut off, then the last focus line read decides the state. "[window 123]"
        // loses its first 8 characters and the bracket, leaving 123. Typed text comes one key
        // event to a line, so "[active]" typed key by key is not mistaken for a report.
        const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
        if (line == QLatin1String("[active]"))
            m_active = true;
        else if (line == QLatin1String("[inactive]"))
            m_active = false;
        else if (line.startsWith(QLatin1String("[window ")))
            m_windowId = line.mid(8).chopped(1).toULongLong();
        else
            m_typed += line;
    }
}

QString TypingWindow::typed()
{
    // Takes in what has arrived so far; keys still on their way show up in a later call, so
    // callers need to poll.
    read();
    return m_typed;
}

quint64 TypingWindow::windowId()
{
    read();
    return m_windowId;
}

bool TypingWindow::isActive()
{
    read();
    return m_active;
}

} // namespace X11Desktop
