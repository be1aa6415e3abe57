/*
 * Joins the log-in window and the licence dialog to the FirstRun interface: calls are forwarded to
 * the windows, and the log-in window's signals are passed on as FirstRun's own.
 */
#include "firstrunwindows.h"

#include "dialogeula.h"
#include "dialogquovraaccount.h"

#include "services-manager/mainwindow.h"

FirstRunWindows::FirstRunWindows(MainWindow* window)
    : selkor::FirstRun(window)
    , m_login(new DialogQuovraAccount(window))
    , m_eula(std::make_unique<DialogEULA>(nullptr))
{
    connect(m_login, &DialogQuovraAccount::enableMenu, this, &selkor::FirstRun::enableMenu);
    connect(m_login, &DialogQuovraAccount::doneSuccessfulLogIn, this, &selkor::FirstRun::doneSuccessfulLogIn);
    connect(m_login, &DialogQuovraAccount::checkForAutoUpdate, this, &selkor::FirstRun::checkForAutoUpdate);
}

// Defined here because unique_ptr needs the complete DialogEULA to delete it, and the header only
// declares it.
FirstRunWindows::~FirstRunWindows() = default;

bool FirstRunWindows::eulaNeedsAcceptance()
{
    return m_eula->needsAcceptance();
}

bool FirstRunWindows::showEulaDialog()
{
    return m_eula->showDialog();
}

void FirstRunWindows::showLogInPage()
{
    m_login->showLogInDialog();
    m_login->activateWindow();
    m_login->raise();
    m_login->show();
    // Focus comes last, once the window is visible.
    m_login->focusFirstField();
}

void FirstRunWindows::set_network_connection_status(network_status_t status)
{
    m_login->set_network_connection_status(status);
}
