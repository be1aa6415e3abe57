#ifndef SELKOR_BATCHPROMOTIONDIALOG_H
#define SELKOR_BATCHPROMOTIONDIALOG_H

#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

// The question whether a small new batch should go before the uploads ahead of it.
class batch_promotion_dialog : public QDialog {
    Q_OBJECT
public:
    explicit batch_promotion_dialog(QWidget* parent = nullptr);
    ~batch_promotion_dialog() override;

    QRadioButton* uploadNowButton() const { return m_now; }
    QRadioButton* uploadAfterButton() const { return m_after; }
    QCheckBox* saveBox() const { return m_save; }
    QPushButton* acceptButton() const { return m_accept; }

    // Shows the question in front of the other windows, leaving the keyboard
    // where the user types.
    void comeForward();

Q_SIGNALS:
    void batchPromotionSettingsSaved(bool uploadNow);

public Q_SLOTS:
    void saveSettings();
    void closeDialog();

private:
    void makeRoomForTexts();

    QRadioButton* m_now;
    QRadioButton* m_after;
    QCheckBox* m_save;
    QPushButton* m_accept;
};

#endif
