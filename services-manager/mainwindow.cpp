/*
 * Runs the main window: it takes messages and daemon signals, keeps a few state fields and redraws
 * its status area from them. m_accountStatus, m_activity and m_paused are set by the problem list,
 * the activity alerts, the action button and upload errors; refreshStatus then asks
 * selkor::mainStatusView for the matching view and copies it to the widgets. handleGUIMessages
 * shows or hides the window, opens dialogs and passes files to m_router. The constructor builds
 * the form before it wires the parts, because the connections need the widgets.
 */
#include "services-manager/mainwindow.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/pulsator.h"
#include "corvane/widgets/quietforward.h"
#include "corvane/widgets/stylesheets.h"
#include "corvane/widgets/uploaddroppedfiles.h"
#include "corvane/widgets/voidareareporter.h"
#include "corvane/widgets/windowplacement.h"
#include "services-manager/batchpromotiondialog.h"
#include "services-manager/dialogeventviewer.h"
#include "services-manager/dialogsettings.h"
#include "services-manager/dialogversion.h"
#include "services-manager/folderlistingrequest.h"
#include "services-manager/mainstatusrules.h"
#include "services-manager/plugins/share/pluginshare.h"
#include "services-manager/plugins/sync/pluginsync.h"
#include "services-manager/problemlist.h"
#include "services-manager/sharedwidgets.h"
#include "services-manager/statusgfx.h"
#include "services-manager/suiteshutdown.h"
#include "services-manager/transparentpushbutton.h"
#include "services-manager/upselldialog.h"
#include "services-manager/webpages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMovie>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// Goes into each VoidArea message of reportArea, so the reports for a shown and for a hidden
// window carry the same tag.
const char* const VoidAreaTag = "selkormain";

// Shared by topProblemChanged and launchAccountSettings. As a function it calls tr() at the time
// of use, with the translator installed then; a constant would be set before main() runs.
QString pairedMessage()
{
    return MainWindow::tr("Quovra Tandro is currently paired with the account:");
}
} // namespace

