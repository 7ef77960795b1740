/*
 * Serves a temporary folder over HTTP by running a Python script as a child process, and learns
 * the port from the first line the script prints. `url()` and `otherOriginUrl()` both build
 * addresses from `m_port`, which stays 0 until `start()` succeeds, so start must come first.
 * `addFile` writes into the served folder and creates any subfolders the name contains. The
 * destructor kills a server that is still running and waits up to five seconds for it.
 */
#include "PlainWebServer.h"

#include <QDir>
#include <QFile>

PlainWebServer::PlainWebServer() = default;

PlainWebServer::~PlainWebServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool PlainWebServer::start(QString* error)
{
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(
        {QStringLiteral(QUIMBELO_SOURCE_DIR "/tests/main/web_test_server.py"), m_folder.path()});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = m_process.errorString();
        return false;
    }
    // Waits in ten-second slices until a whole line is buffered; if the server stays silent, start
    // fails and its standard error becomes the message.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000)) {
            *error = QStringLiteral("no port from the server: ") +
                     QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    // The line holds the port number, e.g. "41237\n" gives 41237; a line that is not a number
    // parses to 0 and fails the check below.
    m_port = QString::fromLatin1(m_process.readLine()).trimmed().toInt();
    if (m_port <= 0) {
        *error = QStringLiteral("the server gave no port");
        return false;
    }
    return true;
}

void PlainWebServer::addFile(const QString& name, const QByteArray& content)
{
    const QString path = QDir(m_folder.path()).filePath(name);
    // `mkpath` lets `name` contain folders, e.g. "privado/index.html" creates "privado" first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

QUrl PlainWebServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path));
}

QUrl PlainWebServer::otherOriginUrl(const QString& path) const
{
    return QUrl(QStringLiteral("http://localhost:%1/%2").arg(m_port).arg(path));
}
