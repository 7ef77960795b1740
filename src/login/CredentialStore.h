#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QSettings;

// The remembered sign-in of the current user. The e-mail is a plain value "Email" under
// "Software\Quimbelo" of the user's own settings (the registry on Windows); the password lives only
// in the operating system's credential store, entry "Password" of service "Quimbelo". A store that
// does not answer, refuses or is missing makes the password simply not remembered: sign-in never
// waits longer than the timeout for it and never reports it. A store that would open a window (a
// keyring to create or unlock) is left alone the same way, so no window takes the keyboard.
//
// A password is offered only together with a remembered e-mail. When a password that should go
// cannot be deleted (or replaced), the value "PasswordDeletePending" in the settings says so: no
// password is offered while it stands, and the delete is tried again at every later use of the
// store until the store confirms it.
class CredentialStore
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{3000};

    explicit CredentialStore(std::chrono::milliseconds timeout = defaultTimeout);

    struct Remembered
    {
        QString email;
        QString password;
    };

    // Reads what is remembered without creating anything. A password left in the plain settings by an
    // older version is moved into the credential store and removed from the settings on the way.
    Remembered read();

    // Box checked: writes both values (the settings key is created when missing).
    void remember(const QString& email, const QString& password);

    // Box unchecked: deletes both values; a missing value is no error and the key itself stays.
    void forget();

    // The credential store alone; false when it failed or did not answer in time (nothing is thrown).
    // readSecret() also answers false for a missing entry, leaving `secret` empty. They do not ask
    // whether the store would open a window: the three operations above do.
    bool readSecret(QString& secret);
    bool writeSecret(const QString& secret);
    bool deleteSecret();

    static const QString serviceName;   // "Quimbelo"
    static const QString emailValue;    // "Email"
    static const QString secretKey;     // "Password"
    static const QString pendingDelete; // "PasswordDeletePending"

private:
    // True when the store can be used without a window; asked once per operation.
    bool storeReady();
    // Replaces the stored password; where that fails, the old one is deleted or marked to be.
    void storeSecret(QSettings& settings, const QString& secret, bool ready);
    // Deletes the stored password, or (markIfRefused) marks it to be deleted later.
    void dropSecret(QSettings& settings, bool ready, bool markIfRefused);

    std::chrono::milliseconds m_timeout;
};