// The dialogs are made before the form so that connectParts can wire them. Those given this as
// parent are deleted by Qt together with the window, while m_promotion and m_quotaNotice are held
// by a unique_ptr.
MainWindow::MainWindow(QWidget* parent)
    : QFrame(parent)
    , m_channel(corvane::Communication::instance(corvane::LISTENER_SELKOR))
    , m_daemon(new Draxle::Communication(m_channel, this))
    , m_about(new DialogVersion(this))
    , m_eventViewer(new DialogEventViewer(this))
    , m_promotion(std::make_unique<batch_promotion_dialog>())
    , m_settings(new DialogSettings(
          tr("Your Quovra account is not configured. Please enter your Quovra account information."), 0, false, this))
    , m_pauseIcon(QStringLiteral(":/images/qv_manager_pause.png"))
    , m_resumeIcon(QStringLiteral(":/images/qv_manager_resume.png"))
    , m_fixIcon(QStringLiteral(":/images/qv_manager_fix.png"))
    , m_warningIcon(QStringLiteral(":/images/qv_manager_warning.png"))
    , m_folderListing(new FolderListingRequest(this))
    , m_featureNotice(selkor::SharedWidgets::makeFeatureNotice())
    , m_quotaNotice(std::make_unique<UpSellDialog>())
{
    m_router = std::make_unique<selkor::DestinationRouter>(m_daemon, this);
    // The questions and notices tell the status panel where they stand.
    corvane::VoidAreaReporter::setEndpoint(m_channel);
    // These callbacks let the two dialogs ask for the current state when they need it instead of
    // holding a copy that goes stale. They capture this, which works because both dialogs are
    // children of the window.
    m_about->setNetworkCheck([this] { return isNetworkConnected(); });
    m_settings->setAccountCheck(selkor::SharedWidgets::accountCheck());
    m_settings->setFeatureUnavailableNotice([this] { runNotice(m_featureNotice.get()); });
    m_settings->setUploadControl([this] { return IsUploadActive(); }, [this] { cancelAllBatches(); });

    setObjectName(QStringLiteral("MainWindow"));
    // Has to come before the lines below, which use its widgets: m_support takes the help menu,
    // m_actionButton gets its icon, and m_syncBackground is hidden.
    buildForm();
    // Qt::CustomizeWindowHint switches off the default title bar buttons, so just the hints named
    // here count: a title, the system menu and a close button, with none to minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon_mac.png")));
    setAcceptDrops(true);

    // Set-up.
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));
    setWindowTitle(tr("Quovra Tandro"));
    // Belongs to no layout. resizeEvent gives it the size of the header row, and lower() keeps it
    // beneath the logo and the buttons.
    m_headerBackground = new QLabel(this);
    m_headerBackground->setObjectName(QStringLiteral("headerbackground"));
    m_headerBackground->lower();
    m_headerBackground->move(0, 0);
    m_helpMenu = new QMenu(m_support);
    m_helpMenu->setObjectName(QStringLiteral("popupmenu_help"));
    m_helpMenu->setGeometry(0, 0, 15, 30);
    QAction* tour = m_helpMenu->addAction(tr("Take a Tour"));
    QAction* contact = m_helpMenu->addAction(tr("Contact Support"));
    QAction* errors = m_helpMenu->addAction(tr("View Errors"));
    m_helpMenu->addSeparator();
    QAction* about = m_helpMenu->addAction(tr("About"));
    // A push button with a menu opens it when pressed, so m_support gets no clicked connection
    // among those below.
    m_support->setMenu(m_helpMenu);
    m_spinner = new QMovie(QStringLiteral(":/images/qv_manager_bigspinner.gif"), QByteArray(), this);
    // Also outside the layouts: resizeEvent centres it on the status picture, and refreshStatus
    // starts, pauses or hides it.
    m_spinnerLabel = new QLabel(this);
    m_spinnerLabel->setObjectName(QStringLiteral("movieLabel"));
    m_spinnerLabel->setMovie(m_spinner);
    m_spinnerLabel->lower();
    m_spinnerLabel->hide();
    m_actionButton->setCursor(Qt::PointingHandCursor);
    m_actionButton->setIcon(m_resumeIcon);
    m_actionButton->setIconSize(m_resumeIcon.size());
    // A second button that no layout manages. Its place is copied from m_actionButton in
    // refreshStatus, resizeEvent and eventFilter; if one of these copies were dropped, clicks
    // could miss the button the user sees.
    m_actionOverlay = new QPushButton(this);
    m_actionOverlay->setObjectName(QStringLiteral("actionButtonOverlay"));
    m_actionOverlay->setCursor(Qt::PointingHandCursor);
    m_actionOverlay->raise();
    // Both panels are children of the window that float above their background widgets;
    // resizeEvent moves them there.
    m_share = new plugin_share(QPoint(0, 0), this);
    m_sync = new plugin_sync(0, 0, this);
    m_sync->hide();
    // A hidden widget takes no room in a layout, so the column of panels shrinks to the one that
    // is in use.
    m_syncBackground->hide();

    connect(m_actionOverlay, &QPushButton::clicked, this, &MainWindow::actionButtonClick);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(tour, &QAction::triggered, this, &MainWindow::launchQuovraTour);
    connect(errors, &QAction::triggered, this, &MainWindow::launchEventViewer);
    connect(contact, &QAction::triggered, this, &MainWindow::launchSupportPage);
    connect(about, &QAction::triggered, this, &MainWindow::launchVersionDialog);
    connect(m_options, &QPushButton::clicked, this, &MainWindow::launchAccountSettings);
    connect(m_myFiles, &QPushButton::clicked, this, &MainWindow::openMyfilesLink);
    // Must follow the creation of m_share: connect needs both objects to exist, and with a null
    // one it just logs a warning and the signal never arrives.
    connectParts();

    // Raises the window once more, 10 ms after showAndRaise or the toggle has shown it. The hide
    // message and the toggle stop the timer, so that a raise still pending does not follow the
    // hiding.
    m_raiseTimer.setSingleShot(true);
    m_raiseTimer.setInterval(10);
    connect(&m_raiseTimer, &QTimer::timeout, this, &QWidget::raise);

    m_closeButton->setToolTip(tr("Close Quovra Tandro"));
    m_logo->setToolTip(tr("Quovra File Hosting: From your desktop to the web!"));
    m_myFiles->setToolTip(tr("View your files online"));
    m_options->setToolTip(tr("Configure your account and uploading preferences"));
    m_support->setToolTip(tr("Get support from the Web"));
    m_licenseAgreement->setToolTip(tr("Quovra License Agreement"));
    m_closeButton->hide();

    QFrame::setStyleSheet(corvane::StyleSheets::get(QStringLiteral("qv_selkor_main_layout"))
                          + QStringLiteral(" QToolTip { font-size:     11px; font-weight:   bold; color:         "
                                           "white; background-color: black; border: none;}"));
    // Applies the style sheet set just above, so that sizeHint() measures the label in its final
    // font. A hint of 72 gives a width of 72, while a hint of 40 gives the minimum of 50.
    m_myFiles->ensurePolished();
    m_myFiles->setFixedWidth(qMax(50, m_myFiles->sizeHint().width()));
    // From here on the layout fixes the window at its size hint: the user cannot resize it, and it
    // grows or shrinks with its content. The size given in buildForm is just a starting value.
    m_verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    // First drawing: brings picture, text and button in line with the initial state fields. Later
    // calls follow each change of state.
    refreshStatus();
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // m_actionButton is watched for moves and resizes that its overlay must follow, the five flat
    // buttons for mouse moves that eventFilter swallows.
    for (QObject* o : std::initializer_list<QObject*> { m_licenseAgreement, m_myFiles, m_options, m_support,
                                                        m_closeButton, this, m_actionButton })
        o->installEventFilter(this);
    m_licenseAgreement->setCursor(Qt::PointingHandCursor);
}

// Defined here, where the types held by the unique_ptr members are complete; their deleters need
// the full types.
MainWindow::~MainWindow() = default;

