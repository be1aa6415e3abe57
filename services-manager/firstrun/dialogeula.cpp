/*
 * Fetches the licence page through the daemon, shows it and asks the user for an answer when its
 * digest differs from the stored one. The constructor builds the window and sends the request;
 * responseHttpUrl() takes the matching reply and either leaves the dialog passive or arms it. Only
 * an armed dialog links its buttons to userAcceptedEULA(), which stores the digest, and
 * userRejectedEULA(), which stops the suite and ends the application. A reply with a status other
 * than 200 leads to checkEULAText(), which puts connection advice in place of the waiting text.
 */
#include "dialogeula.h"

#include "firstrunexit.h"

#include "corvane/client/breadcrumbs.h"
#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"
#include "corvane/settings/servicehost.h"
#include "corvane/widgets/arialfont.h"
#include "corvane/widgets/stylesheets.h"
#include "corvane/widgets/windowplacement.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

DialogEULA::DialogEULA(QWidget* parent, corvane::Communication* channel)
    : QDialog(parent)
    , m_channel(channel ? channel : corvane::Communication::instance(corvane::LISTENER_SELKOR))
    , m_daemon(std::make_shared<Draxle::Communication>(m_channel))
    , m_tracker(new corvane::BreadCrumbs(this))
{
    setObjectName(QStringLiteral("DialogEULA"));
    setWindowTitle(QStringLiteral("Quovra Tandro EULA"));

    auto* bg = new QLabel(this);
    bg->setObjectName(QStringLiteral("label_bg"));
    bg->setGeometry(0, 0, 735, 481);

    m_header = new QLabel(QStringLiteral("Quovra Tandro End User License Agreement"), this);
    m_header->setObjectName(QStringLiteral("label_header"));
    m_header->setGeometry(20, 21, 691, 30);
    m_header->setWordWrap(true);
    m_header->setFont(corvane::arialFont(21, true));

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setGeometry(20, 60, 691, 381);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    m_text = new QTextEdit(page);
    m_text->setObjectName(QStringLiteral("textEdit"));
    m_text->setGeometry(0, 0, 691, 381);
    m_text->setReadOnly(true);
    m_stack->addWidget(page);

    auto* footerImage = new QLabel(this);
    footerImage->setObjectName(QStringLiteral("label_footerimage"));
    footerImage->setGeometry(-1, 480, 737, 72);

    m_footer = new QLabel(QStringLiteral("You have to accept the EULA to proceed:"), this);
    m_footer->setObjectName(QStringLiteral("label_footer"));
    m_footer->setGeometry(20, 500, 340, 32);
    m_footer->setWordWrap(true);
    m_footer->setFont(corvane::arialFont(13, true));

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setGeometry(370, 500, 341, 32);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setStyleSheet(corvane::StyleSheets::get(QStringLiteral("dialogeula")));
    setAcceptButtons();
    m_stack->setCurrentIndex(0);

    // The page request.
    m_url = pageUrl();
    m_buttons->button(QDialogButtonBox::Yes)->setEnabled(false);
    // Connected before the request goes out, so that no reply can arrive unheard.
    connect(m_daemon.get(), &Draxle::Communication::responseHttpUrl, this, &DialogEULA::responseHttpUrl);
    connect(m_text->verticalScrollBar(), &QScrollBar::valueChanged, this, &DialogEULA::scrollBarMovement);
    connect(m_text->verticalScrollBar(), &QScrollBar::rangeChanged, this, &DialogEULA::scrollBarRangeSet);
    m_requestId = corvane::Communication::createRandomId(8);
    m_daemon->requestHttpUrl(m_requestId, m_url.toUtf8(), QByteArray(), false);
    if (corvane::registry().get_eula().isEmpty())
        m_needsAcceptance = true;
    // checkEULAText() searches for these exact words to tell that no page has arrived, so both
    // places must change together.
    m_text->setText(QStringLiteral("Please wait..."));

    setFixedSize(735, 551);
    corvane::WindowPlacement::centre(this);
    m_text->setFocus();
}

