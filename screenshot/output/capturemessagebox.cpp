/*
 * Shows modal message boxes that the window manager neither places nor stacks. The static helpers
 * build a box on the stack and block in exec(); showing it runs showEvent, which places, raises
 * and activates the box itself.
 */
#include "screenshot/output/capturemessagebox.h"

#include "corvane/widgets/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

CaptureMessageBox::CaptureMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
    setWindowFlags(Qt::Dialog | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
}

void CaptureMessageBox::showEvent(QShowEvent* event)
{
    // The base handler comes first because it settles the size of the box, which the centring
    // below reads.
    QMessageBox::showEvent(event);
    // Nothing places an unmanaged window: centre it on the screen under the
    // pointer, where the user is looking.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt() gives null when the pointer is on no screen, for instance in a gap between two of
    // them.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(corvane::WindowPlacement::centredIn(screen->availableGeometry(), frameGeometry().size()));
    raise();
    activateWindow();
}

void CaptureMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    CaptureMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool CaptureMessageBox::question(QWidget* parent, const QString& title, const QString& text)
{
    CaptureMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // Closing the box without an answer also counts as No.
    return box.exec() == QMessageBox::Yes;
}
