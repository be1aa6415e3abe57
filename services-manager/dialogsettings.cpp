/*
 * Shows the account, upload and preference settings on three tabs and holds back the user's
 * changes until OK or Apply. Loading copies the registry into the controls and remembers the
 * values shown; onApply compares the controls with those and writes the differences, while
 * onCancel puts the remembered or stored values back. A typed email and password must pass an
 * account check before they are handed on by signal. The tabs have to be built before the first
 * load. The dialog is reused, so a later showing loads the store again.
 */
#include "services-manager/dialogsettings.h"

#include "corvane/client/account_validator.h"
#include "corvane/draxle/communication.h"
#include "corvane/files/texthelpers.h"
#include "corvane/ipc/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/voidareareporter.h"
#include "corvane/widgets/windowplacement.h"
#include "services-manager/autostartentry.h"
#include "services-manager/dialogdefaultfolder.h"
#include "services-manager/webpages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {
// passwordEdited enforces this limit; the input field itself accepts one character more, so that
// going over it can be noticed and reported.
const int MaxPasswordLength = 15;

// Several registry setters take their flag as text, while others take an int or a bool;
// boxSettings() picks the form for each.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

DialogSettings::DialogSettings(const QString& accountMessage, int initialTab, bool watchPasswordChanges,
                               QWidget* parent)
    : corvane::QuovraDialog(parent)
    , m_daemon(new Draxle::Communication(corvane::Communication::instance(corvane::LISTENER_SELKOR), this))
    , m_watchPasswordChanges(watchPasswordChanges)
{
    setObjectName(QStringLiteral("DialogSettings"));
    // No completion popup covers its buttons.
    new corvane::VoidAreaReporter(this, "settings");
    setWindowTitle(tr("Quovra Tandro"));
    setHeader(tr("Settings"));
    QPushButton* help = addHeaderButton(tr("Help"));
    help->hide();
    connect(help, &QPushButton::clicked, this, &DialogSettings::launchSupportPage);
    setStyleSheet(QStringLiteral(
        "QMessageBox { border: 1px solid rgba( 0, 0, 0, 60 );}QDialog { border: 1px solid rgba( 0, 0, 0, .6 );}"));

    auto* body = new QVBoxLayout;
    m_mainTab = new QTabWidget(this);
    m_mainTab->setObjectName(QStringLiteral("mainTab"));
    body->addWidget(m_mainTab);
    m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    // The buttons have ActionRole, so the button box emits neither accepted nor rejected for them;
    // whether the dialog closes is decided in the slots connected below.
    m_ok = m_buttonBox->addButton(tr("OK"), QDialogButtonBox::ActionRole);
    m_ok->setToolTip(tr("Save changes and exit window"));
    m_cancel = m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::ActionRole);
    m_cancel->setToolTip(tr("Cancel without saving"));
    m_apply = m_buttonBox->addButton(tr("Apply"), QDialogButtonBox::ActionRole);
    m_apply->setToolTip(tr("Save changes"));
    setBodyLayout(body);
    setFooter(m_buttonBox);
    connect(m_ok, &QPushButton::clicked, this, &DialogSettings::onOkay);
    connect(m_cancel, &QPushButton::clicked, this, &DialogSettings::onCancel);
    connect(m_apply, &QPushButton::clicked, this, &DialogSettings::onApply);

    // The build order fixes the tab indexes: 0 for Account, 1 for Uploader, 2 for Preferences. The
    // stored tab number and the setCurrentIndex(0) calls in changeAccntInfo rely on it. The
    // message label exists only after this call.
    buildAccountTab();
    m_accountMessage->setText(accountMessage);
    buildUploadTab();
    buildPreferencesTab();

    corvane::registry reg;
    reloadUploader();
    // Set after the value, so that a stored 0 shows as 1 while both counts stay 0.
    m_slots->setRange(1, 5);
    reloadPreferences();
    // Until the first run is complete, following symbolic links is forced off in both the box and
    // the store. This comes after reloadPreferences, which would otherwise show the stored value
    // again.
    if (!reg.get_runonce()) {
        showStored(m_symlinks, false);
        reg.set_follow_symbolic_links(0);
    }

    // Connected after the controls are filled, so that the first load does not look like edits by
    // the user and run the change slots.
    connectControls();
    m_currentTab = initialTab;
    restoreSelectedTab();
}

