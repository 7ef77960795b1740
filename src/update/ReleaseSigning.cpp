#include "ReleaseSigning.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <sodium.h>

#include "VersionNumber.h"
#include "app/common/WholeFile.h"

#include <memory>

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Raw bytes from a hex text (blanks and line breaks ignored); empty unless exactly `size` bytes.
QByteArray fromHexExact(const QByteArray& text, int size)
{
    QByteArray compact = text.simplified();
    compact.replace(' ', QByteArray());
    if (compact.size() != size * 2)
        return {};
    for (const char c : compact) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return {};
    }
    return QByteArray::fromHex(compact);
}

} // namespace

QByteArray releaseSignedMessage(const QString& version, const QByteArray& archiveSha256Hex)
{
    return "quimbelo-release 1\nversion=" + version.trimmed().toUtf8() + "\nsha256=" + archiveSha256Hex +
           '\n';
}

QByteArray fileSha256Hex(const QString& path, QString* error)
{
    if (!sodiumReady()) {
        if (error)
            *error = QStringLiteral("a biblioteca de assinaturas não pôde ser iniciada");
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return {};
        }
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                                  quint64(n));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

// The key this build pins, behind a marker in a slot of 64 characters ('-' when it pins none), so
// that scripts/release.sh reads it from the very executable it packages. Read through volatile: the
// bytes in the file are the ones that count.
extern const volatile char kPinnedReleaseKeySlot[];
const volatile char kPinnedReleaseKeySlot[] = "quimbelo-pinned-release-key:" QUIMBELO_UPDATE_PUBLIC_KEY_SLOT;

QString builtInReleasePublicKey()
{
    constexpr int kMarker = int(sizeof "quimbelo-pinned-release-key:") - 1;
    QByteArray key;
    for (int i = 0; i < 64; ++i)
        key += kPinnedReleaseKeySlot[kMarker + i];
    return key == QByteArray(64, '-') ? QString() : QString::fromLatin1(key);
}

QStringList acceptedReleaseKeys(const QStringList& pinned)
{
    QStringList keys;
    for (const QString& key : QStringList{builtInReleasePublicKey()} + pinned) {
        const QString normal = key.trimmed().toLower();
        if (!normal.isEmpty() && !keys.contains(normal))
            keys << normal;
    }
    return keys;
}

QString defaultReleaseKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quimbelo/release.key");
}

QString releaseSignatureProblem(const QString& archiveFile, const QString& signatureFile,
                                const QString& version, const QStringList& publicKeysHex)
{
    if (!sodiumReady())
        return QStringLiteral("a biblioteca de assinaturas não pôde ser iniciada");
    QList<QByteArray> keys;
    for (const QString& hex : publicKeysHex) {
        const QByteArray key = fromHexExact(hex.toLatin1(), crypto_sign_PUBLICKEYBYTES);
        // A key that cannot be read is never skipped in silence: that could leave no check at all.
        if (key.isEmpty())
            return QStringLiteral("a chave pública de atualização configurada é inválida");
        keys << key;
    }
    if (keys.isEmpty())
        return QStringLiteral("nenhuma chave pública de atualização configurada");

    QFile sigFile(signatureFile);
    if (!sigFile.open(QIODevice::ReadOnly))
        return QStringLiteral("a assinatura da atualização não foi encontrada");
    const QByteArray sigBytes = sigFile.read(4096);
    QByteArray signature =
        sigBytes.size() == crypto_sign_BYTES ? sigBytes : fromHexExact(sigBytes, crypto_sign_BYTES);
    if (signature.size() != crypto_sign_BYTES)
        return QStringLiteral("a assinatura da atualização está em formato inválido");

    QString readError;
    const QByteArray digest = fileSha256Hex(archiveFile, &readError);
    if (digest.isEmpty())
        return QStringLiteral("não foi possível ler o arquivo de atualização: %1").arg(readError);
    const QByteArray message = releaseSignedMessage(version, digest);
    for (const QByteArray& key : std::as_const(keys)) {
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                        reinterpret_cast<const unsigned char*>(message.constData()),
                                        quint64(message.size()),
                                        reinterpret_cast<const unsigned char*>(key.constData())) == 0)
            return QString();
    }
    return keys.size() == 1
               ? QStringLiteral("a assinatura da atualização não confere com a chave pública configurada")
               : QStringLiteral("a assinatura da atualização não confere com nenhuma das %1 chaves públicas "
                                "configuradas")
                     .arg(keys.size());
}

int releaseKeygenCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err)
{
    if (!sodiumReady()) {
        err << "libsodium could not be initialised\n";
        return 1;
    }
    if (QFile::exists(secretKeyFile)) {
        err << "refusing to overwrite the existing key file " << secretKeyFile << '\n';
        return 1;
    }
    // The folder of a new key (the default one included) is its owner's alone.
    const QFileInfo keyInfo(secretKeyFile);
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
    crypto_sign_keypair(publicKey, secretKey);
    QByteArray secretHex =
        QByteArray(reinterpret_cast<const char*>(secretKey), crypto_sign_SECRETKEYBYTES).toHex() + '\n';
    sodium_memzero(secretKey, sizeof secretKey);

    QFile file(secretKeyFile);
    // Owner-only from the first byte: the secret must never be readable by others, even briefly.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(secretHex) != secretHex.size() || !file.flush()) {
        err << "cannot write " << secretKeyFile << ": " << file.errorString() << '\n';
        sodium_memzero(secretHex.data(), size_t(secretHex.size()));
        return 1;
    }
    file.close();
    sodium_memzero(secretHex.data(), size_t(secretHex.size()));

    const QByteArray publicHex =
        QByteArray(reinterpret_cast<const char*>(publicKey), crypto_sign_PUBLICKEYBYTES).toHex();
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
    QByteArray keyText = keyFile.read(1024);
    QByteArray secretKey = fromHexExact(keyText, crypto_sign_SECRETKEYBYTES);
    sodium_memzero(keyText.data(), size_t(keyText.size()));
    if (secretKey.isEmpty())
        *problem = QStringLiteral("%1 holds no secret key").arg(secretKeyFile);
    return secretKey;
}

} // namespace

int releasePublicKeyCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err)
{
    if (secretKeyFile.isEmpty()) {
        out << builtInReleasePublicKey().toLower() << '\n';
        out.flush();
        return 0;
    }
    if (!sodiumReady()) {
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
    if (!sodiumReady()) {
        err << "libsodium could not be initialised\n";
        return 1;
    }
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
    const QByteArray digest = fileSha256Hex(archive, &readError);
    if (digest.isEmpty()) {
        err << "cannot read " << archive << ": " << readError << '\n';
        sodium_memzero(secretKey.data(), size_t(secretKey.size()));
        return 1;
    }
    const QByteArray message = releaseSignedMessage(version, digest);
    unsigned char signature[crypto_sign_BYTES];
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
    out << signatureFile << " (version " << version.trimmed() << ")\n";
    out.flush();
    return 0;
}
