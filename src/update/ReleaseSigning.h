#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// Release signing: an Ed25519 key pair and detached signatures of release archives. The release
// manager keeps the secret key; a workstation knows only public keys (hex): the one the program was
// built with, if any, and those its Quimbelo.ini pins.

// A signature covers the published version together with the archive: it is made over the text
//   quimbelo-release 1\nversion=<version>\nsha256=<archive's SHA-256 in hex>\n
// so a signed archive cannot be served under another version number.
QByteArray releaseSignedMessage(const QString& version, const QByteArray& archiveSha256Hex);
// The archive's SHA-256 in lower-case hex; empty when it cannot be read (*error says why).
QByteArray fileSha256Hex(const QString& path, QString* error = nullptr);

// Companion tool commands. keygen writes a new secret key (hex, owner-only) and prints the public
// key in hex; sign writes ARCHIVE.sig next to the archive, for the given published version.
int releaseKeygenCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err);
int releaseSignCommand(const QString& secretKeyFile, const QString& archive, const QString& version,
                       QTextStream& out, QTextStream& err);
// public-key prints the public key (hex) of a secret key file; without a file, the key this build
// pins (an empty line when it pins none).
int releasePublicKeyCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err);

// Where keygen, sign and scripts/release.sh look for the secret key when given none: outside any
// source checkout, in the user's configuration folder.
QString defaultReleaseKeyFile();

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
