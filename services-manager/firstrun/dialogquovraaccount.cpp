/*
 * Runs the first run's main window, a stack with the log-in page at index 0, the account creation
 * page at 1 and the welcome page at 2. Signals from the two log-in fields keep the validity flags
 * and error marks up to date and decide when "Log In" is enabled. verifyLogin() checks the pair
 * with the daemon and, when it is good, stores it through update_account and moves on to the
 * welcome page, which the creation page reaches by its own signal. Cancel stops the suite, while
 * closing the window on the welcome page completes the first run. The registry's run-once setting
 * tells a first run from a later log-in.
 */
#include "dialogquovraaccount.h"

#include "dialogcreateaccount.h"
#include "dialogwelcome.h"
#include "firstrunexit.h"
#include "firstrunkeys.h"

#include "corvane/client/account_validator.h"
#include "corvane/client/breadcrumbs.h"
#include "corvane/ipc/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"
#include "corvane/settings/servicehost.h"
#include "corvane/widgets/arialfont.h"
#include "corvane/widgets/stylesheets.h"
#include "corvane/widgets/windowplacement.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

namespace {

const char* const kRedText = "color:    rgb(189,39,39);";

// Makes a wrapped label that belongs to its parent, so callers may drop the returned pointer.
// Plain text format means that markup characters in the text are shown as they are.
QLabel* textLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, int px = 12,
                  bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(corvane::arialFont(px, bold));
    // Coloured by the page's style sheet.
    label->setProperty("firstRunText", true);
    return label;
}

} // namespace