DialogSettings::~DialogSettings() = default;

// Pairs each check box with its registry getter and setter, so that loading, saving and cancelling
// share one list. The table copies the box pointers on each call and is therefore usable only once
// the upload and preferences tabs are built. A box added here is loaded and saved without further
// code.
std::vector<DialogSettings::BoxSetting> DialogSettings::boxSettings() const
{
    using R = corvane::registry;
    return {
        { m_ssl, [](const R& r) { return r.get_ssl() != 0; }, [](R& r, bool on) { r.set_ssl(flagText(on)); } },
        { m_launch, [](const R& r) { return r.get_launch_on_bootup(); },
          [](R& r, bool on) { r.set_launch_on_bootup(on ? QStringLiteral("y") : QStringLiteral("n")); } },
        { m_symlinks, [](const R& r) { return r.get_follow_symbolic_links(); },
          [](R& r, bool on) { r.set_follow_symbolic_links(on ? 1 : 0); } },
        { m_hidden, [](const R& r) { return r.get_ignore_hidden() != 0; },
          [](R& r, bool on) { r.set_ignore_hidden(on ? 1 : 0); } },
        { m_folderSelection, [](const R& r) { return r.get_folder_selection(); },
          [](R& r, bool on) { r.set_folder_selection(on); } },
        { m_dropzone, [](const R& r) { return r.get_folder_selection_type_dropzone(); },
          [](R& r, bool on) { r.set_folder_selection_type_dropzone(flagText(on)); } },
        { m_dashboard, [](const R& r) { return r.get_folder_selection_type_dashboard(); },
          [](R& r, bool on) { r.set_folder_selection_type_dashboard(flagText(on)); } },
        { m_screenshot, [](const R& r) { return r.get_folder_selection_type_screenshot(); },
          [](R& r, bool on) { r.set_folder_selection_type_screenshot(flagText(on)); } },
        { m_dropzoneDelay, [](const R& r) { return r.get_dropzone_delay(); },
          [](R& r, bool on) { r.set_dropzone_delay(flagText(on)); } },
    };
}

// Sets a box and remembers the value as the one shown from the store. Ticking by the user does not
// touch m_shownChecks, and that difference is how saveIfChanged recognises a change.
void DialogSettings::showStored(QCheckBox* box, bool on)
{
    box->setChecked(on);
    m_shownChecks.insert(box, on);
}

// Writes a box only when it differs from the value last shown. If the box showed off, another
// program has since stored on and the user left the box alone, nothing is written and the other
// program's value survives.
void DialogSettings::saveIfChanged(corvane::registry& reg, const BoxSetting& setting)
{
    const bool on = setting.box->isChecked();
    if (on == m_shownChecks.value(setting.box))
        return;
    // The remembered value moves along with the store, so a second Apply without further ticking
    // writes nothing.
    setting.write(reg, on);
    m_shownChecks.insert(setting.box, on);
}

// Shows a folder as the stored default. m_shownFolder is what onCancel returns to, so a folder
// that is merely chosen must go through setChosenFolder instead.
void DialogSettings::showStoredFolder(const QString& path)
{
    // What is stored replaces a choice not yet applied.
    m_chosenFolder.reset();
    m_folder->setText(path);
    m_shownFolder = path;
}

void DialogSettings::reloadUploader()
{
    corvane::registry reg;
    m_priority->setCurrentIndex(reg.get_priority());
    // Read back from the combo box rather than taken from the registry: a stored number outside 0
    // to 2 selects nothing and gives -1. onApply then leaves the stored number alone until the
    // user picks an entry.
    m_shownPriority = m_priority->currentIndex();
    showStored(m_ssl, reg.get_ssl() != 0);
    const int uploadSlots = reg.get_upload_slots();
    // Once the controls are connected, this can run onUploadSlotsSpinboxChange with the clamped
    // value. With 0 stored, the box goes to 1 and the pending count with it; the assignment after
    // it sets both counts to 0 again, so onApply sees no change.
    m_slots->setValue(uploadSlots);
    // The box shows a stored 0 as 1; that is no change of the user's.
    m_storedUploadSlots = m_pendingUploadSlots = uploadSlots;
    showStoredFolder(corvane::DefaultFolder().path());
}

