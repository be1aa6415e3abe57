#include "screenshot/overlay/selectionwidget.h"

#include "screenshot/annotations/annotationinterface.h"
#include "screenshot/annotations/annotationitem.h"
#include "screenshot/colorsetting.h"
#include "screenshot/geometry.h"
#include "screenshot/imagefilters.h"
#include "screenshot/output/capturemessagebox.h"
#include "screenshot/output/popupwindowwidget.h"
#include "screenshot/output/savedialog.h"
#include "screenshot/output/savename.h"
#include "screenshot/overlay/abstractborder.h"
#include "screenshot/toolbars/actiontoolbar.h"
#include "screenshot/toolbars/ccolordialog.h"
#include "screenshot/toolbars/edittoolbar.h"
#include "screenshot/toolbars/toolbarplacement.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextStream>
#include <cmath>
#include <cstdio>

SelectionWidget::SelectionWidget(QWidget* backdrop, const DesktopMap& map)
    : ChildWidget(backdrop)
    , m_backdrop(backdrop)
    , m_map(map)
    , m_scene(new AnnotationInterface(this))
    , m_view(new QGraphicsView(this))
    , m_actionToolbar(new ActionToolbar(backdrop))
    , m_editToolbar(new EditToolbar(backdrop))
    , m_screens(map.screens())
{
    m_view->hide();
    m_view->viewport()->installEventFilter(this);
    m_actionToolbar->setFileName(tr("<Choose filename...>"),
                                 SaveName::defaultName(QDateTime::currentMSecsSinceEpoch()));
    connect(m_actionToolbar, &ActionToolbar::uploadScreen, this, &SelectionWidget::uploadScreenshot);
    connect(m_actionToolbar, &ActionToolbar::saveScreen, this, &SelectionWidget::saveScreenshot);
    connect(m_actionToolbar, &ActionToolbar::cancelScreen, this, &SelectionWidget::cancelScreenshot);
    connect(m_actionToolbar, &ActionToolbar::printScreen, this, &SelectionWidget::printScreenshot);
    connect(m_actionToolbar, &ActionToolbar::copyScreenToClipboard, this, &SelectionWidget::copyScreenshotToClipboard);
    connect(m_editToolbar, &EditToolbar::addTextToggle, this, &SelectionWidget::addTextToggle);
    connect(m_editToolbar, &EditToolbar::addArrowToggle, this, &SelectionWidget::addArrowToggle);
    connect(m_editToolbar, &EditToolbar::addFrameToggle, this, &SelectionWidget::addFrameToggle);
    connect(m_editToolbar, &EditToolbar::addHighlightToggle, this, &SelectionWidget::addHighlightToggle);
    connect(m_editToolbar, &EditToolbar::cancelScreen, this, &SelectionWidget::cancelScreenshot);
    connect(m_editToolbar, &EditToolbar::addBlurToolToggle, this, &SelectionWidget::addBlurToogle);
    connect(m_editToolbar, &EditToolbar::addColorDialogToggle, this, &SelectionWidget::showColorDialog);
    setCursor(Qt::CrossCursor);

    auto makeAction = [this](const QString& text, bool checkable, const QKeySequence& key, const QString& tip) {
        auto* a = new QAction(text, this);
        a->setCheckable(checkable);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setStatusTip(tip);
        addAction(a);
        return a;
    };
    m_delete = makeAction(tr("&Delete"), false, QKeySequence::Delete, tr("Delete item from screenshot"));
    m_bold = makeAction(tr("Bold"), true, QKeySequence(tr("Ctrl+B")), tr("Bold text"));
    m_italic = makeAction(tr("Italic"), true, QKeySequence(tr("Ctrl+I")), tr("Italic text"));
    m_underline = makeAction(tr("Underline"), true, QKeySequence(tr("Ctrl+U")), tr("Underline text"));
    connect(m_delete, &QAction::triggered, this, &SelectionWidget::deleteAnnotation);
    for (QAction* a : { m_bold, m_italic, m_underline })
        connect(a, &QAction::triggered, this, &SelectionWidget::handleFontChange);

    loadSelectedColor();
    setTool(ArrowTool);
}

SelectionWidget::~SelectionWidget()
{
    // The toolbars are the backdrop's children and go with it, in whatever
    // order it deletes its children; the selection only shows and places them.
    if (m_saveDialog)
        delete m_saveDialog;
}

