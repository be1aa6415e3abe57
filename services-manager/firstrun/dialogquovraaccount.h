#pragma once

#include "corvane/draxle/enums.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QStackedWidget;

namespace corvane {
class BreadCrumbs;
}
class DialogCreateAccount;
class DialogWelcome;

// The services manager's log-in window and the frame of the first run: a page
// stack of the log-in page, the account-creation page and the welcome page.
class DialogQuovraAccount : public QWidget {
    Q_OBJECT
public:
    enum network_status_t { NETWORK_STATUS_CONNECTED = 0, NETWORK_STATUS_INTERRUPTED = 1 };

    explicit DialogQuovraAccount(QWidget* parent = nullptr);
    ~DialogQuovraAccount() override;

    void setLoginErrorText(const QString& text);
    // The keyboard focus to the window and then to the page's first field
    // still to fill in: on the log-in page the e-mail field while it is
    // empty, else the password field; on the account page "First Name".
    void focusFirstField();

    static QString lostPasswordUrl();
    static QString noConnectionText();
    // The log-in page's own checks of what was typed.
    static bool emailAcceptable(const QString& email, bool* markError = nullptr);
    static bool passwordAcceptable(const QString& password);

    QStackedWidget* pages() const { return m_stack; }
    DialogCreateAccount* createAccountPage() const { return m_createAccount.get(); }
    DialogWelcome* welcomePage() const { return m_welcome.get(); }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* logInButton() const { return m_logIn; }
    QLabel* errorLine() const { return m_errorLabel; }

Q_SIGNALS:
    void update_account(QString email, QString password);
    void checkForAutoUpdate(bool);
    void enableMenu();
    void doneSuccessfulLogIn();
    // Cancel: the suite is being stopped.
    void cancelled();

public Q_SLOTS:
    void showLogInDialog();
    void showNewAccountDialog_BT();
    void showNewAccountDialog(QString);
    void showWelcomeDialog();
    void verifyLogin();
    void verifyValidEmail();
    void verifyValidEmailOnChanged(QString text);
    void verifyValidPassword(QString text);
    void showForgotPasswordLinkLabelClicked(QString);
    void updateEmailAddr(QString email, QString password);
    void forcedEndApp();
    void endApp();
    void set_network_connection_status(int status);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setEmailMark(bool on);
    void setPasswordMark(bool on);
    void restoreForm();
    void openLostPasswordPage();
    void track(const QString& screen, const QString& comment, const QString& userId);

    bool m_emailOk = false;
    bool m_passwordOk = false;
    bool m_checking = false;
    bool m_offline = false;
    QString m_userId;
    // Pages shown in the stack, or taken out of it, and deleted by these owners.
    std::unique_ptr<DialogCreateAccount> m_createAccount;
    std::unique_ptr<DialogWelcome> m_welcome;
    QMovie* m_busy;
    corvane::BreadCrumbs* m_tracker;

    QStackedWidget* m_stack;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QPushButton* m_logIn;
    QPushButton* m_cancel;
    QPushButton* m_createNew;
    QLabel* m_errorLabel;
    QLabel* m_emailMark;
    QLabel* m_passwordMark;
    QLabel* m_accountText;
    QLabel* m_forgotLink;
    QLabel* m_forgotClickedMsg;
    QLineEdit* m_urlLine;
    QLabel* m_overlay;
    QLabel* m_movieLabel;
};
