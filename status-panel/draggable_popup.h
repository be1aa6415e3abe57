#ifndef DRAGGABLE_POPUP_H
#define DRAGGABLE_POPUP_H

#include "mygeometery.h"

#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"

#include <QByteArray>
#include <QPoint>
#include <memory>

class QDialog;
class placeable_popup;
class tooltip;

// The completion popup of one batch: a frameless window that stacks an upper
// file list, the content and a lower file list. The list folds out downward
// in the upper half of the screen and upward in the lower half (then the
// window is hidden behind a snapshot of itself while it is resized and
// moved). Closing it deletes it; dragging it takes it out of the placement.
class draggable_popup : public MyGeometery {
    Q_OBJECT
public:
    draggable_popup(const QByteArray& batchId, const QString& title, const QString& link, int x, int y, int number,
                    int uploadedCount, const Draxle::FileUploadList& files, corvane::md_upload_origin_t origin,
                    QWidget* parent, double scale, bool showNow = true);
    ~draggable_popup() override;

    placeable_popup* content() const { return m_content; }
    tooltip* upperList() const { return m_upperList; }
    tooltip* lowerList() const { return m_lowerList; }
    bool filesHidden() const { return m_filesHidden; }
    int baseHeight() const { return m_height; }
    int listHeight() const { return m_listHeight; }
    QByteArray batchId() const { return m_batchId; }

Q_SIGNALS:
    void draggable_popup_moved(draggable_popup* self);
    void cancel_clicked(QWidget* self);
    void showEventLog(QByteArray batchId, QByteArray fileKey);

public Q_SLOTS:
    void showFileClicked();
    void copylinkClicked(QPoint at);
    void closeButtonClicked();
    void errorFileClicked(QByteArray fileKey);
    void destroyMask();
    void doResize();
    void flipUpTooltipVisible();
    void flipShowHideTooltipText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isInUpperHalf() const;
    void showMask();
    void runDeferredFold();

    bool m_moved = false;
    QByteArray m_batchId;
    Draxle::FileUploadList m_files;
    tooltip* m_upperList = nullptr;
    tooltip* m_lowerList = nullptr;
    placeable_popup* m_content = nullptr;
    double m_scale;
    QPoint m_dragOffset;
    bool m_filesHidden = true;
    int m_width;
    int m_height;
    int m_listHeight;
    std::unique_ptr<QDialog> m_mask; // a window of its own, over the popup while it moves
    bool m_hasFiles;
    int m_targetHeight = 0;
    int m_targetY = 0;
    bool m_upperWasVisible = false;
    bool m_dragging = false;
};

#endif
