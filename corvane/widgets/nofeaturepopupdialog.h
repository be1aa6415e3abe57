#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;

// The notice that a feature needing the service cannot be used now (the
// connection is down or the web site cannot be reached). Callers run it
// modally; its only button, Cancel, closes it.
class NoFeaturePopUpDialog : public QDialog {
    Q_OBJECT
public:
    explicit NoFeaturePopUpDialog(QWidget* parent = nullptr);
    ~NoFeaturePopUpDialog() override;

private:
    QLabel* m_picture = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