void DialogSettings::showEvent(QShowEvent* event)
{
    // The dialog lives as long as the program and other programs write the same
    // settings (the first run, the upload-order question): each showing starts
    // from the store. A window restored by the window manager keeps what the
    // user was editing.
    if (!event->spontaneous()) {
        // Both reloads also drop a folder chosen but not applied and ticks left over from an
        // earlier showing.
        reloadUploader();
        reloadPreferences();
    }
    corvane::QuovraDialog::showEvent(event);
}

void DialogSettings::buildAccountTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("accountTab"));
    auto* grid = new QGridLayout(tab);
    m_accountMessage = new QLabel(tr("Account Message:"), tab);
    m_accountMessage->setWordWrap(true);
    m_accountMessage->setStyleSheet(QStringLiteral("color: black;padding: 3px;"));
    grid->addWidget(m_accountMessage, 0, 0, 1, 2);
    m_currentEmail = new QLabel(corvane::registry().get_email(), tab);
    m_currentEmail->setStyleSheet(QStringLiteral("color: rgb(1,96,141);font-weight:bold;padding: 3px;"));
    grid->addWidget(m_currentEmail, 1, 0);
    grid->addWidget(new QLabel(tr("Quovra Email:"), tab), 2, 0);
    m_email = new QLineEdit(tab);
    m_email->setToolTip(tr("Enter your email address here"));
    grid->addWidget(m_email, 3, 0);
    grid->addWidget(new QLabel(tr("Password:"), tab), 4, 0);
    m_password = new QLineEdit(tab);
    // One more than the limit, so a sixteenth character still reaches passwordEdited, which
    // removes it and tells the user. With the exact limit the field would swallow it without a
    // word.
    m_password->setMaxLength(MaxPasswordLength + 1);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(tr("Enter your password here"));
    grid->addWidget(m_password, 5, 0);

    auto* links = new QHBoxLayout;
    auto* forgot = new QLabel(QStringLiteral("<a style='color: green;' href='%1'>%2</a>")
                                  .arg(selkor::WebPages::lostPassword().toString(), tr("Forgot your password?")),
                              tab);
    forgot->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    forgot->setOpenExternalLinks(true);
    forgot->setCursor(Qt::PointingHandCursor);
    forgot->setToolTip(tr("Reset your Quovra account password via email"));
    links->addWidget(forgot);
    links->addStretch(10);
    // The link target is a dummy that makes the label clickable. With external links off, QLabel
    // emits linkActivated instead of opening it, and that starts logoutAndClose.
    auto* logout
        = new QLabel(QStringLiteral("<a style='color: green;' href='about:home'>%1</a>").arg(tr("Log out")), tab);
    logout->setOpenExternalLinks(false);
    logout->setCursor(Qt::PointingHandCursor);
    logout->setToolTip(tr("Cancel all uploads and logout of the current account"));
    connect(logout, &QLabel::linkActivated, this, &DialogSettings::logoutAndClose);
    links->addWidget(logout);
    grid->addLayout(links, 6, 0);
    m_warning = new QLabel(tr("All uploads will be canceled on user change."), tab);
    m_warning->setStyleSheet(QStringLiteral("color: red;"));
    grid->addWidget(m_warning, 7, 0);
    m_mainTab->addTab(tab, tr("Account"));
}

