#pragma once

#include <QList>
#include <QString>

// Release versions are dotted decimal numbers ("1.0.12"), compared component by component.

// The components of a version text; empty for text that is no version (empty, "1.0b", "1..2", "-1").
QList<quint64> parseVersion(const QString& text);

// Negative, zero or positive as a is older than, equal to or newer than b; missing trailing
// components count as zero ("1.0" equals "1.0.0").
int compareVersions(const QList<quint64>& a, const QList<quint64>& b);

// Whether the server's release should replace the installed one. A server text that is no version
// never installs; an installed text that is missing or no version counts as version 0.
bool isNewerRelease(const QString& serverText, const QString& localText);
