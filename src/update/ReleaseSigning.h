#pragma once

#include <QString>

class QTextStream;

// Release signing: an Ed25519 key pair and detached signatures of release archives. The release
// manager keeps the secret key; the program carries only the public key (hex), chosen when it is
// built.

// Companion tool commands. keygen writes a new secret key (hex, owner-only) and prints the public
// key in hex; sign writes ARCHIVE.sig next to the archive.
int releaseKeygenCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err);
int releaseSignCommand(const QString& secretKeyFile, const QString& archive, QTextStream& out,
                       QTextStream& err);

// The public key this build was configured with; empty when releases need no signature.
QString builtInReleasePublicKey();

// Checks the detached signature in signatureFile (64 bytes, raw or as hex text) of archiveFile
// against the hex public key. Returns an empty text when it holds, otherwise the reason.
QString releaseSignatureProblem(const QString& archiveFile, const QString& signatureFile,
                                const QString& publicKeyHex);
