/*
 * Gives the process a throwaway home and a core application object, so that code run afterwards
 * finds its folders through environment variables pointing into one temporary directory. prepare()
 * does its work on the first call; later calls find the application object and return, whatever
 * their argument. g_home carries the path to removeHome(), which runs at a normal exit but not
 * after abort().
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

namespace {

std::string g_home;

void removeHome()
{
    if (!g_home.empty())
        QDir(QString::fromStdString(g_home)).removeRecursively();
}

void silentHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

void prepare(bool quiet)
{
    if (QCoreApplication::instance())
        return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvfuzz.XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_home = pattern;
    std::atexit(removeHome);
    const std::string home = g_home + "/home";
    QDir().mkpath(QString::fromStdString(home + "/tmp"));
    QDir().mkpath(QString::fromStdString(g_home + "/run"));
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_home + "/run").c_str(), 1);
    ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    if (quiet) {
        if (!std::freopen("/dev/null", "w", stdout))
            std::perror("freopen");
        qInstallMessageHandler(silentHandler);
    }

    // Static because QCoreApplication keeps references to both for its whole life.
    static int argc = 1;
    static char name[] = "qv_fuzz";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv); // lives as long as the process
}

} // namespace fuzzsupport
