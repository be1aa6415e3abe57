/*
 * Joins folder and name into a path and reads that file as text.
 */
#include "stylesheets.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace corvane {

QString StyleSheets::directory()
{
    // Computed once, so the first call must come after the QCoreApplication exists.
    static const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/styles");
    return dir;
}

QString StyleSheets::get(const QString& name)
{
    QFile file(directory() + QLatin1Char('/') + name + QStringLiteral(".css"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    return in.readAll();
}

} // namespace corvane