void SelectionWidget::notify(const QString& text)
{
    QTextStream(stderr) << "qv_yortel: " << text << '\n';
    if (m_notify)
        m_notify(text);
    else
        CaptureMessageBox::warning(m_backdrop, tr("Quovra Tandro"), text);
}

QRect SelectionWidget::clampedToDesktop(const QRect& r) const
{
    const QRect area = m_backdrop->rect();
    QRect c = r;
    if (c.width() > area.width())
        c.setWidth(area.width());
    if (c.height() > area.height())
        c.setHeight(area.height());
    c.moveLeft(std::clamp(c.left(), area.left(), area.right() - c.width() + 1));
    c.moveTop(std::clamp(c.top(), area.top(), area.bottom() - c.height() + 1));
    return c;
}

// --- picture and background -------------------------------------------------

void SelectionWidget::setImage(const QImage* image)
{
    m_image = image;
    // Blur edits go into this copy of the whole picture, so they stay where they
    // were made whatever the selection does afterwards.
    m_picture = image ? image->convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
    if (!image)
        return;
    // The scene and its view are logical; the picture may hold more pixels.
    const QSize logical = image->deviceIndependentSize().toSize();
    m_scene->setSceneRect(0, 0, logical.width(), logical.height());
    m_scene->update();
    m_view->move(0, 0);
    m_view->resize(size());
    m_view->setScene(m_scene);
    m_view->setFixedSize(logical);
    m_view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    m_view->setParent(this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_view->setStyleSheet(QStringLiteral("background: transparent; border: none"));
    m_view->show();
    m_origin = pos();
    connect(m_scene, &AnnotationInterface::blurToolClicked, this, &SelectionWidget::receivedBlurToolClicked,
            Qt::UniqueConnection);
    connect(m_scene, &AnnotationInterface::blurToolUnClicked, this, &SelectionWidget::receivedBlurToolUnClicked,
            Qt::UniqueConnection);
    updateBackground();
}

void SelectionWidget::setOrigin(const QPoint& origin)
{
    m_scene->resetPrevPos();
    m_resizeOffset = QPoint();
    m_origin = origin;
}

void SelectionWidget::clearAnnotations()
{
    m_scene->removeAllAnnotations();
    m_scene->resetPrevPos();
    m_resizeOffset = QPoint();
    // Blur edits belong to the selection they were made in: the next one starts
    // from the picture as captured.
    if (m_image)
        m_picture = m_image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    updateBackground();
}

void SelectionWidget::updateBackground()
{
    if (m_picture.isNull())
        return;
    m_view->move(0, 0);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(m_picture.copy(deviceGeometry())));
    setPalette(pal);
}

QImage SelectionWidget::renderSelection()
{
    if (m_picture.isNull())
        return QImage();
    // At the picture's full resolution: on a scaled desktop the selection's
    // device pixels, the annotations drawn at that scale.
    QImage out(deviceGeometry().size(),
               m_image->format() == QImage::Format_Invalid ? QImage::Format_ARGB32 : m_image->format());
    out.setDevicePixelRatio(m_picture.devicePixelRatio());
    out.fill(Qt::transparent);
    render(&out, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return out;
}

void SelectionWidget::endEditing()
{
    // The output buttons take no focus, so a note may still be in the middle of
    // being typed: its caret, its text selection and the dashed focus frame are
    // the editor's, not part of the picture.
    m_scene->hideAllHandles();
    for (QGraphicsItem* item : m_scene->items()) {
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) {
            QTextCursor cursor = text->textCursor();
            if (cursor.hasSelection()) {
                cursor.clearSelection();
                text->setTextCursor(cursor);
            }
        }
    }
    m_scene->setFocusItem(nullptr);
}

QImage SelectionWidget::renderOutput()
{
    endEditing();
    return renderSelection();
}

QImage SelectionWidget::renderWithoutAnnotations()
{
    if (m_picture.isNull())
        return QImage();
    return m_picture.copy(deviceGeometry());
}

QRect SelectionWidget::deviceGeometry() const
{
    return toDevice(geometry(), m_picture.devicePixelRatio());
}

// --- blur -------------------------------------------------------------------

