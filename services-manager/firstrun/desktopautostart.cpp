#include "desktopautostart.h"

#include "corvane/files/replacefile.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <unistd.h>

namespace {

// Names of the processes running, as "ps -C" matches them (the kernel's
// command name). Read from /proc: no shell, no child process.
QSet<QString> runningCommands()
{
    QSet<QString> names;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names.insert(QString::fromLocal8Bit(comm.readAll()).trimmed());
    }
    return names;
}

} // namespace

QString DesktopAutostart::desktop_environment()
{
    const QSet<QString> running = runningCommands();
    if (running.contains(QStringLiteral("xfce4-session")))
        return QStringLiteral("xfce");
    if (running.contains(QStringLiteral("gnome-session")))
        return QStringLiteral("gnome");
    if (running.contains(QStringLiteral("kcmserver")))
        return QStringLiteral("kde");
    return QStringLiteral("unknown");
}

QString DesktopAutostart::entryPath(const QString& desktop)
{
    const QString folder
        = desktop == QLatin1String("kde") ? QStringLiteral("/.kde/Autostart/") : QStringLiteral("/.config/autostart/");
    return QDir::homePath() + folder + QStringLiteral("qvtandro.desktop");
}

QString DesktopAutostart::trayProgram()
{
    corvane::registry settings;
    QString folder = settings.get_location();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    return QDir::cleanPath(folder + QStringLiteral("/qv_tarvik"));
}

QString DesktopAutostart::execArgument(const QString& path)
{
    // Desktop entries quote an argument with reserved characters, escape the
    // characters that stay special inside the quotes, and then escape each
    // backslash once more as the file's string syntax requires.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : path)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return path;
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QByteArray DesktopAutostart::desktopFileText(const QString& trayProgram)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Exec=") + execArgument(trayProgram) + QLatin1Char('\n');
    text += QStringLiteral("Hidden=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    text += QStringLiteral("Name[en_US]=Quovra Tandro\n");
    text += QStringLiteral("Name=Quovra Tandro\n");
    text += QStringLiteral("Comment[en_US]=Quovra Tandro Desktop Software\n");
    text += QStringLiteral("Comment=Quovra Tandro Desktop Software\n");
    return text.toUtf8();
}

bool DesktopAutostart::write(const QString& desktop)
{
    const QString path = entryPath(desktop);
    if (desktop == QLatin1String("kde")) {
        // The KDE folder is only made inside an existing ~/.kde: without one
        // there is no KDE session to start us.
        if (!QDir(QDir::homePath() + QStringLiteral("/.kde")).exists())
            return false;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::unlink(QFile::encodeName(path).constData());
        return ::symlink(QFile::encodeName(trayProgram()).constData(), QFile::encodeName(path).constData()) == 0;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // On a full disk an entry cut short would start nothing: the old entry stays
    // whole unless the new one was written completely.
    const QByteArray text = desktopFileText(trayProgram());
    return corvane::replaceFile(QFile::encodeName(path).toStdString(), text.constData(), size_t(text.size()));
}

bool DesktopAutostart::remove(const QString& desktop)
{
    const QString path = entryPath(desktop);
    // unlink removes a link itself, never what it points to.
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool DesktopAutostart::exists(const QString& desktop)
{
    return QFileInfo(entryPath(desktop)).isSymLink() || QFileInfo::exists(entryPath(desktop));
}

void DesktopAutostart::toggleLaunchOnStartUp(int state)
{
    const QString desktop = desktop_environment();
    if (desktop != QLatin1String("kde"))
        QDir().mkpath(QDir::homePath() + QStringLiteral("/.config/autostart"));
    if (state == 0)
        remove(desktop);
    else if (state == 2)
        write(desktop);
}
