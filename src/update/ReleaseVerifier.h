#pragma once

#include <QString>
#include <QStringList>

class ReleaseInstaller;

// What the checks say of a release: nothing against it, or why it is refused (the reason as the
// attendant reads it, after "Erro ao baixar a atualização: ").
struct ReleaseVerdict
{
    bool ok = true;
    QString refusal; // why, when not ok

    bool accepted() const { return ok; }
    static ReleaseVerdict accept() { return {}; }
    static ReleaseVerdict refuse(const QString& reason) { return {false, reason}; }
};

// Every check a downloaded release must pass before a file of it is installed, each returning a
// verdict and showing nothing. What it checks against is given, already read: the ceilings from
// [update], the accepted keys, and the names the program folder keeps for itself. A run asks them
// in this order: the announced size before the download, then arrival, signature and archive.
class ReleaseVerifier
{
public:
    explicit ReleaseVerifier(const QString& programFolder);

    // Most bytes of the archive, and of the release unpacked; most entries it may hold.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    void setMaxEntries(qint64 entries) { m_maxEntries = entries; }
    // Hex public keys of which one must have signed the release; none: no signature needed.
    void setReleaseKeys(const QStringList& hex) { m_keys = hex; }
    bool signatureRequired() const { return !m_keys.isEmpty(); }
    // Relative paths a release may never carry (see reservedReleaseNames).
    void setReservedNames(const QStringList& names) { m_reserved = names; }

    // Before the download: the size the server announces for the archive (negative: none), against
    // the ceiling and the free space of the program folder's disk.
    ReleaseVerdict checkAnnouncedSize(qint64 announced) const;
    // The archive arrived whole: exactly the size announced. `interruption` is how the transfer
    // ended early, if it did.
    ReleaseVerdict checkArrival(const QString& archive, qint64 announced, const QString& interruption) const;
    // The detached signature covers the archive published as `version` (when a signature is needed).
    ReleaseVerdict checkSignature(const QString& archive, const QString& signature,
                                  const QString& version) const;
    // The archive itself: its structure, its entries' names (reserved ones included), sizes and CRCs,
    // and its program, read once while `installer` unpacks it into its staging folder. A refused
    // archive leaves no staging folder.
    ReleaseVerdict checkArchive(ReleaseInstaller& installer, const QString& archive) const;

private:
    QString m_folder;
    qint64 m_maxBytes = 1024LL * 1024 * 1024;
    qint64 m_maxEntries = 100000;
    QStringList m_keys;
    QStringList m_reserved;
};