void DialogSettings::buildUploadTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("uploadTab"));
    auto* layout = new QVBoxLayout(tab);

    auto* concurrent = new QGroupBox(tr("Concurrent Uploads"), tab);
    auto* c = new QHBoxLayout(concurrent);
    c->addWidget(new QLabel(tr("Number of concurrent uploads:"), concurrent), 1);
    m_slots = new QSpinBox(concurrent);
    // Zero is allowed here so that a stored 0 can be loaded unchanged; the constructor narrows the
    // range to 1 to 5 afterwards.
    m_slots->setRange(0, 5);
    m_slots->setToolTip(tr("Adjust this number to set the number of concurrent uploads"));
    c->addWidget(m_slots);
    layout->addWidget(concurrent);

    auto* ssl = new QGroupBox(tr("Secure Socket Layer Uploads"), tab);
    ssl->setToolTip(tr("Toggle Secure Socket Layer Uploads status"));
    auto* s = new QHBoxLayout(ssl);
    m_ssl = new QCheckBox(tr("SSL uploads"), ssl);
    s->addWidget(m_ssl);
    layout->addWidget(ssl);

    auto* prefs = new QGroupBox(tr("File Upload Preferences"), tab);
    auto* p = new QHBoxLayout(prefs);
    m_priority = new QComboBox(prefs);
    // The position of an entry is the value stored as the priority, from 0 to 2. Reordering the
    // entries or inserting one before the end would change the meaning of settings already saved.
    m_priority->addItem(tr(" Always ask before changing upload priority. "));
    m_priority->addItem(tr(" Always accept priority change recommendations. "));
    m_priority->addItem(tr(" Always upload files in the order they were received. "));
    m_priority->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    p->addWidget(m_priority);
    layout->addWidget(prefs);

    auto* folder = new QGroupBox(tr("Current Default Folder"), tab);
    auto* f = new QHBoxLayout(folder);
    m_folder = new QLineEdit(folder);
    m_folder->setReadOnly(true);
    m_folder->setStyleSheet(QStringLiteral("background-color: rgb(220,220,220);color: rgb(110,110,110)"));
    m_folder->setToolTip(tr("This is your current default folder"));
    // The field is read-only; the filter lets a click on it open the folder chooser, as the Select
    // button does.
    m_folder->installEventFilter(this);
    f->addWidget(m_folder, 1);
    m_select = new QPushButton(tr("Select"), folder);
    m_select->setToolTip(tr("Select a different default folder to upload files"));
    f->addWidget(m_select);
    layout->addWidget(folder);
    m_mainTab->addTab(tab, tr("Uploader"));
    m_mainTab->setTabToolTip(1, tr("Configure upload settings"));
}

void DialogSettings::buildPreferencesTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("preferencesTab"));
    auto* grid = new QGridLayout(tab);
    m_launch = new QCheckBox(tr("Launch Quovra Tandro automatically on system start?"), tab);
    grid->addWidget(m_launch, 1, 0);
    m_folderSelection = new QCheckBox(tr("Show folder selection screen during an upload."), tab);
    grid->addWidget(m_folderSelection, 2, 0);
    m_folderSelectionGroup = new QGroupBox(tr("Folder Selection Preferences"), tab);
    auto* g = new QVBoxLayout(m_folderSelectionGroup);
    m_dropzone = new QCheckBox(tr("Show folder selection window for dropzone."), m_folderSelectionGroup);
    m_dashboard = new QCheckBox(tr("Show folder selection window for dashboard."), m_folderSelectionGroup);
    m_screenshot = new QCheckBox(tr("Show folder selection window for screenshot."), m_folderSelectionGroup);
    g->addWidget(m_dropzone);
    g->addWidget(m_dashboard);
    g->addWidget(m_screenshot);
    grid->addWidget(m_folderSelectionGroup, 3, 0);
    m_symlinks = new QCheckBox(tr("Follow Symbolic Links"), tab);
    grid->addWidget(m_symlinks, 4, 0);
    m_hidden = new QCheckBox(tr("Allow uploads with hidden files and folders"), tab);
    grid->addWidget(m_hidden, 5, 0);
    m_dropzoneDelay = new QCheckBox(tr("One-second delay for dropzone fade-in."), tab);
    grid->addWidget(m_dropzoneDelay, 6, 0);
    m_mainTab->addTab(tab, tr("Preferences"));
}

void DialogSettings::connectControls()
{
    connect(m_mainTab, &QTabWidget::currentChanged, this, &DialogSettings::onTabWidgetStateChanged);
    // textEdited fires for the user's input but not for setText, so passwordEdited can shorten the
    // text without calling itself again.
    connect(m_password, &QLineEdit::textEdited, this, &DialogSettings::passwordEdited);
    if (m_watchPasswordChanges)
        connect(m_password, &QLineEdit::textChanged, this, &DialogSettings::passwordTextChanged);
    connect(m_slots, &QSpinBox::valueChanged, this, &DialogSettings::onUploadSlotsSpinboxChange);
    connect(m_ssl, &QCheckBox::stateChanged, this, &DialogSettings::onSSLuploadsStatusChange);
    connect(m_priority, &QComboBox::currentIndexChanged, this, &DialogSettings::onUploadPriorityChange);
    // The slot is overloaded, and qOverload<> picks the version without the bool; the checked
    // state sent by clicked is dropped.
    connect(m_select, &QPushButton::clicked, this, qOverload<>(&DialogSettings::onSelect));
    connect(m_folderSelection, &QCheckBox::stateChanged, this, &DialogSettings::toggleFolderSelection);
    connect(m_symlinks, &QCheckBox::stateChanged, this, &DialogSettings::toggleFollowSymLink);
    connect(m_hidden, &QCheckBox::stateChanged, this, &DialogSettings::toggleIgnoreHiddenFiles);
}

