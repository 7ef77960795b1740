#pragma once

#include <QString>

class QTextStream;

// Release signing for the companion tool: an Ed25519 key pair and detached signatures of archives.
int releaseKeygenCommand(const QString& secretKeyFile, QTextStream& out, QTextStream& err);
int releaseSignCommand(const QString& secretKeyFile, const QString& archive, QTextStream& out, QTextStream& err);
