// update.zip.sig as it arrives from the server, checked against the archive and the published
// version with the workstation's pinned key, as the updater checks it before opening the archive.
// Only the one signature that key made over this archive and version may pass, in either of its
// two spellings (64 raw bytes, or hex text with blanks and line breaks).

#include "FuzzSupport.h"

#include "update/ReleaseSigning.h"

#include <sodium.h>

namespace {

// The release manager's key pair, made from a fixed seed so that the corpus can carry its signature.
unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
QByteArray goodSignature;
const QString kVersion = QStringLiteral("1.0.13");
const QByteArray kArchive("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22); // an empty archive

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::require(sodium_init() >= 0, "libsodium starts");
    unsigned char seed[crypto_sign_SEEDBYTES];
    for (unsigned i = 0; i < sizeof seed; ++i)
        seed[i] = static_cast<unsigned char>(i);
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(kArchive.constData()),
                       quint64(kArchive.size()));
    const QByteArray message = releaseSignedMessage(
        kVersion, QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.constData()),
                         quint64(message.size()), secretKey);
    goodSignature = QByteArray(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScratchFolder folder;
    const QString archive = folder.file(QStringLiteral("update.zip"));
    const QString signature = folder.file(QStringLiteral("update.zip.sig"));
    fuzz::ScratchFolder::writeFile(archive, kArchive);
    const QByteArray input = fuzz::bytes(data, size);
    fuzz::ScratchFolder::writeFile(signature, input);

    const QString key =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toHex());
    const QString problem = releaseSignatureProblem(archive, signature, kVersion, {key});
    // The download of a signature stops at 4096 bytes; only so much is ever read.
    if (problem.isEmpty() && input.size() <= 4096)
        fuzz::require(input == goodSignature || QByteArray::fromHex(input) == goodSignature,
                      "only the key's own signature of this archive and version passes");
    return 0;
}
