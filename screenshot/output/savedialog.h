#pragma once

#include <QFileDialog>

// The save dialog of the screenshot tool. It asks itself whether an existing file
// may be replaced: Qt's own question is a window-manager window that would open
// beneath the capture and leave the dialog waiting for an answer no one can see.
// The file asked about is the one written, with its ".png" suffix.
class SaveDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit SaveDialog(QWidget* parent = nullptr);

    // The file a save would write, or empty while nothing is chosen.
    QString targetFile() const;

public Q_SLOTS:
    void accept() override;
};