void SelectionWidget::receivedBlurToolClicked(QPointF pos)
{
    m_blurPoint = pos;
    applyBlurAt(pos);
}

void SelectionWidget::applyBlurAt(const QPointF& p)
{
    if (m_picture.isNull())
        return;
    // A square centred on the pointer, cut to what the selection shows: near the
    // edges it shrinks instead of being skipped. Brush and strength are large
    // enough that text under it cannot be read back from the output.
    // On a scaled desktop brush and strength grow with the ratio, so the blur
    // covers the same area and hides as much.
    const qreal ratio = m_picture.devicePixelRatio();
    const QPoint centre(int(std::trunc((p.x() + x()) * ratio)), int(std::trunc((p.y() + y()) * ratio)));
    const int brush = qRound(BlurBrushSize * ratio);
    const QRect square(centre - QPoint(brush / 2, brush / 2), QSize(brush, brush));
    const QRect target = square.intersected(deviceGeometry()).intersected(m_picture.rect());
    if (target.isEmpty())
        return;
    try {
        QImage blurred
            = blurImage(m_picture.copy(target), QRect(QPoint(0, 0), target.size()), qRound(BlurRadius * ratio));
        // Painted pixel for pixel: a painter on the picture would scale by its ratio.
        m_picture.setDevicePixelRatio(1.0);
        blurred.setDevicePixelRatio(1.0);
        {
            QPainter painter(&m_picture);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(target.topLeft(), blurred);
        }
        m_picture.setDevicePixelRatio(ratio);
    } catch (...) {
        // The picture stays as it was.
    }
    updateBackground();
}

// --- tools and colour -------------------------------------------------------

void SelectionWidget::setTool(int tool)
{
    static const AnnotationInterface::Mode modes[]
        = { AnnotationInterface::NoMode,    AnnotationInterface::TextMode,      AnnotationInterface::ArrowMode,
            AnnotationInterface::FrameMode, AnnotationInterface::HighlightMode, AnnotationInterface::BlurMode };
    if (tool < NoTool || tool > BlurTool)
        tool = NoTool;
    loadSelectedColor();
    m_tool = tool;
    setCursor(tool == NoTool ? Qt::OpenHandCursor : Qt::CrossCursor);
    m_scene->setMode(modes[tool]);
}

void SelectionWidget::addTextToggle()
{
    setTool(m_tool == TextTool ? NoTool : TextTool);
}
void SelectionWidget::addArrowToggle()
{
    setTool(m_tool == ArrowTool ? NoTool : ArrowTool);
}
void SelectionWidget::addFrameToggle()
{
    setTool(m_tool == FrameTool ? NoTool : FrameTool);
}
void SelectionWidget::addHighlightToggle()
{
    setTool(m_tool == HighlightTool ? NoTool : HighlightTool);
}
void SelectionWidget::addBlurToogle()
{
    setTool(m_tool == BlurTool ? NoTool : BlurTool);
}

void SelectionWidget::loadSelectedColor()
{
    const QColor c = ColorSetting::load();
    if (!c.isValid())
        return;
    m_editToolbar->setColorDialogButtonColor(c);
    m_scene->setCurrentColor(c);
}

void SelectionWidget::showColorDialog()
{
    auto dialog = std::make_unique<CColorDialog>();
    dialog->raise();
    dialog->activateWindow();
    dialog->setFocus(Qt::PopupFocusReason);
    const QList<QGraphicsItem*> remembered = m_scene->selectedItems();
    const int result = dialog->exec();
    // The buttons show again the tool that stays active.
    m_editToolbar->showTool(m_tool);
    if (result != QDialog::Accepted)
        return;
    m_actionToolbar->clearFocus();
    m_editToolbar->clearFocus();
    applyColorChoice(remembered, dialog->selectedColor(), dialog->fillState(), dialog->frameState());
}

void SelectionWidget::applyColorChoice(const QList<QGraphicsItem*>& items, const QColor& c, bool fill, bool frame)
{
    const QColor color(c.red(), c.green(), c.blue());
    m_scene->setFrameStatusForSelectedItem(items, frame);
    m_scene->setFillStatusForSelectedItem(items, fill);
    m_editToolbar->setColorDialogButtonColor(color);
    ColorSetting::store(color);
    m_scene->setColorForSelectedItem(items, color);
}