// Hands in the callbacks that logoutAndClose uses to stop running uploads. If either is empty,
// logging out skips the cancelling.
void DialogSettings::setUploadControl(std::function<bool()> isUploadActive, Action cancelAllBatches)
{
    m_isUploadActive = std::move(isUploadActive);
    m_cancelAllBatches = std::move(cancelAllBatches);
}

// Chooses what else to update by looking for a phrase in the message itself. The phrases are
// translated as well, so in each language the translation of the fragment must occur word for word
// in the translated message. A message with neither phrase changes just the message label.
void DialogSettings::setAccountMessage(const QString& text)
{
    m_accountMessage->setText(text);
    corvane::registry reg;
    if (text.contains(tr("currently paired"))) {
        m_currentEmail->setText(reg.get_email());
        // A folder the user chose and has not applied yet stays shown.
        if (!m_chosenFolder)
            showStoredFolder(corvane::DefaultFolder().path());
    } else if (text.contains(tr("not configured"))) {
        m_currentEmail->setText(tr("example@example.com"));
    }
}

// Opens the tab stored last, or the first one while the first run is incomplete. A stored -1
// counts as no choice and becomes 0. The three pages are enabled only if the first run was
// complete when this ran.
void DialogSettings::restoreSelectedTab()
{
    corvane::registry reg;
    const bool complete = reg.get_runonce();
    if (complete) {
        m_currentTab = reg.get_selected_options_tab();
        if (m_currentTab == -1) {
            reg.set_selected_options_tab(0);
            m_currentTab = 0;
        }
    } else {
        reg.set_selected_options_tab(0);
        m_currentTab = 0;
    }
    for (int i = 0; i < 3; ++i)
        m_mainTab->setTabEnabled(i, complete);
    // Kept last because disabling the current page can make the tab widget switch pages, and
    // onTabWidgetStateChanged would store that index; this call sets the page and the stored
    // number to the intended one.
    selectTab(m_currentTab);
}

void DialogSettings::selectTab(int index)
{
    m_currentTab = index;
    // An index outside 0 to 2 leaves the visible page as it is, though the number is still stored.
    if (index >= 0 && index <= 2)
        m_mainTab->setCurrentIndex(index);
    corvane::registry().set_selected_options_tab(index);
}

void DialogSettings::showStoredPreferences()
{
    corvane::registry reg;
    for (const BoxSetting& setting : boxSettings()) {
        // The SSL box sits on the upload tab; reloadUploader and onCancel load it together with
        // that tab's other controls.
        if (setting.box != m_ssl)
            showStored(setting.box, setting.read(reg));
    }
    // Set directly, because toggleFolderSelection runs only when the box changes state, and during
    // the first load it is not connected yet.
    m_folderSelectionGroup->setEnabled(m_folderSelection->isChecked());
}

void DialogSettings::reloadPreferences()
{
    // Against what the box showed of the store, not what the user ticked
    // without applying it.
    const bool launchKnown = m_shownChecks.value(m_launch);
    // This overwrites m_shownChecks, so launchKnown has to be read before it. On the first load
    // the map has no entry and value() gives false; a stored on therefore counts as a difference
    // and is passed to toggleLaunchOnStartUp.
    showStoredPreferences();
    // A stored value the box did not show (another program wrote it): the
    // entry follows the store.
    if (m_launch->isChecked() != launchKnown)
        toggleLaunchOnStartUp(m_launch->checkState());
}

void DialogSettings::onOkay()
{
    // A 0 means the account entry was refused or is still being checked, and the dialog stays open
    // for the user to correct it.
    if (onApply() != 0)
        close();
}