DialogEULA::~DialogEULA() = default;

QString DialogEULA::pageUrl()
{
    // The path goes through tr(), so a translation can lead to the page in another language.
    return QStringLiteral("https://") + corvane::uploadServerHost() + tr("/software/tandro/eula_en.html");
}

QString DialogEULA::pageDigest(const QByteArray& page)
{
    // Over the page's own bytes: a change anywhere in it, in any script, is a
    // new agreement.
    return QString::fromLatin1(QCryptographicHash::hash(page, QCryptographicHash::Sha1).toHex());
}

void DialogEULA::setAcceptButtons()
{
    m_readOnly = false;
    // Setting the standard buttons replaces the button objects, so their texts, default and
    // enabled state start afresh. That is why the constructor disables Yes only after this call.
    m_buttons->setStandardButtons(QDialogButtonBox::Yes | QDialogButtonBox::No);
    m_buttons->button(QDialogButtonBox::Yes)->setText(tr("Accept"));
    m_buttons->button(QDialogButtonBox::Yes)->setDefault(true);
    m_buttons->button(QDialogButtonBox::No)->setText(tr("Reject"));
    m_buttons->show();
    m_footer->show();
}

void DialogEULA::setOkButtonOnly()
{
    // Must be set before the reply arrives: responseHttpUrl() then stops after showing the text,
    // and both answer handlers return at once.
    m_readOnly = true;
    m_buttons->setStandardButtons(QDialogButtonBox::Yes);
    m_buttons->button(QDialogButtonBox::Yes)->setText(tr("Ok"));
    m_buttons->show();
    m_footer->hide();
}

void DialogEULA::setAcceptMode(bool on)
{
    m_acceptMode = on;
}

bool DialogEULA::showDialog()
{
    // exec() runs its own event loop, so the reply and the ten-second timer are still served while
    // the dialog is open. The Ok of the read-only form also counts as accepted.
    const int result = exec();
    raise();
    activateWindow();
    setFocus();
    return result == QDialog::Accepted;
}

void DialogEULA::responseHttpUrl(QByteArray id, long httpStatus, QByteArray body)
{
    if (id != m_requestId)
        return;
    if (httpStatus != 200) {
        // The page is not requested again. Should it still arrive within the ten seconds,
        // m_pageShown turns the check into a no-op.
        QTimer::singleShot(10000, this, &DialogEULA::checkEULAText);
        return;
    }
    if (body.isEmpty())
        return;

    // Kept until the user answers, so that acceptance is stored for the page that was on view.
    m_digest = pageDigest(body);
    m_text->setHtml(QString::fromUtf8(body));
    m_pageShown = true;
    m_needsAcceptance = false;
    // The copy opened from the about box or the main window only shows the text:
    // closing it must neither accept nor refuse. A changed agreement is asked
    // for by the start-up's own dialog, which gets the same page.
    if (m_readOnly)
        return;

    corvane::registry settings;
    const QString stored = settings.get_eula();
    // With nothing accepted before, the buttons are armed, but the dialog is not opened from here
    // and no drop zone message is sent.
    if (stored.isEmpty()) {
        armAcceptance();
        return;
    }
    if (stored == m_digest)
        return;

    // The agreement changed since the user accepted it: ask now, while the
    // tray keeps its drop zone and menu away until the answer.
    settings.set_eula(QString());
    // The stored digest is already erased at this point, so a run that ends without an answer asks
    // again at the next start.
    armAcceptance();
    sendDropZoneDelay(true);
    // showDialog() blocks in exec(). Putting it off to the next turn of the event loop lets this
    // slot return to its caller first. A dialog already on screen is simply armed where it is.
    if (!m_readOnly && !isVisible())
        QTimer::singleShot(0, this, [this] { showDialog(); });
}

