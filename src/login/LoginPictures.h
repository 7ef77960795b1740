#pragma once

#include <QPixmap>

// The dialog's pictures, drawn at run time so no image files have to ship with the program.
QPixmap loginLogoPixmap();     // 275 x 112: the product name over the firm's name
QPixmap loginEnvelopePixmap(); // 24 x 24
QPixmap loginPadlockPixmap();  // 24 x 24
