/*
 * Checks logins and password changes against the setting stored under the user's name, and counts
 * login attempts up to a limit.
 */
#include "shell/app/Login.h"

#include "shell/ProjectSettings.h"

bool CheckLogin(const QSqlDatabase& db, const QString& user, const QString& password)
{
    if (user != QLatin1String("admin") && user != QLatin1String("user"))
        return false;
    return password == ReadScrambledSetting(db, user);
}

LoginResult LoginAttempts::Submit(const QSqlDatabase& db, const QString& user, const QString& password)
{
    // Counted before the check, so once kTries presses are used up even the right password gets
    // Exhausted.
    ++presses_;
    if (presses_ > kTries)
        return LoginResult::Exhausted;
    return CheckLogin(db, user, password) ? LoginResult::Accepted : LoginResult::Rejected;
}

QString CheckPasswordChange(const QSqlDatabase& db, const QString& user, const QString& currentPassword,
                            const QString& newPassword, const QString& repeatedPassword, bool* aboutRepeat)
{
    // Cleared before the checks, so true is left only by a repeat mismatch; the pointer may be
    // null.
    if (aboutRepeat)
        *aboutRepeat = false;
    if (user == QLatin1String("admin") && currentPassword != ReadScrambledSetting(db, user))
        return QStringLiteral("Неверно указан текущий пароль!!!");
    if (newPassword != repeatedPassword) {
        if (aboutRepeat)
            *aboutRepeat = true;
        return QStringLiteral("Введенные пароли не совпадают!!!");
    }
    return {};
}
