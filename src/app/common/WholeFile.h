#pragma once

#include <QByteArray>
#include <QString>

#include <system_error>

// Replaces the file at `path` with `bytes` so that, whatever happens, the name holds either the old
// file or the whole new one, and the new one is on disk before this returns. A full disk, a failed
// flush or a failed sync is a failure: the old file stays and the reason is returned. An empty text
// means success. A file created here is readable by all and writable by its owner only.
QString writeWholeFile(const QString& path, const QByteArray& bytes);
// The same write, returning only the reason it failed (empty on success), for callers that word
// the message themselves.
QString wholeFileFailure(const QString& path, const QByteArray& bytes);

// A file-system error in Portuguese, for messages the attendant reads.
QString fileSystemErrorText(const std::error_code& error);
