/*
 * Parses the service's text dump once, in the constructor, into lists of records, which the
 * lookups then only read. Each line is cut at its first blank into a kind and a run of name=value
 * pairs. Two parsers split that run alike and differ only in how they decode the values. An object
 * is therefore a snapshot: a later state needs a new one built from a fresh dump.
 */
#include "servicestate.h"

#include "refservice.h"

ServiceState::ServiceState(const QString& dump)
{
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const int blank = line.indexOf(QLatin1Char(' '));
        // split() keeps empty pieces, so the one after a closing newline ends here.
        if (blank < 0)
            continue;
        const QString kind = line.left(blank);
        const QMap<QString, QString> f = recordFields(line.mid(blank + 1));
        if (kind == QLatin1String("file")) {
            // The braces fill the struct in its declared order, so its members can't be reordered
            // without changing this list.
            files << File { f.value(QStringLiteral("quickkey")),
                            f.value(QStringLiteral("folder_key")),
                            f.value(QStringLiteral("name")),
                            rawFields(line.mid(blank + 1)).value(QStringLiteral("name")),
                            f.value(QStringLiteral("size")).toLongLong(),
                            f.value(QStringLiteral("sha256")) };
        } else if (kind == QLatin1String("folder")) {
            folders << Folder { f.value(QStringLiteral("folder_key")), f.value(QStringLiteral("name")),
                                f.value(QStringLiteral("parent")),
                                rawFields(line.mid(blank + 1)).value(QStringLiteral("name")) };
        } else if (kind == QLatin1String("ticket")) {
            tickets << Ticket { f.value(QStringLiteral("ticket")), f.value(QStringLiteral("folder_key")),
                                f.value(QStringLiteral("name")), f.value(QStringLiteral("state")),
                                f.value(QStringLiteral("quickkey")) };
        } else if (kind == QLatin1String("token")) {
            tokens << f;
        }
    }
}

QMap<QString, QString> ServiceState::recordFields(const QString& rest)
{
    QMap<QString, QString> fields;
    for (const QString& pair : rest.split(QLatin1Char('&'))) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // Only the first "=" separates: "a=b=c" gives "a" the value "b=c". Pairs with no "=" or no
        // name are dropped.
        if (eq > 0)
            fields.insert(pair.left(eq), RefService::decode(pair.mid(eq + 1).toUtf8()));
    }
    return fields;
}

QMap<QString, QByteArray> ServiceState::rawFields(const QString& rest)
{
    QMap<QString, QByteArray> fields;
    for (const QString& pair : rest.split(QLatin1Char('&'))) {
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0) {
            QByteArray v = pair.mid(eq + 1).toLatin1();
            // Must come before the percent-decoding: "a+b%2Bc" becomes "a b+c", while the other
            // order would turn the encoded plus into a blank too.
            v.replace('+', ' ');
            fields.insert(pair.left(eq), QByteArray::fromPercentEncoding(v));
        }
    }
    return fields;
}

QList<ServiceState::File> ServiceState::filesIn(const QString& folderKey) const
{
    QList<File> out;
    for (const File& f : files) {
        if (f.folderKey == folderKey)
            out << f;
    }
    return out;
}

QString ServiceState::folderKey(const QString& name, const QString& parent) const
{
    for (const Folder& f : folders) {
        if (f.name == name && f.parent == parent)
            return f.key;
    }
    return QString();
}

QStringList ServiceState::names(const QList<File>& list)
{
    QStringList n;
    for (const File& f : list)
        n << f.name;
    n.sort();
    return n;
}
