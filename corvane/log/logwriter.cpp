#include "corvane/log/logwriter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>

namespace corvane {
namespace log {

Writer::Writer(int logfile, QObject* parent)
    : Writer(logFilePath(logfile), parent)
{
}

Writer::Writer(const QString& basePath, QObject* parent)
    : QObject(parent)
    , m_basePath(basePath)
{
    if (!m_basePath.isEmpty()) {
        m_live.setFileName(m_basePath + QLatin1Char('0'));
        const QFileInfo info(m_live.fileName());
        m_byteCount = info.exists() ? info.size() : 0;
    }
}

Writer::~Writer() = default;

void Writer::syncByteCount()
{
    if (m_basePath.isEmpty())
        return;
    const QFileInfo info(m_live.fileName());
    m_byteCount = info.exists() ? info.size() : 0;
}

bool Writer::write(int level, record_t record)
{
    // An unknown log selector has no path: refuse rather than write into the working folder.
    if (m_basePath.isEmpty())
        return false;
    if (m_byteCount > ROTATE_LIMIT) {
        if (!rotate())
            return false;
        m_byteCount = 0;
    }
    // Unbuffered: the write itself says how much the disk took, and nothing is left in
    // a buffer that the close would append after a failure.
    if (!m_live.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (!record.contains(FIELD_DATE))
        record[FIELD_DATE] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    record[FIELD_LEVEL] = QLatin1String(level_txt[(level >= 0 && level <= 4) ? level : 0]);

    QByteArray buffer;
    {
        QTextStream out(&buffer, QIODevice::WriteOnly);
        out.setEncoding(QStringConverter::System);
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            if (it.key() < 0 || it.key() >= FIELD_COUNT)
                continue;
            QString value = it.value();
            value.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out << field_txt[it.key()] << ": " << value << '\n';
        }
        out << '\n';
    }
    // A record the disk took in part is cut off again, so a full disk leaves no half
    // record that would run into the next one.
    const qint64 before = m_live.size();
    const bool ok = m_live.write(buffer) == buffer.size();
    if (!ok)
        m_live.resize(before);
    m_live.close();
    if (!ok)
        return false;
    m_byteCount += buffer.size();
    return true;
}

bool Writer::rotate()
{
    m_live.close();
    const QString g0 = m_basePath + QLatin1Char('0');
    const QString g1 = m_basePath + QLatin1Char('1');
    const QString g2 = m_basePath + QLatin1Char('2');
    if (QFile::exists(g2) && !QFile::remove(g2))
        return false;
    if (QFile::exists(g1) && !QFile::rename(g1, g2))
        return false;
    if (QFile::exists(g0) && !QFile::rename(g0, g1))
        return false;
    return true;
}

} // namespace log
} // namespace corvane
