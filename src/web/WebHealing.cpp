/*
 * Turns engine failures into Portuguese text for the attendant and builds the console's own HTML
 * pages for a dead renderer or an unreachable site. It also yields the delays between retries.
 * networkFailure and rendererEnd produce the reason strings that crashedPageHtml and
 * offlinePageHtml put into a page. pageStart and link give those pages a shared head and one link
 * back to the address. RetrySchedule hands out its delays in order and then repeats the last one.
 */
#include "WebHealing.h"

#include <QtGlobal>

#include <utility>

namespace {

QString pageStart(const QString& title)
{
    // The title is HTML-escaped, so text from outside cannot add markup to the head.
    return QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                          "<title>%1</title></head>"
                          "<body style=\"font-family: sans-serif; margin: 3em; max-width: 40em\">")
        .arg(title.toHtmlEscaped());
}

QString link(const char* id, const QUrl& address, const QString& caption)
{
    // The address is percent-encoded by toEncoded and then HTML-escaped, so a quote or ampersand
    // cannot break out of the href attribute. The caption is inserted as given; the callers here
    // pass fixed text.
    return QStringLiteral("<p><a id=\"%1\" href=\"%2\">%3</a></p>")
        .arg(QString::fromLatin1(id), QString::fromLatin1(address.toEncoded()).toHtmlEscaped(), caption);
}

} // namespace

namespace WebHealing {

QString networkFailure(int errorCode)
{
    // The engine's network error numbers are negative; some layers report them without the sign.
    switch (-qAbs(errorCode)) {
    // Because of -qAbs, a reported 102 and a reported -102 both land here, and likewise 105 or
    // -105 in the next case.
    case -102: // connection refused
        return QStringLiteral("O servidor recusou a conexão.");
    case -105: // name not resolved
    case -137: // name resolution failed
        return QStringLiteral("O endereço do servidor não foi encontrado.");
    case -106: // internet disconnected
        return QStringLiteral("Este computador está sem conexão de rede.");
    case -104: // connection failed
    case -109: // address unreachable
    case -15:  // socket not connected
        return QStringLiteral("O servidor não pode ser alcançado.");
    case -7:   // timed out
    case -118: // connection timed out
        return QStringLiteral("O servidor não respondeu a tempo.");
    case -100: // connection closed
    case -101: // connection reset
    case -103: // connection aborted
    case -324: // empty response
        return QStringLiteral("A conexão com o servidor foi interrompida.");
    case -21: // network changed
        return QStringLiteral("A rede deste computador mudou durante o carregamento.");
    case -130: // proxy connection failed
        return QStringLiteral("O proxy da rede não pode ser alcançado.");
    // Any other code gives an empty string, which marks the failure as one the site's return would
    // not mend.
    default:
        return QString();
    }
}

QString rendererEnd(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("O processo que mostrava a página travou (código %1).").arg(exitCode);
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("O processo que mostrava a página foi encerrado pelo sistema, por exemplo "
                              "por falta de memória.");
    // These two statuses fall through to the generic sentence, which still reports the exit code.
    case QWebEnginePage::AbnormalTerminationStatus:
    case QWebEnginePage::NormalTerminationStatus:
        break;
    }
    return QStringLiteral("O processo que mostrava a página terminou de forma inesperada (código %1).")
        .arg(exitCode);
}

QString crashedPageHtml(const QUrl& address, const QString& reason)
{
    return pageStart(QStringLiteral("A página parou de funcionar")) +
           QStringLiteral("<h1>A página parou de funcionar</h1><p id=\"reason\">%1</p>"
                          "<p>O console já tentou recarregar a página uma vez. Se o problema voltar, "
                          "avise o suporte técnico.</p>")
               .arg(reason.toHtmlEscaped()) +
           link("reload", address, QStringLiteral("Recarregar")) + QStringLiteral("</body></html>");
}

QString offlinePageHtml(const QUrl& address, const QString& reason, int secondsToRetry)
{
    // Worked values: 0 or 1 gives "em instantes", 45 gives "em 45 segundos", 90 gives "em 1
    // minuto", and 150 gives 150/60 = 2, "em 2 minutos". Integer division drops the leftover
    // seconds.
    const QString when =
        secondsToRetry <= 1 ? QStringLiteral("em instantes")
        : secondsToRetry < 60
            ? QStringLiteral("em %1 segundos").arg(secondsToRetry)
            : (secondsToRetry < 120 ? QStringLiteral("em 1 minuto")
                                    : QStringLiteral("em %1 minutos").arg(secondsToRetry / 60));
    return pageStart(QStringLiteral("Sem conexão com o site")) +
           QStringLiteral("<h1>Não foi possível abrir a página</h1><p id=\"reason\">%1</p>"
                          "<p>O servidor <b>%2</b> pode estar fora do ar ou a rede pode ter caído. "
                          "O console tentará de novo sozinho %3, e logo que a rede voltar; a página abre "
                          "assim que o site responder.</p>")
               .arg(reason.toHtmlEscaped(), address.host(QUrl::FullyDecoded).toHtmlEscaped(), when) +
           link("retry", address, QStringLiteral("Tentar agora")) + QStringLiteral("</body></html>");
}

} // namespace WebHealing

RetrySchedule::RetrySchedule(QList<int> delaysMs) : m_delays(std::move(delaysMs))
{
    // An empty list would make next() read index -1. Falling back to the defaults guarantees at
    // least one delay.
    if (m_delays.isEmpty())
        m_delays = defaultDelays();
}

QList<int> RetrySchedule::defaultDelays()
{
    return {5000, 10000, 30000, 60000};
}

int RetrySchedule::next()
{
    // The index is clamped to the last entry. With the defaults, tries 0 to 3 give 5000, 10000,
    // 30000 and 60000 ms, and every later try gives 60000. m_tries keeps counting past the list,
    // so tries() reports the total until reset().
    const int delay = m_delays.at(qMin(m_tries, int(m_delays.size()) - 1));
    ++m_tries;
    return delay;
}