DialogQuovraAccount::DialogQuovraAccount(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_createAccount(std::make_unique<DialogCreateAccount>(nullptr))
    , m_welcome(std::make_unique<DialogWelcome>(nullptr))
    , m_busy(new QMovie(QStringLiteral(":/images/ajax-loader-grey_round.gif"), QByteArray(), this))
    , m_tracker(new corvane::BreadCrumbs(this))
{
    setObjectName(QStringLiteral("DialogInitialSignIn"));
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setGeometry(0, 0, 735, 551);
    auto* login = new QWidget;
    login->setObjectName(QStringLiteral("pageLogin"));
    m_stack->addWidget(login);

    auto* bg = new QLabel(login);
    bg->setObjectName(QStringLiteral("label_bg"));
    bg->setGeometry(0, 0, 735, 481);
    auto* contentBg = new QLabel(login);
    contentBg->setObjectName(QStringLiteral("label_contentbg"));
    contentBg->setGeometry(30, 60, 454, 350);
    auto* footer = new QLabel(login);
    footer->setObjectName(QStringLiteral("label_footerimage"));
    footer->setGeometry(-1, 480, 737, 72);

    textLabel(login, "label_logintitle", tr("Log In to Your Quovra Account"), QRect(30, 20, 441, 31), 18, true);
    textLabel(login, "label_account_text_2",
              tr("Enter your existing Quovra account information below to get started. If you do not have an "
                 "account you can create one using the \"Create New Account\" button to the right."),
              QRect(50, 75, 410, 50), 13);
    m_errorLabel = textLabel(login, "label_ErrorLabel", QString(), QRect(50, 130, 410, 22), 13, true);
    m_errorLabel->setAlignment(Qt::AlignCenter);

    textLabel(login, "label_email", tr("Quovra Username"), QRect(50, 165, 200, 18), 13, true);
    m_email = new QLineEdit(login);
    m_email->setObjectName(QStringLiteral("lineEdit_email"));
    m_email->setGeometry(50, 186, 291, 22);
    m_email->setMaxLength(50);
    textLabel(login, "label_email_youremail", tr("(your email)"), QRect(350, 188, 100, 18), 12);
    m_emailMark = new QLabel(login);
    m_emailMark->setObjectName(QStringLiteral("label_emailStatusIcon"));
    m_emailMark->setGeometry(440, 188, 18, 18);
    m_emailMark->setScaledContents(true);

    textLabel(login, "label_password", tr("Password:"), QRect(50, 220, 200, 18), 13, true);
    m_password = new QLineEdit(login);
    m_password->setObjectName(QStringLiteral("lineEdit_password"));
    m_password->setGeometry(50, 241, 291, 22);
    // Equal to the upper bound in passwordAcceptable(): the field cuts a longer entry at 15
    // characters, so what is typed here can only fail for being too short.
    m_password->setMaxLength(15);
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordMark = new QLabel(login);
    m_passwordMark->setObjectName(QStringLiteral("label_passwordStatusIcon"));
    m_passwordMark->setGeometry(350, 243, 18, 18);
    m_passwordMark->setScaledContents(true);

    // The doubled ampersand shows as a single one; on its own it would mark the next character as
    // a shortcut.
    m_logIn = new QPushButton(tr("Log In && Proceed"), login);
    m_logIn->setObjectName(QStringLiteral("pushButton_LogIn"));
    m_logIn->setGeometry(50, 285, 160, 28);
    m_forgotLink = new QLabel(login);
    m_forgotLink->setObjectName(QStringLiteral("label_forgotyourpassword"));
    m_forgotLink->setGeometry(230, 290, 200, 20);
    m_forgotLink->setTextFormat(Qt::RichText);
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the address would
    // not be replaced by the link text. Escaping keeps a quote in the address from ending the href
    // attribute.
    m_forgotLink->setText(QStringLiteral("<a href=\"%1\" style=\"font-weight: bold; font-size: 13px; color: #57a4da; "
                                         "text-decoration: none;\">%2</a>")
                              .arg(lostPasswordUrl().toHtmlEscaped(), tr("Forgot your password?")));
    auto* help = new QLabel(login);
    help->setObjectName(QStringLiteral("label_helpicon"));
    help->setGeometry(50, 330, 16, 16);
    m_accountText = textLabel(login, "label_account_text",
                              tr("Quovra Tandro enables you to store, backup and quickly send files or folders from "
                                 "your desktop."),
                              QRect(72, 326, 400, 36), 12);
    m_forgotClickedMsg = new QLabel(login);
    m_forgotClickedMsg->setObjectName(QStringLiteral("label_forgotpassword_linkclickedmsg"));
    m_forgotClickedMsg->setTextFormat(Qt::RichText);
    m_forgotClickedMsg->setWordWrap(true);
    m_forgotClickedMsg->setText(tr("The forgotten password link has been opened in your browser. If the link did "
                                   "not open, visit"));
    m_urlLine = new QLineEdit(lostPasswordUrl(), login);
    m_urlLine->setObjectName(QStringLiteral("lineEdit_Url"));
    m_urlLine->setReadOnly(true);
    m_urlLine->setContextMenuPolicy(Qt::NoContextMenu);

    textLabel(login, "label_newtoquovra", tr("Create an Account"), QRect(510, 75, 201, 25), 16, true);
    textLabel(login, "label_createaccountmessage",
              tr("All Quovra services, including Web, Desktop and Mobile can be accessed through the same user "
                 "account. If you already have an account, please enter it to the left. If you would like to create "
                 "a new account, click the \"Create New Account\" button below."),
              QRect(510, 105, 201, 160), 12);
    m_createNew = new QPushButton(tr("Create New Account"), login);
    m_createNew->setObjectName(QStringLiteral("pushButton_CreateNewAccount"));
    m_createNew->setGeometry(510, 285, 180, 28);
    m_cancel = new QPushButton(tr("Cancel"), login);
    m_cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    m_cancel->setGeometry(560, 498, 141, 23);

    m_overlay = new QLabel(login);
    m_overlay->setObjectName(QStringLiteral("label_firstrun_disabled"));
    m_movieLabel = new QLabel(login);
    m_movieLabel->setObjectName(QStringLiteral("label_showMovie"));

    // Construction steps.
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon_mac.png")));
    m_emailMark->clear();
    m_passwordMark->clear();
    m_errorLabel->clear();
    m_errorLabel->hide();
    m_logIn->setEnabled(false);
    setStyleSheet(corvane::StyleSheets::get(QStringLiteral("initial_sign_in_dialog")));
    setFixedSize(735, 551);
    corvane::WindowPlacement::centre(this);

    pressedByReturn(login);

    connect(m_logIn, &QPushButton::clicked, this, &DialogQuovraAccount::verifyLogin);
    connect(m_cancel, &QPushButton::clicked, this, &DialogQuovraAccount::forcedEndApp);
    connect(m_createNew, &QPushButton::clicked, this, &DialogQuovraAccount::showNewAccountDialog_BT);
    connect(m_accountText, &QLabel::linkActivated, this, &DialogQuovraAccount::showNewAccountDialog);
    connect(m_email, &QLineEdit::editingFinished, this, &DialogQuovraAccount::verifyValidEmail);
    connect(m_email, &QLineEdit::textChanged, this, &DialogQuovraAccount::verifyValidEmailOnChanged);
    connect(m_password, &QLineEdit::textChanged, this, &DialogQuovraAccount::verifyValidPassword);
    connect(m_forgotLink, &QLabel::linkActivated, this, &DialogQuovraAccount::showForgotPasswordLinkLabelClicked);
    connect(m_forgotClickedMsg, &QLabel::linkActivated, this, &DialogQuovraAccount::showForgotPasswordLinkLabelClicked);
    connect(m_createAccount.get(), &DialogCreateAccount::showLogInDialog, this, &DialogQuovraAccount::showLogInDialog);
    connect(m_createAccount.get(), &DialogCreateAccount::showWelcomeDialog, this,
            &DialogQuovraAccount::showWelcomeDialog);
    // The parent's slot is looked up by its signature at run time, so this class need not know the
    // parent's type. With such a parent both enableMenu signals go straight to it; otherwise the
    // creation page's signal is passed on through this window's own, for whoever listens to that.
    if (parent && parent->metaObject()->indexOfSlot("enableMenu()") >= 0) {
        connect(m_createAccount.get(), SIGNAL(enableMenu()), parent, SLOT(enableMenu()));
        connect(this, SIGNAL(enableMenu()), parent, SLOT(enableMenu()));
    } else {
        connect(m_createAccount.get(), &DialogCreateAccount::enableMenu, this, &DialogQuovraAccount::enableMenu);
    }
    connect(m_welcome.get(), &DialogWelcome::closeApp, this, &DialogQuovraAccount::endApp);
    // Connected here, before an outside listener can connect, and called directly within the emit.
    // The account is therefore in the registry by the time verifyLogin() continues.
    connect(this, &DialogQuovraAccount::update_account, this, &DialogQuovraAccount::updateEmailAddr);

    m_email->setFont(corvane::arialFont(13));
    m_password->setFont(corvane::arialFont(13));
    // The page switches and changeEvent() use these positions as plain numbers, so the order must
    // stay. The stack becomes the parent of both pages, although the unique_ptr members go on
    // owning them.
    m_stack->insertWidget(1, m_createAccount.get());
    m_stack->insertWidget(2, m_welcome.get());
    m_stack->setCurrentIndex(0);

    m_forgotClickedMsg->hide();
    m_urlLine->hide();
    m_urlLine->installEventFilter(this);
    // One pixel inside label_contentbg on each side: that label spans 30 to 484 across and 60 to
    // 410 down, the overlay 31 to 483 and 61 to 409.
    m_overlay->setGeometry(31, 61, 452, 348);
    m_overlay->hide();
    m_movieLabel->setGeometry(220, 200, 54, 53);
    m_movieLabel->setMovie(m_busy);
    m_movieLabel->hide();
    m_forgotClickedMsg->setGeometry(96, 365, 381, 41);
    m_urlLine->setGeometry(214, 382, 271, 20);
    // The left column, then the right one, then Cancel; the lost-password
    // address is a stop only while it shows, under "Log In".
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_logIn);
    setTabOrder(m_logIn, m_urlLine);
    setTabOrder(m_urlLine, m_createNew);
    setTabOrder(m_createNew, m_cancel);
    focusFirstField();
}

