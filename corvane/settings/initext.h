#ifndef CORVANE_INITEXT_H
#define CORVANE_INITEXT_H

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace corvane {

// The text of an INI settings file holding these keys, in the form that QSettings
// reads back to the same texts (keys with "/" go to their group's section, the
// others to [General]). Every value is written as a quoted text with escapes for
// anything outside printable ASCII, so no value is mistaken for a list, a comment
// or a typed value; a list is written as a list of such texts.
QByteArray iniText(const QVariantMap& values);

// One key or section name as QSettings' INI form escapes it ("upload slots" ->
// "upload%20slots", "/" -> "\").
QByteArray iniEscapedKey(const QString& key);
// One value as a quoted INI text ("@" doubled at its start, as QSettings reads it).
QByteArray iniQuotedText(const QString& text);

} // namespace corvane

#endif
