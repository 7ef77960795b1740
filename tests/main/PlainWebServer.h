#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A plain HTTP server on a free port of 127.0.0.1 (Python's http.server), serving the files written
// into its folder. 127.0.0.1 counts as a secure origin for the engine, so pages served here may ask
// for what only secure pages may. Paths under /privado/ ask for basic authentication ("ana",
// "segredo").
class PlainWebServer
{
public:
    PlainWebServer();
    ~PlainWebServer();

    bool start(QString* error);
    void addFile(const QString& name, const QByteArray& content);
    QUrl url(const QString& path) const;
    // The same server under another origin: "localhost" instead of "127.0.0.1".
    QUrl otherOriginUrl(const QString& path) const;
    int port() const { return m_port; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};
