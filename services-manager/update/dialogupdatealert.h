#pragma once

#include <QAbstractButton>
#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QLabel;

// A modal notice with one rich-text message, usually a link to a new release.
// It deletes itself once dismissed; following a link leaves it open.
class DialogUpdateAlert : public QDialog {
    Q_OBJECT
public:
    explicit DialogUpdateAlert(const QString& text, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }

public Q_SLOTS:
    void complete();
    void complete(int);
    void complete(QAbstractButton*);
    void linkActivated(const QString& url);

private:
    QLabel* m_label;
    QDialogButtonBox* m_buttons;
};
