#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Starts a test server script (the first of `arguments`) under /usr/bin/python3 and reads the line
// it prints first, "PORT n", once it listens. Returns the port, or 0 with `error` saying what went
// wrong. What the server printed after that line is left in `output`.
quint16 startServerScript(QProcess& process, const QStringList& arguments, QString& error,
                          QByteArray& output);
