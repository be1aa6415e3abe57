/*
 * Loads the deployment file into one table of "section/key" texts and answers from it. The first
 * lookup finds and parses the file through withConfig; later ones use the same table until
 * reload() builds another. A mutex guards the table and results are copied out, so a caller holds
 * nothing that a reload on another thread could take away. A missing file leaves an empty table
 * and a message on stderr.
 */
#include "corvane/settings/deployment.h"
#include "corvane/settings/servicehost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace corvane {

namespace {

const char* const FILE_NAME = "tandro-deployment.ini";

struct Config {
    bool loaded = false;
    QString path;
    QHash<QString, QString> values;
};

QMutex g_mutex;
std::unique_ptr<Config> g_config;

QString programDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // No application object yet: the running executable's own folder.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
}

QStringList searchFolders()
{
    QStringList dirs;
    dirs << programDirectory();
    const QByteArray binDir = qgetenv("QV_BIN_DIR");
    if (!binDir.isEmpty())
        dirs << QString::fromLocal8Bit(binDir);
    dirs.removeAll(QString());
    return dirs;
}

QString findFile()
{
    const QByteArray env = qgetenv("QV_DEPLOYMENT_FILE");
    // A path named in the environment is returned without testing that it exists, and the folders
    // are then not searched. A wrong name thus ends in the missing-file message.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    for (const QString& d : searchFolders()) {
        const QString p = QDir(d).filePath(QLatin1String(FILE_NAME));
        if (QFileInfo::exists(p))
            return p;
    }
    return QString();
}

std::unique_ptr<Config> load()
{
    auto c = std::make_unique<Config>();
    c->path = findFile();
    QFile f(c->path);
    // The path is already set, so it keeps the name of a file that cannot be opened while loaded
    // stays false. The message function used here must not go through withConfig: the mutex is
    // held, and locking it again would hang.
    if (c->path.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "%s\n", deployment::missingFileText(c->path).toLocal8Bit().constData());
        return c;
    }
    c->loaded = true;
    QString section;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // Splits at the first '=', so a value may contain more of them. Under [hosts], "test =
        // a:80" is stored as "hosts/test" with the value "a:80"; lines without '=' or with nothing
        // before it are dropped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        c->values.insert(section.isEmpty() ? key : section + QLatin1Char('/') + key, value);
    }
    return c;
}

// Callers copy what they need under the lock, so reload() may replace the table.
template <typename F> auto withConfig(F f)
{
    // The mutex is not recursive, so f must not call back into functions that look up values. A
    // failed load is stored too, so the search and its message are not repeated at each lookup.
    QMutexLocker lock(&g_mutex);
    if (!g_config)
        g_config = load();
    return f(*g_config);
}

QVector<int> positions(const QString& key, const QVector<int>& fallback)
{
    // All or nothing: "1, 2, 3, 4" is taken, while three numbers, a 17 or a word gives the whole
    // fallback. An absent key splits into no parts and ends there too.
    const QStringList parts = deployment::value(key).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QVector<int> out;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 16)
            return fallback;
        out << v;
    }
    return out.size() == 4 ? out : fallback;
}

} // namespace

QString deployment::missingFileText(const QString& path)
{
    QString where;
    if (!path.isEmpty())
        where = path + QStringLiteral(" (named by QV_DEPLOYMENT_FILE) cannot be read");
    else
        where = QStringLiteral("not found in ") + searchFolders().join(QStringLiteral(" or "));
    return QStringLiteral("The deployment file ") + QLatin1String(FILE_NAME) + QStringLiteral(" is missing: ") + where
        + QStringLiteral(". Without it no password, e-mail address or other secret is stored; put the file "
                         "beside the programs or name it in QV_DEPLOYMENT_FILE.");
}

QString deployment::missingFileText()
{
    // Asks the environment again, not the loaded table, so it neither loads a file nor tells
    // whether one was found.
    return missingFileText(qEnvironmentVariable("QV_DEPLOYMENT_FILE"));
}

QString deployment::value(const QString& sectionAndKey)
{
    return withConfig([&](const Config& c) { return c.values.value(sectionAndKey); });
}

QByteArray deployment::cipherKeyBase()
{
    QByteArray k = value(QStringLiteral("cipher/key_base")).toLatin1().left(16);
    while (k.size() < 16)
        k.append('\0');
    return k;
}

QString deployment::keyMarker()
{
    return value(QStringLiteral("cipher/key_marker"));
}
QString deployment::proxyKeyMarker()
{
    return value(QStringLiteral("cipher/proxy_key_marker"));
}

QVector<int> deployment::keyAddressPositions()
{
    return positions(QStringLiteral("cipher/key_address_chars"), { 12, 13, 15, 16 });
}

QVector<int> deployment::machineMarkerPositions()
{
    return positions(QStringLiteral("cipher/machine_marker_chars"), { 9, 10, 12, 13 });
}

QByteArray deployment::applicationKey()
{
    return value(QStringLiteral("daemon/application_key")).toLatin1();
}

QString deployment::productionHost()
{
    return value(QStringLiteral("hosts/production"));
}
QString deployment::developmentHost()
{
    return value(QStringLiteral("hosts/development"));
}
QString deployment::testHost()
{
    return value(QStringLiteral("hosts/test"));
}

QString deployment::webHost(int environment)
{
    // The choice itself is made in one place only.
    return serviceHost(environment);
}

QString deployment::testAccountEmail()
{
    return value(QStringLiteral("diagnostics/test_account_email"));
}
QString deployment::testAccountPassword()
{
    return value(QStringLiteral("diagnostics/test_account_password"));
}

QString deployment::filePath()
{
    return withConfig([](const Config& c) { return c.path; });
}
bool deployment::isLoaded()
{
    return withConfig([](const Config& c) { return c.loaded; });
}

void deployment::reload()
{
    QMutexLocker lock(&g_mutex);
    // Replaces the table even when the new load fails, so old values do not outlive a missing
    // file. Readers wait on the mutex meanwhile.
    g_config = load();
}

} // namespace corvane
