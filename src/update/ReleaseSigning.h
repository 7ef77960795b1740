#pragma once

#include <QString>
#include <QStringList>

// Release signatures: detached Ed25519 signatures of release archives, checked here against public
// keys (hex): the one the program was built with, if any, and those its Quimbelo.ini pins. The
// release manager keeps the secret key; the admin tool makes keys and signatures.

// A signature covers the published version together with the archive: it is made over the text
//   quimbelo-release 1\nversion=<version>\nsha256=<archive's SHA-256 in hex>\n
// so a signed archive cannot be served under another version number.
QByteArray releaseSignedMessage(const QString& version, const QByteArray& archiveSha256Hex);
// The archive's SHA-256 in lower-case hex; empty when it cannot be read (*error says why).
QByteArray fileSha256Hex(const QString& path, QString* error = nullptr);

// Whether the signature library could be started; nothing here works without it.
bool releaseSigningReady();
// Raw bytes from a hex text (blanks and line breaks ignored); empty unless exactly `size` bytes.
QByteArray fromHexExact(const QByteArray& text, int size);

// The public key this build was configured with; empty when the build pins none.
QString builtInReleasePublicKey();
// The keys a release may be signed with: the built-in one and the pinned ones (from the settings),
// lower case, each once. Empty: releases need no signature.
QStringList acceptedReleaseKeys(const QStringList& pinned);

// Checks the detached signature in signatureFile (64 bytes, raw or as hex text) of archiveFile
// published as `version` against the hex public keys: it holds when any of them made it. Returns an
// empty text when it holds, otherwise the reason.
QString releaseSignatureProblem(const QString& archiveFile, const QString& signatureFile,
                                const QString& version, const QStringList& publicKeysHex);
