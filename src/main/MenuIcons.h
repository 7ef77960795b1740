#pragma once

#include <QPixmap>

// The window's pictures, drawn in white on a transparent 64 × 64 square so they need no image files.
namespace MenuIcons {
QPixmap avatar();         // a generic person: the side menu's switch
QPixmap keyAndPerson();   // "Senha"
QPixmap calendarPerson(); // "LOG"
QPixmap group();          // "Usuários"
QPixmap teamTimeline();   // "Equipe": bars on a time axis
QPixmap globeWithArrow(); // "Atualizar"
QPixmap enterBox();       // "Deslogar": an arrow entering a box
QPixmap minimiseBar();    // "Minimizar": a short bar
} // namespace MenuIcons
