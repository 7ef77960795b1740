/*
 * Judges a downloaded release step by step: the size the server announces before the download, the
 * size that actually arrived, the signature over the archive and its version, and finally the
 * archive's contents, by staging it through a ReleaseInstaller. Each step returns a ReleaseVerdict
 * instead of throwing, so the caller can stop at the first refusal. When checkArchive accepts, the
 * staged release stays in the installer's staging folder for a later install().
 */
#include "ReleaseVerifier.h"

#include "ReleaseInstaller.h"
#include "ReleaseSigning.h"

#include <QFileInfo>
#include <QStorageInfo>

ReleaseVerifier::ReleaseVerifier(const QString& programFolder) : m_folder(programFolder) {}

ReleaseVerdict ReleaseVerifier::checkAnnouncedSize(qint64 announced) const
{
    // A negative size means the server sent none; the download is refused rather than run without
    // a bound.
    if (announced < 0)
        return ReleaseVerdict::refuse(
            QStringLiteral("o servidor não informou o tamanho do arquivo de atualização"));
    if (announced > m_maxBytes)
        return ReleaseVerdict::refuse(
            QStringLiteral("o arquivo de atualização tem %1 bytes, mais que o limite de %2")
                .arg(announced)
                .arg(m_maxBytes));
    // bytesAvailable is -1 when the volume cannot be queried, and then the space check is skipped
    // rather than refusing.
    const qint64 available = QStorageInfo(m_folder).bytesAvailable();
    if (available >= 0 && announced > available)
        return ReleaseVerdict::refuse(QStringLiteral("não há espaço em disco para %1 bytes").arg(announced));
    return ReleaseVerdict::accept();
}

ReleaseVerdict ReleaseVerifier::checkArrival(const QString& archive, qint64 announced,
                                             const QString& interruption) const
{
    // Whatever arrived of a cut transfer is judged here: it never has the size announced.
    const QFileInfo received(archive);
    // A missing file counts as 0 bytes received, and the reason then reports 0 of the announced
    // size.
    const qint64 receivedSize = received.exists() ? received.size() : 0;
    if (receivedSize == announced)
        return ReleaseVerdict::accept();
    QString reason = QStringLiteral("o arquivo de atualização chegou incompleto (%1 de %2 bytes)")
                         .arg(receivedSize)
                         .arg(announced);
    if (!interruption.isEmpty())
        reason += QStringLiteral(": ") + interruption;
    return ReleaseVerdict::refuse(reason);
}

ReleaseVerdict ReleaseVerifier::checkSignature(const QString& archive, const QString& signature,
                                               const QString& version) const
{
    if (!signatureRequired())
        return ReleaseVerdict::accept();
    // The signature covers the version number together with the archive.
    const QString problem = releaseSignatureProblem(archive, signature, version, m_keys);
    return problem.isEmpty() ? ReleaseVerdict::accept() : ReleaseVerdict::refuse(problem);
}

ReleaseVerdict ReleaseVerifier::checkArchive(ReleaseInstaller& installer, const QString& archive) const
{
    installer.setReservedNames(m_reserved);
    ReleaseLimits limits;
    // The same m_maxBytes bounds the unpacked total here as it bounds the download above. Limits
    // and reserved names must be set before stage() reads them.
    limits.maxUnpackedBytes = m_maxBytes;
    limits.maxEntries = m_maxEntries;
    installer.setLimits(limits);
    try {
        installer.stage(archive);
    } catch (const ReleaseRefused& refused) {
        return ReleaseVerdict::refuse(refused.message());
    }
    return ReleaseVerdict::accept();
}
