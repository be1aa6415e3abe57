/*
 * Converts between numbers and text with boost::lexical_cast, reporting a failed conversion on
 * standard output before passing the exception on, and checks the rough shape of an e-mail
 * address.
 */
#include "corvane/files/texthelpers.h"

#include <QRegularExpression>

#include <boost/lexical_cast.hpp>
#include <iostream>

namespace corvane {

void printInvalidInput()
{
    std::cout << "Error: input string was not valid";
}

int parseNumber(QByteArray text)
{
    // The NULs make the text end at the first blank: "42 7" gives 42, while a leading blank leaves
    // an empty text, which throws.
    text.replace(' ', '\0');
    const std::string digits(text.constData()); // up to the first NUL
    try {
        return boost::lexical_cast<int>(digits);
    } catch (const boost::bad_lexical_cast&) {
        printInvalidInput();
        std::cout << std::endl;
        throw;
    }
}

QString numberToText(int number)
{
    try {
        return QString::fromLatin1(boost::lexical_cast<std::string>(number).c_str());
    } catch (const boost::bad_lexical_cast&) {
        printInvalidInput();
        std::cout << std::endl;
        throw;
    }
}

QByteArray numberToPaddedText(int number)
{
    QByteArray out = numberToText(number).toLatin1();
    // Eight blanks fill up even the shortest text, and left() drops the surplus: 42 gives "42" and
    // six blanks.
    out.append("        ");
    return out.left(8);
}

bool isValidEmailAddress(const QString& text)
{
    static const QRegularExpression forbidden(QStringLiteral("[\")<\\\\]+"));
    if (text.contains(QLatin1Char(' ')))
        return false;
    if (text.size() < 3)
        return false;
    if (forbidden.match(text).hasMatch())
        return false;
    if (text.count(QLatin1Char('@')) != 1)
        return false;
    const int at = text.indexOf(QLatin1Char('@'));
    if (text.indexOf(QLatin1Char('.'), at + 1) < 0)
        return false;
    return text.size() - at > 4;
}

} // namespace corvane
