#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// A short notice beside the selection that closes itself after a second.
class PopupWindowWidget : public QWidget {
    Q_OBJECT
public:
    explicit PopupWindowWidget(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

public Q_SLOTS:
    void closeApp();

private:
    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_ok;
};
