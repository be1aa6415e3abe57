/*
 * Asks one blocking Yes/No question in a parentless message box and turns the answer into a bool.
 */
#include "askyesno.h"

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace corvane {

bool askYesNo(const QString& text)
{
    if (text.isNull())
        return false;
    QMessageBox box(nullptr);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setText(text);
    box.setWindowTitle(QStringLiteral("Quovra Tandro"));
    box.setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));
    box.setIconPixmap(QPixmap(QStringLiteral(":/images/qv_flame_icon.png")));
    box.activateWindow();
    box.raise();
    box.setFocus();
    // Closing the box or pressing Escape counts as No, so that gives false too.
    return box.exec() == QMessageBox::Yes;
}

} // namespace corvane
