#include "cupdateversionhandler.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The leading digits of text without leading zeros ("" for zero or no digits).
QByteArray leadingNumber(const QByteArray& text)
{
    int end = 0;
    while (end < text.size() && isDigit(text.at(end)))
        ++end;
    int start = 0;
    while (start < end && text.at(start) == '0')
        ++start;
    return text.mid(start, end - start);
}

int sign(int v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

CUpdateVersionHandler::CUpdateVersionHandler(QObject* parent)
    : QObject(parent)
{
}

QString CUpdateVersionHandler::getTagValue(QString path, QString document)
{
    // The path takes the document's letter case where it occurs in any case, so
    // package names match however the service writes them.
    const int found = document.indexOf(path, 0, Qt::CaseInsensitive);
    if (found >= 0)
        path = document.mid(found, path.size());

    int slash;
    while ((slash = path.indexOf(QLatin1Char('/'))) >= 0) {
        document = getTagValue(path.left(slash), document);
        path = path.mid(slash + 1);
    }

    const QString open = QLatin1Char('<') + path + QLatin1Char('>');
    const QString close = QStringLiteral("</") + path + QLatin1Char('>');
    const int openAt = document.indexOf(open);
    const int closeAt = document.indexOf(close);
    if (openAt < 0 || closeAt < 0)
        return QString();

    const int valueStart = openAt + open.size();
    QString value = closeAt < valueStart ? document.mid(valueStart) : document.mid(valueStart, closeAt - valueStart);
    value.remove(QLatin1Char(' '));
    // A value written on a line of its own would otherwise begin with a line
    // break and compare older than every release.
    return value.trimmed();
}

int CUpdateVersionHandler::compareVersions(const QByteArray& a, const QByteArray& b)
{
    return compareLists(a.split('.'), b.split('.'));
}

int CUpdateVersionHandler::compareLists(const QList<QByteArray>& a, const QList<QByteArray>& b)
{
    if (a.isEmpty())
        return b.isEmpty() ? 0 : -1;
    if (b.isEmpty())
        return 1;
    const int common = qMin(a.size(), b.size());
    for (int i = 0; i < common; ++i) {
        const int r = compareElements(a.at(i), b.at(i));
        if (r != 0)
            return r;
    }
    if (a.size() < b.size())
        return -1;
    if (a.size() > b.size())
        return 1;
    return 0;
}

int CUpdateVersionHandler::compareElements(const QByteArray& x, const QByteArray& y)
{
    const QList<QByteArray> xr = splitRuns(x);
    const QList<QByteArray> yr = splitRuns(y);
    if (xr.size() >= 2 || yr.size() >= 2)
        return compareLists(xr, yr);

    if (x.isEmpty())
        return y.isEmpty() ? 0 : -1;
    if (y.isEmpty())
        return 1;

    if (isDigit(x.at(0))) {
        // Numbers compare by their digits: the longer number (without leading
        // zeros) is larger, equal lengths compare digit by digit.
        const QByteArray nx = leadingNumber(x);
        const QByteArray ny = leadingNumber(y);
        if (nx.size() != ny.size())
            return nx.size() > ny.size() ? 1 : -1;
        return sign(qstrcmp(nx, ny));
    }

    const int common = qMin(x.size(), y.size());
    for (int i = 0; i < common; ++i) {
        const uchar cx = static_cast<uchar>(x.at(i));
        const uchar cy = static_cast<uchar>(y.at(i));
        if (cx != cy)
            return cx > cy ? 1 : -1;
    }
    return sign(x.size() - y.size());
}

QList<QByteArray> CUpdateVersionHandler::splitRuns(const QByteArray& element)
{
    QList<QByteArray> runs;
    int start = 0;
    for (int i = 1; i <= element.size(); ++i) {
        if (i == element.size() || isDigit(element.at(i)) != isDigit(element.at(i - 1))) {
            runs << element.mid(start, i - start);
            start = i;
        }
    }
    return runs;
}
