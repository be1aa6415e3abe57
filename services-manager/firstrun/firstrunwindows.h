#pragma once

#include "services-manager/firstrun/firstrun.h"

#include <memory>

class DialogEULA;
class DialogQuovraAccount;
class MainWindow;

// The first run with its real windows: the licence dialog and the log-in
// window with its account-creation and welcome pages.
class FirstRunWindows : public selkor::FirstRun {
    Q_OBJECT
public:
    explicit FirstRunWindows(MainWindow* window);
    ~FirstRunWindows() override;

    bool eulaNeedsAcceptance() override;
    bool showEulaDialog() override;
    void showLogInPage() override;
    void set_network_connection_status(network_status_t status) override;

    DialogQuovraAccount* logInWindow() const { return m_login; }
    DialogEULA* eulaDialog() const { return m_eula.get(); }

private:
    DialogQuovraAccount* m_login;
    std::unique_ptr<DialogEULA> m_eula; // a window of its own
};
