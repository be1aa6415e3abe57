#ifndef SELKOR_DIALOGSETTINGS_H
#define SELKOR_DIALOGSETTINGS_H

#include "corvane/widgets/quovradialog.h"

#include <QHash>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
namespace corvane {
class registry;
}
namespace Draxle {
class Communication;
}
namespace selkor {
class AutostartEntry;
}

// The settings window: the paired account (Account), upload slots, SSL, the
// answer to upload-order recommendations and the default folder (Uploader), and
// the upload and drop-zone preferences (Preferences).
class DialogSettings : public corvane::QuovraDialog {
    Q_OBJECT
public:
    enum AccountCheckResult { AccountValid, AccountInvalid, AccountCheckTimedOut };
    // Checks an account with the daemon; blocks while it processes events.
    using AccountCheck = std::function<AccountCheckResult(const QString& email, const QString& password)>;
    using Action = std::function<void()>;

    DialogSettings(const QString& accountMessage, int initialTab, bool watchPasswordChanges, QWidget* parent = nullptr);
    ~DialogSettings() override;
    DialogSettings(const DialogSettings&) = delete;
    DialogSettings& operator=(const DialogSettings&) = delete;

    void setAccountCheck(AccountCheck check) { m_accountCheck = std::move(check); }
    void setFeatureUnavailableNotice(Action notice) { m_featureUnavailable = std::move(notice); }
    void setAutostartEntry(std::shared_ptr<selkor::AutostartEntry> entry) { m_autostart = std::move(entry); }
    // Asked at log-out: are uploads running, and how to cancel them.
    void setUploadControl(std::function<bool()> isUploadActive, Action cancelAllBatches);

    void setAccountMessage(const QString& text);
    void restoreSelectedTab();
    void reloadPreferences();
    // The Uploader page from the store again: upload slots, SSL, the upload
    // order and the default folder.
    void reloadUploader();
    void setConnectionAvailable(bool available) { m_connectionAvailable = available; }
    void selectTab(int index);

    QTabWidget* tabs() const { return m_mainTab; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    QLabel* accountMessageLabel() const { return m_accountMessage; }
    QLabel* currentEmailLabel() const { return m_currentEmail; }
    QSpinBox* uploadSlotsBox() const { return m_slots; }
    QCheckBox* sslBox() const { return m_ssl; }
    QComboBox* priorityBox() const { return m_priority; }
    QLineEdit* folderField() const { return m_folder; }
    QCheckBox* launchBox() const { return m_launch; }
    QCheckBox* folderSelectionBox() const { return m_folderSelection; }
    QGroupBox* folderSelectionGroup() const { return m_folderSelectionGroup; }
    QCheckBox* dropzoneBox() const { return m_dropzone; }
    QCheckBox* dashboardBox() const { return m_dashboard; }
    QCheckBox* screenshotBox() const { return m_screenshot; }
    QCheckBox* symlinkBox() const { return m_symlinks; }
    QCheckBox* hiddenBox() const { return m_hidden; }
    QCheckBox* dropzoneDelayBox() const { return m_dropzoneDelay; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void update_account(QString email, QString password);
    void email_set(QString email);
    void shutdownSignalSent();
    // A message box the dialog shows (title, text); tests answer through it.
    void messageShown(QString title, QString text);

public Q_SLOTS:
    void onOkay();
    void onSelect(bool);
    void onSelect();
    int onApply();
    void onCancel();
    void close();
    void onUploadSlotsSpinboxChange(int value);
    void updateEmailAddr(QString email, QString password);
    // A default folder another window stored: shown as it is.
    void setDefaultFolderLineEdit(QString path);
    // A folder chosen in the folder dialog: shown, and stored by OK or Apply.
    void setChosenFolder(QString path, QString folderKey, QString uploadKey);
    void toggleIgnoreHiddenFiles(int) { }
    void toggleFollowSymLink(int) { }
    void toggleLaunchOnStartUp(int state);
    void toggleDornsDesktops(int) { }
    void toggleProxyAuthentication(int) { }
    void toggleFolderSelection(int state);
    void passwordTextChanged(QString text);
    void onSSLuploadsStatusChange(int) { }
    void onUploadPriorityChange(int) { }
    void launchSupportPage();
    void logoutAndClose(QString link);
    void onTabWidgetStateChanged(int index);
    void passwordEdited(QString text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // A check box that shows one stored yes/no: how the store's value reads,
    // and how the box's state is written.
    struct BoxSetting {
        QCheckBox* box;
        bool (*read)(const corvane::registry&);
        void (*write)(corvane::registry&, bool on);
    };
    // "SSL uploads", then the Preferences boxes in the order they are saved.
    std::vector<BoxSetting> boxSettings() const;
    void showStored(QCheckBox* box, bool on);
    void saveIfChanged(corvane::registry& reg, const BoxSetting& setting);
    void showStoredFolder(const QString& path);
    // The Preferences boxes from the store, the autostart entry left alone.
    void showStoredPreferences();

    void buildAccountTab();
    void buildUploadTab();
    void buildPreferencesTab();
    void connectControls();
    int changeAccntInfo();
    void message(const QString& title, const QString& text, int icon);

    Draxle::Communication* m_daemon;
    QString m_accountEmail;
    int m_storedUploadSlots = 0;
    int m_pendingUploadSlots = 0;
    int m_currentTab = 0;
    bool m_connectionAvailable = true;
    bool m_watchPasswordChanges;
    bool m_checkingAccount = false;
    QPoint m_dragOffset;
    // What each control showed when it was last read from or saved to the
    // store: a save writes only what the user changed since, so a value another
    // program stored meanwhile is not overwritten by a stale one.
    QHash<const QCheckBox*, bool> m_shownChecks;
    int m_shownPriority = 0;
    QString m_shownFolder;
    struct FolderChoice {
        QString path;
        QString folderKey;
        QString uploadKey;
    };
    std::optional<FolderChoice> m_chosenFolder;

    AccountCheck m_accountCheck;
    Action m_featureUnavailable;
    std::shared_ptr<selkor::AutostartEntry> m_autostart;
    std::function<bool()> m_isUploadActive;
    Action m_cancelAllBatches;

    QTabWidget* m_mainTab;
    QLabel* m_accountMessage;
    QLabel* m_currentEmail;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QLabel* m_warning;
    QSpinBox* m_slots;
    QCheckBox* m_ssl;
    QComboBox* m_priority;
    QLineEdit* m_folder;
    QPushButton* m_select;
    QCheckBox* m_launch;
    QCheckBox* m_folderSelection;
    QGroupBox* m_folderSelectionGroup;
    QCheckBox* m_dropzone;
    QCheckBox* m_dashboard;
    QCheckBox* m_screenshot;
    QCheckBox* m_symlinks;
    QCheckBox* m_hidden;
    QCheckBox* m_dropzoneDelay;
    QDialogButtonBox* m_buttonBox;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_apply;
};

#endif
