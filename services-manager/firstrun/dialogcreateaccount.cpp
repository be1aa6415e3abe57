/*
 * Shows the form for creating an account, judges the e-mail and password fields while the user
 * types, and then runs the sign-up as a chain of asynchronous requests. The chain is
 * createAccount, relogin, createFolder, then updateFolder, and the response handler of one step
 * sends the next. The create, log-in, folder and privacy requests have a random id each, and a
 * handler drops an answer whose id is not the one it waits for. One 20-second timer is shared by
 * the first three steps. lock() disables the form when the chain starts; enableMenuOnce() emits
 * enableMenu() only after the first run is recorded in the registry.
 */
#include "dialogcreateaccount.h"

#include "credentialchecks.h"
#include "firstrunkeys.h"

#include "corvane/client/breadcrumbs.h"
#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/arialfont.h"
#include "corvane/widgets/stylesheets.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

// Red text without a border or background, for the error labels and for the e-mail and password
// fields while they are marked.
const char* const kRedText = "color: rgb(189,39,39);";
const char* const kStyleA = "border: 1px solid rgb(238,187,187); background: rgb(255,214,214); border-radius: 1px; "
                            "font-family: Arial; font-size: 13px; color: rgb(189,39,39);";
// Used once the account exists: for a log-in or folder request that could not be sent, and for a
// log-in that failed.
const char* const kStyleB = "border: 1px solid red; background: rgb(236,224,221);";
// The base rule of the strength bar. setStyleSheet() replaces the whole sheet, so
// passwordModified() has to repeat this text in front of its chunk colour or the track would lose
// its look.
const char* const kBarTrack = "QProgressBar { border: none; border-radius: 3px; background: rgb(220,220,220); }";

// Makes one wrapped text label owned by its parent. The firstRunText property has to be set before
// the constructor applies the page's style sheet, because Qt does not evaluate property selectors
// again when a property changes later.
QLabel* infoLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, int px = 12,
                  bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setWordWrap(true);
    label->setFont(corvane::arialFont(px, bold));
    // Coloured by the page's style sheet.
    label->setProperty("firstRunText", true);
    return label;
}

} // namespace

