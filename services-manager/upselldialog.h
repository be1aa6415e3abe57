#ifndef SELKOR_UPSELLDIALOG_H
#define SELKOR_UPSELLDIALOG_H

#include <QDialog>
#include <QUrl>

class QDialogButtonBox;

// The notice that the account's storage is full, with the way to the upgrade page.
class UpSellDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpSellDialog(QWidget* parent = nullptr);

    QDialogButtonBox* buttonBox() const { return m_buttons; }

Q_SIGNALS:
    // The page that "Upgrade" opens (tests follow it without a browser).
    void upgradePageOpened(QUrl url);

public Q_SLOTS:
    void openUpgradePageUrl();

private:
    QDialogButtonBox* m_buttons;
};

#endif
