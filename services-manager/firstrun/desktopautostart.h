#pragma once

#include "services-manager/autostartentry.h"

#include <QString>

// The per-user entry that starts the tray, and with it the suite, when the
// user logs in: a symbolic link in ~/.kde/Autostart/ under KDE, a freedesktop
// ".desktop" file in ~/.config/autostart/ everywhere else.
class DesktopAutostart : public selkor::AutostartEntry {
public:
    // The settings dialog's launch box: the entry for the desktop running now.
    void write() override { write(desktop_environment()); }
    void remove() override { remove(desktop_environment()); }

    // "xfce", "gnome", "kde" or "unknown", from the session processes running.
    static QString desktop_environment();

    // Check-box states: 0 removes the entry, 2 writes it, 1 does nothing.
    static void toggleLaunchOnStartUp(int state);

    // The entry's path for a desktop ("kde" gives the link).
    static QString entryPath(const QString& desktop);
    // The tray program the entry starts: the installed one (setting "Location"),
    // else the one beside this program.
    static QString trayProgram();
    // The nine lines of the ".desktop" file for that program.
    static QByteArray desktopFileText(const QString& trayProgram);
    // A path as one argument of a desktop entry's Exec line.
    static QString execArgument(const QString& path);

    static bool write(const QString& desktop);
    static bool remove(const QString& desktop);
    static bool exists(const QString& desktop);
};