// C++ initialises members in the order the class declares them, so m_channel must be declared
// ahead of m_daemon, which is built from it. Without a channel from the caller the shared instance
// for LISTENER_SELKOR is used.
DialogCreateAccount::DialogCreateAccount(QWidget* parent, corvane::Communication* channel)
    : QWidget(parent)
    , m_channel(channel ? channel : corvane::Communication::instance(corvane::LISTENER_SELKOR))
    , m_daemon(std::make_shared<Draxle::Communication>(m_channel))
    , m_responseTimer(new QTimer(this))
    , m_busyMovie(new QMovie(QStringLiteral(":/images/ajax-loader-grey_round.gif"), QByteArray(), this))
    , m_usageTracker(new corvane::BreadCrumbs(this))
{
    setObjectName(QStringLiteral("DialogCreateAccount"));
    setWindowTitle(QStringLiteral("Quovra Tandro - Create a Quovra Account"));
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon_mac.png")));

    auto* bg = new QLabel(this);
    bg->setObjectName(QStringLiteral("label_bg"));
    bg->setGeometry(0, 0, 735, 471);
    auto* footer = new QLabel(this);
    footer->setObjectName(QStringLiteral("label_footerimage"));
    footer->setGeometry(0, 470, 735, 83);
    auto* title = new QLabel(tr("Create a Quovra Account"), this);
    title->setObjectName(QStringLiteral("label_createaccounttitle"));
    title->setGeometry(30, 20, 441, 31);
    title->setFont(corvane::arialFont(18, true));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollArea"));
    m_scroll->setGeometry(30, 60, 454, 350);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its own size of 438 by 587. Being taller than the 350 pixel view it
    // scrolls, and with the 454 pixel width there are 16 pixels left for the scroll bar that is
    // always shown.
    m_scroll->setWidgetResizable(false);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it and
    // the rows inside it.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_content->resize(438, 587);
    auto* contentBg = new QLabel(m_content);
    contentBg->setObjectName(QStringLiteral("label_bgscrollarea"));
    contentBg->setGeometry(0, 0, 451, 587);

    infoLabel(m_content, "label_infoprivacy",
              tr("The information below is only used to identify your account. You can change it at any time in "
                 "the account section of the Quovra web site. Our privacy policy explains how your information is "
                 "secured."),
              QRect(30, 25, 381, 71), 13);
    // The message line sits between the privacy notice, which ends at y 96, and the "First Name"
    // label, which begins at y 140, so showing it moves nothing.
    m_warning = new QLineEdit(m_content);
    m_warning->setObjectName(QStringLiteral("lineEdit_warning_createaccount"));
    m_warning->setGeometry(30, 104, 371, 21);
    m_warning->setReadOnly(true);
    m_warning->setAlignment(Qt::AlignCenter);

    // The number after the edit's name is its y position, followed by the longest text it accepts,
    // the password echo and the red star. Rows are 60 pixels apart; "Confirm Password" follows
    // after 80, because the strength text and bar take the space at y 484 to 500.
    m_firstName = addRow("label_first_name", tr("First Name"), "lineEdit_first_name", 160, 20, false, false);
    m_lastName = addRow("label_last_name", tr("Last Name"), "lineEdit_last_name", 220, 20, false, false);
    m_email = addRow("label_email", tr("E-mail"), "lineEdit_email", 280, 45, false, true);
    m_emailConfirm
        = addRow("label_email_confirm", tr("Confirm E-mail"), "lineEdit_email_confirm", 340, 45, false, true);
    m_displayName = addRow("label_display_name", tr("Display Name"), "lineEdit_display_name", 400, 20, false, false);
    m_password = addRow("label_password", tr("Password"), "lineEdit_password", 460, 16, true, true);
    m_passwordConfirm
        = addRow("label_password_confirm", tr("Confirm Password"), "lineEdit_password_confirm", 540, 16, true, true);

    // The icons have no picture until markEmail() or markPassword() sets one, and scaled contents
    // fit it to 20 by 20. An edit ends at x 321 (30 + 291), so x 325 puts an icon 4 pixels to its
    // right.
    auto statusIcon = [this](const char* name, int x, int y) {
        auto* icon = new QLabel(m_content);
        icon->setObjectName(QLatin1String(name));
        icon->setGeometry(x, y, 20, 20);
        icon->setScaledContents(true);
        return icon;
    };
    m_emailStatus = statusIcon("label_EmailStatus", 325, 280);
    statusIcon("label_ConfirmEmailStatus", 325, 340);
    m_passwordStatus = statusIcon("label_PasswordStatus", 325, 460);
    statusIcon("label_ConfirmPasswordStatus", 300, 540);
    // Ends at y 280, exactly where the e-mail edit begins, so the message stands directly above
    // the field. The password message does the same with 444 + 16 = 460.
    m_emailError = new QLabel(m_content);
    m_emailError->setObjectName(QStringLiteral("label_email_error"));
    m_emailError->setGeometry(190, 264, 200, 16);
    m_emailError->setStyleSheet(QString::fromLatin1(kRedText));
    m_passwordError = new QLabel(m_content);
    m_passwordError->setObjectName(QStringLiteral("label_password_error"));
    m_passwordError->setGeometry(141, 444, 260, 16);
    m_passwordError->setStyleSheet(QString::fromLatin1(kRedText));

    m_strength = new QLabel(m_content);
    m_strength->setObjectName(QStringLiteral("label_password_strength"));
    m_strength->setGeometry(31, 484, 191, 16);
    m_strength->setFont(corvane::arialFont(11));
    m_strengthBar = new QProgressBar(m_content);
    m_strengthBar->setObjectName(QStringLiteral("progressBar"));
    m_strengthBar->setGeometry(210, 489, 110, 6);
    m_strengthBar->setRange(0, 100);
    m_strengthBar->setValue(0);
    m_strengthBar->setTextVisible(false);
    m_scroll->setWidget(m_content);
    // Tab goes through the fields and buttons only, top to bottom: the scroll
    // area around the rows shows no focus of its own, and the warning line is
    // a message (it takes the focus when it shows, and Tab goes on to the first
    // field from there).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_warning->setFocusPolicy(Qt::NoFocus);

    m_create = new QPushButton(tr("Create Account"), this);
    m_create->setObjectName(QStringLiteral("pushButton_createAccount"));
    m_create->setGeometry(415, 498, 141, 23);
    m_create->setFont(corvane::arialFont(12));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    m_cancel->setGeometry(560, 498, 141, 23);
    m_cancel->setFont(corvane::arialFont(12));
    // Each pass links one widget to the one before it: i = 1 puts m_firstName after m_warning, and
    // the last pass puts m_cancel after m_create. A new field needs a place in this list and in
    // the event filter list below.
    const QList<QWidget*> tabOrder { m_warning,     m_firstName, m_lastName,        m_email,  m_emailConfirm,
                                     m_displayName, m_password,  m_passwordConfirm, m_create, m_cancel };
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
    // A field that gets the keyboard scrolls into view, also when the focus
    // comes from the buttons below the scroll area (Tab from Cancel round to
    // "First Name", Shift+Tab from Create Account to "Confirm Password").
    for (QLineEdit* e :
         { m_firstName, m_lastName, m_email, m_emailConfirm, m_displayName, m_password, m_passwordConfirm })
        e->installEventFilter(this);

    infoLabel(this, "label_rightinfoquovraaccount", tr("Features and Benefits"), QRect(510, 61, 201, 25), 16, true);
    infoLabel(this, "label_rightinfoquovraaccounttext",
              tr("Your account will give you access to the Web, Mobile and Desktop versions of Quovra."),
              QRect(510, 100, 197, 51));
    // Only the word itself goes through tr(). The list markup that draws the bullet stays outside
    // the translated text.
    infoLabel(this, "label_rightQuovraTandro",
              QStringLiteral("<ul style='margin-left:0px'><li>") + tr("Store") + QStringLiteral("</li></ul>"),
              QRect(470, 160, 171, 28), 13, true);
    infoLabel(this, "label_rightQuovraTandroInfo",
              tr("Quickly copy files and folders from your desktop into your Quovra cloud storage."),
              QRect(510, 180, 201, 61));
    infoLabel(this, "label_rightQuovraWebsite",
              QStringLiteral("<ul style='margin-left:0px'><li>") + tr("Backup") + QStringLiteral("</li></ul>"),
              QRect(470, 240, 171, 28), 13, true);
    infoLabel(this, "label_rightQuovraWebsiteInfo",
              tr("Backup important files or folders in a single click. The data is securely backed-up into the "
                 "Quovra cloud."),
              QRect(510, 260, 210, 61));
    infoLabel(this, "label_rightQuovraWebsite_2",
              QStringLiteral("<ul style='margin-left:0px'><li>") + tr("Send") + QStringLiteral("</li></ul>"),
              QRect(470, 318, 171, 28), 13, true);
    infoLabel(this, "label_rightFutureProductInfo",
              tr("Quickly send a single file, multiple files or entire folders to your friends, family, customers "
                 "or colleagues."),
              QRect(510, 337, 211, 71));

    // The overlay and the animation are children of the dialog, not of the scroll area, so they
    // are not disabled along with it when lock() turns the form off.
    m_overlay = new QLabel(this);
    m_overlay->setObjectName(QStringLiteral("label_firstrun_disabled"));
    m_movieLabel = new QLabel(this);
    m_movieLabel->setObjectName(QStringLiteral("label_showMovie"));

    // Construction steps.
    setStyleSheet(corvane::StyleSheets::get(QStringLiteral("dialogcreateaccount")));
    m_scroll->verticalScrollBar()->setValue(0);
    setFixedSize(735, 551);

    // textEdited comes only from the user's typing, while textChanged also follows setText() and
    // clear(). The choice of signal in these connections therefore decides which checks run when
    // the code itself alters a field.
    connect(m_password, &QLineEdit::textEdited, this, &DialogCreateAccount::passwordModified);
    connect(m_passwordConfirm, &QLineEdit::textEdited, this, &DialogCreateAccount::passwordModified);
    for (QLineEdit* e : { m_email, m_emailConfirm, m_password, m_passwordConfirm })
        connect(e, &QLineEdit::textEdited, this, &DialogCreateAccount::validationCheck);
    connect(m_responseTimer, &QTimer::timeout, this, &DialogCreateAccount::responseTimedOut);
    // Passing this as the receiver ends the connections when the dialog is destroyed, even if
    // something else still holds the shared m_daemon.
    connect(m_daemon.get(), &Draxle::Communication::createAccountResponse, this,
            &DialogCreateAccount::createAccountResponse);
    connect(m_daemon.get(), &Draxle::Communication::reponseLogin, this, &DialogCreateAccount::loginResponse);
    connect(m_daemon.get(), &Draxle::Communication::responseCreateFolder, this,
            &DialogCreateAccount::receiveResponseCreateFolder);
    connect(m_daemon.get(), &Draxle::Communication::responseUpdateFolder, this,
            &DialogCreateAccount::receiveResponseUpdateFolder);
    // editingFinished comes on Return and when the field loses the focus, so the pair is also
    // judged when the user leaves a field without typing in it.
    connect(m_email, &QLineEdit::editingFinished, this, &DialogCreateAccount::emailEditLeave);
    connect(m_emailConfirm, &QLineEdit::editingFinished, this, &DialogCreateAccount::emailEditLeave);
    connect(m_password, &QLineEdit::editingFinished, this, &DialogCreateAccount::passwordEditFinished);
    connect(m_passwordConfirm, &QLineEdit::editingFinished, this, &DialogCreateAccount::passwordConfirmEditFinished);
    connect(m_password, &QLineEdit::textEdited, this, &DialogCreateAccount::passwordEdited);
    connect(m_passwordConfirm, &QLineEdit::textEdited, this, &DialogCreateAccount::passwordEdited);
    connect(m_password, &QLineEdit::textChanged, this, &DialogCreateAccount::verifyValidPasswordOnChangedPwd);
    connect(m_passwordConfirm, &QLineEdit::textChanged, this,
            &DialogCreateAccount::verifyValidPasswordOnChangedPwdConfirmed);
    connect(m_email, &QLineEdit::textChanged, this, &DialogCreateAccount::verifyValidEmailOnChanged);
    connect(m_emailConfirm, &QLineEdit::textChanged, this, &DialogCreateAccount::verifyValidEmailOnChangedConfirmed);
    pressedByReturn(this);
    connect(m_cancel, &QPushButton::clicked, this, &DialogCreateAccount::cancelButtonClicked);
    connect(m_create, &QPushButton::clicked, this, &DialogCreateAccount::acceptRegistration);

    m_strength->setText(passwordStrengthLabel(QString()));
    m_strengthBar->setStyleSheet(QString::fromLatin1(kBarTrack));

    // Gives both validity flags a value from the empty fields. The next line then turns the button
    // off whatever that verdict was, so it takes an edit to enable it.
    validationCheck();
    m_create->setEnabled(false);

    m_warning->hide();
    m_emailError->hide();
    m_passwordError->hide();
    // One pixel inside the scroll area on each side: 31 to 483 across and 61 to 409 down, against
    // 30 to 484 and 60 to 410.
    m_overlay->setGeometry(31, 61, 452, 348);
    m_overlay->hide();
    m_movieLabel->setGeometry(220, 200, 54, 53);
    m_movieLabel->setText(QString());
    m_movieLabel->setMovie(m_busyMovie);
    m_movieLabel->hide();
}

