#include "corvane/settings/initext.h"

#include <QMap>
#include <QStringList>

namespace corvane {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QByteArray listText(const QStringList& list)
{
    // As QSettings writes lists: an empty one as an invalid value, which reads back as
    // an empty list.
    if (list.isEmpty())
        return QByteArrayLiteral("@Invalid()");
    QByteArray out;
    for (const QString& item : list) {
        if (!out.isEmpty())
            out += ", ";
        out += iniQuotedText(item);
    }
    return out;
}

} // namespace

QByteArray iniEscapedKey(const QString& key)
{
    QByteArray out;
    out.reserve(key.size() * 3 / 2);
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
                   || c == u'-' || c == u'.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += HexDigits[c / 16];
            out += HexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += HexDigits[(c >> shift) & 0xF];
        }
    }
    return out;
}

QByteArray iniQuotedText(const QString& text)
{
    // A text that begins with "@" would be read as a typed value: QSettings doubles it.
    const QString s = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    QByteArray out;
    out.reserve(s.size() + 2);
    out += '"';
    bool afterHexEscape = false;
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        // A hex escape takes every hex digit that follows it: such a digit is escaped too.
        if (c < 0x20 || c >= 0x7F || (afterHexEscape && isHexDigit(c))) {
            out += "\\x";
            out += QByteArray::number(uint(c), 16);
            afterHexEscape = true;
            continue;
        }
        afterHexEscape = false;
        if (c == u'"' || c == u'\\')
            out += '\\';
        out += char(c);
    }
    out += '"';
    return out;
}

QByteArray iniText(const QVariantMap& values)
{
    // Section -> lines; QSettings takes the part before the first "/" as the section.
    QMap<QByteArray, QByteArray> sections;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString& key = it.key();
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        QByteArray section;
        QString name = key;
        if (slash < 0) {
            section = QByteArrayLiteral("General");
        } else {
            const QString group = key.left(slash);
            section = group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ? QByteArrayLiteral("%General")
                                                                                        : iniEscapedKey(group);
            name = key.mid(slash + 1);
        }
        const QVariant& v = it.value();
        const QByteArray text
            = v.typeId() == QMetaType::QStringList ? listText(v.toStringList()) : iniQuotedText(v.toString());
        sections[section] += iniEscapedKey(name) + '=' + text + '\n';
    }
    QByteArray out;
    // [General] first, as QSettings writes it.
    if (sections.contains(QByteArrayLiteral("General")))
        out += "[General]\n" + sections.take(QByteArrayLiteral("General"));
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it) {
        if (!out.isEmpty())
            out += '\n';
        out += '[' + it.key() + "]\n" + it.value();
    }
    return out;
}

} // namespace corvane