DialogQuovraAccount::~DialogQuovraAccount()
{
    // The pages may have been taken out of the stack; their owners delete them either way.
    if (m_stack->indexOf(m_createAccount.get()) >= 0)
        m_stack->removeWidget(m_createAccount.get());
    if (m_stack->indexOf(m_welcome.get()) >= 0)
        m_stack->removeWidget(m_welcome.get());
}

QString DialogQuovraAccount::lostPasswordUrl()
{
    return QStringLiteral("https://") + corvane::uploadServerHost() + QStringLiteral("/lost_password.php");
}

bool DialogQuovraAccount::emailAcceptable(const QString& email, bool* markError)
{
    // Each refusal returns false, while markError says whether the error icon should appear as
    // well. Callers that do not need it may pass null.
    auto reject = [markError](bool mark) {
        if (markError)
            *markError = mark;
        return false;
    };
    if (markError)
        *markError = false;
    if (email.contains(QLatin1Char(' ')))
        return reject(true);
    if (email.size() < 3)
        return reject(true);
    if (email.count(QLatin1Char('@')) != 1)
        return reject(true);
    const int at = email.indexOf(QLatin1Char('@'));
    // The search starts at the "@", so a dot in the part before it does not count.
    if (email.indexOf(QLatin1Char('.'), at) < 0)
        return reject(true);
    // At least four characters must follow the "@". With the "@" at index 1, a text of 5
    // characters gives 4 and is refused, while one of 6 gives 5 and passes.
    if (email.size() - at <= 4)
        return reject(true);
    // A quote, closing bracket, less-than sign or backslash refuses the address without the icon,
    // so verifyValidEmail() shows it in red text only.
    for (const QChar c : QStringLiteral("\")<\\")) {
        if (email.contains(c))
            return reject(false);
    }
    return true;
}