DialogCreateAccount::~DialogCreateAccount() = default;

// Adds one label and its edit to the scrolled content. The label is placed 20 pixels above y, so a
// row occupies y - 20 to y + 20, and callers must keep that much free.
QLineEdit* DialogCreateAccount::addRow(const char* labelName, const QString& labelText, const char* editName, int y,
                                       int maxLength, bool password, bool starred)
{
    auto* label = new QLabel(m_content);
    label->setObjectName(QLatin1String(labelName));
    label->setGeometry(30, y - 20, 280, 18);
    // The star makes the text HTML, so the translated label is escaped first; a "<" or "&" in it
    // would otherwise be read as markup. Labels without a star are passed on as they are.
    label->setText(starred ? labelText.toHtmlEscaped() + QStringLiteral("&nbsp;<font style='color: red;'>*</font>")
                           : labelText);
    auto* edit = new QLineEdit(m_content);
    edit->setObjectName(QLatin1String(editName));
    edit->setGeometry(30, y, 291, 20);
    edit->setMinimumWidth(200);
    edit->setMaxLength(maxLength);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The constructor installs this filter on the seven line edits only, which is what makes the cast
// to QWidget valid. The event is passed on to the base class, so the field still handles its focus
// as usual.
bool DialogCreateAccount::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // "First Name" shows with what stands above it (the notice, a warning).
        if (watched == m_firstName)
            m_scroll->verticalScrollBar()->setValue(0);
        else
            m_scroll->ensureWidgetVisible(static_cast<QWidget*>(watched));
    }
    return QWidget::eventFilter(watched, event);
}

