/*
 * Builds the about box at fixed coordinates and runs its manual update check. A click on Update
 * announces the check with checkForUpdate(true), and the answer comes back through
 * update_check_status(), which the timeout calls itself when no status arrives in time. The
 * licence and change log windows belong to the document viewers set from outside, and their
 * buttons open nothing while none are set. The event filter and the mouse handlers share
 * m_dragEnabled, so that the window can be dragged by its body but not by its buttons.
 */
#include "services-manager/dialogversion.h"

#include "corvane/widgets/voidareareporter.h"
#include "services-manager/firstrun/firstrun.h"
#include "services-manager/webpages.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {
const char* const LinkStyle
    = "background-color: rgba(255, 255, 255, 0);\ncolor: rgb(85, 170, 0);\nfont-family: \"Arial\";\nfont-size: 12px;";
const char* const ButtonStyle = "font-family: \"Arial\";\nfont-size: 12px;";
const char* const LabelStyle = "font-family: \"Arial\";\nfont-size: 12px;\ncolor:\trgb(0,0,0);";
// One minute, until setCheckTimeout() replaces it.
const int DefaultCheckTimeoutMs = 60000;

QPushButton* linkButton(const QString& name, const QString& text, const QRect& geometry, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setStyleSheet(QLatin1String(LinkStyle));
    // Without tracking, a button gets move events only while a mouse button is held. The event
    // filter needs the plain hover moves to switch dragging off before a press.
    b->setMouseTracking(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    return b;
}

QLabel* label(const QString& name, const QString& text, const QRect& geometry, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setStyleSheet(style);
    return l;
}
} // namespace

DialogVersion::DialogVersion(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DialogVersion"));
    // No completion popup covers its buttons.
    new corvane::VoidAreaReporter(this, "about");
    setWindowTitle(tr("Quovra Tandro"));
    setWhatsThis(tr("Quovra Tandro - About box"));
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));

    QPushButton* aboutUs
        = linkButton(QStringLiteral("viewAboutUs"), tr("Meet the Quovra Team"), QRect(78, 149, 145, 23), this);
    QPushButton* changeLog
        = linkButton(QStringLiteral("viewChangeLog"), tr("Change Log"), QRect(240, 150, 76, 23), this);
    QPushButton* eula = linkButton(QStringLiteral("viewEULAButton"), tr("View EULA"), QRect(330, 150, 75, 23), this);
    m_updateButton = new QPushButton(tr("Update"), this);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setGeometry(418, 150, 95, 23);
    m_updateButton->setStyleSheet(QLatin1String(ButtonStyle));
    m_updateButton->setAutoDefault(true);
    m_okayButton = new QPushButton(tr("OK"), this);
    m_okayButton->setObjectName(QStringLiteral("okayButton"));
    m_okayButton->setGeometry(515, 150, 75, 23);
    m_okayButton->setStyleSheet(QLatin1String(ButtonStyle));

    QLabel* logo = label(QStringLiteral("logo"), QString(), QRect(11, 20, 48, 26),
                         QStringLiteral("background-image: url(:/images/logo.png);"), this);
    Q_UNUSED(logo);
    QLabel* title = label(
        QStringLiteral("desktopLabel"),
        QStringLiteral("<span style=\"font-family:'Arial'; font-size:15pt; font-weight:600;\">%1</span>")
            .arg(tr("Quovra Tandro")),
        QRect(80, 20, 175, 25), QStringLiteral("font: bold;\nfont-family: \"Arial\";\nfont-size: 19px;\n"), this);
    QLabel* version = label(QStringLiteral("versionLabel"), QStringLiteral("0.15.4.4888"), QRect(450, 20, 114, 19),
                            QStringLiteral("font: bold;\nfont-family: \"Arial\";\nfont-size: 17px;"), this);
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignCenter);
    QLabel* description
        = label(QStringLiteral("descriptionLabel"), tr("File Uploader"), QRect(80, 56, 63, 16), QString(), this);
    QFont italic = description->font();
    italic.setItalic(true);
    description->setFont(italic);
    // __DATE__ is the day this source file was compiled, so rebuilding other files alone leaves it
    // unchanged.
    QLabel* built = label(QStringLiteral("buildDate"), tr("Built: ") + QStringLiteral(__DATE__), QRect(80, 75, 70, 16),
                          QLatin1String(LabelStyle), this);
    m_updateLabel = label(QStringLiteral("updateLabel"), tr("No Updates Available"), QRect(80, 96, 117, 16),
                          QLatin1String(LabelStyle), this);
    QLabel* copyright
        = label(QStringLiteral("copyrightLabel"), tr("Copyright &copy; Quovra. All rights reserved."),
                QRect(80, 117, 169, 16), QLatin1String(LabelStyle) + QStringLiteral("color: gray;"), this);
    // The text holds an HTML entity but no tag, so the format is set outright instead of being
    // left to Qt's detection.
    copyright->setTextFormat(Qt::RichText);

    // Positions stay as given, but widths and heights now follow the text, so a longer translation
    // is not cut off. This has to come after the fonts and styles are set. The logo is left out
    // because it has no text to measure: its size comes from its geometry alone.
    for (QWidget* w : std::initializer_list<QWidget*> { built, title, version, description, copyright, m_updateLabel,
                                                        aboutUs, changeLog, eula })
        w->adjustSize();

    connect(eula, &QPushButton::clicked, this, &DialogVersion::showEULADialog);
    connect(m_okayButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_updateButton, &QPushButton::clicked, this, &DialogVersion::checkForUpdateClick);
    connect(changeLog, &QPushButton::clicked, this, &DialogVersion::showChangeLogDialog);
    connect(aboutUs, &QPushButton::clicked, this, &DialogVersion::showAboutUsPage);

    m_checkTimeout.setSingleShot(true);
    m_checkTimeout.setInterval(DefaultCheckTimeoutMs);
    connect(&m_checkTimeout, &QTimer::timeout, this, &DialogVersion::checkTimedOut);

    // There is no layout, so the size must cover the coordinates above: the OK button ends at 515
    // + 75 = 590, inside the 600.
    setFixedSize(600, 190);
    // The event filter looks buttons up in this list. A button missing from it would leave
    // dragging enabled while the mouse is over it.
    m_buttons = { m_updateButton, m_okayButton, aboutUs, changeLog, eula };
    for (QPushButton* b : m_buttons)
        b->installEventFilter(this);
    // The dialog also filters itself, which lets eventFilter() see its events before its own
    // handlers do.
    installEventFilter(this);
}

