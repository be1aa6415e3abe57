#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// Reads the service's update description and compares release versions.
//
// The description is looked up by plain text search, not parsed as XML: an
// element is "<name>" ... "</name>" with nothing else inside the brackets, and a
// path "package/child" looks for the child only inside the package's text. Every
// blank of a value is dropped and line breaks around it are trimmed.
//
// Versions are dotted lists of elements; an element is a run of digits, a run of
// other characters, or a mix of both compared run by run. Digit runs compare as
// numbers of any length, so no version number can overflow.
class CUpdateVersionHandler : public QObject {
    Q_OBJECT
public:
    explicit CUpdateVersionHandler(QObject* parent = nullptr);

    // The text of the element at path ("ubuntu64-package/version"), or empty.
    static QString getTagValue(QString path, QString document);

    // 1 when a is newer than b, -1 when older, 0 when equal.
    static int compareVersions(const QByteArray& a, const QByteArray& b);

    static int compareLists(const QList<QByteArray>& a, const QList<QByteArray>& b);
    static int compareElements(const QByteArray& x, const QByteArray& y);
    // Maximal stretches of digits and of other characters, in order.
    static QList<QByteArray> splitRuns(const QByteArray& element);
};
