#pragma once

#include <QStringList>

// The console speaks Brazilian Portuguese on every workstation, whatever its language: Qt's own
// texts (file, print and range dialogs, standard buttons) come from Qt's pt_BR catalogues, and pt-BR
// becomes the default locale and the web engine's language, which it reads once, when it starts, for
// its own pages and the language pages read and sites are asked for.
//
// Call once the application object exists and before any window or web view is made. Returns the
// catalogue files it loaded (empty when none was found; the console then goes on in Qt's English).
QStringList installPortuguese();

// Where the catalogues are looked for, in order: "translations" beside the executable (a release
// carries them there, and a build puts them there), then the system's Qt translations folder.
QStringList translationFolders();