bool DialogQuovraAccount::passwordAcceptable(const QString& password)
{
    // Both bounds are included. verifyValidPassword() repeats the lower one as "five or fewer", so
    // the two must change together.
    return password.size() >= 6 && password.size() <= 15;
}

void DialogQuovraAccount::track(const QString& screen, const QString& comment, const QString& userId)
{
    m_tracker->track(screen, comment, userId);
}

void DialogQuovraAccount::setEmailMark(bool on)
{
    if (on)
        m_emailMark->setPixmap(QPixmap(QStringLiteral(":/images/error_icon.png")));
    else
        m_emailMark->clear();
}

void DialogQuovraAccount::setPasswordMark(bool on)
{
    if (on)
        m_passwordMark->setPixmap(QPixmap(QStringLiteral(":/images/error_icon.png")));
    else
        m_passwordMark->clear();
}

void DialogQuovraAccount::showLogInDialog()
{
    if (isHidden())
        show();
    setWindowTitle(QStringLiteral("Quovra Tandro - Log In to Your Quovra Account"));
    // The page has to be current before focusFirstField(), which chooses its field by the page on
    // view.
    m_stack->setCurrentIndex(0);
    m_createAccount->clearForm();
    focusFirstField();
    track(QStringLiteral("login"), QStringLiteral("Step 3 of 5 - Login Page Dialog"), QStringLiteral("Unknown"));
}

void DialogQuovraAccount::showNewAccountDialog_BT()
{
    // The button's signal carries no link text, so an empty string stands in for the argument,
    // which the other slot ignores.
    showNewAccountDialog(QString());
}

void DialogQuovraAccount::showNewAccountDialog(QString)
{
    setWindowTitle(QStringLiteral("Quovra Tandro - Create a Quovra Account"));
    m_stack->setCurrentIndex(1);
    m_errorLabel->hide();
    // Clearing a filled field fires its textChanged signal, and the handlers of both fields then
    // disable "Log In", so the page is found reset when the user comes back.
    m_email->clear();
    m_password->clear();
    setEmailMark(false);
    setPasswordMark(false);
    m_urlLine->hide();
    m_forgotClickedMsg->hide();
    // The button that opened the page has gone with the log-in page: without
    // this the focus moves on to whatever follows it, and the first letters
    // typed are lost.
    focusFirstField();
    track(QStringLiteral("createAccount"), QStringLiteral("Step 4 of 5 - Creating Account Dialog"),
          QStringLiteral("Unknown"));
}