void DialogSettings::onSelect(bool)
{
    onSelect();
}

void DialogSettings::onSelect()
{
    // Without a connection no chooser opens; the callback, if one is set, tells the user instead.
    if (!m_connectionAvailable) {
        if (m_featureUnavailable)
            m_featureUnavailable();
        return;
    }
    auto* dialog = new DialogDefaultFolder(this);
    // The choice is only held in m_chosenFolder here; onApply makes it the default and onCancel
    // drops it.
    connect(dialog, &DialogDefaultFolder::folderChosen, this, &DialogSettings::setChosenFolder);
    corvane::WindowPlacement::placeDialog(dialog, this);
    dialog->exec();
    QCoreApplication::processEvents();
    delete dialog;
}

// Saves what changed and returns 1 if the dialog may close, 0 if it should stay open. Before the
// first run is complete it saves nothing and returns 1. While an account check is running it
// returns 0 at once, as the check runs the event loop and this could be entered again.
int DialogSettings::onApply()
{
    corvane::registry reg;
    if (!reg.get_runonce())
        return 1;
    if (m_checkingAccount)
        return 0;
    // Runs before the folder is stored: an accepted new account clears m_chosenFolder, so a folder
    // picked under the old account is not saved for the new one. The result is kept rather than
    // returned at once, so the other settings are saved even if the account is refused.
    const int r = changeAccntInfo();

    if (m_pendingUploadSlots != m_storedUploadSlots) {
        reg.set_upload_slots(m_pendingUploadSlots);
        m_storedUploadSlots = m_pendingUploadSlots;
        // The registry keeps the count for later; this message passes it to the daemon right away.
        m_daemon->setUploadSlots(corvane::Communication::createRandomId(8), m_pendingUploadSlots, false);
    }
    if (m_priority->currentIndex() != m_shownPriority) {
        m_shownPriority = m_priority->currentIndex();
        reg.set_priority(m_shownPriority);
    }
    if (m_chosenFolder) {
        // A copy is needed because showStoredFolder resets m_chosenFolder, and its path argument
        // would otherwise refer to a destroyed string.
        const FolderChoice chosen = *m_chosenFolder;
        corvane::DefaultFolder().choose(chosen.path, chosen.folderKey, chosen.uploadKey);
        showStoredFolder(chosen.path);
    }
    // The autostart entry changes with the setting, here and not while the
    // box is ticked, so that Cancel leaves both as they were.
    const bool launchChanged = m_launch->isChecked() != m_shownChecks.value(m_launch);
    // launchChanged is worked out before this loop, since saveIfChanged updates m_shownChecks and
    // the difference would be gone afterwards.
    for (const BoxSetting& setting : boxSettings())
        saveIfChanged(reg, setting);
    if (launchChanged)
        toggleLaunchOnStartUp(m_launch->checkState());
    return r;
}

void DialogSettings::message(const QString& title, const QString& text, int icon)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok);
    // Emitted before exec(), which blocks until the user closes the box; listeners would otherwise
    // hear of the message too late.
    Q_EMIT messageShown(title, text);
    box.exec();
}

