/*
 * Shows the change log in a fixed-size window, from the downloaded page or else the installed one.
 * showRetrieving puts up a waiting text and clears m_loaded; changelog_check_status and
 * changelog_ready then report on the retrieval, and loadChangeLog fills in the page. m_loaded says
 * whether a page is in place: once it is set, status texts are dropped, and a new page arriving
 * while the dialog is visible brings a notice instead of replacing what is being read.
 */
#include "changelogdialog.h"

#include "dialogupdatealert.h"

#include "corvane/settings/registry.h"
#include "corvane/widgets/windowplacement.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QTextEdit>
#include <QTextStream>

ChangeLogDialog::ChangeLogDialog(QWidget* parent)
    : QDialog(parent)
    , m_busy(new QMovie(QStringLiteral(":/images/ajax-loader-grey_round.gif"), QByteArray(), this))
{
    setObjectName(QStringLiteral("ChangeLogDialog"));
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));
    setFixedSize(735, 551);

    auto* bg = new QLabel(this);
    bg->setObjectName(QStringLiteral("label_bg"));
    bg->setGeometry(0, 0, 735, 481);
    bg->setStyleSheet(QStringLiteral("border-image: url(:/images/firstrun_bg.png);"));

    auto* header = new QLabel(QStringLiteral("Quovra Tandro - Change Log"), this);
    header->setObjectName(QStringLiteral("label_header"));
    header->setGeometry(20, 21, 691, 25);
    header->setStyleSheet(QStringLiteral("font-family: Arial; font-size: 21px; font-weight: bold;"));
    header->setWordWrap(true);

    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("textEdit_info"));
    m_text->setGeometry(20, 60, 691, 381);
    m_text->setReadOnly(true);
    m_text->setStyleSheet(QStringLiteral("border-image: url(:/images/content_bg_lg.png);"));

    auto* footer = new QLabel(this);
    footer->setObjectName(QStringLiteral("label_footerimage"));
    footer->setGeometry(-1, 480, 735, 83);
    footer->setStyleSheet(QStringLiteral("background-image: url(:/images/firstrun_footer.png);"));

    m_busyLabel = new QLabel(this);
    m_busyLabel->setObjectName(QStringLiteral("label_showMovie"));
    m_busyLabel->setGeometry(330, 220, 54, 55);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setGeometry(370, 500, 341, 32);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle(QStringLiteral("Quovra Tandro"));
    corvane::WindowPlacement::centre(this);
    m_busyLabel->setMovie(m_busy);
    m_busyLabel->hide();
    m_text->clear();
    // The text stays disabled until loadChangeLog has put a page in.
    m_text->setEnabled(false);
}

ChangeLogDialog::~ChangeLogDialog() = default;

QString ChangeLogDialog::downloadedPath()
{
    // The settings are read on each call, so a changed data path takes effect at the next load.
    corvane::registry settings;
    return settings.get_user_data_path() + QStringLiteral("/docs_download/changelog.html");
}

QString ChangeLogDialog::installedPath()
{
    corvane::registry settings;
    return settings.get_location() + QStringLiteral("/docs/changelog.html");
}

// Clearing m_loaded makes the next status or ready report act on the dialog again, even if an
// older page was shown before.
void ChangeLogDialog::showRetrieving()
{
    m_loaded = false;
    m_text->setEnabled(false);
    m_text->setAcceptRichText(false);
    m_text->setPlainText(QStringLiteral("Retrieving latest changelog information..."));
    m_busyLabel->show();
    m_busy->start();
}

void ChangeLogDialog::stopBusy()
{
    m_busyLabel->hide();
    m_busy->stop();
}

bool ChangeLogDialog::loadChangeLog()
{
    // Absolute paths: the services manager never changes its working folder.
    QFile file(downloadedPath());
    // The downloaded page wins over the installed one. The same QFile can be given the second name
    // because a failed open leaves it closed.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.setFileName(installedPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // The failure text set here is a default; both callers in this class replace it with
            // their own when false is returned.
            m_loaded = false;
            m_text->setAcceptRichText(false);
            m_text->setPlainText(QStringLiteral("Unable to open the changelog file!"));
            m_text->setEnabled(false);
            stopBusy();
            return false;
        }
    }
    QTextStream in(&file);
    // A byte order mark at the start of the page selects UTF-16 or UTF-32 for reading.
    in.setAutoDetectUnicode(true);
    const QString page = in.readAll();
    file.close();
    m_loaded = true;
    m_text->setAcceptRichText(true);
    m_text->setHtml(page);
    m_text->setEnabled(true);
    stopBusy();
    return true;
}

// Without a failure the text is just progress, and the busy picture keeps running. On a failure a
// page already on disk is shown in place of the error; the error text appears only if neither copy
// can be opened.
void ChangeLogDialog::changelog_check_status(bool failure, QString text)
{
    // A late status must not overwrite a page the user already sees.
    if (m_loaded)
        return;
    if (!failure) {
        m_text->setPlainText(text);
        return;
    }
    if (!loadChangeLog())
        m_text->setPlainText(text + QStringLiteral("\nUnable to open cached changelog.html!"));
}

void ChangeLogDialog::changelog_ready()
{
    // A hidden dialog is reloaded even if it holds a page, as nobody is reading it and the next
    // opening then has the new text.
    if (!m_loaded || !isVisible()) {
        if (!loadChangeLog())
            m_text->setPlainText(QStringLiteral("Unable to open changelog.html!"));
        return;
    }
    // Calling setHtml on the open page would lose the reader's place, so the page stays and only a
    // notice appears. The notice is not modal, so the change log can still be read and closed.
    auto* notice = new DialogUpdateAlert(
        QStringLiteral("A new changelog is available. Please close and re-open the changelog window to view the "
                       "corrections."),
        nullptr);
    notice->setModal(false);
    notice->show();
    notice->activateWindow();
    notice->raise();
}
