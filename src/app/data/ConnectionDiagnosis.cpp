#include "Connection.h"

#include "app/common/Errors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtEndian>

// Telling why a connection to SQL Server could not be made safely, and refusing a session that is
// not encrypted when it must be.

namespace {

bool containsAny(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* part : parts) {
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// FreeTDS reports every failed TLS handshake as the same "connection failed".
bool isGenericConnectFailure(const QString& driverText)
{
    return driverText.contains(QLatin1String("connection failed"), Qt::CaseInsensitive);
}

} // namespace

Connection::TlsFailure Connection::tlsFailureOf(const QString& driverText, const QString& freeTdsLog)
{
    // FreeTDS's log, then the texts of Microsoft's drivers (Windows, and their Linux builds).
    if (containsAny(freeTdsLog, {"Certificate hostname does not match"}) ||
        containsAny(driverText,
                    {"target principal name is incorrect", "does not match host name", "hostname mismatch"}))
        return TlsFailure::WrongName;
    // The TLS library's verification status: 0x40, no trusted authority signed it; 0x80, its
    // signer is no authority. Other bits (expired, revoked...) are not told apart.
    static const QRegularExpression status(QStringLiteral("Certificate status: (\\d+)"));
    const QRegularExpressionMatch verified = status.match(freeTdsLog);
    if ((verified.hasMatch() && (verified.captured(1).toUInt() & 0xC0u) != 0) ||
        containsAny(driverText, {"authority that is not trusted", "unable to get local issuer certificate",
                                 "self-signed certificate", "self signed certificate"}))
        return TlsFailure::UntrustedAuthority;
    if (containsAny(driverText, {"does not support encryption", "Encryption not supported"}))
        return TlsFailure::NoEncryption;
    return TlsFailure::Unknown;
}

int Connection::preloginEncryptionAnswer(const QString& host, int port, int timeoutMs)
{
    // PRELOGIN (0x12) with VERSION and ENCRYPTION (on), as any client sends it first.
    const QByteArray options = QByteArray::fromHex("00000b0006" // VERSION at 11, 6 bytes
                                                   "0100110001" // ENCRYPTION at 17, 1 byte
                                                   "ff"
                                                   "0e000000"
                                                   "0000" // version
                                                   "01"); // encryption: on
    QByteArray packet = QByteArray::fromHex("1201");
    packet += char((options.size() + 8) >> 8);
    packet += char((options.size() + 8) & 0xff);
    packet += QByteArray::fromHex("00000100") + options;

    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return -1;
    socket.write(packet);
    QByteArray reply;
    while (reply.size() < 8 || reply.size() < qFromBigEndian<quint16>(reply.constData() + 2)) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return -1;
        reply += socket.readAll();
    }
    socket.abort();
    const QByteArray body = reply.mid(8, qFromBigEndian<quint16>(reply.constData() + 2) - 8);
    for (int at = 0; at + 5 <= body.size() && quint8(body[at]) != 0xff; at += 5) {
        const int offset = qFromBigEndian<quint16>(body.constData() + at + 1);
        const int length = qFromBigEndian<quint16>(body.constData() + at + 3);
        if (quint8(body[at]) == 0x01 && length >= 1 && offset < body.size())
            return quint8(body[offset]);
    }
    return -1;
}

QString Connection::trustedAuthoritiesText() const
{
    if (!m_settings.caFile.isEmpty())
        return QStringLiteral("o arquivo %1 de [database] ca_file")
            .arg(QDir::toNativeSeparators(m_settings.caFile));
    if (!isFreeTds(m_settings))
        return QStringLiteral("o repositório de certificados do sistema");
    const QString bundle = systemCertificateBundle();
    return bundle.isEmpty()
               ? QStringLiteral("as autoridades do sistema")
               : QStringLiteral("as autoridades do sistema, %1").arg(QDir::toNativeSeparators(bundle));
}

QString Connection::connectFailureText(const QString& driverText, const QString& freeTdsLog) const
{
    QString text = QStringLiteral("Falha na comunicação com o banco de dados: não foi possível conectar ao "
                                  "servidor.");
    if (m_settings.kind != DatabaseSettings::Kind::SqlServer ||
        m_settings.encryption == DatabaseSettings::Encryption::Off)
        return text;
    const auto [host, port] = serverHostAndPort(m_settings.server);
    TlsFailure failure = tlsFailureOf(driverText, freeTdsLog);
    if (failure == TlsFailure::Unknown && isFreeTds(m_settings) && isGenericConnectFailure(driverText) &&
        m_settings.encryption == DatabaseSettings::Encryption::Require) {
        // FreeTDS does not say that the server offered no encryption: the server is asked.
        if (preloginEncryptionAnswer(host, port, qMax(1, m_settings.loginTimeoutSeconds) * 1000) == 2)
            failure = TlsFailure::NoEncryption;
    }
    switch (failure) {
    case TlsFailure::NoEncryption:
        return text +
               QStringLiteral(" O servidor não oferece criptografia (TLS), que [database] encrypt=%1 exige.")
                   .arg(m_settings.encryption == DatabaseSettings::Encryption::Require
                            ? QStringLiteral("require")
                            : QStringLiteral("request"));
    case TlsFailure::UntrustedAuthority:
        return text +
               QStringLiteral(" O certificado do servidor não é de uma autoridade confiável (conferido com "
                              "%1).")
                   .arg(trustedAuthoritiesText());
    case TlsFailure::WrongName:
        return text + QStringLiteral(" O certificado do servidor é de outro nome, não de \"%1\" ([database] "
                                     "server).")
                          .arg(host);
    case TlsFailure::Unknown:
        break;
    }
    if (isGenericConnectFailure(driverText)) {
        text +=
            QStringLiteral(" Causas possíveis: o servidor não oferece criptografia (TLS); o certificado "
                           "dele não é de uma autoridade confiável (conferido com %1) ou é de outro nome, "
                           "não de \"%2\"; o servidor recusou a conexão.")
                .arg(trustedAuthoritiesText(), host);
    }
    return text;
}

// The driver may go along with a server, or anything between, that encrypts only the login: the
// server is asked for the session it sees, before any statement of the console crosses.
void Connection::checkSessionEncrypted()
{
    QString answer;
    QString failure;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        // CONNECTIONPROPERTY needs no server permission, unlike sys.dm_exec_connections.
        if (query.exec(QStringLiteral("SELECT CAST(CONNECTIONPROPERTY('encrypt_option') AS varchar(10)) AS "
                                      "encrypt_option")) &&
            query.next())
            answer = query.value(0).toString().trimmed();
        else
            failure = errorText(query.lastError());
    }
    if (answer.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        return;
    Close();
    QString text =
        QStringLiteral("Falha na comunicação com o banco de dados: a conexão foi recusada porque a "
                       "sessão não está criptografada (só o login passou por TLS), e [database] "
                       "encrypt=require exige a sessão inteira criptografada. Verifique a "
                       "configuração do servidor e se algum equipamento da rede interfere na conexão.");
    if (!failure.isEmpty())
        text = QStringLiteral(
                   "Falha na comunicação com o banco de dados: não foi possível confirmar que a sessão "
                   "está criptografada, como [database] encrypt=require exige.\n") +
               failure;
    throw DbConnectionError(text);
}
