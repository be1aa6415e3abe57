#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QList>
#include <QPointF>

class AnnotationArrow;
class AnnotationFrame;
class AnnotationHighlight;
class AnnotationItem;

// The scene of the annotations drawn over a selection. Scene coordinates are the
// selection's picture pixels. Gestures on empty space make new items according
// to the mode; presses on items go to the items. The blur tool makes no item: the
// scene only reports where the brush is.
class AnnotationInterface : public QGraphicsScene {
    Q_OBJECT
public:
    enum Mode { ArrowMode = 0, FrameMode = 1, HighlightMode = 2, TextMode = 3, BlurMode = 4, NoMode = 5 };
    Q_ENUM(Mode)

    explicit AnnotationInterface(QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    QColor currentColor() const { return m_color; }
    void setCurrentColor(const QColor& color) { m_color = color; }
    bool fillStatus() const { return m_fill; }
    bool frameStatus() const { return m_frame; }
    QPointF previousOffset() const { return m_prevOffset; }

    // The top-level annotations (arrows, frames, highlights, text boxes).
    QList<AnnotationItem*> annotations() const;

Q_SIGNALS:
    void blurToolClicked(QPointF pos);
    void blurToolUnClicked();

public Q_SLOTS:
    void setMode(AnnotationInterface::Mode mode) { m_mode = mode; }
    void setFont(const QFont& font);
    void textBoxHasFocus() { m_textFocus = true; }
    void setColorForSelectedItem(const QList<QGraphicsItem*>& items, const QColor& color);
    void setFillStatusForSelectedItem(const QList<QGraphicsItem*>& items, bool on);
    void setFrameStatusForSelectedItem(const QList<QGraphicsItem*>& items, bool on);
    bool isBlurToolActivated() const { return m_blurActive; }
    void clearAllSelection();
    void deleteCurrentObject();
    void resetPrevPos() { m_prevOffset = QPointF(0, 0); }
    void hideAllActiveItems();
    void showAllActiveItems();
    bool hideAllHandles();
    void adjustAnnotationPos(const QPoint& offset);
    bool isMouseInScene() const { return m_mousePress; }
    // Every annotation goes, also one still being drawn.
    void removeAllAnnotations();
    // Removes the selected annotations and frees them.
    int deleteSelectedAnnotations();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool anyItemHovered() const;
    void finishArrow(const QPointF& releasePos);
    template <class Item> void finishRect(Item*& current, const QPointF& releasePos, bool isFrame);

    Mode m_mode = NoMode;
    AnnotationArrow* m_arrow = nullptr;
    AnnotationFrame* m_frameItem = nullptr;
    AnnotationHighlight* m_highlight = nullptr;
    QFont m_font;
    bool m_textFocus = false;
    QPointF m_start;
    bool m_blurActive = false;
    QColor m_color = QColor(QStringLiteral("red"));
    bool m_fill = false;
    bool m_frame = false;
    QPointF m_prevOffset;
    bool m_mousePress = false;
};
