#pragma once

#include "screenshot/overlay/childwidget.h"

class QTimer;

// The window under the pointer shown in colour while choosing, and the rubber band
// while dragging (its geometry applied at most every 66 ms).
class UnselectedHighlightedWidget : public ChildWidget {
    Q_OBJECT
public:
    explicit UnselectedHighlightedWidget(QWidget* parent = nullptr);
    ~UnselectedHighlightedWidget() override;

    void setImage(const QImage* image) { m_image = image; }
    void setPendingGeometry(QWidget* stackUnder, const QRect& rect);
    // Forgets a rubber band not yet applied, so the timer cannot bring it back.
    void dropPending() { m_pending = false; }
    virtual void updateBackground();

public Q_SLOTS:
    void UpdateDisplay();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const QImage* m_image = nullptr;
    QWidget* m_stackUnder = nullptr;
    QTimer* m_timer;
    bool m_pending = false;
    QRect m_pendingRect;
};
