#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QSettings;

// The remembered sign-in of the current user. The e-mail is a plain value "Email" under
// "Software\Quimbelo" of the user's own settings (the registry on Windows); the password lives only
// in the operating system's credential store, entry "Password" of service "Quimbelo". A store that
// does not answer, refuses or is missing makes the password simply not remembered: sign-in never
// waits longer than the timeout for it and never reports it.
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

    // The user's settings for "Software\Quimbelo", opened without creating anything.
    static std::unique_ptr<QSettings> openUserSettings();

    // The credential store alone; false when it failed or did not answer in time (nothing is thrown).
    // readSecret() also answers false for a missing entry, leaving `secret` empty.
    bool readSecret(QString& secret);
    bool writeSecret(const QString& secret);
    bool deleteSecret();

    static const QString serviceName; // "Quimbelo"
    static const QString emailValue;  // "Email"
    static const QString secretKey;   // "Password"

private:
    std::chrono::milliseconds m_timeout;
};
