#pragma once

#include <QString>

// Whether this OS user can work on an embedded database file: write the file itself and, beside
// it, the -wal and -shm files SQLite keeps (created in the file's folder). Empty when it can;
// otherwise a Portuguese message naming the file or folder and what stands in the way (owner and
// permissions, a read-only file system, an immutable file). A missing database file is not judged
// here.
QString databaseWriteProblem(const QString& databaseFile);