// Validates the typed account and switches to it. Returns 1 when both fields are empty, which
// means no change was asked for, or when the account was accepted; each refusal returns 0. The
// local checks come first, so the account check is not started for input that cannot pass.
int DialogSettings::changeAccntInfo()
{
    std::printf("DialogSettings::changeAccntInfo() entered\n");
    std::fflush(stdout);
    const QString e = m_email->text();
    const QString p = m_password->text();
    if (e.isEmpty() && p.isEmpty())
        return 1;
    if (!e.isEmpty() && p.isEmpty()) {
        m_mainTab->setCurrentIndex(0);
        message(tr("Quovra Tandro"), tr("Please enter password."), QMessageBox::NoIcon);
        return 0;
    }
    if (e.isEmpty()) {
        m_mainTab->setCurrentIndex(0);
        message(tr("Quovra Tandro"), tr("Please enter an email address."), QMessageBox::NoIcon);
        return 0;
    }
    if (!m_connectionAvailable) {
        if (m_featureUnavailable)
            m_featureUnavailable();
        return 0;
    }
    if (!corvane::isValidEmailAddress(e)) {
        message(tr("Error"), tr("Invalid email address."), QMessageBox::NoIcon);
        m_password->clear();
        return 0;
    }
    if (!corvane::account_validator::validPasswordLength(p)) {
        m_mainTab->setCurrentIndex(0);
        message(tr("Error"), tr("Invalid password."), QMessageBox::NoIcon);
        m_password->clear();
        return 0;
    }

    QMessageBox validating(QMessageBox::NoIcon, tr("Account Validation"), tr("Validating account information..."),
                           QMessageBox::NoButton, nullptr, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    validating.setStyleSheet(QStringLiteral("QMessageBox { border: 1px solid rgba( 0, 0, 0, 60 );}"));
    validating.setStandardButtons(QMessageBox::NoButton);
    // Shown with show() and not exec(), so that the code goes on to the check while the box is
    // visible.
    validating.show();
    // Sent before the check, so receivers get an address that may still be refused.
    Q_EMIT email_set(e);

    // The check runs the event loop: the buttons must not start a second save
    // (or close the dialog) underneath it.
    m_checkingAccount = true;
    m_ok->setEnabled(false);
    m_apply->setEnabled(false);
    // Starts as a timeout, so that without a check callback the entry is refused as unanswered
    // instead of being accepted.
    AccountCheckResult result = AccountCheckTimedOut;
    if (m_accountCheck)
        result = m_accountCheck(e, p);
    m_checkingAccount = false;
    m_ok->setEnabled(true);
    m_apply->setEnabled(true);
    validating.hide();
    validating.close();

    if (result == AccountCheckTimedOut) {
        message(tr("Account Validation"), tr("The Quovra Tandro service did not answer. Please try again later."),
                QMessageBox::Warning);
        m_password->clear();
        return 0;
    }
    if (result != AccountValid) {
        const QString link = selkor::WebPages::home().toString();
        message(tr("Invalid Quovra Account"),
                tr("This is not a valid Quovra account. Please check the email address and password and try again.")
                    + QStringLiteral("<br><br>")
                    + tr("Don't have an account yet? Create one at <a href='%1'>%1</a>.").arg(link),
                QMessageBox::Critical);
        m_password->clear();
        return 0;
    }
    // Nothing is written to the registry credentials here; the signal passes on the checked pair,
    // taken from the local copies because the fields are cleared below.
    Q_EMIT update_account(e, p);
    m_accountMessage->setText(tr("Quovra Tandro is currently paired with the following account:"));
    m_currentEmail->setText(e);
    m_email->clear();
    m_password->clear();
    // Nothing of the old account's folders is used for the new one (a
    // folder chosen but not applied included).
    corvane::DefaultFolder defaultFolder;
    defaultFolder.resetForNewAccount();
    showStoredFolder(defaultFolder.path());
    return 1;
}

// Puts the controls back and closes. The upload count comes from m_storedUploadSlots and the
// folder from m_shownFolder, while the priority and the check boxes are read from the registry
// again.
void DialogSettings::onCancel()
{
    corvane::registry reg;
    m_priority->setCurrentIndex(reg.get_priority());
    m_shownPriority = m_priority->currentIndex();
    showStored(m_ssl, reg.get_ssl() != 0);
    m_slots->setValue(m_storedUploadSlots);
    // Set after setValue for the same reason as in reloadUploader: a stored 0 would otherwise stay
    // pending as 1 and be saved by the next Apply.
    m_pendingUploadSlots = m_storedUploadSlots;
    // What was chosen here is dropped; the autostart entry was never touched.
    showStoredFolder(m_shownFolder);
    showStoredPreferences();
    close();
}

void DialogSettings::close()
{
    // The object outlives the closing, so typed credentials are cleared here or they would still
    // be in the fields at the next showing.
    m_email->clear();
    m_password->clear();
    corvane::QuovraDialog::close();
}

void DialogSettings::onUploadSlotsSpinboxChange(int value)
{
    m_pendingUploadSlots = value;
}

// Remembers the account in use and stores the credentials. The registry is written only when both
// parts are filled, but m_accountEmail takes the new value in any case, even an empty one;
// passwordTextChanged compares against it.
void DialogSettings::updateEmailAddr(QString email, QString password)
{
    m_accountEmail = email;
    corvane::registry reg;
    if (!email.isEmpty() && !password.isEmpty()) {
        reg.set_email(email);
        reg.set_password(password);
    }
    // The record names the account only in its enciphered form.
    corvane::log::info(__FILE__, __LINE__, QStringLiteral("Account changed."), reg.get_stored_email());
}

void DialogSettings::setDefaultFolderLineEdit(QString path)
{
    // Another window stored this default already.
    showStoredFolder(path);
}

void DialogSettings::setChosenFolder(QString path, QString folderKey, QString uploadKey)
{
    m_folder->setText(path);
    m_chosenFolder = FolderChoice { path, folderKey, uploadKey };
}

// Makes the autostart entry match the box; a partly checked state changes nothing. Called from
// onApply and from reloadPreferences, not on ticking, and without effect while m_autostart is
// null.
void DialogSettings::toggleLaunchOnStartUp(int state)
{
    if (!m_autostart)
        return;
    if (state == Qt::Checked)
        m_autostart->write();
    else if (state == Qt::Unchecked)
        m_autostart->remove();
}

void DialogSettings::toggleFolderSelection(int state)
{
    if (state == Qt::Unchecked)
        m_folderSelectionGroup->setEnabled(false);
    else if (state == Qt::Checked)
        m_folderSelectionGroup->setEnabled(true);
}

// Connected only if the constructor was asked to watch the password. It disconnects itself at the
// first mismatch between the typed address and the account in use, so the warning is raised once.
void DialogSettings::passwordTextChanged(QString /*text*/)
{
    if (m_email->text() != m_accountEmail) {
        m_warning->show();
        disconnect(m_password, &QLineEdit::textChanged, this, &DialogSettings::passwordTextChanged);
    }
}

void DialogSettings::launchSupportPage()
{
    QDesktopServices::openUrl(selkor::WebPages::support());
}

void DialogSettings::logoutAndClose(QString /*link*/)
{
    QMessageBox ask(QMessageBox::Warning, tr("Quovra Tandro Logout"),
                    tr("This will clear the currently configured Quovra Tandro account, cancel all uploads and close "
                       "the application."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    ask.setInformativeText(tr("Click OK to Continue and log out your account, or Cancel to stay logged in."));
    Q_EMIT messageShown(ask.windowTitle(), ask.text());
    // Leaving here on anything but OK keeps the account untouched; everything after it is carried
    // out without another question.
    if (ask.exec() != QMessageBox::Ok)
        return;
    corvane::registry reg;
    reg.set_email(QString());
    reg.set_password(QString());
    corvane::log::info(__FILE__, __LINE__, QStringLiteral("Account logged out."), reg.get_stored_email());
    reg.reset_runonce_without_account();
    // The first two tests guard the call: uploads are cancelled only if both callbacks are set and
    // the first reports an active upload.
    if (m_isUploadActive && m_isUploadActive() && m_cancelAllBatches)
        m_cancelAllBatches();
    // The next account starts with the stock default folder.
    corvane::DefaultFolder().resetForNewAccount();
    // Sent last, so that the account, the uploads and the folder are already dealt with when a
    // receiver begins to shut down.
    Q_EMIT shutdownSignalSent();
}

void DialogSettings::onTabWidgetStateChanged(int index)
{
    corvane::registry().set_selected_options_tab(index);
}

void DialogSettings::passwordEdited(QString text)
{
    if (text.size() <= MaxPasswordLength)
        return;
    // With 16 characters typed or pasted, the last is cut and 15 remain. The field's own maximum
    // of 16 means that one cut is enough.
    text.chop(1);
    m_password->setText(text);
    message(tr("Quovra Tandro"), tr("Password length cannot be greater than 15 characters."), QMessageBox::Warning);
}

bool DialogSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_folder && event->type() == QEvent::MouseButtonPress) {
        onSelect();
        // Consumes the press, so the line edit does not also handle it after the chooser has
        // closed.
        return true;
    }
    return corvane::QuovraDialog::eventFilter(watched, event);
}

void DialogSettings::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Stores where inside the window the pointer took hold. With the frame at (100, 50) and a
        // press at (130, 60) the offset is (30, 10); moving to (200, 100) then places the window
        // at (170, 90), under the same point of the pointer.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
    }
}

void DialogSettings::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports no single button, so the held buttons are tested with buttons() instead
    // of button().
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
    }
}
