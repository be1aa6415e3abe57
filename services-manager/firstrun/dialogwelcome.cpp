/*
 * Builds the fixed-size closing page and handles its start-up choice in two steps. The stored
 * setting follows the check box at once, while the autostart entry is written through
 * DesktopAutostart only when the first run ends, or straight away once get_runonce() is true. The
 * skip button goes through sendCloseApp(), which settles the entry and then emits closeApp(). The
 * three tutorial buttons share linkClicked(), which opens the browser and leaves the page and the
 * first-run state as they are.
 */
#include "dialogwelcome.h"

#include "desktopautostart.h"
#include "firstrunkeys.h"

#include "corvane/settings/registry.h"
#include "corvane/settings/servicehost.h"
#include "corvane/widgets/arialfont.h"
#include "corvane/widgets/stylesheets.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

DialogWelcome::DialogWelcome(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DialogWelcome"));
    setWindowTitle(QStringLiteral("Quovra Tandro (beta)"));

    auto* bg = new QLabel(this);
    bg->setObjectName(QStringLiteral("label_bgimage"));
    bg->setGeometry(0, 0, 735, 481);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("label_qvlogo"));
    logo->setGeometry(30, 24, 240, 60);

    auto* heading = new QLabel(QStringLiteral("Setup Complete!"), this);
    heading->setObjectName(QStringLiteral("label_setupcomplete"));
    heading->setGeometry(30, 100, 400, 30);
    heading->setFont(corvane::arialFont(16, true));

    auto* body = new QLabel(
        QStringLiteral("Quovra Tandro has been successfully installed and configured. To help you get started and "
                       "understand how it can help you, click the video link below. A video will be opened in your "
                       "default web browser explaining some of the basics. You can access this tutorial at any time "
                       "by right clicking on the Quovra icon and choosing Help."),
        this);
    body->setObjectName(QStringLiteral("label_bodytext"));
    body->setGeometry(30, 140, 400, 150);
    body->setWordWrap(true);
    body->setFont(corvane::arialFont(13));

    auto* thumbnail = new QPushButton(this);
    thumbnail->setObjectName(QStringLiteral("pushButton_tutorialicon"));
    thumbnail->setGeometry(470, 120, 230, 150);
    thumbnail->setFlat(true);
    thumbnail->setCursor(Qt::PointingHandCursor);

    auto* viewTutorial = new QPushButton(QStringLiteral("View Tutorial"), this);
    viewTutorial->setObjectName(QStringLiteral("pushButton_linkTutorial"));
    viewTutorial->setGeometry(470, 280, 230, 24);
    viewTutorial->setFlat(true);
    viewTutorial->setCursor(Qt::PointingHandCursor);

    m_autoStart = new QCheckBox(QStringLiteral("Launch Quovra Tandro automatically on system start?"), this);
    m_autoStart->setObjectName(QStringLiteral("checkBox_AutoStart"));
    m_autoStart->setGeometry(30, 330, 450, 24);
    m_autoStart->setFont(corvane::arialFont(13));

    auto* footer = new QLabel(this);
    footer->setObjectName(QStringLiteral("label_footerimage"));
    // Starts one pixel left of the window and is 737 wide, so it reaches past both edges of the
    // 735-pixel page; its top at 480 overlaps the last row of the background, which ends at 481.
    footer->setGeometry(-1, 480, 737, 72);

    auto* learn = new QPushButton(QStringLiteral("Learn how to use"), this);
    learn->setObjectName(QStringLiteral("push_buttonlearnhowtouse"));
    learn->setGeometry(440, 502, 130, 30);

    m_skip = new QPushButton(QStringLiteral("Skip Tutorial"), this);
    m_skip->setObjectName(QStringLiteral("okayButton"));
    m_skip->setGeometry(580, 502, 130, 30);

    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon_mac.png")));
    setFixedSize(735, 551);
    setStyleSheet(corvane::StyleSheets::get(QStringLiteral("welcome_dialog")));

    // Has to come after the last button is created, because it only reaches buttons that are
    // already children of the page.
    pressedByReturn(this);

    connect(m_skip, &QPushButton::clicked, this, &DialogWelcome::sendCloseApp);
    connect(viewTutorial, &QPushButton::clicked, this, &DialogWelcome::linkClicked);
    connect(learn, &QPushButton::clicked, this, &DialogWelcome::linkClicked);
    connect(thumbnail, &QPushButton::clicked, this, &DialogWelcome::linkClicked);

    corvane::registry settings;
    // The answer is kept in m_firstRun, so finishFirstRun() still knows this page began as a first
    // run even if the setting changes while the page exists.
    if (!settings.get_runonce()) {
        // Offered ticked on a first run; the entry itself is written only when
        // the user completes the first run with the box still ticked.
        m_firstRun = true;
        // Stored as "y" before the user has touched the box, to match the tick; unticking it later
        // overwrites this with "n".
        settings.set_launch_on_bootup(QStringLiteral("y"));
        m_autoStart->setChecked(true);
    }
    // Connected after the initial tick, so setChecked() above does not run the slot and only later
    // changes do.
    connect(m_autoStart, &QCheckBox::stateChanged, this, &DialogWelcome::toggleLaunchOnStartUp);
}

QString DialogWelcome::tutorialUrl()
{
    return QStringLiteral("https://") + corvane::uploadServerHost()
        + QStringLiteral("/software/tandro/tour.php?install=true");
}

void DialogWelcome::finishFirstRun()
{
    // Reads the box itself, not the stored setting. With the box ticked, the first call passes 2
    // (Qt::Checked) and a second call does nothing, since the flag is cleared below. With it
    // unticked, no entry is written, but the first run still counts as finished.
    if (m_firstRun && m_autoStart->isChecked())
        DesktopAutostart::toggleLaunchOnStartUp(2);
    m_firstRun = false;
}

void DialogWelcome::sendCloseApp()
{
    // The entry is settled before the signal goes out, so receivers of closeApp() may take the
    // page down.
    finishFirstRun();
    emit closeApp();
}

void DialogWelcome::linkClicked()
{
    QDesktopServices::openUrl(QUrl(tutorialUrl()));
}

void DialogWelcome::toggleLaunchOnStartUp(int state)
{
    corvane::registry settings;
    // The values are those of Qt::CheckState: 0 is unchecked and 2 is checked. A partial state, 1,
    // returns early and changes neither the setting nor the entry.
    if (state == 0)
        settings.set_launch_on_bootup(QStringLiteral("n"));
    else if (state == 2)
        settings.set_launch_on_bootup(QStringLiteral("y"));
    else
        return;
    // Before the user has signed in the choice is only remembered; the entry
    // follows it when the first run completes.
    if (settings.get_runonce())
        DesktopAutostart::toggleLaunchOnStartUp(state);
}

QString DialogWelcome::desktop_environment()
{
    return DesktopAutostart::desktop_environment();
}
