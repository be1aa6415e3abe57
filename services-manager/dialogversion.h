#ifndef SELKOR_DIALOGVERSION_H
#define SELKOR_DIALOGVERSION_H

#include <QDialog>
#include <QPoint>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

namespace selkor {
class DocumentViewers;
}

// The about box: product, release, build date, and the ways to the team page,
// the change log, the licence and a manual update check.
class DialogVersion : public QDialog {
    Q_OBJECT
public:
    explicit DialogVersion(QWidget* parent = nullptr);
    ~DialogVersion() override;

    void setDocumentViewers(selkor::DocumentViewers* viewers);
    // Asked before the change log is fetched.
    void setNetworkCheck(std::function<bool()> isConnected) { m_isConnected = std::move(isConnected); }
    // How long a check may stay without a status before the box gives up on it.
    void setCheckTimeout(int ms) { m_checkTimeout.setInterval(ms); }

    QLabel* updateLabel() const { return m_updateLabel; }
    QPushButton* updateButton() const { return m_updateButton; }
    QPushButton* okayButton() const { return m_okayButton; }

Q_SIGNALS:
    void checkForUpdate(bool force);
    void checkForChangeLog();
    void changelog_check_status(bool failed_download, QString info);
    void changelog_ready();

public Q_SLOTS:
    void checkForUpdateClick();
    void update_check_status(bool success, QString info);
    void showEULADialog();
    void showChangeLogDialog();
    void showAboutUsPage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void checkTimedOut();
    void showUpdateText(const QString& text);

    QLabel* m_updateLabel;
    QPushButton* m_updateButton;
    QPushButton* m_okayButton;
    QList<QPushButton*> m_buttons;
    selkor::DocumentViewers* m_viewers = nullptr;
    std::function<bool()> m_isConnected;
    QTimer m_checkTimeout;
    QPoint m_dragOffset;
    bool m_dragEnabled = false;
};

#endif
