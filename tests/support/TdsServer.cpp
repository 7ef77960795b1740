/*
 * Runs the Python TDS server as a child process over an SQLite file and reads the two ports from
 * its first stdout line. The statement log, the TLS folder and the optional wire capture all sit
 * beside that SQLite file. The other methods build client settings from the stored options and
 * port, send commands over short TCP connections to the control port, and read back the files the
 * server writes. start() has to succeed before the rest mean anything. The destructor ends the
 * child by closing its stdin.
 */
#include "TdsServer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>

bool TdsServer::start(const QString& sqliteFile, const Options& options)
{
    m_options = options;
    m_logFile = QFileInfo(sqliteFile).absolutePath() + QStringLiteral("/tds-statements.jsonl");
    // A log left at the same path by an earlier run is removed, so log() sees only this server's
    // entries.
    QFile::remove(m_logFile);
    QStringList args{QStringLiteral(QUIMBELO_SOURCE_DIR "/tests/support/tds_server.py"),
                     QStringLiteral("--db"),
                     sqliteFile,
                     QStringLiteral("--log"),
                     m_logFile,
                     QStringLiteral("--user"),
                     options.user,
                     QStringLiteral("--password"),
                     options.password,
                     QStringLiteral("--database"),
                     options.database,
                     QStringLiteral("--exit-with-stdin")};
    if (options.shuffleTies)
        args << QStringLiteral("--shuffle-ties");
    m_tlsFolder = QFileInfo(sqliteFile).absolutePath() + QStringLiteral("/tds-tls");
    args << QStringLiteral("--tls-dir") << m_tlsFolder << QStringLiteral("--encryption") << options.encryption
         << QStringLiteral("--certificate") << options.certificate;
    m_wireFile = QFileInfo(sqliteFile).absolutePath() + QStringLiteral("/tds-wire.bin");
    // The capture file is removed even when recordWire is off, so wire() then finds no file and
    // returns an empty array rather than stale bytes.
    QFile::remove(m_wireFile);
    if (options.recordWire)
        args << QStringLiteral("--wire") << m_wireFile;
    m_error.clear();
    // Stderr is forwarded to the test's own stderr, so the readLine below reads stdout alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The Python of the system, which has the sqlite3 module whatever else is on PATH.
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the TDS test server did not start");
        return false;
    }
    // Each wait allows 15 s of silence; partial output keeps the loop going until a whole line is
    // buffered.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(15000)) {
            m_error = QStringLiteral("the TDS test server did not report its port");
            return false;
        }
    }
    // Expected form "LISTENING <port> <control port>": "LISTENING 40123 40124" sets m_port to
    // 40123 and m_controlPort to 40124, and any other word count is refused.
    const QStringList words = QString::fromUtf8(m_process.readLine()).trimmed().split(u' ');
    if (words.size() != 3 || words.at(0) != QLatin1String("LISTENING")) {
        m_error = QStringLiteral("the TDS test server said something unexpected");
        return false;
    }
    m_port = words.at(1).toInt();
    m_controlPort = words.at(2).toInt();
    return true;
}

TdsServer::~TdsServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing stdin ends a server started with --exit-with-stdin; it is killed only if it is still
    // running after 5 s.
    m_process.closeWriteChannel(); // the server ends when its standard input closes
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

DatabaseSettings TdsServer::settings() const
{
    DatabaseSettings s;
    s.kind = DatabaseSettings::Kind::SqlServer;
    s.server = server();
    s.database = m_options.database;
    s.userName = m_options.user;
    s.password = m_options.password;
    s.odbcDriver = QStringLiteral("FreeTDS");
    s.loginTimeoutSeconds = 5;
    s.caFile = caFile();
    return s;
}

// TDS_Version 7.4 and Encryption=require are fixed here; server and credentials come from the port
// and the options stored by start().
QString TdsServer::odbcConnectionString() const
{
    return QStringLiteral("DRIVER={FreeTDS};SERVER=%1;DATABASE=%2;UID=%3;PWD=%4;TDS_Version=7.4;"
                          "ClientCharset=UTF-8;Encryption=require;")
        .arg(server(), m_options.database, m_options.user, m_options.password);
}

QString TdsServer::iniSection() const
{
    return QStringLiteral("[database]\ndriver=MSSQL\nserver=%1\ndatabase=%2\nusername=%3\npassword=%4\n"
                          "login_timeout=5\nca_file=%5\n")
        .arg(server(), m_options.database, m_options.user, m_options.password, caFile());
}

QByteArray TdsServer::wire() const
{
    QFile file(m_wireFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each command opens a fresh TCP connection to the control port, sends the line plus a newline and
// returns the first answer line. Connecting and waiting for the reply each get 5 s, and the
// "error: ..." texts are returned when either runs out.
QString TdsServer::command(const QString& line)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_controlPort));
    if (!socket.waitForConnected(5000))
        return QStringLiteral("error: no control connection");
    socket.write(line.toUtf8() + '\n');
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000))
            return QStringLiteral("error: no answer");
    }
    return QString::fromUtf8(socket.readLine()).trimmed();
}

// The log is JSON Lines, one object per non-blank line. A line that fails to parse becomes an
// empty object, and a missing file gives an empty list.
QList<QJsonObject> TdsServer::log() const
{
    QList<QJsonObject> entries;
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            entries << QJsonDocument::fromJson(line).object();
    }
    return entries;
}

QStringList TdsServer::statements() const
{
    QStringList texts;
    for (const QJsonObject& entry : log()) {
        if (entry.contains(QStringLiteral("sql")))
            texts << entry.value(QStringLiteral("sql")).toString();
    }
    return texts;
}

// Empties the file in place instead of removing it; later log() calls see only entries written
// after this one.
void TdsServer::clearLog()
{
    QFile file(m_logFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}