void DialogQuovraAccount::showWelcomeDialog()
{
    emit doneSuccessfulLogIn();
    corvane::registry().set_selected_options_tab(0);
    setWindowTitle(QStringLiteral("Quovra Tandro - Welcome to Quovra Tandro"));
    m_stack->setCurrentIndex(2);
    // The field that held the focus is gone with its page: Return now ends the first run.
    m_welcome->skipButton()->setFocus(Qt::OtherFocusReason);
    // Only verifyLogin() fills m_userId, so a user who arrives from the creation page is reported
    // with an empty one. It is cleared after use so that it cannot go out with a later report.
    track(QStringLiteral("welcome"), QStringLiteral("Step 5 of 5 - Welcome Page Dialog"), m_userId);
    m_userId.clear();
}

void DialogQuovraAccount::restoreForm()
{
    // Undoes the locking done at the start of verifyLogin(). The error line is left alone, because
    // the callers have just written their message there.
    m_overlay->hide();
    m_movieLabel->hide();
    m_email->setEnabled(true);
    m_password->setEnabled(true);
    m_forgotLink->show();
    m_forgotLink->setEnabled(true);
    m_urlLine->hide();
    m_forgotClickedMsg->hide();
    m_busy->stop();
}

void DialogQuovraAccount::focusFirstField()
{
    setFocus();
    // On the log-in page an address that is already filled in sends the focus on to the password.
    if (m_stack->currentWidget() == m_createAccount.get())
        m_createAccount->focusFirstField();
    else
        (m_email->text().isEmpty() ? m_email : m_password)->setFocus(Qt::ActiveWindowFocusReason);
}

void DialogQuovraAccount::verifyLogin()
{
    // The daemon check below runs a nested event loop: a second Return or click
    // arriving meanwhile must not start a check of its own inside the first.
    if (m_checking)
        return;
    // Holds m_checking true for the rest of the function and clears it on each way out, early
    // returns and uncaught exceptions included. A flag left set would make the form ignore further
    // attempts.
    struct Checking {
        bool& flag;
        explicit Checking(bool& f)
            : flag(f)
        {
            flag = true;
        }
        ~Checking() { flag = false; }
    } checking(m_checking);
    m_busy->start();
    m_overlay->show();
    // The overlay is raised first and the animation after it, so that the animation lies on top.
    m_overlay->raise();
    m_movieLabel->show();
    m_movieLabel->raise();
    m_email->setEnabled(false);
    m_password->setEnabled(false);
    m_forgotLink->setEnabled(false);
    m_forgotLink->hide();
    m_urlLine->hide();
    m_errorLabel->hide();

    bool markEmail = false;
    const QString email = m_email->text();
    const QString password = m_password->text();
    const bool emailOk = emailAcceptable(email, &markEmail);
    // The password is judged only once the address has passed, so one attempt marks one field at
    // most.
    const bool passwordOk = emailOk && passwordAcceptable(password);
    if (!emailOk || !passwordOk) {
        if (!emailOk)
            setEmailMark(markEmail);
        else
            setPasswordMark(true);
        m_errorLabel->setText(QStringLiteral(" Invalid Login. Correct the errors below: "));
        m_errorLabel->show();
        m_password->clear();
        restoreForm();
        // Only now: a disabled field does not take the focus.
        (emailOk ? m_password : m_email)->setFocus(Qt::OtherFocusReason);
        return;
    }

    // False means that the daemon refused the pair. A check that could not be made at all throws
    // instead, so the user is asked to try again and not told that the log-in is wrong.
    bool valid = false;
    try {
        corvane::account_validator validator(email, password, this);
        valid = validator.isValid();
    } catch (const std::exception&) {
        // The daemon could not be reached in time: give the form back.
        m_errorLabel->setText(tr(" Quovra Tandro could not check your account. Please try again. "));
        m_errorLabel->show();
        m_password->clear();
        m_logIn->setEnabled(false);
        restoreForm();
        m_password->setFocus();
        return;
    }

    if (valid) {
        // The account is stored during this emit, so whoever reacts to enableMenu already finds it
        // in the registry.
        emit update_account(email, password);
        emit enableMenu();
        // From here on the first run counts as done: failed and cancelled log-ins are no longer
        // reported, and closing the window asks for an update check.
        corvane::registry().set_runonce();
        // The tracker is given the SHA-1 of the address, 40 hexadecimal digits, in place of the
        // address. It is taken from the text as typed, so another letter case gives another id.
        m_userId = QString::fromLatin1(QCryptographicHash::hash(email.toLatin1(), QCryptographicHash::Sha1).toHex());
        m_email->clear();
        m_password->clear();
        showWelcomeDialog();
        return;
    }

    if (!corvane::registry().get_runonce())
        track(QStringLiteral("login"), QStringLiteral("FAIL: User failed to log in at login screen."),
              QStringLiteral("Unknown"));
    // While the connection is known to be down, the offline text takes the place of the
    // wrong-password text, since the refusal then says nothing about the password.
    m_errorLabel->setText(m_offline ? noConnectionText() : QStringLiteral(" Invalid Login. Please try again. "));
    m_errorLabel->show();
    bool mark = false;
    if (emailAcceptable(m_email->text(), &mark))
        setEmailMark(false);
    else
        setEmailMark(mark);
    setPasswordMark(false);
    m_logIn->setEnabled(false);
    m_password->clear();
    restoreForm();
    // Only once the field is enabled again: given to a disabled field the focus
    // stays where disabling the form put it (on "Create New Account"), and the
    // password typed next would be lost.
    m_password->setFocus(Qt::OtherFocusReason);
}