// Finds an edit by the object name given in addRow(), or the warning line by its own name. The
// result is null when no QLineEdit has that name, so renaming an edit affects the callers.
QLineEdit* DialogCreateAccount::field(const char* objectName) const
{
    return findChild<QLineEdit*>(QLatin1String(objectName));
}

// The enabled state of the scroll area serves as the lock flag, so nothing but lock() and unlock()
// should change it. A disabled dialog reads as locked too, since disabling a parent disables its
// children.
bool DialogCreateAccount::isLocked() const
{
    return !m_scroll->isEnabled();
}

// --- checks -----------------------------------------------------------------

void DialogCreateAccount::validationCheck()
{
    // Both flags are kept in members because the password verdict can leave its flag unchanged.
    // The names and the display name are not looked at, so they may be blank.
    m_emailValid = verifyEmailPair(m_email->text(), m_emailConfirm->text()) == EMAIL_OK;
    switch (verifyPasswordPair(m_password->text(), m_passwordConfirm->text())) {
    case PASSWORD_OK: m_passwordValid = true; break;
    case PASSWORD_TOO_SHORT:
    case PASSWORD_MISMATCH: m_passwordValid = false; break;
    // Keeps the earlier verdict, because passwordPairCheck() takes the last character off again
    // with setText(), which does not run this check. If two equal passwords of 15 characters were
    // valid and a 16th typed at the end is too long, the cut restores the 15 and the flag still
    // fits.
    case PASSWORD_TOO_LONG: break;
    }
    m_create->setEnabled(m_emailValid && m_passwordValid);
}

