#ifndef CUPLOADERRORDIALOG_H
#define CUPLOADERRORDIALOG_H

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// Tells the user that a file is larger than the account allows, with a link
// to the account-type page that opens in the browser.
class CUploadErrorDialog : public QDialog {
    Q_OBJECT
public:
    explicit CUploadErrorDialog(QWidget* parent = nullptr);
    ~CUploadErrorDialog() override;

    void setText(const QString& text);

    QLabel* label() const { return m_label; }
    QPushButton* closeButton() const { return m_closeButton; }

public Q_SLOTS:
    void showLinkPage(const QString& link);

private:
    QLabel* m_label;
    QPushButton* m_closeButton;
    QLabel* m_icon;
};

#endif
