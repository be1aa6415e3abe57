#ifndef STATUSQUEUECONTAINER_H
#define STATUSQUEUECONTAINER_H

#include "corvane/draxle/batchuploadprogress.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QScrollArea;
class StatusQueueItem;
class StatusQueueWidget;

namespace Draxle {
class Communication;
}

// The batch queue window that folds out beside the status window: one row
// per batch the daemon reports progress for, a cancel control per row, and
// reordering by dragging rows. The status window feeds it progress and the
// ends of batches; cancels and the new order go to the daemon.
class StatusQueueContainer : public QWidget {
    Q_OBJECT
public:
    StatusQueueContainer();

    void setCommunication(Draxle::Communication* daemon) { m_daemon = daemon; }
    void setUploadingBatch(const QByteArray& batchId);

    StatusQueueWidget* queueWidget() const { return m_queue; }
    StatusQueueItem* row(const QByteArray& batchId) const { return m_rows.value(batchId); }
    QString footerText() const { return m_footerText; }
    // The short time text under the rows.
    void showFooterText(const QString& text);

Q_SIGNALS:
    void fadeIn();

public Q_SLOTS:
    void show();
    void hide();
    void addItem(QByteArray batchId, QString batchName, int totalFiles, qint64 totalBytes, qint64 bytesUploaded);
    void updateItem(Draxle::BatchUploadProgress progress, QString shortTimeText, QString batchTimeText);
    void removeItem(QByteArray batchId);
    virtual void setNewGeometry(QRect rect);
    void updateDisplay();
    void reorderBatches(QList<QByteArray> batchIds);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitRowsToView();

    Draxle::Communication* m_daemon = nullptr;
    QString m_styleSheet;
    QMap<QByteArray, StatusQueueItem*> m_rows;
    QString m_footerText;
    QLabel* m_footer;
    QScrollArea* m_scroll;
    StatusQueueWidget* m_queue;
    QTimer m_displayTimer;
};

#endif
