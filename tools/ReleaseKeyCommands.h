#pragma once

// The admin tool's release key commands: the release manager's side of release signatures (see
// update/ReleaseSigning.h for the workstation's side, which only verifies).

#include <QString>

class QTextStream;

// keygen writes a new secret key (hex, owner-only) and prints the public key in hex; sign writes
// ARCHIVE.sig next to the archive, for the given published version.
int releaseKeygenCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err);
int releaseSignCommand(const QString& secretKeyFile, const QString& archive, const QString& version,
                       QTextStream& out, QTextStream& err);
// public-key prints the public key (hex) of a secret key file; without a file, the key this build
// pins (an empty line when it pins none).
int releasePublicKeyCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err);

// Where keygen, sign and scripts/release.sh look for the secret key when given none: outside any
// source checkout, in the user's configuration folder.
QString defaultReleaseKeyFile();