void SelectionWidget::handleFontChange()
{
    QFont f;
    f.setPointSize(18);
    f.setWeight(m_bold->isChecked() ? QFont::Bold : QFont::Normal);
    f.setItalic(m_italic->isChecked());
    f.setUnderline(m_underline->isChecked());
    m_scene->setFont(f);
}

void SelectionWidget::deleteAnnotation()
{
    // With nothing selected, a text being typed gets the key.
    QGraphicsItem* focus = m_scene->focusItem();
    if (m_scene->selectedItems().isEmpty() && focus && focus->type() == AnnotationItem::TextType) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(m_scene, &press);
        return;
    }
    m_scene->deleteSelectedAnnotations();
}

// --- moving and resizing ----------------------------------------------------

void SelectionWidget::setNewGeometry(QRect rect)
{
    // A resize through the frame: the annotations stay over the same picture
    // pixels while the top-left corner moves. An edge pulled past the desktop
    // stops there; the opposite edge stays where it is.
    QRect r = rect.intersected(m_backdrop->rect());
    if (r.isEmpty())
        r = clampedToDesktop(rect);
    const QPoint delta = r.topLeft() - pos();
    if (!delta.isNull()) {
        m_resizeOffset -= delta;
        m_scene->adjustAnnotationPos(m_resizeOffset);
    }
    setGeometry(r);
}

void SelectionWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_pressPoint = m_map.fromGlobal(e->globalPosition());
        m_lastPos = e->pos();
        m_posAtPress = pos();
    }
    setFocus();
    if (m_tool == NoTool) {
        if (e->button() == Qt::LeftButton) {
            setCursor(Qt::ClosedHandCursor);
        } else if (e->button() == Qt::RightButton) {
            hide();
            hideToolbars();
        }
    }
    ChildWidget::mousePressEvent(e);
}

void SelectionWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_dragging = false;
        if (m_tool == NoTool)
            showToolbars();
    }
    setCursor(m_tool == NoTool ? Qt::OpenHandCursor : Qt::CrossCursor);
    ChildWidget::mouseReleaseEvent(e);
}

void SelectionWidget::mouseMoveEvent(QMouseEvent* e)
{
    m_lastPos = e->pos();
    if (m_tool == NoTool) {
        if (m_dragging) {
            if (m_toolbarsShown)
                hideToolbars();
            const QPoint now = m_map.fromGlobal(e->globalPosition());
            move(clampedToDesktop(QRect(m_posAtPress + (now - m_pressPoint), size())).topLeft());
            setCursor(Qt::ClosedHandCursor);
        } else {
            setCursor(Qt::OpenHandCursor);
        }
    }
    ChildWidget::mouseMoveEvent(e);
}

bool SelectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view->viewport())
        return ChildWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* e = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        // The scene sees the press first: it may start a drawing or take it for
        // an annotation. Whether it did shows at the first move.
        if (e->button() == Qt::LeftButton) {
            m_viewPressed = true;
            m_viewPressPoint = m_map.fromGlobal(e->globalPosition());
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton)
        m_viewPressed = false;
    if (m_tool != NoTool) {
        // A drawing tool keeps every gesture for the scene.
        if (type == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton)
            m_dragging = false;
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (!(e->buttons() & Qt::LeftButton)) {
            m_dragging = false; // its release went elsewhere
            return false;
        }
        // A press on an empty part of the selection (no annotation grabbed it)
        // moves the selection; a press on an annotation moves the annotation.
        if (!m_dragging && m_viewPressed && !m_scene->mouseGrabberItem()) {
            m_dragging = true;
            m_pressPoint = m_viewPressPoint;
            m_posAtPress = pos();
        }
        if (!m_dragging)
            return false;
    } else if (!m_dragging) {
        return false;
    }
    QMouseEvent mapped(type, m_view->viewport()->mapTo(this, e->position()), e->scenePosition(), e->globalPosition(),
                       e->button(), e->buttons(), e->modifiers(), e->pointingDevice());
    if (type == QEvent::MouseMove)
        mouseMoveEvent(&mapped);
    else
        mouseReleaseEvent(&mapped);
    return true;
}

void SelectionWidget::moveEvent(QMoveEvent* e)
{
    updateBackground();
    ChildWidget::moveEvent(e);
}

