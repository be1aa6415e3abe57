// qv_devsettings [--location DIR] [--email ADDRESS] [--password-stdin] [--first-run-done]
//
// Writes the settings of a developer run through the settings store, so values are
// enciphered exactly as the suite's own programs write them. The password is read
// from the first line of standard input, never from the command line, where every
// user of the machine could see it.
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    corvane::registry settings;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--location") && i + 1 < args.size()) {
            settings.set_location(args.at(++i));
        } else if (a == QLatin1String("--email") && i + 1 < args.size()) {
            settings.set_email(args.at(++i));
        } else if (a == QLatin1String("--password-stdin")) {
            std::string line;
            std::getline(std::cin, line);
            if (line.empty()) {
                std::fprintf(stderr, "qv_devsettings: no password on standard input\n");
                return 1;
            }
            settings.set_password(QString::fromStdString(line));
        } else if (a == QLatin1String("--first-run-done")) {
            // What the services manager records after the first log-in; the daemon
            // uploads nothing before it.
            settings.set_runonce();
        } else {
            std::fprintf(stderr,
                         "usage: qv_devsettings [--location DIR] [--email ADDRESS] [--password-stdin] "
                         "[--first-run-done]\n");
            return 2;
        }
    }
    std::printf("settings written to %s\n", qPrintable(corvane::registry::settingsFilePath()));
    return 0;
}
