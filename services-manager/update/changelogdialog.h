#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QMovie;
class QTextEdit;

// The change-log window: a busy animation while the daemon fetches the page,
// then the saved page, or the copy installed with the suite.
class ChangeLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangeLogDialog(QWidget* parent = nullptr);
    ~ChangeLogDialog() override;

    void showRetrieving();
    bool loadChangeLog();
    bool isLoaded() const { return m_loaded; }
    QTextEdit* textView() const { return m_text; }

    // The saved page and the installed copy, by absolute path.
    static QString downloadedPath();
    static QString installedPath();

public Q_SLOTS:
    void changelog_check_status(bool failure, QString text);
    void changelog_ready();

private:
    void stopBusy();

    QTextEdit* m_text;
    QLabel* m_busyLabel;
    QMovie* m_busy;
    bool m_loaded = false;
};