// Rates the text of whichever password field was typed in last, since both fields are connected
// here.
void DialogCreateAccount::passwordModified(const QString& text)
{
    // From the first edit on the label has this name, and a lookup by "label_password_strength" no
    // longer finds it.
    m_strength->setObjectName(QStringLiteral("errorStatusLabel"));
    const PasswordStrength s = passwordStrength(text);
    m_strength->setText(
        passwordStrengthLabel(QStringLiteral("<font style='color: %1;'>%2</font>").arg(s.wordColour, s.word)));
    // Without a chunk colour the bar keeps the style of the previous rating; only its value below
    // changes.
    if (!s.chunkColour.isEmpty())
        m_strengthBar->setStyleSheet(
            QString::fromLatin1(kBarTrack)
            + QStringLiteral(" QProgressBar::chunk { background: %1; border-radius: 3px; }").arg(s.chunkColour));
    m_strengthBar->setValue(s.barValue);
}

// Marks both e-mail fields, whichever of them caused the verdict, and puts the icon and the
// message at the first one. The picture is set on each call because clearForm() removes it.
void DialogCreateAccount::markEmail(const QString& message)
{
    m_emailStatus->setPixmap(QPixmap(QStringLiteral(":/images/error_icon.png")));
    m_emailStatus->show();
    m_emailError->setText(message);
    m_emailError->show();
    m_email->setStyleSheet(QString::fromLatin1(kRedText));
    m_emailConfirm->setStyleSheet(QString::fromLatin1(kRedText));
}

void DialogCreateAccount::clearEmail()
{
    m_emailStatus->hide();
    m_emailError->hide();
    m_email->setStyleSheet(QString());
    m_emailConfirm->setStyleSheet(QString());
}

// Judges one address on its own by comparing it with itself, so the two fields cannot differ here.
// An emptied field hides the icon and the message, and loses its red text; the other field keeps
// its colour as long as it holds text.
void DialogCreateAccount::emailSingleCheck(const QString& text)
{
    if (text.isEmpty()) {
        m_emailStatus->hide();
        m_emailError->hide();
        if (m_email->text().isEmpty())
            m_email->setStyleSheet(QString());
        if (m_emailConfirm->text().isEmpty())
            m_emailConfirm->setStyleSheet(QString());
        return;
    }
    const email_check_t verdict = verifyEmailPair(text, text);
    if (verdict == EMAIL_OK)
        clearEmail();
    else
        markEmail(emailCheckText(verdict));
    startEmailLiveCheck();
}

// From the first verdict shown on, every keystroke in either e-mail field
// also judges the pair.
void DialogCreateAccount::startEmailLiveCheck()
{
    // A second pair of connections would run the check twice for each keystroke.
    if (m_emailLiveCheck)
        return;
    m_emailLiveCheck = true;
    connect(m_email, &QLineEdit::textEdited, this, &DialogCreateAccount::emailEdited);
    connect(m_emailConfirm, &QLineEdit::textEdited, this, &DialogCreateAccount::emailEdited);
}

void DialogCreateAccount::verifyValidEmailOnChanged(const QString& text)
{
    emailSingleCheck(text);
}

void DialogCreateAccount::verifyValidEmailOnChangedConfirmed(const QString& text)
{
    emailSingleCheck(text);
}

// Stays silent until both fields hold text, so the user is not told of a difference while the
// second address has not been started.
void DialogCreateAccount::emailPairCheck()
{
    if (m_email->text().isEmpty() || m_emailConfirm->text().isEmpty())
        return;
    const email_check_t verdict = verifyEmailPair(m_email->text(), m_emailConfirm->text());
    if (verdict == EMAIL_OK)
        clearEmail();
    else
        markEmail(emailCheckText(verdict));
    startEmailLiveCheck();
}

void DialogCreateAccount::emailEditLeave()
{
    emailPairCheck();
}

void DialogCreateAccount::emailEdited(const QString&)
{
    emailPairCheck();
}

// Shows the icon and message for the password pair. The label is fitted to the message and then
// moved to x, which callers choose to suit the length of the text; redFields false also removes
// red left by an earlier mark.
void DialogCreateAccount::markPassword(const QString& message, int x, bool redFields)
{
    m_passwordStatus->setPixmap(QPixmap(QStringLiteral(":/images/error_icon.png")));
    m_passwordStatus->show();
    m_passwordError->setText(message);
    m_passwordError->adjustSize();
    m_passwordError->move(x, 444);
    m_passwordError->show();
    const QString style = redFields ? QString::fromLatin1(kRedText) : QString();
    m_password->setStyleSheet(style);
    m_passwordConfirm->setStyleSheet(style);
}