DialogVersion::~DialogVersion() = default;

// Passing null detaches the viewers. The dialog does not own them and keeps a plain pointer, so
// they must stay alive until they are replaced or the dialog is gone.
void DialogVersion::setDocumentViewers(selkor::DocumentViewers* viewers)
{
    // Dropping the old connections first keeps one connection per signal, even when the same
    // viewers are set twice.
    if (m_viewers)
        disconnect(this, nullptr, m_viewers, nullptr);
    m_viewers = viewers;
    if (!m_viewers)
        return;
    connect(this, &DialogVersion::changelog_check_status, m_viewers, &selkor::DocumentViewers::changelog_check_status);
    connect(this, &DialogVersion::changelog_ready, m_viewers, &selkor::DocumentViewers::changelog_ready);
}

void DialogVersion::showUpdateText(const QString& text)
{
    m_updateLabel->setText(text);
    // The label has no layout to resize it, so it must be fitted to each new text.
    m_updateLabel->adjustSize();
    m_updateLabel->show();
}

void DialogVersion::checkForUpdateClick()
{
    showUpdateText(tr("Checking for update..."));
    m_updateButton->setEnabled(false);
    m_okayButton->setText(tr("Ok"));
    // The waiting state and the timer are set up before the signal goes out. A slot that answers
    // at once then stops a running timer, and its text is not replaced by "Checking for
    // update...".
    m_checkTimeout.start();
    Q_EMIT checkForUpdate(true);
}

// Ends a check, whether answered or timed out. Success leaves Update disabled and the other button
// at "Ok"; failure enables Update for another try and shows "Cancel". That button closes the box
// under either text.
void DialogVersion::update_check_status(bool success, QString info)
{
    m_checkTimeout.stop();
    m_updateButton->setEnabled(!success);
    m_okayButton->setText(success ? tr("Ok") : tr("Cancel"));
    showUpdateText(info);
}

void DialogVersion::checkTimedOut()
{
    // Whatever happened to the check (no answer, a system the update description
    // does not list), the box must not stay at "Checking..." with Update disabled.
    update_check_status(false, tr("Unable to check for updates."));
}

void DialogVersion::showEULADialog()
{
    if (m_viewers)
        m_viewers->showEula(parentWidget());
}

void DialogVersion::showChangeLogDialog()
{
    // With no network check installed, the connection is taken to be there.
    const bool connected = !m_isConnected || m_isConnected();
    // Asked once the window shows its retrieving state (inside its modal run):
    // an answer given at once, such as "Another download is in progress.", must
    // not be overwritten by that state.
    if (connected)
        QTimer::singleShot(0, this, [this] { Q_EMIT checkForChangeLog(); });
    // The viewer is opened without a connection too and is told so; in that case no change log
    // request has been queued.
    if (m_viewers)
        m_viewers->showChangeLog(parentWidget(), connected);
}

void DialogVersion::showAboutUsPage()
{
    QDesktopServices::openUrl(selkor::WebPages::aboutTeam());
}

bool DialogVersion::eventFilter(QObject* watched, QEvent* event)
{
    // For the dialog itself the cast gives null, which is not in the list, so its moves pass on to
    // the code below.
    if (event->type() == QEvent::MouseMove && m_buttons.contains(qobject_cast<QPushButton*>(watched))) {
        m_dragEnabled = false;
        return true;
    }
    // Any event for the dialog turns dragging on again, including the press itself, since the
    // filter runs before mousePressEvent().
    if (watched == this)
        m_dragEnabled = true;
    return QDialog::eventFilter(watched, event);
}

void DialogVersion::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragEnabled)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void DialogVersion::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button in button(), so the held ones are read from buttons().
    if ((event->buttons() & Qt::LeftButton) && m_dragEnabled)
        move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}
