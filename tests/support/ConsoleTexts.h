#pragma once

#include <QString>

// Texts of the console's own that tests in more than one folder look for, written once so that they
// cannot drift apart.

// How every report of a lost database connection begins; the driver's own text follows it.
inline const QString ConnectionLostText = QStringLiteral("Falha na comunicação com o banco de dados");

// The password dialog's answers.
inline const QString PasswordChangedText = QStringLiteral("Senha alterada com sucesso.");
inline const QString PasswordDiffersText =
    QStringLiteral("Senha informada diferente da cadastrada . Tente novamente.");
