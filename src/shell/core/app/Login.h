#pragma once
// The login check: the two program users "admin" and "user", each with the
// password kept scrambled in the project settings. Three checked tries per
// showing of the dialog; the fourth confirmation ends it as cancelled.
#include <QSqlDatabase>
#include <QString>

// The user name is exactly "admin" or "user" (letter case counts) and the
// password equals the stored one (a missing row reads as the empty text).
bool CheckLogin(const QSqlDatabase& db, const QString& user, const QString& password);

enum class LoginResult { Accepted, Rejected, Exhausted };

class LoginAttempts {
public:
    static constexpr int kTries = 3;
    void Reset() { presses_ = 0; }
    // One confirmation: Exhausted (without a check) on the fourth one.
    LoginResult Submit(const QSqlDatabase& db, const QString& user, const QString& password);

private:
    int presses_ = 0;
};

// The password dialog's check: the administrator's password needs the
// current one. Returns an empty text when the change may be stored, else the
// message; focusNew2 tells which field the message is about.
QString CheckPasswordChange(const QSqlDatabase& db, const QString& user, const QString& currentPassword,
                            const QString& newPassword, const QString& repeatedPassword, bool* aboutRepeat = nullptr);
