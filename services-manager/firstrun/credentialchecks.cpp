/*
 * Judges the e-mail address and password typed for a new account, each with its confirmation, and
 * turns the verdicts into messages. It also rates a password's strength from an entropy estimate,
 * which has no part in the verdict. The functions keep no state between calls, and in the pair
 * checks the first rule that fails decides the answer, so the order of the tests matters.
 */
#include "credentialchecks.h"

#include <cmath>
#include <limits>

email_check_t verifyEmailPair(const QString& email, const QString& confirmation)
{
    if (email.contains(QLatin1String("quovra"), Qt::CaseInsensitive)
        || confirmation.contains(QLatin1String("quovra"), Qt::CaseInsensitive))
        return EMAIL_INVALID;
    if (email.size() <= 2)
        return EMAIL_TOO_SHORT;
    if (email.count(QLatin1Char('@')) != 1)
        return EMAIL_INVALID;
    const int at = email.indexOf(QLatin1Char('@'));
    // The search starts at the '@', so a dot before it does not count: "a.b@host" is invalid.
    if (email.indexOf(QLatin1Char('.'), at) < 0)
        return EMAIL_INVALID;
    if (email.size() - at < 5)
        return EMAIL_INVALID;
    if (email != confirmation)
        return EMAIL_MISMATCH;
    // Tested after the comparison, so a differing pair that holds one of these characters is
    // reported as a mismatch.
    static const QString forbidden = QStringLiteral("\")<\\");
    for (const QChar c : forbidden) {
        if (email.contains(c) || confirmation.contains(c))
            return EMAIL_INVALID;
    }
    return EMAIL_OK;
}

password_check_t verifyPasswordPair(const QString& password, const QString& confirmation)
{
    if (password.size() < 6)
        return PASSWORD_TOO_SHORT;
    // An overlong confirmation is reported as too long rather than as a mismatch. One that is too
    // short simply fails the comparison below.
    if (password.size() > 15 || confirmation.size() > 15)
        return PASSWORD_TOO_LONG;
    return password == confirmation ? PASSWORD_OK : PASSWORD_MISMATCH;
}

QString emailCheckText(email_check_t check)
{
    switch (check) {
    case EMAIL_TOO_SHORT: return QStringLiteral("Email too short.");
    case EMAIL_INVALID: return QStringLiteral("Email is invalid.");
    case EMAIL_MISMATCH: return QStringLiteral("Emails do not match.");
    default: return QString();
    }
}

QString passwordCheckText(password_check_t check)
{
    switch (check) {
    case PASSWORD_TOO_SHORT: return QStringLiteral("Password too short");
    case PASSWORD_TOO_LONG: return QStringLiteral("Password must not exceed 15 characters");
    case PASSWORD_MISMATCH: return QStringLiteral("Passwords do not match.");
    default: return QString();
    }
}

// Estimates entropy as length times log2 of the pool, where each character class seen adds its
// size once, however often it occurs. "abcdef" gives 6 * log2(26), about 28, and is Weak;
// "Abcdef12" gives 8 * log2(62), about 47.6, and is Fair.
PasswordStrength passwordStrength(const QString& password)
{
    PasswordStrength s;
    if (password.size() < 6) {
        s.word = QStringLiteral("Too short");
        s.wordColour = QStringLiteral("#999999");
        s.barValue = 0;
        s.entropy = 0;
        return s;
    }
    enum { LowerLatin1, UpperLatin1, LowerOther, UpperOther, Mark, Number, Space, Symbol, ClassCount };
    // Indexed by the enum above, so both must keep the same order.
    static const int sizes[ClassCount] = { 26, 26, 26, 26, 33, 10, 1, 33 };
    bool seen[ClassCount] = {};
    for (const QChar c : password) {
        // Accented letters up to 0xFF share the class of the plain ones.
        const bool latin1 = c.unicode() <= 0xFF;
        switch (c.category()) {
        case QChar::Letter_Lowercase: seen[latin1 ? LowerLatin1 : LowerOther] = true; break;
        case QChar::Letter_Uppercase: seen[latin1 ? UpperLatin1 : UpperOther] = true; break;
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing: seen[Mark] = true; break;
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other: seen[Number] = true; break;
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: seen[Space] = true; break;
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Symbol_Other: seen[Symbol] = true; break;
        default: break; // punctuation, title-case letters and the like add nothing
        }
    }
    int pool = 0;
    for (int i = 0; i < ClassCount; ++i)
        pool += seen[i] ? sizes[i] : 0;
    // A password of punctuation alone, such as "!!!!!!", leaves the pool at 0; minus infinity puts
    // it in the Weak tier. Spaces alone give a pool of 1 and an entropy of 0.
    s.entropy = pool > 0 ? password.size() * std::log2(double(pool)) : -std::numeric_limits<double>::infinity();

    // Each limit belongs to the tier above it: exactly 52 is Good, not Fair.
    if (s.entropy < 40) {
        s.word = QStringLiteral("Weak");
        s.wordColour = QStringLiteral("#D85724");
        s.barValue = 10;
        s.chunkColour = QStringLiteral("rgb(216,87,36)");
    } else if (s.entropy < 52) {
        s.word = QStringLiteral("Fair");
        s.wordColour = QStringLiteral("#F08C0D");
        s.barValue = 40;
        s.chunkColour = QStringLiteral("rgb(240,164,34)");
    } else if (s.entropy < 64) {
        s.word = QStringLiteral("Good");
        s.wordColour = QStringLiteral("#0584D4");
        s.barValue = 70;
        s.chunkColour = QStringLiteral("rgb(78,163,242)");
    } else {
        s.word = QStringLiteral("Strong");
        s.wordColour = QStringLiteral("#679E00");
        s.barValue = 100;
        s.chunkColour = QStringLiteral("rgb(119,184,0)");
    }
    return s;
}

QString passwordStrengthLabel(const QString& value)
{
    // The value is inserted as it is, so a colour set by its own markup takes the place of the
    // blue.
    return QStringLiteral("<b>Password strength:</b> <font style='color: blue;'>%1</font>").arg(value);
}
