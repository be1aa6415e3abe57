#ifndef QV_TARVIK_DRAGANDDROPPOPUP_H
#define QV_TARVIK_DRAGANDDROPPOPUP_H

#include "dropzoneplacement.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <functional>

class QPushButton;

// The drop zone beside the tray icon: fades in while the pointer rests on the
// icon, takes files dropped on it, starts the screenshot tool from its button,
// can be dragged elsewhere (the place is kept in the settings) and reports the
// screen area it covers so completion popups keep clear of it.
class DragAndDropPopup : public QDialog {
    Q_OBJECT
public:
    static constexpr int FadeInMs = 300;
    static constexpr int FadeOutMs = 700;
    static constexpr int HideDelayMs = 2000;

    // What a drop turns into; a hook so the upload path can be replaced in tests.
    using DropHandler = std::function<void(QDropEvent*)>;

    explicit DragAndDropPopup(QWidget* parent = nullptr);
    ~DragAndDropPopup() override;

    void setShowSuppressed(bool suppressed) { m_showSuppressed = suppressed; }
    bool showSuppressed() const { return m_showSuppressed; }
    bool networkAvailable() const { return m_networkAvailable; }
    double opacity() const { return m_opacity; }
    bool isFadingIn() const { return m_fadeInTimer.isActive(); }
    bool isFadingOut() const { return m_fadeOutTimer.isActive(); }
    bool hideTimerRunning() const { return m_hideTimer.isActive(); }
    // The pointer came back to the tray icon while the zone is up: it stays.
    void pointerBackOnIcon();
    int rememberedEdge() const { return m_placement.rememberedEdge(); }

    // Moves to the stored place; false (and no move) when none is stored.
    bool moveToStoredPosition();
    void hideAtOnce();
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

Q_SIGNALS:
    void voidOlvexArea(QRect area);
    void requestlaunchScreenShot();

public Q_SLOTS:
    void show();
    void hide();
    void systrayEntered(int x, int y, QRect tray);
    void launchScreenShot();
    void fadeOut();
    void setNetworkAvailable(bool available);
    void systrayExited();
    void fadeIn();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyOpacity();
    void defaultDrop(QDropEvent* event);

    double m_opacity = 0.0;
    QTimer m_fadeInTimer;
    QTimer m_fadeOutTimer;
    QTimer m_hideTimer;
    QElapsedTimer m_clock;
    qint64 m_fadeInEndMs = 0;
    qint64 m_fadeOutEndMs = 0;
    bool m_pointerInside = false;
    bool m_pointerOnIcon = false;
    DropZonePlacement m_placement;
    QPixmap m_image;
    QPoint m_paintOffset;
    QPushButton* m_screenshotButton = nullptr;
    QPoint m_position;
    QPoint m_dragOffset;
    QPoint m_pressGlobal;
    bool m_pressed = false;
    bool m_moved = false; // the press became a drag
    bool m_showSuppressed = false;
    bool m_networkAvailable = true;
    DropHandler m_dropHandler;
};

#endif
