#include "CredentialStore.h"

#include "StoreReadiness.h"
#include "app/common/Platform.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

Q_LOGGING_CATEGORY(lcCredentials, "quimbelo.credentials")

// The keychain runs its jobs one after another: while one that never answered is still pending,
// every later job would queue behind it. Until it ends, the store counts as absent, so each sign-in
// does not wait out the timeout again.
bool g_storeStuck = false;

struct JobOutcome
{
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Starts the job and waits for it in a local loop (user input held back, so the dialog cannot be
// clicked again meanwhile), at most `timeout`. The job deletes itself when it finishes, also after
// a timeout; until then the application object owns it.
JobOutcome runJob(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    JobOutcome outcome;
    if (g_storeStuck) {
        job->deleteLater();
        outcome.error = QKeychain::NoBackendAvailable;
        return outcome;
    }

    job->setAutoDelete(true);
    job->setInsecureFallback(false);

    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job* done) {
        outcome.finished = true;
        outcome.error = done->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome.text = read->textData();
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    job->start();
    if (!outcome.finished) {
        timer.start(timeout);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!outcome.finished) {
        outcome.error = QKeychain::NoBackendAvailable;
        if (timer.isActive()) {
            // The loop was ended from outside: the application is terminating.
            return outcome;
        }
        qCWarning(lcCredentials) << "the credential store did not answer; the password is not remembered";
        g_storeStuck = true;
        QObject::connect(job, &QKeychain::Job::finished, QCoreApplication::instance(),
                         [](QKeychain::Job*) { g_storeStuck = false; });
    } else if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        qCWarning(lcCredentials) << "credential store:" << job->errorString();
    }
    return outcome;
}

} // namespace

const QString CredentialStore::serviceName = QStringLiteral("Quimbelo");
const QString CredentialStore::emailValue = QStringLiteral("Email");
const QString CredentialStore::secretKey = QStringLiteral("Password");
const QString CredentialStore::pendingDelete = QStringLiteral("PasswordDeletePending");

CredentialStore::CredentialStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

bool CredentialStore::storeReady()
{
    if (g_storeStuck)
        return false;
    const StoreReadiness readiness = credentialStoreReadiness(m_timeout);
    if (readiness == StoreReadiness::NeedsUser)
        qCInfo(lcCredentials) << "the credential store would ask the user; the password is not remembered";
    return readiness == StoreReadiness::Ready;
}

void CredentialStore::storeSecret(QSettings& settings, const QString& secret, bool ready)
{
    if (ready && writeSecret(secret)) {
        // The new password has replaced whatever was waiting to be deleted.
        if (settings.contains(pendingDelete))
            settings.remove(pendingDelete);
        return;
    }
    // An older password may still be stored: it must never come back with this e-mail.
    dropSecret(settings, ready, true);
}

void CredentialStore::dropSecret(QSettings& settings, bool ready, bool markIfRefused)
{
    if (ready && deleteSecret()) {
        if (settings.contains(pendingDelete))
            settings.remove(pendingDelete);
        return;
    }
    if (markIfRefused)
        settings.setValue(pendingDelete, true);
}

CredentialStore::Remembered CredentialStore::read()
{
    Remembered remembered;
    const auto settings = openUserSettings();
    const bool hasEmail = settings->contains(emailValue);
    if (hasEmail)
        remembered.email = settings->value(emailValue).toString();
    if (settings->contains(secretKey)) {
        // An older version kept the password here in the clear: it never stays there. If the
        // credential store cannot take it, it is still shown this once (with its e-mail) and can be
        // remembered again with the next sign-in.
        const QString plain = settings->value(secretKey).toString();
        settings->remove(secretKey);
        const bool ready = storeReady();
        if (hasEmail) {
            remembered.password = plain;
            storeSecret(*settings, plain, ready);
        } else {
            dropSecret(*settings, ready, true);
        }
        return remembered;
    }
    const bool pending = settings->contains(pendingDelete);
    if (!hasEmail && !pending)
        return remembered; // nothing remembered, nothing to retry: the store is not even asked
    const bool ready = storeReady();
    if (pending)
        dropSecret(*settings, ready, true);
    if (hasEmail && ready && !settings->contains(pendingDelete))
        readSecret(remembered.password);
    return remembered;
}

void CredentialStore::remember(const QString& email, const QString& password)
{
    const auto settings = openUserSettings();
    settings->setValue(emailValue, email);
    if (settings->contains(secretKey))
        settings->remove(secretKey);
    storeSecret(*settings, password, storeReady());
}

void CredentialStore::forget()
{
    const auto settings = openUserSettings();
    // Something was remembered when the key holds any value; only then may a marker be written, so
    // forgetting never creates the key.
    const bool remembered = !settings->allKeys().isEmpty();
    for (const QString& name : {emailValue, secretKey}) {
        if (settings->contains(name))
            settings->remove(name);
    }
    dropSecret(*settings, storeReady(), remembered);
}

bool CredentialStore::readSecret(QString& secret)
{
    secret.clear();
    auto* job = new QKeychain::ReadPasswordJob(serviceName, QCoreApplication::instance());
    job->setKey(secretKey);
    const JobOutcome outcome = runJob(job, m_timeout);
    if (!outcome.finished || outcome.error != QKeychain::NoError)
        return false;
    secret = outcome.text;
    return true;
}

bool CredentialStore::writeSecret(const QString& secret)
{
    auto* job = new QKeychain::WritePasswordJob(serviceName, QCoreApplication::instance());
    job->setKey(secretKey);
    job->setTextData(secret);
    const JobOutcome outcome = runJob(job, m_timeout);
    return outcome.finished && outcome.error == QKeychain::NoError;
}

bool CredentialStore::deleteSecret()
{
    auto* job = new QKeychain::DeletePasswordJob(serviceName, QCoreApplication::instance());
    job->setKey(secretKey);
    const JobOutcome outcome = runJob(job, m_timeout);
    return outcome.finished &&
           (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}
