#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QMovie;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;

namespace corvane {
class BreadCrumbs;
class Communication;
}
namespace Draxle {
class Communication;
}

// The page on which a new user creates an account without leaving the suite.
//
//   Editing --Create Account--> Creating --accepted--> Logging in --good--> Making the folder --> Done
//      ^                           |                       |                    (private)
//      +------- refused -----------+------ log-in refused -+
//
// The account is announced (welcome page, tray menu) only once the daemon has
// signed in with it and the account's folder "Quovra Tandro" exists, so the
// folder is made once, here, before anything else looks for it. Once the
// account is stored the first run is over whatever the later steps do: a
// log-in or folder step that fails or never answers still gives the tray its
// menu.
class DialogCreateAccount : public QWidget {
    Q_OBJECT
public:
    explicit DialogCreateAccount(QWidget* parent = nullptr, corvane::Communication* channel = nullptr);
    ~DialogCreateAccount() override;

    void clearForm();
    // The keyboard to "First Name", the form scrolled to its top.
    void focusFirstField();

    // For tests and the log-in window.
    QLineEdit* field(const char* objectName) const;
    QPushButton* createButton() const { return m_create; }
    QLineEdit* warningLine() const { return m_warning; }
    QLabel* strengthLabel() const { return m_strength; }
    bool isLocked() const;

Q_SIGNALS:
    void showLogInDialog();
    void showWelcomeDialog();
    void enableMenu();

public Q_SLOTS:
    void validationCheck();
    void passwordModified(const QString& text);
    void verifyValidEmailOnChanged(const QString& text);
    void verifyValidEmailOnChangedConfirmed(const QString& text);
    void emailEditLeave();
    void emailEdited(const QString&);
    void passwordEdited(const QString& text);
    void passwordEditLeave(const QString& text);
    void passwordEditFinished();
    void passwordConfirmEditFinished();
    void disableErrorTextAndIcon();
    void verifyValidPasswordOnChangedPwd(const QString& text);
    void verifyValidPasswordOnChangedPwdConfirmed(const QString& text);

    void acceptRegistration();
    void createAccountResponse(QByteArray id, qint32 code, QString text);
    void loginResponse(QByteArray id, int failed);
    void receiveResponseCreateFolder(QByteArray id, int failed, QByteArray folderKey, QByteArray uploadKey,
                                     QString text);
    void receiveResponseUpdateFolder(QByteArray id, int failed, QString text);
    void responseTimedOut();
    void cancelButtonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent*) override { }
    void mouseMoveEvent(QMouseEvent*) override { }
    void mouseReleaseEvent(QMouseEvent*) override { }

private:
    enum WarningStyle { StyleA, StyleB };
    QLineEdit* addRow(const char* labelName, const QString& labelText, const char* editName, int y, int maxLength,
                      bool password, bool starred);
    void lock();
    void unlock();
    void showWarning(const QString& text, WarningStyle style);
    void markEmail(const QString& message);
    void clearEmail();
    void markPassword(const QString& message, int x, bool redFields);
    void clearPassword();
    void emailPairCheck();
    void startEmailLiveCheck();
    void emailSingleCheck(const QString& text);
    void passwordPairCheck(const QString& text, QLineEdit* edited);
    void announceAccount();
    // The account is stored and the first run counts as done: the tray's menu
    // must follow, whether or not signing in works now. Once per account.
    void enableMenuOnce();
    void trackFirstRun(const QString& comment);

    corvane::Communication* m_channel;
    std::shared_ptr<Draxle::Communication> m_daemon;
    QTimer* m_responseTimer;
    QByteArray m_createRequestId;
    QByteArray m_loginRequestId;
    QByteArray m_folderRequestId;
    QByteArray m_privacyRequestId;
    bool m_emailLiveCheck = false;
    bool m_menuEnabled = false;
    bool m_emailValid = false;
    bool m_passwordValid = false;
    QMovie* m_busyMovie;
    corvane::BreadCrumbs* m_usageTracker;

    QScrollArea* m_scroll;
    QWidget* m_content;
    QLineEdit* m_firstName;
    QLineEdit* m_lastName;
    QLineEdit* m_email;
    QLineEdit* m_emailConfirm;
    QLineEdit* m_displayName;
    QLineEdit* m_password;
    QLineEdit* m_passwordConfirm;
    QLabel* m_emailStatus;
    QLabel* m_emailError;
    QLabel* m_passwordStatus;
    QLabel* m_passwordError;
    QLabel* m_strength;
    QProgressBar* m_strengthBar;
    QLineEdit* m_warning;
    QPushButton* m_create;
    QPushButton* m_cancel;
    QLabel* m_overlay;
    QLabel* m_movieLabel;
};
