#pragma once

#include <QDialog>

class QLabel;

// Asks whether an update that is ready should be installed now or later.
class CUpdateStatusDialog : public QDialog {
    Q_OBJECT
public:
    explicit CUpdateStatusDialog(QWidget* parent = nullptr);

    void setStatusText(const QString& text);
    QString statusText() const;

Q_SIGNALS:
    void allowUpdate(bool allow);

public Q_SLOTS:
    void userAcceptedUpdate();
    void userRejectedUpdate();

private:
    QLabel* m_status;
};