void DialogCreateAccount::clearPassword()
{
    m_passwordStatus->hide();
    m_passwordError->hide();
    m_password->setStyleSheet(QString());
    m_passwordConfirm->setStyleSheet(QString());
}

// Judges both password fields after an edit, after leaving one, or after the length message
// expires. An empty password removes the marks. With only the confirmation empty, the too-short
// and mismatch verdicts wait and an over-long password is still reported.
void DialogCreateAccount::passwordPairCheck(const QString& text, QLineEdit* edited)
{
    if (m_password->text().isEmpty()) {
        clearPassword();
        return;
    }
    const bool confirmationEmpty = m_passwordConfirm->text().isEmpty();
    const password_check_t verdict = verifyPasswordPair(m_password->text(), m_passwordConfirm->text());
    if (confirmationEmpty && verdict != PASSWORD_TOO_LONG)
        return;
    switch (verdict) {
    case PASSWORD_TOO_SHORT: markPassword(passwordCheckText(verdict), 205, true); break;
    case PASSWORD_MISMATCH: markPassword(passwordCheckText(verdict), 205, true); break;
    case PASSWORD_OK: clearPassword(); break;
    case PASSWORD_TOO_LONG: {
        if (confirmationEmpty)
            markPassword(passwordCheckText(verdict), 141, false);
        else
            markPassword(passwordCheckText(verdict), 138, true);
        // The edits accept 16 characters, so a 16th can arrive and be taken back here. With 16 in
        // the password field, the text passed in is cut to 15 and put back there; if the password
        // is shorter, the confirmation is the one cut.
        const QString shortened = text.left(text.size() - 1);
        QLineEdit* target = m_password->text().size() >= 16 ? m_password : m_passwordConfirm;
        Q_UNUSED(edited);
        target->setText(shortened);
        // The text already fits again by now, so the message is only shown for a second and a
        // half.
        QTimer::singleShot(1500, this, &DialogCreateAccount::disableErrorTextAndIcon);
        break;
    }
    }
}

void DialogCreateAccount::passwordEdited(const QString& text)
{
    passwordPairCheck(text, qobject_cast<QLineEdit*>(sender()));
}

void DialogCreateAccount::passwordEditLeave(const QString& text)
{
    passwordPairCheck(text, nullptr);
}

void DialogCreateAccount::passwordEditFinished()
{
    passwordPairCheck(m_password->text(), m_password);
}

void DialogCreateAccount::passwordConfirmEditFinished()
{
    passwordPairCheck(m_passwordConfirm->text(), m_passwordConfirm);
}

// Ends the length message and judges the pair again if there is a confirmation. A password cut to
// 15 characters beside a different confirmation thus goes on to show the verdict that applies to
// the shortened text.
void DialogCreateAccount::disableErrorTextAndIcon()
{
    clearPassword();
    if (!m_passwordConfirm->text().isEmpty())
        passwordPairCheck(m_passwordConfirm->text(), m_passwordConfirm);
}

// Runs on textChanged, so it also follows setText() and clear(). It removes an old warning, blanks
// the strength word for an empty field, and writes "Too short" for 2 to 5 characters; with 1
// character, or 6 and more, the word from passwordModified() stays.
void DialogCreateAccount::verifyValidPasswordOnChangedPwd(const QString& text)
{
    m_warning->hide();
    if (text.isEmpty())
        m_strength->setText(passwordStrengthLabel(QString()));
    else if (text.size() >= 2 && text.size() <= 5)
        m_strength->setText(passwordStrengthLabel(QStringLiteral("<font style='color: #999999;'>Too short</font>")));
}

void DialogCreateAccount::verifyValidPasswordOnChangedPwdConfirmed(const QString& text)
{
    verifyValidPasswordOnChangedPwd(text);
}

// --- requests ---------------------------------------------------------------

void DialogCreateAccount::lock()
{
    m_scroll->setEnabled(false);
    m_busyMovie->start();
    m_overlay->show();
    m_overlay->raise();
    m_movieLabel->show();
    m_movieLabel->raise();
    m_create->setEnabled(false);
}

// Leaves Create Account disabled on purpose of the flow: validationCheck() turns it on again at
// the next edit of an e-mail or password field.
void DialogCreateAccount::unlock()
{
    m_scroll->setEnabled(true);
    m_busyMovie->stop();
    m_overlay->hide();
    m_movieLabel->hide();
}

