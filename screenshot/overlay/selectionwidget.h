#pragma once

#include "screenshot/desktopmap.h"
#include "screenshot/overlay/childwidget.h"
#include "screenshot/output/screenshotuploader.h"

#include <QFileDialog>
#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class AnnotationInterface;
class ActionToolbar;
class EditToolbar;
class QAction;
class QGraphicsView;
class QPrinter;

// The chosen rectangle of the capture: shows the picture's colours beneath it, hosts
// the annotations, owns the two toolbars (children of the backdrop, placed around
// it), can be moved by dragging and resized by its frame, and ends the capture by
// saving, copying, printing, uploading or cancelling.
class SelectionWidget : public ChildWidget {
    Q_OBJECT
public:
    static constexpr int BlurBrushSize = 24;
    static constexpr int BlurRadius = 12;

    enum Tool { NoTool = 0, TextTool = 1, ArrowTool = 2, FrameTool = 3, HighlightTool = 4, BlurTool = 5 };

    // map: the desktop's screens and coordinates (the backdrop's own).
    SelectionWidget(QWidget* backdrop, const DesktopMap& map);
    ~SelectionWidget() override;

    void setBorder(AbstractBorder* border) override;
    void removeBorder() override;
    void setImage(const QImage* image);
    void setOrigin(const QPoint& origin);
    void clearAnnotations();
    void updateBackground();

    // The selection as it would be saved: picture, blurring and annotations.
    QImage renderSelection();
    // What Upload, Save, Copy and Print put out: the selection once any editing
    // (a note's caret, text selection, handles) has ended.
    QImage renderOutput();
    // The picture with its blurring, without annotations.
    QImage renderWithoutAnnotations();
    // The picture the selection cuts from, with every blur edit.
    const QImage& picture() const { return m_picture; }

    int tool() const { return m_tool; }
    void setTool(int tool);
    void loadSelectedColor();
    AnnotationInterface* scene() const { return m_scene; }
    QGraphicsView* view() const { return m_view; }
    ActionToolbar* actionToolbar() const { return m_actionToolbar; }
    EditToolbar* editToolbar() const { return m_editToolbar; }
    QFileDialog* saveDialog() const { return m_saveDialog; }
    ScreenshotUploader& uploader() { return m_uploader; }
    bool toolbarsShown() const { return m_toolbarsShown; }

    // How problems are told to the user (a message box unless replaced).
    void setNotifier(std::function<void(const QString&)> notify) { m_notify = std::move(notify); }
    // Saves the selection as PNG; false (and the user told) when it cannot be written.
    bool saveTo(const QString& fileName);
    // Paints the output across the page's width or height, keeping its shape;
    // false when the page cannot be painted on.
    bool printOn(QPaintDevice* page);

Q_SIGNALS:
    void hideAll();
    void showAll();
    // The capture is over; the program ends with this status.
    void finished(int exitCode);

public Q_SLOTS:
    void showToolbars();
    void hideToolbars();
    void toolbarPlacementMgr();
    void uploadScreenshot();
    void saveScreenshot();
    void saveScreenshotDialogFinished(int result);
    void copyScreenshotToClipboard();
    void printScreenshot();
    void printDialogAccepted(QPrinter* printer);
    void printDialogRejected();
    void cancelScreenshot();
    void addTextToggle();
    void addArrowToggle();
    void addFrameToggle();
    void addHighlightToggle();
    void addBlurToogle();
    void showColorDialog();
    // The colour dialog's outcome for the annotations selected when it opened.
    void applyColorChoice(const QList<QGraphicsItem*>& items, const QColor& color, bool fill, bool frame);
    void receivedBlurToolClicked(QPointF pos);
    void receivedBlurToolUnClicked() { }
    void applyBlurAt(const QPointF& pos);
    void borderMousePressed(QWidget* w, QMouseEvent* event);
    void borderMouseReleased(QWidget* w, QMouseEvent* event);
    void handleFontChange();
    void deleteAnnotation();
    void setNewGeometry(QRect rect) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The annotation view covers the whole selection, so on a real display the
    // pointer's presses and moves land on its viewport, not here.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void notify(const QString& text);
    void endEditing();
    // The selection's rectangle in the picture's (device) pixels.
    QRect deviceGeometry() const;
    void reshowBackdrop();
    QRect clampedToDesktop(const QRect& r) const;

    QWidget* m_backdrop;
    DesktopMap m_map;
    AnnotationInterface* m_scene;
    QGraphicsView* m_view;
    QPoint m_origin;
    const QImage* m_image = nullptr;
    QImage m_picture;
    int m_tool = NoTool;
    bool m_dragging = false;
    QPoint m_pressPoint;
    QPoint m_lastPos;
    QPoint m_posAtPress;
    // A left press on the annotation view, in desktop coordinates, until its
    // release: a drag from it moves the selection when no annotation took it.
    bool m_viewPressed = false;
    QPoint m_viewPressPoint;
    QPoint m_resizeOffset;
    ActionToolbar* m_actionToolbar;
    EditToolbar* m_editToolbar;
    QList<QRect> m_screens;
    bool m_toolbarsShown = false;
    QAction* m_delete;
    QAction* m_bold;
    QAction* m_italic;
    QAction* m_underline;
    QPointer<QFileDialog> m_saveDialog;
    std::unique_ptr<QPrinter> m_printer;
    QPointF m_blurPoint;
    ScreenshotUploader m_uploader;
    std::function<void(const QString&)> m_notify;
    QList<QMetaObject::Connection> m_borderConnections;
};