// Nests the widgets in one vertical layout of header, body and footer. It connects nothing and
// shows no state; both are left to the constructor. A layout made without a parent becomes owned
// by the one it is added to.
void MainWindow::buildForm()
{
    resize(605, 295);
    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_verticalLayout->setSpacing(16);
    m_verticalLayout->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    header->setObjectName(QStringLiteral("headerLayout"));
    header->setContentsMargins(0, 0, 10, 0);
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logoLabel"));
    m_logo->setPixmap(QPixmap(QStringLiteral(":/images/qv_manager_header.png")));
    header->addWidget(m_logo);
    // Takes up the spare width, which pushes the buttons to the right edge and leaves the logo at
    // the left.
    header->addItem(new QSpacerItem(13, 13, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(25);
    buttons->setContentsMargins(0, 0, 10, 0);
    m_myFiles = new TransparentPushButton(tr(" My Files "), this);
    m_myFiles->setObjectName(QStringLiteral("myfilesPushButton"));
    m_myFiles->setFixedWidth(50);
    m_options = new TransparentPushButton(tr("Options"), this);
    m_options->setObjectName(QStringLiteral("optionsPushButton"));
    // A single & would mark the next letter as a shortcut; the doubled one is displayed as one
    // ampersand.
    m_support = new TransparentPushButton(tr("Help && Support"), this);
    m_support->setObjectName(QStringLiteral("supportPushButton"));
    buttons->addWidget(m_myFiles);
    buttons->addWidget(m_options);
    buttons->addWidget(m_support);
    header->addLayout(buttons);
    header->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_closeButton = new TransparentPushButton(QString(), this);
    m_closeButton->setObjectName(QStringLiteral("closePushButton"));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    header->addWidget(m_closeButton);
    m_verticalLayout->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setObjectName(QStringLiteral("bodyLayout"));
    body->setSpacing(0);
    body->setContentsMargins(0, 0, 20, 0);
    body->addItem(new QSpacerItem(25, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* left = new QVBoxLayout;
    left->setObjectName(QStringLiteral("leftBodyLayout"));
    left->setSpacing(6);
    m_statusPicture = new StatusGfx(this);
    left->addWidget(m_statusPicture, 0, Qt::AlignCenter);
    auto* servicesRow = new QHBoxLayout;
    servicesRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_servicesLabel = new QLabel(tr("All services current"), this);
    m_servicesLabel->setObjectName(QStringLiteral("servicesLabel"));
    // With word wrap, a longer status line breaks into several rows instead of widening the left
    // column.
    m_servicesLabel->setMaximumWidth(100);
    m_servicesLabel->setAlignment(Qt::AlignCenter);
    m_servicesLabel->setWordWrap(true);
    servicesRow->addWidget(m_servicesLabel);
    left->addLayout(servicesRow);
    auto* actionRow = new QHBoxLayout;
    actionRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_actionButton = new QPushButton(this);
    m_actionButton->setObjectName(QStringLiteral("actionPushButton"));
    m_actionButton->setCursor(Qt::PointingHandCursor);
    actionRow->addWidget(m_actionButton);
    left->addLayout(actionRow);
    // Does two jobs: it stretches downwards, which keeps picture, text and button at the top, and
    // its width of 135 is the least width of the column, so that the column does not narrow while
    // the action button is hidden.
    left->addItem(new QSpacerItem(135, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    body->addLayout(left);
    // The height of 180 is the least height of the body row. With m_syncBackground hidden the
    // panel column needs just 78, and the window, fixed to its size hint, could otherwise become
    // lower.
    body->addItem(new QSpacerItem(25, 180, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* panels = new QVBoxLayout;
    panels->setObjectName(QStringLiteral("verticalLayout_3"));
    panels->setSpacing(10);
    // An empty widget that reserves the room for m_share. Its rectangle is also the target area
    // for files, tested in dragEnterEvent and dropEvent.
    m_statusBackground = new QWidget(this);
    m_statusBackground->setObjectName(QStringLiteral("statusBackground"));
    m_statusBackground->setMinimumSize(360, 78);
    m_statusBackground->setAutoFillBackground(true);
    m_syncBackground = new QWidget(this);
    m_syncBackground->setObjectName(QStringLiteral("syncBackground"));
    m_syncBackground->setMinimumSize(360, 78);
    panels->addWidget(m_statusBackground);
    panels->addWidget(m_syncBackground);
    panels->addStretch(1);
    body->addLayout(panels);
    m_verticalLayout->addLayout(body);

    auto* footer = new QHBoxLayout;
    footer->setObjectName(QStringLiteral("footerLayout"));
    footer->setSpacing(14);
    footer->setContentsMargins(20, 0, 20, 20);
    m_copyright = new QLabel(tr("Copyright \u00a9 Quovra. All rights reserved."), this);
    m_copyright->setObjectName(QStringLiteral("copyrightLabel"));
    footer->addWidget(m_copyright);
    footer->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_licenseAgreement = new TransparentPushButton(tr("License Agreement"), this);
    m_licenseAgreement->setObjectName(QStringLiteral("licenseAgreement"));
    m_licenseAgreement->setMinimumSize(120, 16);
    m_licenseAgreement->setStyleSheet(QStringLiteral("background: transparent;\ncolor: rgb(61, 132, 44);"));
    m_licenseAgreement->setFlat(true);
    footer->addWidget(m_licenseAgreement);
    m_verticalLayout->addLayout(footer);
}

// Wires the window as the hub between dialogs, m_share and daemon. Where a signal is connected to
// a signal, as with checkForUpdate of m_about, the window emits it again, so listeners outside
// need to know the window and not its dialogs. Call it once: a second call would double the
// connections, and each slot would run twice.
void MainWindow::connectParts()
{
    connect(m_settings, &DialogSettings::shutdownSignalSent, this, &MainWindow::shutdownSignalReceived);
    connect(m_settings, &DialogSettings::update_account, m_settings, &DialogSettings::updateEmailAddr);
    connect(m_settings, &DialogSettings::email_set, this, &MainWindow::email_set);
    connect(m_about, &DialogVersion::checkForUpdate, this, &MainWindow::checkForUpdate);
    connect(m_about, &DialogVersion::checkForChangeLog, this, &MainWindow::checkForChangeLog);
    connect(this, &MainWindow::update_check_status, m_about, &DialogVersion::update_check_status);
    connect(this, &MainWindow::changelog_check_status, m_about, &DialogVersion::changelog_check_status);
    connect(this, &MainWindow::changelog_ready, m_about, &DialogVersion::changelog_ready);
    selkor::ProblemList::follow(this);
    connect(this, &MainWindow::batchUploadIncoming, m_share, &plugin_share::batchUploadIncoming);
    connect(this, &MainWindow::batchUploadInitialized, m_share, &plugin_share::batchUploadInitialized);
    // Second receiver of this signal. Qt calls directly connected slots in the order of
    // connection, so m_share has heard of the batch before the window comes forward.
    connect(this, &MainWindow::batchUploadInitialized, this, &MainWindow::batchUploadInitializedSlot);
    connect(this, &MainWindow::batchUploadProgress, m_share, &plugin_share::batchUploadProgress);
    connect(this, &MainWindow::batchUploadComplete, m_share, &plugin_share::batchUploadComplete);
    connect(m_share, &plugin_share::cancelAllBatches, this, &MainWindow::cancelAllBatches);
    connect(m_share, &plugin_share::pauseUploadAttempt, this, &MainWindow::pause_batch);
    connect(m_share, &plugin_share::resumeUploadAttempt, this, &MainWindow::resume_batch);
    connect(this, &MainWindow::error_resolved_event_viewer, m_eventViewer, &DialogEventViewer::resolveError);
    connect(m_eventViewer, &DialogEventViewer::accountStatusChanged, this, &MainWindow::updateAccntStatus);
    connect(m_daemon, &Draxle::Communication::responseLoginToken, this, &MainWindow::MyfilesLinkResponse);
    connect(m_daemon, &Draxle::Communication::recommendBatchPromotion, this, &MainWindow::SLOT_recommendBatchPromotion);
    connect(m_promotion.get(), &batch_promotion_dialog::batchPromotionSettingsSaved, this,
            &MainWindow::SLOT_receivedBatchPromotionSettings);
    connect(this, &MainWindow::closePromotionDialog, m_promotion.get(), &batch_promotion_dialog::closeDialog);
    connect(m_licenseAgreement, &QPushButton::clicked, m_about, &DialogVersion::showEULADialog);
}

// The window keeps no share of the entry; std::move hands its reference on to the settings dialog.
void MainWindow::setAutostartEntry(std::shared_ptr<selkor::AutostartEntry> entry)
{
    m_settings->setAutostartEntry(std::move(entry));
}

void MainWindow::setDocumentViewers(selkor::DocumentViewers* viewers)
{
    m_about->setDocumentViewers(viewers);
}

QString MainWindow::servicesText() const
{
    return m_servicesLabel->text();
}

// isVisible() is false for a child of a hidden window, so the mode is tested as well: the text of
// a pending action is returned even while the window is hidden. With mode 0 and the overlay hidden
// the result is empty.
QString MainWindow::actionText() const
{
    return m_actionOverlay->isVisible() || m_actionMode != 0 ? m_actionOverlay->text() : QString();
}

int MainWindow::statusPictureState() const
{
    return m_statusPicture->state();
}

// The one place where the state fields reach the status widgets. Callers change the fields first
// and call this afterwards. It writes the whole view each time, so repeated calls with unchanged
// state end in the same display.
void MainWindow::refreshStatus()
{
    // Only what was appended since the last refresh is read.
    const int warnings = m_errorLog.countWarnings();
    const selkor::MainStatusView view
        = selkor::mainStatusView(accnt_status_t(m_accountStatus), m_activity == 1, m_paused, warnings);

    // Kept for actionButtonClick, so that a click does what the button has offered since the last
    // refresh.
    m_actionMode = view.action;
    m_statusPicture->setState(view.picture);
    m_servicesLabel->setText(view.text);
    if (view.spinner == selkor::StatusSpinner::Stopped) {
        m_spinner->stop();
        m_spinnerLabel->hide();
    } else {
        // start() also resumes a paused movie. A paused view has to pass through here too, as
        // setPaused(true) has no effect on a movie that was never started. A running movie is left
        // alone.
        if (m_spinner->state() != QMovie::Running)
            m_spinner->start();
        m_spinnerLabel->show();
        if (view.spinner == selkor::StatusSpinner::Paused)
            m_spinner->setPaused(true);
    }
    switch (view.icon) {
    case selkor::StatusActionIcon::Pause: m_actionButton->setIcon(m_pauseIcon); break;
    case selkor::StatusActionIcon::Resume: m_actionButton->setIcon(m_resumeIcon); break;
    case selkor::StatusActionIcon::Warning: m_actionButton->setIcon(m_warningIcon); break;
    case selkor::StatusActionIcon::Fix: m_actionButton->setIcon(m_fixIcon); break;
    case selkor::StatusActionIcon::None: break;
    }
    if (m_actionMode == 0) {
        m_actionButton->hide();
        m_actionOverlay->hide();
    } else {
        m_actionOverlay->setToolTip(view.actionToolTip);
        m_actionOverlay->setText(view.actionText);
        // The overlay takes the clicks; the button underneath shows what it does.
        m_actionButton->setText(m_actionOverlay->text());
        // Resizes the button to its new text at once, since the overlay copies the geometry two
        // lines down. When the layout moves the button afterwards, eventFilter copies it again.
        m_actionButton->adjustSize();
        m_actionButton->show();
        m_actionOverlay->setGeometry(m_actionButton->geometry());
        m_actionOverlay->show();
        m_actionOverlay->raise();
    }
}

// Maps the daemon's state to m_activity and m_paused. A state other than paused or idle counts as
// a running upload.
void MainWindow::alertActivityState(Draxle::activity_state_t state)
{
    m_share->setActivityState(state);
    if (state == Draxle::DRAXLE_PAUSED) {
        // m_activity stays as it is, so "Paused..." appears in the status area if an upload was
        // running. With m_activity at 0 the picture still follows the account.
        m_paused = true;
        refreshStatus();
        m_share->setStatusText(tr("Paused!"));
    } else if (state == Draxle::DRAXLE_IDLE) {
        m_share->setStatusText(tr("Idle"));
        // m_paused is not reset here. It has no effect while m_activity is 0, and the branch for
        // running uploads clears it.
        m_activity = 0;
        refreshStatus();
        m_uploadActive = false;
    } else if (m_statusPicture->state() == 0 || m_statusPicture->state() == 1) {
        // Reached while the picture shows current (0) or working (1). If it shows a problem or an
        // error, m_activity must not become 1: uploading outranks the account in mainStatusView,
        // and the working picture would cover the warning.
        m_share->setStatusText(tr("In Progress..."));
        m_activity = 1;
        m_paused = false;
        refreshStatus();
        m_uploadActive = true;
    }
}

// Besides the picture, this keeps the message in the settings dialog up to date. For an error the
// message stays untouched here, as launchAccountSettings sets its own when it finds that picture.
// For a warning the question whether to try again is asked just while the network is connected.
void MainWindow::topProblemChanged(int kind, QString /*shortText*/, QString /*longText*/)
{
    m_accountStatus = selkor::accountStatusForProblem(kind);
    if (m_accountStatus == ACCNT_STATUS_ERROR) {
        refreshStatus();
    } else if (m_accountStatus == ACCNT_STATUS_WARNING) {
        refreshStatus();
        m_settings->setAccountMessage(
            m_networkStatus != NETWORK_STATUS_CONNECTED
                ? QString()
                : tr("<a style='color: red;'>Your request to log in is taking longer than expected, would you like "
                     "to try again?</a>"));
    } else {
        refreshStatus();
        m_settings->setAccountMessage(pairedMessage());
    }
}

// The event viewer gets both texts as one string: "A" and "B" arrive as "A: B".
void MainWindow::problemResolved(int /*kind*/, QString shortText, QString longText)
{
    Q_EMIT error_resolved_event_viewer(shortText + QStringLiteral(": ") + longText);
}

void MainWindow::updateAccntStatus(accnt_status_t status)
{
    m_accountStatus = status;
    refreshStatus();
}

void MainWindow::set_network_connection_status(network_status_t status)
{
    // Stored in each case, since topProblemChanged and dropEvent read it, while the settings
    // dialog is told just when get_runonce() holds.
    m_networkStatus = status;
    if (corvane::registry().get_runonce())
        m_settings->setConnectionAvailable(status == NETWORK_STATUS_CONNECTED);
}

void MainWindow::currentBatchChangedNotification(QByteArray batchId)
{
    m_currentBatch = batchId;
    m_share->setCurrentBatchId(batchId);
    // Once the batch in question is being uploaded, asking whether to prefer it is pointless, so
    // the dialog closes. The test for an empty id keeps an empty batchId from matching when no
    // promotion was ever recommended.
    if (!m_promotionBatch.isEmpty() && batchId == m_promotionBatch)
        Q_EMIT closePromotionDialog();
}

// Serves both ways to a promotion: the user's consent in the dialog and the setting that promotes
// without asking. The random id names this request.
void MainWindow::requestPromotion(const QByteArray& batchId)
{
    m_daemon->requestBatchPromotion(corvane::Communication::createRandomId(8), batchId, true);
}

void MainWindow::SLOT_recommendBatchPromotion(QByteArray batchId, qint64 /*batchSize*/, qint64 /*remaining*/)
{
    // The setting decides: 0 asks the user, 1 promotes at once, and with another value the
    // recommendation is dropped.
    const int priority = corvane::registry().get_priority();
    if (priority == 0) {
        // Remembered before the dialog appears, because its answer says yes or no but not for
        // which batch. A later recommendation overwrites it, and the answer then applies to the
        // newer batch.
        m_promotionBatch = batchId;
        m_promotion->comeForward();
    } else if (priority == 1) {
        requestPromotion(batchId);
    }
}

void MainWindow::SLOT_receivedBatchPromotionSettings(bool uploadNow)
{
    if (uploadNow)
        requestPromotion(m_promotionBatch);
}

void MainWindow::cancelAllBatches()
{
    Q_EMIT cancel_upload();
}

void MainWindow::actionButtonClick()
{
    switch (m_actionMode) {
    case 1:
        // The flag flips right after the signal, without waiting for the daemon, so the button
        // changes at once. alertActivityState sets the flag again from the state that the daemon
        // reports.
        if (m_paused) {
            Q_EMIT resume_batch();
            m_paused = false;
        } else {
            Q_EMIT pause_batch();
            m_paused = true;
        }
        refreshStatus();
        break;
    case 2:
    case 3: launchEventViewer(); break;
    default: break;
    }
}

void MainWindow::batchUploadInitializedSlot(QByteArray, QString, int, qint64)
{
    // Nobody asked for the window here: an upload started somewhere (a file
    // manager, the drop zone) while the user may be typing in another program.
    // The window comes to the front so the upload can be followed, where the
    // window manager lets it without the keyboard or a call for attention: the
    // keyboard stays where the user types. It still takes the focus as any
    // window does when the user clicks it.
    if (isVisible() && !isMinimized()) {
        // This is the window's own show(), which reports the area too. A hidden or minimised
        // window is left as it is.
        show();
        corvane::QuietForward::bringForward(this);
    }
}

// The page opens in two steps: this asks the daemon for a login token under a fresh random id, and
// MyfilesLinkResponse opens the browser when the answer with that id arrives. The button is off
// for 2.5 seconds, so that a double click sends one request; the timer enables it again whether or
// not an answer came. A later click replaces the id, and a late answer to the earlier request is
// then ignored.
void MainWindow::openMyfilesLink()
{
    m_loginTokenId = corvane::Communication::createRandomId(8);
    m_daemon->requestLoginToken(m_loginTokenId, false);
    m_myFiles->setEnabled(false);
    QTimer::singleShot(2500, this, &MainWindow::enableMyFilesButton);
}

void MainWindow::MyfilesLinkResponse(QByteArray id, int failure, QByteArray token)
{
    // Every client on this endpoint sees every answer: only our own request counts.
    if (id != m_loginTokenId || failure != 0)
        return;
    // The id is used up, so a repeated answer to the same request opens no second page.
    m_loginTokenId.clear();
    QDesktopServices::openUrl(selkor::WebPages::loginWithToken(token));
}

void MainWindow::enableMyFilesButton()
{
    m_myFiles->setEnabled(true);
}

void MainWindow::launchAccountSettings()
{
    // The picture selects the message: 0 (current) gives the paired text, 3 (not current) asks for
    // the account. With 1 or 2 the message set earlier stays, for example the one from
    // topProblemChanged.
    const int state = m_statusPicture->state();
    if (state == 0)
        m_settings->setAccountMessage(pairedMessage());
    else if (state == 3)
        m_settings->setAccountMessage(tr("Your Quovra Tandro file uploader tool is not logged into your Quovra "
                                         "Account. Please enter your Quovra account information."));
    // Tab, preferences and position have to be set before exec(), which returns when the dialog
    // has been closed.
    m_settings->restoreSelectedTab();
    m_settings->reloadPreferences();
    // Opened from the tray's menu the main window is often hidden: the dialog goes
    // to the middle of the work area, never with its title bar under a panel.
    corvane::WindowPlacement::placeDialog(m_settings, this);
    m_settings->exec();
}

void MainWindow::launchEventViewer()
{
    // exec() runs an event loop of its own, so a menu entry or a message can lead here while the
    // viewer is already open. A second exec() on the same dialog must not start.
    if (m_eventViewer->isVisible() && m_eventViewer->isModal())
        return;
    m_eventViewer->loadEvents(QByteArrayLiteral("SHOW_ALL"), false);
    corvane::WindowPlacement::placeDialog(m_eventViewer, this);
    m_eventViewer->exec();
}

void MainWindow::launchVersionDialog()
{
    corvane::WindowPlacement::placeDialog(m_about, this);
    m_about->exec();
}

void MainWindow::launchSupportPage()
{
    QDesktopServices::openUrl(selkor::WebPages::support());
}

void MainWindow::launchQuovraTour()
{
    QDesktopServices::openUrl(selkor::WebPages::tour());
}

// The order counts: the suite is stopped over the channel first, then the listeners of
// quitRequested get their turn, and last the event loop is told to end. exit() just marks the loop
// to return, so code after it in the callers still runs.
void MainWindow::shutdownSignalReceived()
{
    selkor::SuiteShutdown::stopSuite(m_channel, true);
    Q_EMIT quitRequested();
    QCoreApplication::exit(0);
}

void MainWindow::reportArea(bool visible)
{
    // An empty rectangle means that the window covers nothing. geometry() leaves out the frame and
    // title bar that the window manager adds.
    const QRect area = visible ? geometry() : QRect();
    m_channel->send(corvane::LISTENER_OLVEX, corvane::MESSAGE_TYPE_VOID_AREA, corvane::Communication::createRandomId(8),
                    Draxle::Protocol::encode(Draxle::Protocol::VoidArea { QByteArray(VoidAreaTag), area }), false);
}

// QWidget::hide and show are not virtual, so the report is sent when the call is made on a
// MainWindow; the same call through a QWidget pointer would skip it.
void MainWindow::hide()
{
    reportArea(false);
    QFrame::hide();
}

void MainWindow::show()
{
    // Shown before the report, because the place of a window may be settled only when it appears.
    // If it is moved afterwards, moveEvent reports again.
    QFrame::show();
    reportArea(true);
}

void MainWindow::showAndRaise()
{
    activateWindow();
    show();
    // show() leaves a minimised window minimised; showNormal() clears that state.
    if (isMinimized())
        showNormal();
    activateWindow();
    raise();
    // The repeated raise comes from the event loop, after the requests above have been sent to the
    // window system.
    m_raiseTimer.start();
}

void MainWindow::requestFolderListing()
{
    m_folderListing->request();
}

void MainWindow::enableMenu()
{
    m_channel->send(corvane::LISTENER_TARVIK, corvane::MESSAGE_TYPE_ENABLE_MENU,
                    corvane::Communication::createRandomId(8), QByteArray(), false);
}

// Runs a notice until it is closed. A null pointer is accepted and does nothing, and a notice
// already on the screen is not started again, since messages still arrive during exec().
void MainWindow::runNotice(QDialog* notice)
{
    if (!notice || notice->isVisible())
        return;
    // Must come before exec(): changing the flags of a window hides it, and exec() shows it with
    // the new ones.
    notice->setWindowFlags(notice->windowFlags() | Qt::WindowStaysOnTopHint);
    notice->raise();
    notice->exec();
}

// Dispatches one message by its type and ignores types not listed. The cases that open a dialog
// block in exec() until it is closed, and the next message can be handled in the meantime, so this
// method has to bear being entered again.
void MainWindow::handleGUIMessages(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                                   QByteArray replyAddress, QByteArray payload)
{
    switch (type) {
    case corvane::MESSAGE_TYPE_HIDE:
        hide();
        // Cancels a raise that a show just before may have left pending.
        m_raiseTimer.stop();
        break;
    case corvane::MESSAGE_TYPE_SHOW: showAndRaise(); break;
    case corvane::MESSAGE_TYPE_SHOW_HIDE_TOGGLE:
        // Qt counts a minimised window as visible, hence the two tests. In plain view it is
        // hidden, minimised it is restored, hidden it is shown.
        if (isVisible() && !isMinimized()) {
            m_raiseTimer.stop();
            hide();
        } else if (isVisible()) {
            showNormal();
            show();
            raise();
            activateWindow();
            m_raiseTimer.start();
        } else {
            show();
            raise();
            activateWindow();
            if (isMinimized())
                showNormal();
            activateWindow();
            raise();
            m_raiseTimer.start();
        }
        break;
    case corvane::MESSAGE_TYPE_SHOW_EVENT_LOG: {
        if (!m_eventViewer)
            break;
        // The tray's request has no payload: it opens the whole log.
        Draxle::Protocol::ShowEventLog request;
        Draxle::Protocol::decode(payload, request);
        // With a batch key the viewer looks for that one file, and its result goes back under the
        // id of the request, so that the asker can match the two.
        if (!request.batchKey.isEmpty()) {
            const QByteArray answer = Draxle::Protocol::encode(Draxle::Protocol::ShowEventLogResponse {
                m_eventViewer->showFileError(request.batchKey, request.filePath, true) });
            // The answer goes where the asker reads: its reply queue.
            if (!replyAddress.isEmpty())
                m_channel->send(replyAddress, corvane::MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE, id, answer, true);
            else
                m_channel->send(sender, corvane::MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE, id, answer, true);
        } else {
            launchEventViewer();
        }
        break;
    }
    case corvane::MESSAGE_TYPE_SHOW_LOGIN_DIALOG:
        corvane::log::info(__FILE__, __LINE__,
                           QStringLiteral("Showing login dialog: Received MESSAGE_TYPE_SHOW_LOGIN_DIALOG."));
        break;
    case corvane::MESSAGE_TYPE_DRAXLE_START: {
        const QString text = tr("<a style='color: red;'>A temporary error has occurred connecting to Quovra. Please "
                                "try again later.</a>");
        m_settings->setAccountMessage(text);
        Q_EMIT temporaryErrorText(text);
        // Sent on each start message, so a daemon that starts after the window, or starts again,
        // gets the registration too.
        m_daemon->registerAlerts(Draxle::ALERT_TYPE_ALL, false);
        m_share->daemonRestarted();
        break;
    }
    case corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR: {
        Draxle::Protocol::FileUploadError error;
        // Just a virus finding changes the window; other errors and a payload that cannot be
        // decoded end here.
        if (!Draxle::Protocol::decode(payload, error) || error.errorStatus != Draxle::UPLOAD_ERROR_API_VIRUS_FOUND)
            break;
        // Needed for the warning to show: with m_activity at 1 mainStatusView would still choose
        // the working picture. With 0 and ACCNT_STATUS_WARNING it gives the problem picture, and
        // its text names at least one problem even if the log counts none.
        m_activity = 0;
        m_accountStatus = ACCNT_STATUS_WARNING;
        refreshStatus();
        m_share->UpdateStatus(false);
        break;
    }
    case corvane::MESSAGE_TYPE_UPDATE_REQUEST: Q_EMIT checkForUpdate(true); break;
    case corvane::MESSAGE_TYPE_SHOW_ABOUTDIALOG_REQUEST: launchVersionDialog(); break;
    case corvane::MESSAGE_TYPE_SHOW_PROXY_SETTING: launchAccountSettings(); break;
    case corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT: m_router->handleScreenshot(payload); break;
    case corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL: m_router->handleShellFile(payload); break;
    case corvane::MESSAGE_TYPE_SHOW_FEATURE_UNAVAILABLE: runNotice(m_featureNotice.get()); break;
    case corvane::MESSAGE_TYPE_SHOW_QUOTA_LIMIT: runNotice(m_quotaNotice.get()); break;
    default: break;
    }
}

void MainWindow::showDestinationFolderForSS(QString path)
{
    // Packs the path as a message payload, so that a call within the program takes the same way
    // through m_router as a message does.
    m_router->handleScreenshot(Draxle::Protocol::encode(Draxle::Protocol::ShowDestinationFolderForScreenshot { path }));
}

void MainWindow::showDestinationFolderForShell(QString path, int count, QByteArray batchId)
{
    m_router->handleShellFile(
        Draxle::Protocol::encode(Draxle::Protocol::ShowDestinationFolderForShell { path, count, batchId }));
}

void MainWindow::askForScreenshot(const QString& path)
{
    // If the question returns false, the router uploads to the default folder, so the screenshot
    // is not dropped. askForShellBatch falls back in the same way.
    if (!selkor::SharedWidgets::askDestinationForScreenshot(path))
        m_router->uploadScreenshotToDefaultFolder(path);
}

void MainWindow::askForShellBatch(const selkor::ShellBatchCollector::Batch& batch)
{
    if (!selkor::SharedWidgets::askDestinationForShell(batch))
        m_router->uploadShellBatchToDefaultFolder(batch);
}

void MainWindow::handleBadSession()
{
    corvane::log::info(__FILE__, __LINE__, QStringLiteral("Bad session."));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_actionButton && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // The layout places the button after its text changed; the overlay follows.
        m_actionOverlay->setGeometry(m_actionButton->geometry());
        // False lets the button go on to handle its own move or resize; true would keep the event
        // from it.
        return false;
    }
    if (watched == qApp && event->type() == QEvent::Close) {
        selkor::SuiteShutdown::stopSuite(m_channel, false);
        // The event ends here and does not reach the application object.
        return true;
    }
    // Swallowed mouse moves reach neither the button nor the window behind it. A button held down
    // therefore does not follow the pointer when it is dragged off; whether it counts as a click
    // is decided on release.
    if (event->type() == QEvent::MouseMove
        && (watched == m_licenseAgreement || watched == m_myFiles || watched == m_options || watched == m_support
            || watched == m_closeButton))
        return true;
    return QFrame::eventFilter(watched, event);
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    QFrame::mouseMoveEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    // A window can be moved before it is shown; reporting then would announce an area it does not
    // cover.
    if (isVisible())
        reportArea(true);
}

// Places by hand what no layout manages: header background, panels, spinner and overlay. Qt lets
// the layout arrange its widgets before this handler runs, so the geometries read here are the new
// ones.
void MainWindow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Adds the gap above the button once more below it: a button 30 high at y 20 gives a strip of
    // 70.
    m_headerBackground->resize(width(), m_myFiles->height() + 2 * m_myFiles->y());
    const QRect status = m_statusBackground->geometry();
    // Centres the panel on its background by halving the spare room: a background 20 wider than
    // the panel puts it 10 further right.
    m_share->move(status.x() + (status.width() - ServicePanel::PanelWidth) / 2,
                  status.y() + (status.height() - ServicePanel::PanelHeight) / 2);
    m_share->raise();
    m_statusBackground->lower();
    const QRect sync = m_syncBackground->geometry();
    // Takes the x of m_share and its distance from the top of its background. If m_share starts 4
    // below that edge, m_sync starts 4 below its own. m_share must therefore be moved first.
    m_sync->move(m_share->x(), sync.y() + (m_share->y() - status.y()));
    m_syncBackground->lower();
    // Each lower() sends a widget to the very bottom, so the one lowered last, the header
    // background, ends up beneath the others.
    m_headerBackground->lower();
    const QRect picture = m_statusPicture->geometry();
    // A box of 102 by 102 about the middle of the picture: a centre at x 100 gives the columns 51
    // to 152.
    m_spinnerLabel->setGeometry(picture.center().x() - 49, picture.center().y() - 49, 102, 102);
    m_actionOverlay->setGeometry(m_actionButton->geometry());
}

// Closing just hides the window: the ignored event keeps it alive for the next show message. The
// window's own hide() also withdraws the reported area. The way to end the program from here is
// shutdownSignalReceived.
void MainWindow::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Without a list of URIs the drag is not accepted, and no pulse starts.
    if (!event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        return;
    if (m_statusBackground->geometry().contains(event->position().toPoint())) {
        // A reference into the container: a missing key is added with a null pointer, and the new
        // Pulsator is stored through it. Each later drag reuses it, and the window owns it as
        // parent.
        corvane::Pulsator*& pulse = m_pulsators[m_statusBackground];
        if (!pulse)
            pulse = new corvane::Pulsator(m_statusBackground, QColor(QStringLiteral("#d7edbf")), 500, this);
        pulse->start();
        corvane::acceptDropAsCopy(event);
    } else {
        stopPulse();
    }
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    stopPulse();
    event->accept();
}

// Called when a drag leaves, when it is dropped and when it enters outside the panel.
// std::as_const keeps the loop from detaching, that is copying, the Qt container.
void MainWindow::stopPulse()
{
    for (corvane::Pulsator* p : std::as_const(m_pulsators))
        p->stop();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Just the interrupted state turns a drop away with the notice; in the other network states
    // the drop goes on.
    if (m_networkStatus == NETWORK_STATUS_INTERRUPTED) {
        runNotice(m_featureNotice.get());
        stopPulse();
        return;
    }
    if (m_statusBackground->geometry().contains(event->position().toPoint())) {
        corvane::registry().set_folder_selection_status(2);
        // The order of the two tests matters: the folder question opens only if dropAsksFolder()
        // is true. If it is not asked, or returns false, the files go to the default folder.
        if (!selkor::DestinationRouter::dropAsksFolder()
            || !selkor::SharedWidgets::askDestinationForDrop(event, m_settings))
            selkor::SharedWidgets::uploadDropToDefaultFolder(event);
        // Reporting a copy tells the source program to keep its files; after a move it might
        // delete them.
        corvane::acceptDropAsCopy(event);
    }
    stopPulse();
}