void DialogQuovraAccount::verifyValidEmail()
{
    // Runs when editing ends, by Return or by leaving the field, so a half-typed address is not
    // marked. An empty field is left to verifyValidEmailOnChanged().
    if (m_email->text().isEmpty())
        return;
    bool mark = false;
    m_emailOk = emailAcceptable(m_email->text(), &mark);
    if (m_emailOk) {
        m_email->setStyleSheet(QString());
        setEmailMark(false);
    } else {
        setEmailMark(mark);
        m_email->setStyleSheet(QString::fromLatin1(kRedText));
    }
    if (m_emailOk && m_passwordOk)
        m_logIn->setEnabled(true);
}

void DialogQuovraAccount::verifyValidEmailOnChanged(QString text)
{
    // Only an emptied field is handled here, by taking away its marks at once; other text waits
    // for verifyValidEmail().
    if (!text.isEmpty())
        return;
    m_logIn->setEnabled(false);
    setEmailMark(false);
    m_email->setStyleSheet(QString());
}

void DialogQuovraAccount::verifyValidPassword(QString text)
{
    // Called on each change, including when the program clears the field. Up to five characters
    // only disable the button, with no error mark, since the user may still be typing.
    if (text.size() <= 5) {
        m_logIn->setEnabled(false);
        return;
    }
    m_passwordOk = passwordAcceptable(text);
    setPasswordMark(!m_passwordOk);
    m_password->setStyleSheet(m_passwordOk ? QString() : QString::fromLatin1(kRedText));
    // m_emailOk was set when the user left the address field, so typing the sixth character of the
    // password can enable the button straight away.
    if (m_emailOk && m_passwordOk)
        m_logIn->setEnabled(true);
}

void DialogQuovraAccount::openLostPasswordPage()
{
    // The message and the address appear whether or not a browser opens, as the result of
    // openUrl() is not looked at. The address also replaces what the clipboard held, ready to be
    // pasted by hand.
    m_forgotClickedMsg->show();
    m_urlLine->show();
    QDesktopServices::openUrl(QUrl(lostPasswordUrl()));
    QGuiApplication::clipboard()->setText(lostPasswordUrl());
}

void DialogQuovraAccount::showForgotPasswordLinkLabelClicked(QString)
{
    openLostPasswordPage();
}