void SelectionWidget::resizeEvent(QResizeEvent* e)
{
    updateBackground();
    ChildWidget::resizeEvent(e);
}

void SelectionWidget::showEvent(QShowEvent* e)
{
    // A new selection starts without a tool, so it can be moved at once.
    setTool(NoTool);
    m_editToolbar->showTool(NoTool);
    reshowBackdrop();
    ChildWidget::showEvent(e);
    showToolbars();
}

void SelectionWidget::hideEvent(QHideEvent* e)
{
    hideToolbars();
    ChildWidget::hideEvent(e);
}

void SelectionWidget::reshowBackdrop()
{
    m_backdrop->show();
    m_backdrop->raise();
    m_backdrop->activateWindow();
    m_backdrop->setFocus(Qt::OtherFocusReason);
}

void SelectionWidget::setBorder(AbstractBorder* b)
{
    ChildWidget::setBorder(b); // drops the old border's connections first
    if (b) {
        m_borderConnections
            = { connect(b, &AbstractBorder::mousePressed, this, &SelectionWidget::borderMousePressed),
                connect(b, &AbstractBorder::mouseReleased, this, &SelectionWidget::borderMouseReleased) };
    }
}

void SelectionWidget::removeBorder()
{
    for (const auto& c : m_borderConnections)
        disconnect(c);
    m_borderConnections.clear();
    ChildWidget::removeBorder();
}

void SelectionWidget::borderMousePressed(QWidget*, QMouseEvent*)
{
    hideToolbars();
}

void SelectionWidget::borderMouseReleased(QWidget*, QMouseEvent*)
{
    if (m_image) {
        const QSize logical = m_image->deviceIndependentSize().toSize();
        m_scene->setSceneRect(0, 0, logical.width(), logical.height());
    }
    m_scene->update();
    showToolbars();
}

// --- toolbars ---------------------------------------------------------------

void SelectionWidget::showToolbars()
{
    // The toolbars act on the selection on screen: without one they stay hidden
    // (a dialog may end after the selection was dropped), and with one they go
    // beside it as it is now, above it.
    if (!isVisible()) {
        hideToolbars();
        return;
    }
    toolbarPlacementMgr();
    if (!m_toolbarsShown) {
        m_actionToolbar->show();
        m_editToolbar->show();
        m_toolbarsShown = true;
    }
    m_actionToolbar->raise();
    m_editToolbar->raise();
}

void SelectionWidget::hideToolbars()
{
    m_actionToolbar->hide();
    m_editToolbar->hide();
    m_toolbarsShown = false;
}

void SelectionWidget::toolbarPlacementMgr()
{
    const QRect frame = border() ? border()->geometry() : geometry();
    ToolbarPlacement placement(m_screens, geometry(), frame, QSize(m_actionToolbar->width(), ActionToolbar::FullHeight),
                               m_editToolbar->size());
    placement.place();
    m_actionToolbar->move(placement.actionPos());
    m_editToolbar->move(placement.editPos());
}

// --- output -----------------------------------------------------------------

void SelectionWidget::uploadScreenshot()
{
    std::fputs("SelectionWidget::uploadScreenshot: Called.\n", stdout);
    std::fflush(stdout);
    const QImage image = renderOutput();
    Q_EMIT hideAll();
    const ScreenshotUploader::Outcome out = m_uploader.upload(image, m_actionToolbar->fileName());
    switch (out.result) {
    case ScreenshotUploader::HandedToDaemon:
    case ScreenshotUploader::HandedToManager: Q_EMIT finished(0); return;
    case ScreenshotUploader::FileNotWritten:
        // Nothing was handed over: the capture comes back so the user can try
        // another name or another way out.
        Q_EMIT showAll();
        reshowBackdrop();
        notify(tr("The screenshot could not be written for the upload: %1").arg(out.error));
        reshowBackdrop();
        return;
    case ScreenshotUploader::TrayNotStarted:
        std::fputs("SelectionWidget::uploadScreenshot: Failed to start qv_tarvik in a timely fashion.\n", stdout);
        std::fflush(stdout);
        notify(tr("Quovra Tandro is not running and could not be started: %1\nThe screenshot was not uploaded; "
                  "it is saved as %2")
                   .arg(out.error, out.path));
        Q_EMIT finished(1);
        return;
    case ScreenshotUploader::SendFailed:
        notify(tr("%1\nThe screenshot was not uploaded; it is saved as %2").arg(out.error, out.path));
        Q_EMIT finished(1);
        return;
    }
}

