#pragma once

#include <QMessageBox>

// A message box of the screenshot tool. The capture covers the screens with a
// window the window manager does not stack, so a managed box would open beneath
// it, out of sight, and block the capture with its modal loop. This one bypasses
// the window manager too, stays on top and takes the keyboard itself.
class CaptureMessageBox : public QMessageBox {
    Q_OBJECT
public:
    CaptureMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons, QWidget* parent);

    // Modal warning with an OK button.
    static void warning(QWidget* parent, const QString& title, const QString& text);
    // Modal question; true when the user answers Yes (No is the default).
    static bool question(QWidget* parent, const QString& title, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
};