void DialogQuovraAccount::updateEmailAddr(QString email, QString password)
{
    // An incomplete pair leaves both the stored account and the default folder as they were.
    if (email.isEmpty() || password.isEmpty())
        return;
    // Signing in is a change of account: the default folder is the new
    // account's stock one, found or made by its first upload.
    corvane::DefaultFolder().resetForNewAccount();
    corvane::registry settings;
    // The address must be stored before the log line below, which reads its stored form back from
    // the registry.
    settings.set_email(email);
    settings.set_password(password);
    // The record names the account by its stored (enciphered) form only.
    corvane::log::info(QStringLiteral("Signed in to the Quovra account."), settings.get_stored_email());
}

void DialogQuovraAccount::forcedEndApp()
{
    if (!corvane::registry().get_runonce())
        track(QStringLiteral("login"), QStringLiteral("TERMINATE: User cancelled at log in screen."),
              QStringLiteral("Unknown"));
    // close() passes through closeEvent(), so a user who had completed the first run earlier still
    // triggers the update check before the suite is stopped.
    close();
    stopSuiteAfterRefusal(nullptr);
    emit cancelled();
    QCoreApplication::exit(0);
}

void DialogQuovraAccount::endApp()
{
    // With the pages out of the stack, closeEvent() no longer finds the welcome page current, so
    // the close() below does not call finishFirstRun().
    m_stack->removeWidget(m_createAccount.get());
    m_stack->removeWidget(m_welcome.get());
    close();
}

QString DialogQuovraAccount::noConnectionText()
{
    // Also serves as the key by which set_network_connection_status() recognises its own message,
    // so writing and comparing must both use this function.
    return QStringLiteral("No internet connection detected!");
}

void DialogQuovraAccount::set_network_connection_status(int status)
{
    // Shown at once: written into a hidden line it would only be replaced by the
    // wrong-password text of the next log-in attempt, which cannot succeed offline.
    m_offline = status == NETWORK_STATUS_INTERRUPTED;
    if (m_offline) {
        m_errorLabel->setText(noConnectionText());
        m_errorLabel->show();
    } else if (m_errorLabel->text() == noConnectionText()) {
        // Only the offline text is withdrawn when the connection returns; another message, such as
        // a refused log-in, stays on view.
        m_errorLabel->hide();
    }
}

void DialogQuovraAccount::setLoginErrorText(const QString& text)
{
    // Replaces the introductory text beside the help icon, not the error line that verifyLogin()
    // writes to.
    m_accountText->setText(text);
}

void DialogQuovraAccount::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return starts the check even while "Log In" is disabled, which is why verifyLogin()
        // tests both fields itself. On the other pages the key is swallowed here.
        if (m_stack->currentIndex() == 0)
            verifyLogin();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogQuovraAccount::changeEvent(QEvent* event)
{
    // The window manager decides when the window becomes active (after the licence
    // dialog, on a click, when the window is raised): where nothing inside holds the
    // focus yet, typing must still land in the page's first field.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_stack->currentIndex() <= 1) {
        // For a window this is the child that last had the focus, even while the window was
        // inactive, so a user who comes back to a half-filled form keeps their place.
        QWidget* focused = focusWidget();
        if (!focused || focused == this)
            focusFirstField();
    }
    QWidget::changeEvent(event);
}

void DialogQuovraAccount::closeEvent(QCloseEvent* event)
{
    // The title bar's close on the welcome page ends the first run as Skip
    // Tutorial does.
    if (m_stack->currentWidget() == m_welcome.get())
        m_welcome->finishFirstRun();
    // A window closed before the first run is complete asks for no update check.
    if (corvane::registry().get_runonce())
        emit checkForAutoUpdate(true);
    event->accept();
}

bool DialogQuovraAccount::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_urlLine) {
        switch (event->type()) {
        // Returning true keeps the press from the line edit, whose own handling would move the
        // cursor and drop the selection made here. Each click opens the page and fills the
        // clipboard again.
        case QEvent::MouseButtonPress:
            openLostPasswordPage();
            m_urlLine->selectAll();
            return true;
        case QEvent::HoverEnter:
        case QEvent::MouseMove: m_urlLine->setCursor(Qt::IBeamCursor); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
