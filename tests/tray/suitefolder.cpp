#include "suitefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SuiteFolder::SuiteFolder()
{
    const QString bin = qEnvironmentVariable("QV_BIN_DIR");
    const QString tests = qEnvironmentVariable("QV_TEST_BIN_DIR");
    // Copies, not links: a program finds its folder through /proc/self/exe,
    // which names the link's target.
    m_ok = m_dir.isValid();
    for (const QString& name :
         { QStringLiteral("qv_tarvik"), QStringLiteral("qv_draxle"), QStringLiteral("libquovra_api_connect.so"),
           QStringLiteral("quovra_api_connect.conf") }) {
        // A file missing from the build folder is passed over here; only a copy that fails clears
        // m_ok. The check after both loops makes qv_tarvik the one file of this list that must be
        // there.
        if (QFile::exists(bin + QLatin1Char('/') + name))
            m_ok = m_ok && QFile::copy(bin + QLatin1Char('/') + name, m_dir.filePath(name));
    }
    for (const QString& name : { QStringLiteral("qv_olvex"), QStringLiteral("qv_selkor"), QStringLiteral("qv_yortel") })
        m_ok = m_ok && QFile::copy(tests + QStringLiteral("/qv_standin"), m_dir.filePath(name));
    m_ok = m_ok && QFile::exists(m_dir.filePath(QStringLiteral("qv_tarvik")));
}

QList<SuiteFolder::Event> SuiteFolder::events() const
{
    QList<Event> out;
    QFile log(logPath());
    // The log appears with the first event, so failing to open it counts as no events yet.
    if (!log.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The text ends in a newline, so the split leaves an empty last piece, which is dropped
        // here.
        if (words.size() < 2)
            continue;
        // "qv_olvex start 4711 daemon=1" becomes program qv_olvex, what "start" and rest { "4711",
        // "daemon=1" }.
        out.append({ words.at(0), words.at(1), words.mid(2) });
    }
    return out;
}

QList<SuiteFolder::Event> SuiteFolder::events(const QString& program, const QString& what) const
{
    QList<Event> out;
    for (const Event& e : events()) {
        if (e.program == program && e.what == what)
            out.append(e);
    }
    return out;
}

qint64 SuiteFolder::lastStartPid(const QString& program) const
{
    const QList<Event> starts = events(program, QStringLiteral("start"));
    return starts.isEmpty() || starts.last().rest.isEmpty() ? 0 : starts.last().rest.first().toLongLong();
}

QList<qint64> SuiteFolder::runningPrograms() const
{
    QList<qint64> out;
    // The kernel's exe links hold resolved paths, hence the canonical form. The closing slash
    // keeps a folder /tmp/ab from matching /tmp/abc.
    const QString prefix = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/');
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // The program name in parentheses may itself hold spaces or brackets, so the state
            // letter is looked up from the last ')': in "4711 (qv_olvex) S" that is index 14, the
            // letter at 16.
            const int close = line.lastIndexOf(')');
            // A zombie has ended and only awaits its parent, so it does not count as running.
            if (close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z')
                continue;
        }
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (exe.startsWith(prefix))
            out.append(pid);
    }
    return out;
}

void SuiteFolder::setFailing(const QString& program, bool failing)
{
    const QString flag = m_dir.filePath(QStringLiteral("fail-") + program);
    if (failing) {
        QFile f(flag);
        f.open(QIODevice::WriteOnly);
    } else {
        QFile::remove(flag);
    }
}
