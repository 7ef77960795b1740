#pragma once

#include "presence/TeamPresence.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

class Connection;

// The team's presence as a CSV file for a spreadsheet set to Brazilian Portuguese: fields separated
// by ";", decimals with ",", dates as dd/MM/yyyy, UTF-8 with a byte-order mark (so accents read
// right), lines ending in CR LF. Text that comes from the attendants' records and starts like a
// formula (= + - @, or a tab or line break) is given a leading apostrophe, so the spreadsheet shows
// it as text instead of running it.

// The byte-order mark and the title line.
QByteArray teamCsvHeader();
// One line per day: name, e-mail, sector, date, total online in hours, first "ON", last "OFF" and
// the number of sessions.
QByteArray teamCsvLines(const TeamMember& member, const QList<MemberDay>& days);

// One cell of outside text: guarded against formulas, quoted where it holds ";", quotes or breaks.
QString csvTextCell(const QString& text);
// Hours with two decimals and a decimal comma: 27000000 ms gives "7,50".
QString csvHours(qint64 ms);

// Writes `content` to `path` through a temporary file that replaces it only once every byte has
// reached the disk. Returns an empty text, or what went wrong, for the user.
QString writeFileChecked(const QString& path, const QByteArray& content);

struct TeamExportResult
{
    bool cancelled = false;
    QString error; // the file could not be written; empty otherwise
    int lines = 0; // data lines written
};

// Reads the attendants of `sector` (empty: everyone) and their days first..last, and writes the CSV
// file. `progress(done, total)` is told how far it is and may answer false to stop; nothing is
// written then. Throws DbError when the reading fails.
TeamExportResult exportTeamCsv(Connection* connection, QDate first, QDate last, const QString& sector,
                               const QString& path, const QDateTime& now,
                               const std::function<bool(int done, int total)>& progress = {});
