#ifndef POPUP_H
#define POPUP_H

#include "corvane/draxle/enums.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The content of a completion popup (form "uploadCompletePopup"): the
// batch's title, how many files were uploaded, and view, copy and close
// buttons for the batch's share link.
class popup : public QWidget {
    Q_OBJECT
public:
    popup(const QString& title, const QString& link, int number, int uploadedCount, corvane::md_upload_origin_t origin,
          QWidget* parent, double scale);

    void setShowHideText(bool showText);
    // Says that the batch's upload was interrupted (the daemon stopped).
    void showInterrupted();
    // Says what became of the files that were not uploaded (BatchOutcome):
    // the full text when the popup has room for it, else the short one.
    void showOutcome(const QString& text, const QString& shortText);
    QString link() const { return m_link; }
    int number() const { return m_number; }
    // What the popup says, line by line: its whole title, the count, and what
    // became of the batch ("notes.txt / 3 files uploaded / Upload
    // interrupted"). Its window carries it as its name, for the window
    // lists and screen readers that show no popup's face.
    QString summary() const;

    QLabel* headerLabel = nullptr;
    QPushButton* showToolTipButton = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* filesUploadedLabel = nullptr;
    QLabel* copiedURLLabel = nullptr;
    QPushButton* browseButton = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* viewCaption = nullptr;
    QLabel* copyCaption = nullptr;
    QLabel* closeCaption = nullptr;
    QLabel* interruptedLabel = nullptr;
    QLabel* outcomeLabel = nullptr;

Q_SIGNALS:
    void showFileClicked();
    void closeButtonClicked();
    void copylinkClicked(QPoint at);

public Q_SLOTS:
    void open_batch_upload_viewer();
    void copy_link_to_clipboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void nameWindow();
    void placeCaptions();
    QRect scaled(int x, int y, int w, int h) const;

    QString m_title;
    int m_number;
    QString m_link;
    int m_uploadedCount;
    corvane::md_upload_origin_t m_origin;
    double m_scale;
};

#endif
