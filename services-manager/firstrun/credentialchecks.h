#pragma once

#include <QString>

// The rules by which the create-account page judges a new e-mail address and
// password. Only that page uses them; log-in checks are the service's.
enum email_check_t { EMAIL_OK = 0, EMAIL_TOO_SHORT = 1, EMAIL_INVALID = 2, EMAIL_MISMATCH = 3 };
enum password_check_t { PASSWORD_OK = 0, PASSWORD_TOO_SHORT = 1, PASSWORD_TOO_LONG = 2, PASSWORD_MISMATCH = 3 };

email_check_t verifyEmailPair(const QString& email, const QString& confirmation);
password_check_t verifyPasswordPair(const QString& password, const QString& confirmation);

// The message shown beside the fields ("" for the OK verdicts).
QString emailCheckText(email_check_t check);
QString passwordCheckText(password_check_t check);

// The password strength meter: the tier a password falls in, from its length
// and the classes of characters it draws on. It only informs.
struct PasswordStrength {
    QString word; // "Too short", "Weak", "Fair", "Good", "Strong"
    QString wordColour; // "#999999", "#D85724", ...
    int barValue = 0;
    QString chunkColour; // empty for "Too short": the bar keeps its style
    double entropy = 0;
};
PasswordStrength passwordStrength(const QString& password);
// The strength label's text for a value (already coloured as rich text).
QString passwordStrengthLabel(const QString& value);
