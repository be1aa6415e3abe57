#ifndef STATUSQUEUEITEM_H
#define STATUSQUEUEITEM_H

#include <QByteArray>
#include <QString>
#include <QWidget>

class QFontMetrics;
class QLabel;
class QMovie;
class QPushButton;
class StatusQueueContainer;

namespace Draxle {
class Communication;
}

// One row of the batch queue: cancel control (or spinner), the batch's name,
// its percentage, a status picture and its size.
class StatusQueueItem : public QWidget {
    Q_OBJECT
public:
    enum State { Waiting = 0, Uploading = 1, NotUploading = 2, Cancelling = 3 };

    // Column widths, shared with the queue's header so the two line up; the
    // name takes what is left.
    static constexpr int kCancelWidth = 14;
    static constexpr int kPercentWidth = 44;
    static constexpr int kStatusWidth = 64;
    static constexpr int kSizeWidth = 46;
    static constexpr int kSpacing = 2;
    // The size column holds the size text of a batch of up to about 100 GB
    // in the font given; the header's "Size" takes the same width.
    static int sizeColumnWidth(const QFontMetrics& metrics);
    // Wide enough for the header's "% / ETA" on one line; rows use it too so
    // the columns stay under their headers.
    static int percentColumnWidth(const QFontMetrics& metrics);

    StatusQueueItem(StatusQueueContainer* owner, Draxle::Communication* daemon, const QByteArray& batchId,
                    const QString& batchName, qint64 totalBytes);

    QByteArray batchId() const { return m_batchId; }
    int state() const { return m_state; }
    void setState(int state);
    void stopUploading();
    void setProgress(qint64 bytesUploaded);
    void showStatusPicture();

    QString percentText() const;
    QString sizeText() const;
    QString nameText() const;
    bool spinnerShown() const;
    bool placeHolderShown() const;
    bool cancelShown() const;
    bool cancellingShown() const;
    // The word the status picture shows: "ready" for a batch waiting its
    // turn, "uploading" for the one being uploaded, "canceling" once the user
    // canceled it.
    QString statusWord() const { return m_statusWord; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* sizeLabel() const { return m_size; }

public Q_SLOTS:
    void cancelUpload();
    virtual void setNewGeometry(QRect rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restingLayout();
    void hoverLayout();

    StatusQueueContainer* m_owner;
    Draxle::Communication* m_daemon;
    QByteArray m_batchId;
    QString m_batchName;
    qint64 m_totalBytes;
    qint64 m_bytesUploaded = 0;
    int m_state = Waiting;

    QPushButton* m_cancel;
    QPushButton* m_cancelling;
    QPushButton* m_placeHolder;
    QLabel* m_spinner;
    QMovie* m_spinnerMovie;
    QLabel* m_name;
    QLabel* m_sep;
    QLabel* m_percent;
    QLabel* m_picture;
    QString m_statusWord;
    QLabel* m_size;
};

#endif
