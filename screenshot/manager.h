#pragma once

#include "screenshot/desktopmap.h"
#include "screenshot/geometry.h"
#include "screenshot/overlay/backdropwidget.h"

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

class CaptureBackend;
class Crosshairs;
class KeyboardHold;
class SelectionWidget;
class SimpleBorder;
class UnselectedHighlightedWidget;

// One capture: freezes the desktop into a grey backdrop, follows the pointer over the
// windows, and turns a click (the window under it) or a drag (a region) into the
// selection that is then annotated and put out.
//
//   Choosing --left press--> Dragging --left release--> Selected
//   Dragging --right release--> Choosing
//   Selected --Escape / right release / left press outside--> Choosing / Dragging
//   Choosing --Escape--> the capture ends
// Escape follows these arrows wherever the focus is in the capture (the
// selection, a toolbar, the file-name box): keys the focused widget leaves alone
// reach the backdrop. Only a note being typed keeps its Escape, to end the typing.
class Manager : public QObject {
    Q_OBJECT
public:
    // The back end stays the caller's.
    explicit Manager(CaptureBackend* capture, QObject* parent = nullptr);
    ~Manager() override;

    void start();
    void show();
    // Takes the picture, shows the capture and runs the application's event
    // loop until the capture ends; returns the status to end with.
    // `beforeLoop` runs once the capture shows, before the loop: the capture
    // may already have ended by its end (what it does may deliver the user's
    // Escape), and then no loop runs.
    int exec(const std::function<void()>& beforeLoop = {});

    BackdropWidget* backdrop() { return &m_backdrop; }
    UnselectedHighlightedWidget* highlight() const { return m_highlight; }
    SelectionWidget* selection() const { return m_selection; }
    Crosshairs* crosshairs() const { return m_crosshairs; }
    SimpleBorder* selectionBorder() const { return m_selectionBorder; }
    const QImage& colourImage() const { return m_colourImage; }
    const QImage& greyImage() const { return m_greyImage; }
    const QList<WindowEntry>& windows() const { return m_windows; }
    // The desktop in its own coordinates: (0, 0) at its top-left corner.
    QRect desktop() const { return m_desktop; }
    const DesktopMap& map() const { return m_map; }
    KeyboardHold* keyboard() const { return m_keyboard.get(); }

    void connectInput(QObject* w);

Q_SIGNALS:
    // The capture is over; the program ends with this status.
    void finished(int exitCode);

public Q_SLOTS:
    void mouseMoved(QWidget* w, QMouseEvent* event);
    void mousePressed(QWidget* w, QMouseEvent* event);
    void mouseReleased(QWidget* w, QMouseEvent* event);
    void mouseDoubleClick(QWidget*, QMouseEvent*) { }
    void globalKeyPress(QWidget* w, QKeyEvent* event);

private:
    WindowEntry entryAt(const QPoint& p) const;

    CaptureBackend* m_capture;
    DesktopMap m_map;
    BackdropWidget m_backdrop;
    UnselectedHighlightedWidget* m_highlight;
    SelectionWidget* m_selection;
    Crosshairs* m_crosshairs;
    QImage m_colourImage;
    QImage m_greyImage;
    QList<WindowEntry> m_windows;
    QRect m_desktop;
    SimpleBorder* m_highlightBorder;
    SimpleBorder* m_selectionBorder;
    std::unique_ptr<KeyboardHold> m_keyboard;
    bool m_pressed = false;
    QPoint m_pressPos;
    QPoint m_lastPos;
};
