#pragma once

// What the fuzz targets share: the entry points libFuzzer (or ReplayMain.cpp) calls, a fresh folder
// per input, and a check that ends the run loudly when a reader breaks a promise of its own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A promise broken is a finding like a crash: the fuzzer keeps the input that broke it.
inline void require(bool holds, const char* promise)
{
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// A folder of its own for one input, removed with everything in it afterwards. `path()` ends with a
// separator, as the program folder does. A sentinel file beside the folder tells whether a reader
// reached outside it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        require(m_root.isValid(), "a temporary folder can be made");
        m_path = m_root.path() + QStringLiteral("/program/");
        require(QDir().mkpath(m_path), "the scratch program folder can be made");
        writeFile(sentinelPath(), "outside");
    }
    ~ScratchFolder()
    {
        const QDir root(m_root.path());
        require(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 2 &&
                    readFile(sentinelPath()) == "outside",
                "nothing outside the program folder is touched");
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    QString path() const { return m_path; }
    QString file(const QString& name) const { return m_path + name; }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(content) == content.size(),
                "the scratch folder takes the input");
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString sentinelPath() const { return m_root.path() + QStringLiteral("/sentinel"); }

    QTemporaryDir m_root;
    QString m_path;
};

} // namespace fuzz
