/*
 * Carries out the admin tool's release-key commands with libsodium's Ed25519 signing. keygen makes
 * a key pair, writes the secret key as one hex line to an owner-only file and prints the public
 * key. public-key derives the public key back from such a file. sign hashes an archive, signs its
 * version together with that digest, and writes the hex signature beside the archive. Each command
 * reports problems on err and returns 1, or returns 0 with its result on out, and raw secret bytes
 * and their hex text are wiped with sodium_memzero once used.
 */
#include "ReleaseKeyCommands.h"

#include "app/common/WholeFile.h"
#include "update/ReleaseSigning.h"
#include "update/VersionNumber.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <sodium.h>

QString defaultReleaseKeyFile()
{
    // Qt's per-user generic configuration folder, for example ~/.config on Linux, keeps the key
    // outside any working tree.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quimbelo/release.key");
}

int releaseKeygenCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err)
{
    if (!releaseSigningReady()) {
        err << "libsodium could not be initialised\n";
        return 1;
    }
    // The existence check means a key that may already sign releases is never replaced; the
    // NewOnly open below also refuses if the file appears in between.
    if (QFile::exists(secretKeyFile)) {
        err << "refusing to overwrite the existing key file " << secretKeyFile << '\n';
        return 1;
    }
    // The folder of a new key (the default one included) is its owner's alone.
    const QFileInfo keyInfo(secretKeyFile);
    // Only a folder this call creates gets owner-only permissions; an existing folder keeps its
    // mode, and mkpath's intermediate parents are not changed by setPermissions.
    if (!keyInfo.absoluteDir().exists()) {
        const QString folder = keyInfo.absolutePath();
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser)) {
            err << "cannot create the folder " << folder << '\n';
            return 1;
        }
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // The secret key is 64 bytes (seed followed by public key) and becomes 128 hex characters plus
    // a newline, 129 bytes in the file.
    crypto_sign_keypair(publicKey, secretKey);
    QByteArray secretHex =
        QByteArray(reinterpret_cast<const char*>(secretKey), crypto_sign_SECRETKEYBYTES).toHex() + '\n';
    // The raw secret is wiped as soon as its hex copy exists; from here only secretHex holds it,
    // and both return paths below wipe it too.
    sodium_memzero(secretKey, sizeof secretKey);

    QFile file(secretKeyFile);
    // Owner-only from the first byte: the secret must never be readable by others, even briefly.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(secretHex) != secretHex.size() || !file.flush()) {
        // Reached when the open fails (including a file that already exists, because of NewOnly),
        // on a short write or on a failed flush.
        err << "cannot write " << secretKeyFile << ": " << file.errorString() << '\n';
        sodium_memzero(secretHex.data(), size_t(secretHex.size()));
        return 1;
    }
    file.close();
    sodium_memzero(secretHex.data(), size_t(secretHex.size()));

    const QByteArray publicHex =
        QByteArray(reinterpret_cast<const char*>(publicKey), crypto_sign_PUBLICKEYBYTES).toHex();
    // Only the public key goes to out, so a script can capture it alone; the guidance below goes
    // to err.
    out << QString::fromLatin1(publicHex) << '\n';
    out.flush();
    err << "secret key written to " << secretKeyFile
        << " (keep it there or offline, never in a source checkout).\n"
        << "Pin it on every workstation with this line in the [update] section of Quimbelo.ini:\n"
        << "  public_key=" << QString::fromLatin1(publicHex) << '\n'
        << "or build the program with -DQUIMBELO_UPDATE_PUBLIC_KEY=" << QString::fromLatin1(publicHex)
        << '\n';
    err.flush();
    return 0;
}

namespace {

// The secret key held in a key file, or empty (*problem says why).
QByteArray readSecretKey(const QString& secretKeyFile, QString* problem)
{
    QFile keyFile(secretKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1: %2").arg(secretKeyFile, keyFile.errorString());
        return {};
    }
    // fromHexExact is asked for exactly crypto_sign_SECRETKEYBYTES bytes from at most 1024 bytes
    // of text; an empty result counts as no key.
    QByteArray keyText = keyFile.read(1024);
    QByteArray secretKey = fromHexExact(keyText, crypto_sign_SECRETKEYBYTES);
    // The hex text held the secret too, so it is wiped whether or not parsing succeeded.
    sodium_memzero(keyText.data(), size_t(keyText.size()));
    if (secretKey.isEmpty())
        *problem = QStringLiteral("%1 holds no secret key").arg(secretKeyFile);
    return secretKey;
}

} // namespace

int releasePublicKeyCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err)
{
    // An empty path means no file was given: the pinned key is printed in lower case without
    // libsodium, possibly as an empty line.
    if (secretKeyFile.isEmpty()) {
        out << builtInReleasePublicKey().toLower() << '\n';
        out.flush();
        return 0;
    }
    if (!releaseSigningReady()) {
        err << "libsodium could not be initialised\n";
        return 1;
    }
    QString problem;
    QByteArray secretKey = readSecretKey(secretKeyFile, &problem);
    if (secretKey.isEmpty()) {
        err << problem << '\n';
        return 1;
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    // An Ed25519 secret key carries its public key in its last 32 bytes, which this copies out;
    // nothing is signed.
    crypto_sign_ed25519_sk_to_pk(publicKey, reinterpret_cast<const unsigned char*>(secretKey.constData()));
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    out << QString::fromLatin1(
               QByteArray(reinterpret_cast<const char*>(publicKey), crypto_sign_PUBLICKEYBYTES).toHex())
        << '\n';
    out.flush();
    return 0;
}

int releaseSignCommand(const QString& secretKeyFile, const QString& archive, const QString& version,
                       QTextStream& out, QTextStream& err)
{
    if (!releaseSigningReady()) {
        err << "libsodium could not be initialised\n";
        return 1;
    }
    // The version is checked before the key file is opened, so a malformed version never causes
    // the secret to be read.
    if (parseVersion(version).isEmpty()) {
        err << "\"" << version << "\" is no version number (dotted decimal digits, as in versionFTP.ini)\n";
        return 1;
    }
    QString problem;
    QByteArray secretKey = readSecretKey(secretKeyFile, &problem);
    if (secretKey.isEmpty()) {
        err << problem << '\n';
        return 1;
    }

    QString readError;
    // The signature covers the archive's SHA-256 hex digest rather than its bytes; an empty digest
    // means the read failed and readError says why.
    const QByteArray digest = fileSha256Hex(archive, &readError);
    if (digest.isEmpty()) {
        err << "cannot read " << archive << ": " << readError << '\n';
        sodium_memzero(secretKey.data(), size_t(secretKey.size()));
        return 1;
    }
    // The message built from version and digest is what gets signed, so the signature holds only
    // for this archive under this version.
    const QByteArray message = releaseSignedMessage(version, digest);
    unsigned char signature[crypto_sign_BYTES];
    // The detached signature is crypto_sign_BYTES (64) bytes; the null pointer skips reporting its
    // length.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.constData()),
                         quint64(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));

    const QString signatureFile = archive + QStringLiteral(".sig");
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char*>(signature), crypto_sign_BYTES).toHex() + '\n';
    // A signature cut short by a full disk would be published as a refusal on every workstation.
    if (const QString failure = writeWholeFile(signatureFile, hex); !failure.isEmpty()) {
        err << "cannot write " << signatureFile << ": " << failure << '\n';
        return 1;
    }
    // The version is trimmed here for display only; parseVersion and releaseSignedMessage both
    // received it as passed.
    out << signatureFile << " (version " << version.trimmed() << ")\n";
    out.flush();
    return 0;
}