void DialogEULA::armAcceptance()
{
    m_needsAcceptance = true;
    if (QPushButton* yes = m_buttons->button(QDialogButtonBox::Yes))
        yes->setEnabled(true);
    setModal(true);
    setFocus();
    // A second reply may arm the dialog again; connecting twice would run each handler twice for
    // one answer.
    if (m_armed)
        return;
    m_armed = true;
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DialogEULA::userRejectedEULA);
    // Escape and the title bar's close reject the dialog without touching the button box, so they
    // need this connection of their own.
    connect(this, &QDialog::rejected, this, &DialogEULA::userRejectedEULA);
    // Slots run in the order they were connected, so QDialog::accept() from the constructor comes
    // first. The digest is still stored before showDialog() returns, because exec() ends only
    // after the click has been handled.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DialogEULA::userAcceptedEULA);
}

void DialogEULA::checkEULAText()
{
    if (m_pageShown || !m_text->toHtml().contains(QStringLiteral("Please wait...")))
        return;
    // button() gives null for a button the box does not have, as with No in the read-only form.
    if (QPushButton* no = m_buttons->button(QDialogButtonBox::No))
        no->setText(tr("Close"));
    m_footer->hide();
    if (QPushButton* yes = m_buttons->button(QDialogButtonBox::Yes))
        yes->hide();
    m_header->setText(QStringLiteral("<font size=5>") + tr("Quovra Tandro cannot detect your internet connection.")
                      + QStringLiteral("</font>"));
    m_text->setStyleSheet(QStringLiteral("QTextEdit { padding: 10px; border-image: url(:/images/content_bg_lg.png); "
                                         "font-family: Arial; font-size: 13px; }"));
    m_text->setHtml(tr("<b>Are you connected to the Internet? </b> If not, then you must reestablish an Internet "
                       "connection so that Quovra Tandro can function.<br> <br><b>Are you behind a proxy server?</b> "
                       "If so, your system's must be configured to use your network's proxy server. If necessary, "
                       "please configure the system proxy settings and then restart Quovra Tandro.<br>"));
}

void DialogEULA::sendDropZoneDelay(bool suppress)
{
    // True holds the drop zone back, false releases it. The id is not kept, so no answer is
    // matched to this message.
    m_channel->send(corvane::LISTENER_TARVIK, corvane::MESSAGE_TYPE_DROPZONE_SHOW_DELAY,
                    corvane::Communication::createRandomId(8),
                    Draxle::Protocol::encode(Draxle::Protocol::DropZoneShowDelay { suppress }), false);
}

void DialogEULA::userAcceptedEULA()
{
    if (m_readOnly)
        return;
    corvane::registry settings;
    settings.set_eula(m_digest);
    // Usage steps are reported only until the first run is complete; a later change of the
    // agreement is accepted without a report.
    if (!settings.get_runonce())
        m_tracker->track(QStringLiteral("Eula"), QStringLiteral("Step 2 of 5 - User Accepted EULA"),
                         QStringLiteral("Unknown"));
    sendDropZoneDelay(false);
    close();
}

void DialogEULA::userRejectedEULA()
{
    static bool stopping = false; // the button box and the dialog both report one refusal
    if (stopping || m_readOnly)
        return;
    stopping = true;
    if (!corvane::registry().get_runonce())
        m_tracker->track(QStringLiteral("Eula"), QStringLiteral("TERMINATE: User rejected the EULA"),
                         QStringLiteral("Unknown"));
    stopSuiteAfterRefusal(m_channel);
    emit refused();
    // This only asks the event loop to end, so the lines after it still run.
    QCoreApplication::exit(0);
    close();
    stopping = false;
}

void DialogEULA::scrollBarMovement(int)
{
    // The first movement is enough, wherever the bar stands; the value is not looked at.
    if (QPushButton* yes = m_buttons->button(QDialogButtonBox::Yes))
        yes->setEnabled(true);
}

void DialogEULA::scrollBarRangeSet(int, int)
{
    // The range changes when a text of another height is laid out, so Yes can become enabled
    // without any scrolling by the user.
    scrollBarMovement(m_text->verticalScrollBar()->value());
}