void SelectionWidget::saveScreenshot()
{
    endEditing();
    QString dir = SaveName::picturesFolder();
    if (!QDir(dir).exists())
        dir = QDir::homePath();
    auto* dialog = new SaveDialog(nullptr);
    m_saveDialog = dialog;
    // Like the capture itself, the dialog bypasses the window manager: a managed
    // window would open underneath the full-screen capture.
    dialog->setWindowFlags(Qt::Dialog | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDirectory(dir);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(tr("%1 Files (*.%2);;All Files (*)").arg(QStringLiteral("PNG"), QStringLiteral("png")));
    dialog->selectFile(SaveName::safeLeafName(m_actionToolbar->fileName()));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(dialog, &QFileDialog::finished, this, &SelectionWidget::saveScreenshotDialogFinished);
    dialog->showNormal();
    dialog->raise();
    dialog->activateWindow();
}

bool SelectionWidget::saveTo(const QString& fileName)
{
    const QString path = SaveName::fitPath(SaveName::withPngSuffix(fileName));
    if (renderOutput().save(path, "PNG"))
        return true;
    notify(tr("The screenshot could not be saved as %1.").arg(path));
    return false;
}

void SelectionWidget::saveScreenshotDialogFinished(int result)
{
    if (!m_saveDialog)
        return;
    QFileDialog* dialog = m_saveDialog;
    m_saveDialog = nullptr;
    dialog->deleteLater();
    if (result == QDialog::Accepted) {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty() && !files.first().isEmpty()) {
            if (!saveTo(files.first())) {
                hideToolbars();
                showToolbars();
                reshowBackdrop();
            }
            return;
        }
    }
    hideToolbars();
    showToolbars();
    reshowBackdrop();
}

void SelectionWidget::copyScreenshotToClipboard()
{
    QGuiApplication::clipboard()->setImage(renderOutput(), QClipboard::Clipboard);
    auto* notice = new PopupWindowWidget(m_backdrop);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    if (border()) {
        const QRect avail = m_map.availableAt(m_actionToolbar->pos());
        const QRect f = border()->geometry();
        // The notice is a window of its own, placed in Qt's global coordinates.
        notice->move(m_map.toGlobal(QPoint(std::max(f.right() - notice->width() + 1, avail.left()),
                                           std::max(f.bottom() - notice->height() + 1, avail.top()))));
    }
    notice->setText(tr("Image has been copied to the clipboard!"));
    notice->show();
    notice->raise();
    notice->activateWindow();
}

void SelectionWidget::printScreenshot()
{
    endEditing();
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(m_printer.get(), nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
    connect(dialog, qOverload<QPrinter*>(&QPrintDialog::accepted), this, &SelectionWidget::printDialogAccepted);
    connect(dialog, &QPrintDialog::rejected, this, &SelectionWidget::printDialogRejected);
    dialog->setModal(true);
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    setEnabled(false);
    Q_EMIT hideAll();
}

void SelectionWidget::printDialogRejected()
{
    Q_EMIT showAll();
    setEnabled(true);
    reshowBackdrop();
}

void SelectionWidget::printDialogAccepted(QPrinter* printer)
{
    if (!printOn(printer)) {
        notify(tr("The screenshot could not be printed."));
        Q_EMIT finished(1);
        return;
    }
    Q_EMIT finished(0);
}

bool SelectionWidget::printOn(QPaintDevice* page)
{
    const QImage image = renderOutput();
    QPainter painter;
    if (!painter.begin(page))
        return false;
    const QRect area = painter.viewport();
    QImage scaled = image.scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The page is measured in the device's own pixels: a picture taken on a
    // scaled desktop keeps its ratio through scaled() and would be drawn at a
    // fraction of the page.
    scaled.setDevicePixelRatio(1.0);
    painter.drawImage(area.topLeft(), scaled);
    painter.end();
    return true;
}

void SelectionWidget::cancelScreenshot()
{
    Q_EMIT finished(0);
}