// Shows a message at the top of the form and logs it. The line is shown before it is given the
// focus, and the view is scrolled to the top, since the user may be at the last field. The logged
// line number is the same for all callers, so the text, with its error number, tells them apart.
void DialogCreateAccount::showWarning(const QString& text, WarningStyle style)
{
    m_warning->setStyleSheet(QString::fromLatin1(style == StyleA ? kStyleA : kStyleB));
    m_warning->setText(text);
    m_warning->show();
    m_warning->setFocus();
    m_scroll->verticalScrollBar()->setValue(0);
    corvane::log::error("dialogcreateaccount", __LINE__, text, QString());
}

// Reports only while the first run is not yet recorded. createAccountResponse() records it on
// success, so these events describe the sign-up up to that point.
void DialogCreateAccount::trackFirstRun(const QString& comment)
{
    if (!corvane::registry().get_runonce())
        m_usageTracker->track(QStringLiteral("createAccount"), comment, QStringLiteral("Unknown"));
}

void DialogCreateAccount::acceptRegistration()
{
    // Lets enableMenuOnce() emit again for this attempt.
    m_menuEnabled = false;
    lock();
    m_responseTimer->start(20000);
    // Set before the request goes out, so an answer that arrives during the call already finds its
    // id. The later steps do the same.
    m_createRequestId = corvane::Communication::createRandomId(8);
    if (!m_daemon->createAccount(m_createRequestId, m_email->text(), m_password->text(), m_displayName->text(),
                                 m_firstName->text(), m_lastName->text(), false))
        showWarning(tr("Unable to connect to Quovra account server. Error -273"), StyleA);
}

void DialogCreateAccount::createAccountResponse(QByteArray id, qint32 code, QString text)
{
    // The test for an empty id matters: after an answer the stored id is cleared, and an answer
    // with an empty id would otherwise count as a match. Clearing it also makes a repeated answer
    // harmless to the chain.
    if (m_createRequestId.isEmpty() || id != m_createRequestId)
        return;
    m_createRequestId.clear();
    m_responseTimer->stop();
    if (code != 0) {
        trackFirstRun(QStringLiteral("FAIL: User failed to create account."));
        // Has to come before showWarning(): the warning line lies in the scroll area, and a
        // disabled widget does not take the focus.
        unlock();
        const QString message = text.isEmpty() ? tr("The server did not return a response.") : tr("Reason: ") + text;
        trackFirstRun(text.isEmpty()
                          ? QStringLiteral("FAIL: The server did not return a response during create an account.")
                          : QStringLiteral("FAIL: User failed to create account due to ") + text);
        // This code puts the mark on the e-mail fields. The message passed is empty and its label
        // is hidden again just below, because the reason is given in the warning line.
        if (code == 120)
            markEmail(QString());
        m_emailError->hide();
        // The same data would be refused again, so the button waits for an edit that passes
        // validationCheck().
        m_create->setEnabled(false);
        showWarning(message, StyleA);
        return;
    }

    // lock() has kept the user from editing since the request, so these are the values that were
    // sent. Should clearForm() have emptied them meanwhile, nothing is stored.
    const QString email = m_email->text();
    const QString password = m_password->text();
    if (!email.isEmpty() && !password.isEmpty()) {
        // A new account: nothing of an earlier account's folders is used.
        corvane::DefaultFolder().resetForNewAccount();
        corvane::registry settings;
        settings.set_email(email);
        settings.set_password(password);
        corvane::log::info(QStringLiteral("Account created."), settings.get_stored_email());
        // Recorded as soon as the account is stored, before the log-in is tried. If a later step
        // fails or times out, enableMenuOnce() then still lets the menu be used.
        settings.set_runonce();
    }
    m_loginRequestId = corvane::Communication::createRandomId(8);
    if (m_daemon->relogin(m_loginRequestId, email, password, false)) {
        m_responseTimer->start(20000);
    } else {
        showWarning(tr("Unable to connect to Quovra account server. Error -274"), StyleB);
        enableMenuOnce();
    }
}

// Second answer of the chain. Unlike the other handlers it logs an answer with a foreign id before
// dropping it. On success it asks for the "Quovra Tandro" folder and starts the timer again for
// that step.
void DialogCreateAccount::loginResponse(QByteArray id, int failed)
{
    if (m_loginRequestId.isEmpty() || id != m_loginRequestId) {
        corvane::log::error(QStringLiteral("DialogCreateAccount::loginResponse: Got response. Wrong Id."), QString());
        return;
    }
    m_loginRequestId.clear();
    m_responseTimer->stop();
    if (failed != 0) {
        // The account exists but the daemon could not sign in with it: the
        // user can go back and log in once the service answers.
        unlock();
        showWarning(tr("Your account was created, but signing in failed. Error ") + QString::number(failed), StyleB);
        enableMenuOnce();
        return;
    }
    m_folderRequestId = corvane::Communication::createRandomId(8);
    if (m_daemon->createFolder(m_folderRequestId, QStringLiteral("Quovra Tandro"), QByteArray(), false)) {
        m_responseTimer->start(20000);
    } else {
        showWarning(tr("Unable to connect to Quovra account server. Error -276"), StyleB);
        enableMenuOnce();
    }
}

