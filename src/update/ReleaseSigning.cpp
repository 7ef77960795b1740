/*
 * Checks detached Ed25519 release signatures with libsodium. fileSha256Hex streams the archive
 * into a SHA-256 hex digest, releaseSignedMessage binds that digest to the version text, and
 * releaseSignatureProblem verifies the message against each configured key until one holds. Both
 * functions that call libsodium first go through releaseSigningReady, which starts the library
 * once per process. acceptedReleaseKeys merges the key read out of this executable's slot with the
 * ones from the settings.
 */
#include "ReleaseSigning.h"

#include <QFile>

#include <sodium.h>

bool releaseSigningReady()
{
    // A function-local static is initialised once and thread-safely, so sodium_init runs on the
    // first call only. It returns 0 or 1 when the library is started (1 when it was already
    // started) and -1 on failure, hence the test against zero.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray fromHexExact(const QByteArray& text, int size)
{
    // simplified() turns every run of whitespace, line breaks included, into one space and trims
    // the ends, so removing the spaces leaves only the digits: "ab cd\n" becomes "abcd", which is
    // accepted for size 2.
    QByteArray compact = text.simplified();
    compact.replace(' ', QByteArray());
    // Length and characters are checked first because QByteArray::fromHex skips characters it
    // cannot read instead of failing, so a malformed text could otherwise decode to other bytes.
    if (compact.size() != size * 2)
        return {};
    for (const char c : compact) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return {};
    }
    return QByteArray::fromHex(compact);
}

QByteArray releaseSignedMessage(const QString& version, const QByteArray& archiveSha256Hex)
{
    // The version is trimmed, so a stray blank around it does not change the signed bytes. The
    // digest goes in as given, so callers must pass the lower-case hex from fileSha256Hex.
    return "quimbelo-release 1\nversion=" + version.trimmed().toUtf8() + "\nsha256=" + archiveSha256Hex +
           '\n';
}

QByteArray fileSha256Hex(const QString& path, QString* error)
{
    if (!releaseSigningReady()) {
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
        // Reads 1 MiB at a time so a large archive is hashed without being held in memory; n < 0
        // is a read error and 0 is the end of the file.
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
    // An empty file still yields the 64-character digest of no input, so an empty result only ever
    // means that the library or the read failed.
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

// The key this build pins, behind a marker in a slot of 64 characters ('-' when it pins none), so
// that scripts/release.sh reads it from the very executable it packages. Read through volatile: the
// bytes in the file are the ones that count.
extern const volatile char kPinnedReleaseKeySlot[];
const volatile char kPinnedReleaseKeySlot[] = "quimbelo-pinned-release-key:" QUIMBELO_UPDATE_PUBLIC_KEY_SLOT;

QString builtInReleasePublicKey()
{
    // sizeof counts the string's terminating NUL, hence the minus one: kMarker is the marker's
    // length and the offset where the 64 key characters begin.
    constexpr int kMarker = int(sizeof "quimbelo-pinned-release-key:") - 1;
    QByteArray key;
    // Each character is read separately through the volatile array, so the build cannot fold the
    // value in at compile time and the bytes stored in the executable are the ones returned.
    for (int i = 0; i < 64; ++i)
        key += kPinnedReleaseKeySlot[kMarker + i];
    return key == QByteArray(64, '-') ? QString() : QString::fromLatin1(key);
}

QStringList acceptedReleaseKeys(const QStringList& pinned)
{
    QStringList keys;
    // The built-in key comes first; when the build pins none it is empty and is dropped below.
    // Keys are compared after trimming and lowering, so the same key written in capitals in the
    // settings and in lower case in the build is kept once.
    for (const QString& key : QStringList{builtInReleasePublicKey()} + pinned) {
        const QString normal = key.trimmed().toLower();
        if (!normal.isEmpty() && !keys.contains(normal))
            keys << normal;
    }
    return keys;
}

QString releaseSignatureProblem(const QString& archiveFile, const QString& signatureFile,
                                const QString& version, const QStringList& publicKeysHex)
{
    if (!releaseSigningReady())
        return QStringLiteral("a biblioteca de assinaturas não pôde ser iniciada");
    QList<QByteArray> keys;
    for (const QString& hex : publicKeysHex) {
        const QByteArray key = fromHexExact(hex.toLatin1(), crypto_sign_PUBLICKEYBYTES);
        // A key that cannot be read is never skipped in silence: that could leave no check at all.
        if (key.isEmpty())
            return QStringLiteral("a chave pública de atualização configurada é inválida");
        keys << key;
    }
    // Reached only when the list given was empty, since every entry either decodes or returns
    // above.
    if (keys.isEmpty())
        return QStringLiteral("nenhuma chave pública de atualização configurada");

    QFile sigFile(signatureFile);
    if (!sigFile.open(QIODevice::ReadOnly))
        return QStringLiteral("a assinatura da atualização não foi encontrada");
    const QByteArray sigBytes = sigFile.read(4096);
    // Exactly 64 bytes are taken as a raw signature; anything else, such as a 128-digit hex text
    // ending in a line break, is read as hex.
    QByteArray signature =
        sigBytes.size() == crypto_sign_BYTES ? sigBytes : fromHexExact(sigBytes, crypto_sign_BYTES);
    if (signature.size() != crypto_sign_BYTES)
        return QStringLiteral("a assinatura da atualização está em formato inválido");

    QString readError;
    const QByteArray digest = fileSha256Hex(archiveFile, &readError);
    if (digest.isEmpty())
        return QStringLiteral("não foi possível ler o arquivo de atualização: %1").arg(readError);
    const QByteArray message = releaseSignedMessage(version, digest);
    // The first key that verifies ends the check.
    for (const QByteArray& key : std::as_const(keys)) {
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                        reinterpret_cast<const unsigned char*>(message.constData()),
                                        quint64(message.size()),
                                        reinterpret_cast<const unsigned char*>(key.constData())) == 0)
            return QString();
    }
    // The message tells one configured key apart from several and gives their count.
    return keys.size() == 1
               ? QStringLiteral("a assinatura da atualização não confere com a chave pública configurada")
               : QStringLiteral("a assinatura da atualização não confere com nenhuma das %1 chaves públicas "
                                "configuradas")
                     .arg(keys.size());
}
