#pragma once

#include <QCursor>

// An hour-glass with the letters SQL beneath it, shown while database work runs.
QCursor databaseWaitCursor();

// Shows the database-wait pointer for its lifetime (nests).
class DatabaseWaitCursor
{
public:
    DatabaseWaitCursor();
    ~DatabaseWaitCursor();
    DatabaseWaitCursor(const DatabaseWaitCursor&) = delete;
    DatabaseWaitCursor& operator=(const DatabaseWaitCursor&) = delete;

private:
    bool m_active = false;
};
