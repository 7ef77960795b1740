// Timings of the updater's own pieces, for run.sh: the archive download (the FTP client as the
// updater drives it) and the verification plus unpacking of a release.
#include "update/FtpClient.h"
#include "update/ReleaseInstaller.h"
#include "update/ReleaseVerifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage:\n"
                         "  bench_update make-release FOLDER MEGABYTES\n"
                         "  bench_update download PORT USER PASSWORD REMOTE LOCAL\n"
                         "  bench_update install ARCHIVE FOLDER [PUBLIC_KEY_HEX VERSION]\n");
    return 2;
}

// A release shaped like a real one: a few large binaries that barely compress and many smaller
// files that do, about `megabytes` of archive in all.
int makeRelease(const QString& folder, int megabytes)
{
    QDir().mkpath(folder + QStringLiteral("/autoupdate"));
    QFile version(folder + QStringLiteral("/autoupdate/versionFTP.ini"));
    if (!version.open(QIODevice::WriteOnly))
        return 1;
    version.write("[version]\nnumber=9.9.9\n");
    version.close();

    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/autoupdate/update.zip"));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return 1;
    QRandomGenerator random(42);
    const qint64 binaryBytes = qint64(megabytes) * 1024 * 1024 * 93 / 100; // stored nearly as is
    const qint64 textBytes = qint64(megabytes) * 1024 * 1024 * 60 / 100;   // deflates about 10:1
    auto add = [&](const QString& name, qint64 size, bool compressible, const QByteArray& head = {}) {
        auto* data = static_cast<char*>(std::malloc(size_t(size)));
        if (compressible) {
            static const char* words[] = {"atendente ", "status ",  "ON ",   "OFF ",   "registro ",
                                          "Quimbelo ",  "versao\n", "0x1F ", "pasta ", "arquivo "};
            for (qint64 i = 0; i < size;) {
                const char* w = words[random.bounded(10)];
                const qint64 n = std::min<qint64>(qint64(std::strlen(w)), size - i);
                std::memcpy(data + i, w, size_t(n));
                i += n;
            }
        } else {
            random.fillRange(reinterpret_cast<quint32*>(data), size / 4);
        }
        std::memcpy(data, head.constData(), size_t(std::min<qint64>(head.size(), size)));
        zip_source_t* source = zip_source_buffer(archive, data, zip_uint64_t(size), 1);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    };
    // The program must start as one of this system's programs do: this tool's own header.
    QFile self(QCoreApplication::applicationFilePath());
    if (!self.open(QIODevice::ReadOnly))
        return 1;
    add(QStringLiteral("Quimbelo"), binaryBytes / 4, false, self.read(64));
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("lib/module%1.so").arg(i), binaryBytes / 4, false);
    for (int i = 0; i < 200; ++i)
        add(QStringLiteral("share/data/part%1.txt").arg(i, 3, 10, QLatin1Char('0')), textBytes / 200, true);
    if (zip_close(archive) != 0)
        return 1;
    std::printf("%s: %lld bytes\n", path.constData(), QFileInfo(QString::fromLocal8Bit(path)).size());
    return 0;
}

int download(const QStringList& a)
{
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(quint16(a.at(2).toUInt()));
    client.setUsername(a.at(3));
    client.setPassword(a.at(4));
    client.setPassive(true);
    client.setBinary(true);
    client.setMinimumSpeed(4 * 1024);
    client.setDeadline(QDeadlineTimer(1800 * 1000));
    QFile::remove(a.at(6));
    QElapsedTimer timer;
    timer.start();
    // The updater's sequence: connect and log in, ask the size, download.
    client.Connect();
    const qint64 size = client.Size(a.at(5));
    client.Get(a.at(5), a.at(6), true, true, size); // bounded by the announced size, as the updater does
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (QFileInfo(a.at(6)).size() != size) {
        std::fprintf(stderr, "size mismatch\n");
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}

int install(const QStringList& a)
{
    const QString archive = a.at(2);
    const QString folder = a.at(3);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    // The updater's checks with its default ceilings.
    ReleaseVerifier verifier(folder);
    if (a.size() > 5) {
        verifier.setReleaseKeys(QStringList{a.at(4)});
        const ReleaseVerdict verdict =
            verifier.checkSignature(archive, archive + QStringLiteral(".sig"), a.at(5));
        if (!verdict.accepted()) {
            std::fprintf(stderr, "%s\n", qPrintable(verdict.refusal));
            return 1;
        }
    }
    {
        // As the updater does it: counted unpacking into staging, then the journalled install.
        ReleaseInstaller installer(folder, QStringLiteral("Quimbelo"), QStringLiteral("DavUzaver"),
                                   QStringLiteral("versionLocal.ini"));
        const ReleaseVerdict verdict = verifier.checkArchive(installer, archive);
        if (!verdict.accepted()) {
            std::fprintf(stderr, "%s\n", qPrintable(verdict.refusal));
            return 1;
        }
        installer.install(QStringLiteral("9.9.9"));
    } // the staging folder goes with the installer, as in the updater
    std::printf("%.3f\n", timer.nsecsElapsed() / 1e9);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    try {
        if (a.size() == 4 && a.at(1) == QLatin1String("make-release"))
            return makeRelease(a.at(2), a.at(3).toInt());
        if (a.size() == 7 && a.at(1) == QLatin1String("download"))
            return download(a);
        if ((a.size() == 4 || a.size() == 6) && a.at(1) == QLatin1String("install"))
            return install(a);
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return usage();
}