// Last step the user waits for. A failure here is logged and not shown, and the account is
// announced in either case.
void DialogCreateAccount::receiveResponseCreateFolder(QByteArray id, int failed, QByteArray folderKey, QByteArray,
                                                      QString text)
{
    if (m_folderRequestId.isEmpty() || id != m_folderRequestId)
        return;
    m_folderRequestId.clear();
    m_responseTimer->stop();
    if (failed != 0 || folderKey.isEmpty()) {
        // The default-folder setup after sign-in looks for the folder again
        // and makes it if it is still missing.
        corvane::log::error("dialogcreateaccount", __LINE__,
                            QStringLiteral("Could not create the folder \"Quovra Tandro\" for the new account."), text);
        announceAccount();
        return;
    }
    QMap<QString, QString> fields;
    fields.insert(QStringLiteral("privacy"), QStringLiteral("private"));
    m_privacyRequestId = corvane::Communication::createRandomId(8);
    // The privacy change runs in the background: no timer is started and the announcement does not
    // wait for it. If it cannot be sent, the id is cleared so that no answer is expected.
    if (!m_daemon->updateFolder(m_privacyRequestId, folderKey, fields, true)) {
        m_privacyRequestId.clear();
        corvane::log::error("dialogcreateaccount", __LINE__,
                            QStringLiteral("Could not make the folder \"Quovra Tandro\" private."), QString());
    }
    announceAccount();
}

// Only logs a failure. The user has already been sent on by announceAccount().
void DialogCreateAccount::receiveResponseUpdateFolder(QByteArray id, int failed, QString text)
{
    if (m_privacyRequestId.isEmpty() || id != m_privacyRequestId)
        return;
    m_privacyRequestId.clear();
    if (failed != 0)
        corvane::log::error("dialogcreateaccount", __LINE__,
                            QStringLiteral("Could not make the folder \"Quovra Tandro\" private."), text);
}

void DialogCreateAccount::announceAccount()
{
    emit showWelcomeDialog();
    enableMenuOnce();
}

// Emits enableMenu() at most once for an attempt, and not before the first run is recorded. If the
// timer runs out during the folder step, the menu is enabled then; a late folder answer still
// shows the welcome dialog but does not emit enableMenu() again.
void DialogCreateAccount::enableMenuOnce()
{
    if (m_menuEnabled || !corvane::registry().get_runonce())
        return;
    m_menuEnabled = true;
    emit enableMenu();
}

// Serves the create, log-in and folder steps alike. The request ids are left in place, so an
// answer that comes after the warning is still accepted and carries the chain on.
void DialogCreateAccount::responseTimedOut()
{
    showWarning(tr("Unable to connect to Quovra account server. Error -275"), StyleA);
    // Past the account request the account is stored and the first run done,
    // whether the log-in or the folder answer ever comes: the menu must not
    // stay disabled for the rest of the run. Before it, nothing is stored and
    // enableMenuOnce() leaves the menu alone.
    enableMenuOnce();
}

// Only asks for the log-in dialog. The typed text stays until clearForm() is called.
void DialogCreateAccount::cancelButtonClicked()
{
    emit showLogInDialog();
}

void DialogCreateAccount::focusFirstField()
{
    m_firstName->setFocus(Qt::OtherFocusReason);
}

// Empties the form and takes away its marks. The styles and labels are reset explicitly because
// clear() on a field that is already empty emits no textChanged, and the checks would not run.
void DialogCreateAccount::clearForm()
{
    for (QLineEdit* e :
         { m_displayName, m_email, m_emailConfirm, m_firstName, m_lastName, m_password, m_passwordConfirm })
        e->clear();
    for (QLineEdit* e : { m_email, m_emailConfirm, m_password, m_passwordConfirm })
        e->setStyleSheet(QString());
    m_warning->clear();
    m_warning->hide();
    m_emailError->hide();
    m_passwordError->hide();
    m_emailStatus->clear();
    m_passwordStatus->clear();
    // clear() does not emit textEdited, so passwordModified() does not run and the bar would keep
    // its last value.
    m_strengthBar->setValue(0);
}
