#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;

// The last page of the first run: setup complete, a tutorial page of the
// service, the choice to start the suite at log-in, and Skip Tutorial, which
// ends the first run.
class DialogWelcome : public QWidget {
    Q_OBJECT
public:
    explicit DialogWelcome(QWidget* parent = nullptr);

    static QString tutorialUrl();
    QCheckBox* autoStartBox() const { return m_autoStart; }
    QPushButton* skipButton() const { return m_skip; }

Q_SIGNALS:
    void closeApp();

public Q_SLOTS:
    void sendCloseApp();
    // Ends the first run as the user leaves the page, by Skip Tutorial or by
    // closing the window: the autostart entry follows the box. Only once.
    void finishFirstRun();
    void linkClicked();
    void toggleLaunchOnStartUp(int state);
    QString desktop_environment();

private:
    QCheckBox* m_autoStart;
    QPushButton* m_skip;
    bool m_firstRun = false;
};
