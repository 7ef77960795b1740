/*
 * Runs a server script under the system Python and blocks until its first stdout line arrives,
 * with stderr kept on its own channel so that it can serve as the error text when nothing comes.
 */
#include "ServerScript.h"

quint16 startServerScript(QProcess& process, const QStringList& arguments, QString& error, QByteArray& output)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process.waitForStarted(10000)) {
        error = process.errorString();
        return 0;
    }
    while (!output.contains('\n')) {
        if (!process.waitForReadyRead(10000)) {
            error = QString::fromLocal8Bit(process.readAllStandardError());
            return 0;
        }
        output += process.readAllStandardOutput();
    }
    const qsizetype end = output.indexOf('\n');
    const QByteArray first = output.left(end).trimmed();
    // Drops the first line and its newline, so `output` keeps what followed: "PORT 8443\nGET /\n"
    // returns 8443 and leaves "GET /\n".
    output.remove(0, end + 1);
    if (first.startsWith("PORT "))
        return quint16(first.mid(5).toUInt());
    error = QString::fromLocal8Bit(first);
    return 0;
}
