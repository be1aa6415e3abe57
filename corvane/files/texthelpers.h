#ifndef CORVANE_TEXTHELPERS_H
#define CORVANE_TEXTHELPERS_H

#include <QByteArray>
#include <QString>

namespace corvane {

// Prints "Error: input string was not valid" (no line end) on standard output.
void printInvalidInput();
// A signed decimal int up to the first blank; prints the error line and throws
// boost::bad_lexical_cast when it is not one.
int parseNumber(QByteArray text);
QString numberToText(int number);
// The number left-aligned in exactly 8 characters, blank-filled.
QByteArray numberToPaddedText(int number);
bool isValidEmailAddress(const QString& text);

} // namespace corvane

#endif
