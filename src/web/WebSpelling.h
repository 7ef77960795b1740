#pragma once

#include <QString>
#include <QStringList>

class QWebEngineProfile;

// Spell checking while typing, in Brazilian Portuguese. The dictionary is built from the system's
// hunspell files into the engine's own format and shipped in a qtwebengine_dictionaries folder beside
// the executable, where the engine looks (QTWEBENGINE_DICTIONARIES_PATH overrides it).
namespace WebSpelling {

QString language(); // "pt_BR"
// Where the engine will look for dictionaries; the first folder that holds ours, or empty.
QString dictionaryFolder();
// Turns spell checking on for the profile when the dictionary is there; false otherwise.
bool enable(QWebEngineProfile* profile);

} // namespace WebSpelling
