#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// A real FTP server (pyftpdlib) on 127.0.0.1 and a free port, serving `root` to one account.
class FtpTestServer
{
public:
    static QString userName() { return QStringLiteral("atualizador@taruvi.test"); }
    static QString password() { return QStringLiteral("Senha;Forte,Sem:Numeros!"); }

    FtpTestServer(const QString& root, const QStringList& extraArguments = {});
    ~FtpTestServer();
    bool isRunning() const { return m_port > 0; }
    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

struct ZipEntry
{
    QString name;
    QByteArray data;
    quint32 unixMode = 0; // with file type bits; 0: no Unix attributes
    bool directory = false;
    bool stored = false; // no compression, so the bytes can be found in the archive
};

// Bytes that begin as a program of this system does (an ELF header here, MZ and PE on Windows),
// followed by `tag`: what a release's executable must look like to be installed.
QByteArray programBytes(const QByteArray& tag);

// Writes an archive with libzip itself; names are taken as given, however unsafe.
void writeZip(const QString& path, const QList<ZipEntry>& entries);

void writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

// Every file and folder under `root` (relative path -> "dir" or the file's SHA-256 and permissions),
// leaving out the given relative paths: a refusal must leave this unchanged.
QMap<QString, QByteArray> folderSnapshot(const QString& root, const QStringList& excluded = {});

// Rewrites the uncompressed size an archive declares for `name`, in its local header and in the
// central directory alike, so that the archive stays consistent while the size lies.
void patchDeclaredSize(QByteArray& zip, const QByteArray& name, quint32 size);
