/*
 * Shows the web profiles' downloads as a list of rows and manages their files. watch routes a
 * profile's download requests to start. start either resumes the row with the same engine id or
 * creates a Row with a cleaned final name and a free ".part" name in the downloads folder. follow
 * points the request at that partial file, connects its signals and accepts it; update shows
 * progress. finish moves the partial file to a free final name, or sweeps its leftovers, sets the
 * row's end state and emits finished with the landed path, empty when none. DownloadNames decides
 * names and whether a file counts as a program, which keeps "Abrir" off. Rows live in m_list and
 * are freed by clearFinished or the destructor.
 */
#include "WebDownloads.h"

#include "widgets/ElidedLabel.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <algorithm>

namespace DownloadNames {

QString plainName(const QString& suggested)
{
    QString name = suggested;
    // Both separators count alike and only the last segment is kept, so "..\\dir/x.txt" becomes
    // "x.txt" and no name reaches outside the folder.
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString clean;
    for (const QChar c : name) {
        // Control characters and what Windows refuses in a file name.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"|?*").contains(c))
            continue;
        clean += c;
    }
    // Leading and trailing dots and blanks are trimmed: ".profile" becomes "profile", and "report.
    // " becomes "report".
    while (!clean.isEmpty() && (clean.front() == u'.' || clean.front().isSpace()))
        clean.remove(0, 1);
    while (!clean.isEmpty() && (clean.back() == u'.' || clean.back().isSpace()))
        clean.chop(1);
    // Names Windows keeps for devices, with or without an extension.
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"),  QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("COM1"), QStringLiteral("LPT1")};
    // Only the part before the first dot is compared, ignoring case: "con.txt" becomes "_con.txt".
    if (devices.contains(clean.section(u'.', 0, 0), Qt::CaseInsensitive))
        clean.prepend(u'_');
    // A name that cleans away entirely falls back to "download".
    return clean.isEmpty() ? QStringLiteral("download") : clean;
}

QString freeName(const QDir& folder, const QString& name)
{
    const auto taken = [&folder](const QString& candidate) {
        const QFileInfo info(folder.filePath(candidate));
        // A dangling symbolic link does not exist for QFileInfo::exists, yet its name is taken,
        // hence the second test.
        return info.exists() || info.isSymLink();
    };
    if (!taken(name))
        return name;
    // "nome.tar.gz" keeps its whole suffix: "nome (1).tar.gz"; a name that starts with its only dot
    // has no suffix to keep.
    const qsizetype dot = name.indexOf(u'.', 1);
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    // The loop ends at the first candidate not taken, counting up from 1.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        if (!taken(candidate))
            return candidate;
    }
}

QString moveIntoPlace(const QString& partPath, const QDir& folder, const QString& name)
{
    // QFile::rename never replaces an existing file; another program may take a name between the
    // look and the move, so look again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The free name is looked up again on each try, so a name taken since the last look is
        // skipped.
        const QString target = folder.filePath(freeName(folder, name));
        if (QFile::rename(partPath, target))
            return target;
        // Once the partial file is gone, there is nothing left to move. Both this case and the
        // exhausted loop return empty, which finish treats as not landed.
        if (!QFileInfo::exists(partPath))
            return QString();
    }
    return QString();
}

// Compared with QFileInfo::suffix, the part after the last dot, ignoring case, so "a.tar.EXE"
// counts.
const QStringList& programExtensions()
{
    // Extensions Windows runs, or hands to a program that runs what is inside, whatever the file
    // holds; and those that Linux desktops run or install.
    static const QStringList extensions{
        QStringLiteral("exe"),         QStringLiteral("com"),       QStringLiteral("bat"),
        QStringLiteral("cmd"),         QStringLiteral("msi"),       QStringLiteral("msp"),
        QStringLiteral("scr"),         QStringLiteral("pif"),       QStringLiteral("cpl"),
        QStringLiteral("ps1"),         QStringLiteral("psm1"),      QStringLiteral("vbs"),
        QStringLiteral("vbe"),         QStringLiteral("js"),        QStringLiteral("jse"),
        QStringLiteral("wsf"),         QStringLiteral("wsh"),       QStringLiteral("hta"),
        QStringLiteral("jar"),         QStringLiteral("lnk"),       QStringLiteral("reg"),
        QStringLiteral("application"), QStringLiteral("appref-ms"), QStringLiteral("url"),
        QStringLiteral("scf"),         QStringLiteral("inf"),       QStringLiteral("sh"),
        QStringLiteral("run"),         QStringLiteral("bin"),       QStringLiteral("appimage"),
        QStringLiteral("desktop")};
    return extensions;
}

bool isProgram(const QString& path)
{
    // Content types of programs; a type inherits one of them when it is a kind of it (scripts of
    // the languages a desktop runs directly inherit the executable type).
    static const QStringList programTypes{
        QStringLiteral("application/x-executable"),        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),    QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),           QStringLiteral("application/x-java-archive")};

    const QFileInfo info(path);
    // Three tests in turn: the extension list, the type the name implies, and, for an existing
    // regular file only, the type its content shows.
    if (programExtensions().contains(info.suffix(), Qt::CaseInsensitive))
        return true;
    const auto isProgramType = [](const QMimeType& type) {
        return std::any_of(programTypes.begin(), programTypes.end(),
                           [&type](const QString& name) { return type.inherits(name); });
    };
    const QMimeDatabase types;
    // MatchExtension judges by the name alone, without reading the file.
    if (isProgramType(types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension)))
        return true;
    // A program under a harmless name: the system may go by what the file holds.
    return info.isFile() && isProgramType(types.mimeTypeForFile(info, QMimeDatabase::MatchContent));
}

QString programRefusal()
{
    return QStringLiteral("Por segurança, programas baixados não são abertos pelo console. "
                          "Use \"Abrir pasta\".");
}

} // namespace DownloadNames

struct DownloadList::Row
{
    // Unique for the process's life, unlike id, which a new row shares with a cancelled row of the
    // same download.
    quint64 serial = 0; // the list's own number for the row
    quint32 id = 0;
    // QPointer turns null when the engine deletes the request, which is why each use checks it
    // first.
    QPointer<QWebEngineDownloadRequest> download;
    QString name;     // the final name wanted
    QString partPath; // where it is written until complete
    QString path;     // where it landed
    bool done = false;
    bool cancelled = false;
    bool failed = false;
    QString failure;
    qint64 received = 0; // what was written, kept past the end (the engine resets it on a cancel)
    QPointer<QWebEngineProfile> profile;
    QWidget* widget = nullptr;
    // The server's file name and the engine's failure text: cut short, whole in the tooltip.
    ElidedLabel* title = nullptr;
    QProgressBar* progress = nullptr;
    ElidedLabel* state = nullptr;
    QPushButton* open = nullptr;
    QPushButton* openFolder = nullptr;
    QLabel* note = nullptr; // why "Abrir" is off, under the row
};

DownloadList::DownloadList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Downloads"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    auto* header = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Downloads"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    header->addWidget(caption);
    header->addStretch();
    m_clear = new QPushButton(QStringLiteral("Limpar lista"), this);
    m_clear->setObjectName(QStringLiteral("ClearDownloads"));
    connect(m_clear, &QPushButton::clicked, this, &DownloadList::clearFinished);
    header->addWidget(m_clear);
    layout->addLayout(header);
    // The rows scroll beyond a few; the list never takes more of the sheet than that.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("DownloadRows"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    // The stretch stays last and keeps the rows at the top; new rows are inserted at index 0,
    // above it.
    m_rows->addStretch();
    m_scroll->setWidget(rows);
    layout->addWidget(m_scroll);
    // Maximum keeps the list no taller than its size hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    hide();
}

void DownloadList::fitHeight()
{
    int height = 0;
    int shown = 0;
    for (const Row* row : std::as_const(m_list)) {
        // Only the first visibleRows rows are measured, and m_list holds the newest first. Three
        // rows of 30 px with spacing 2 give 96 when visibleRows is at least three; an empty list
        // gives 0.
        if (shown++ == visibleRows)
            break;
        height += row->widget->sizeHint().height() + m_rows->spacing();
    }
    m_scroll->setFixedHeight(height);
}

DownloadList::~DownloadList()
{
    // Cancelling first sweeps the partial files. Disconnecting keeps the engine's later signals
    // away from lambdas that hold rows about to be freed.
    cancelRunning();
    for (Row* row : std::as_const(m_list)) {
        if (row->download)
            row->download->disconnect(this);
    }
    qDeleteAll(m_list);
}

QString DownloadList::folder()
{
    // An empty result, when the platform names no downloads folder, falls back to "Downloads" in
    // the home folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::home().filePath(QStringLiteral("Downloads"));
    return folder;
}

void DownloadList::watch(QWebEngineProfile* profile)
{
    // The profile is captured so each row records its own profile, for isRunningIn.
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            [this, profile](QWebEngineDownloadRequest* download) { start(download, profile); });
}

void DownloadList::start(QWebEngineDownloadRequest* download, QWebEngineProfile* profile)
{
    // Saving whole pages is not something the console offers.
    if (download->isSavePageDownload()) {
        // Cancelled before any row is made, so nothing is shown.
        download->cancel();
        return;
    }
    // The engine resumes a download cut by the network on its own, as a new request for the same
    // download: it goes on in its row and under its file name.
    for (Row* row : std::as_const(m_list)) {
        // A cancelled row is never reused: the same id then gets a new row. A row whose request is
        // replaced disconnects the old request first, so that request's late signals stop updating
        // the row.
        if (row->id == download->id() && !row->cancelled) {
            if (row->download && row->download != download)
                row->download->disconnect(this);
            row->download = download;
            // Clearing done lets finish run again for the resumed request.
            row->done = false;
            row->failed = false;
            row->state->setText(QStringLiteral("Baixando…"));
            follow(row);
            return;
        }
    }
    const QDir dir(folder());
    // mkpath also creates any missing parent folders.
    if (!dir.exists())
        QDir().mkpath(dir.path());

    auto* row = new Row;
    // One counter shared by every list, so serials never repeat within the process.
    static quint64 rows = 0;
    row->serial = ++rows;
    row->id = download->id();
    row->download = download;
    row->profile = profile;
    row->name = DownloadNames::plainName(download->suggestedFileName());
    // The partial name is built from the first free final name plus ".part", which must be free as
    // well. If "a.pdf" is taken, this gives "a (1).pdf.part". If that is taken too, freeName keeps
    // ".pdf.part" as the suffix and gives "a (1) (1).pdf.part".
    const QString partName =
        DownloadNames::freeName(dir, DownloadNames::freeName(dir, row->name) + QStringLiteral(".part"));
    row->partPath = dir.filePath(partName);

    row->widget = new QWidget(m_scroll->widget());
    row->widget->setObjectName(QStringLiteral("Download"));
    auto* rowLayout = new QVBoxLayout(row->widget);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* line = new QHBoxLayout;
    rowLayout->addLayout(line);
    row->title = new ElidedLabel(row->widget);
    row->title->setText(row->name);
    row->title->setObjectName(QStringLiteral("DownloadName"));
    row->title->setMinimumWidth(160);
    row->progress = new QProgressBar(row->widget);
    row->progress->setObjectName(QStringLiteral("DownloadProgress"));
    row->progress->setMaximumWidth(200);
    // A range of 0 to 0 shows a busy bar until the engine knows the total.
    row->progress->setRange(0, 0);
    row->state = new ElidedLabel(row->widget);
    row->state->setText(QStringLiteral("Baixando…"));
    row->state->setObjectName(QStringLiteral("DownloadState"));
    row->open = new QPushButton(QStringLiteral("Abrir"), row->widget);
    row->open->setObjectName(QStringLiteral("DownloadOpen"));
    // Stays off until finish finds a landed file that is not a program.
    row->open->setEnabled(false);
    row->openFolder = new QPushButton(QStringLiteral("Abrir pasta"), row->widget);
    row->openFolder->setObjectName(QStringLiteral("DownloadOpenFolder"));
    line->addWidget(row->title, 1);
    line->addWidget(row->progress);
    line->addWidget(row->state);
    line->addWidget(row->open);
    line->addWidget(row->openFolder);
    row->note = new QLabel(row->widget);
    row->note->setObjectName(QStringLiteral("DownloadNote"));
    row->note->setTextFormat(Qt::PlainText);
    row->note->setWordWrap(true);
    row->note->hide();
    rowLayout->addWidget(row->note);
    connect(row->open, &QPushButton::clicked, this, [row] {
        // Judged again at the click: the file in the folder may have been replaced since.
        if (row->path.isEmpty() || DownloadNames::isProgram(row->path)) {
            row->open->setEnabled(false);
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(row->path));
    });
    connect(row->openFolder, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder())); });
    // The newest row goes on top, matching the prepend to m_list below.
    m_rows->insertWidget(0, row->widget);
    m_list.prepend(row);
    fitHeight();
    show();

    follow(row);
}

void DownloadList::follow(Row* row)
{
    QWebEngineDownloadRequest* download = row->download;
    // The engine writes to the partial name; the final name is taken only at the end, by
    // moveIntoPlace.
    download->setDownloadDirectory(QFileInfo(row->partPath).path());
    download->setDownloadFileName(QFileInfo(row->partPath).fileName());
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, row] { update(row); });
    connect(download, &QWebEngineDownloadRequest::totalBytesChanged, this, [this, row] { update(row); });
    // finish reacts only when the request reports itself finished; it ignores other changes.
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, row] { finish(row); });
    // The engine keeps an interrupted download open for a resume nobody will ask for: it has failed.
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [row](QWebEngineDownloadRequest::DownloadState state) {
                // failed is set before the cancel so that finish reports a failure with its
                // reason, not "Cancelado".
                if (state != QWebEngineDownloadRequest::DownloadInterrupted || !row->download)
                    return;
                row->failure = failureReason(row->download->interruptReason());
                row->failed = true;
                row->download->cancel();
            });
    // Accepted only after the folder and file name are set, so the engine writes to the partial
    // file from the start.
    download->accept();
    update(row);
}

void DownloadList::update(Row* row)
{
    if (!row->download || row->done)
        return;
    const qint64 total = row->download->totalBytes();
    const qint64 received = row->download->receivedBytes();
    // The highest count seen is kept, since the engine resets its count on a cancel.
    row->received = qMax(row->received, received);
    if (total > 0) {
        // Kept in KiB so that files beyond 2 GiB fit the bar's int range.
        row->progress->setRange(0, int(total / 1024) + 1);
        row->progress->setValue(int(received / 1024));
    }
    const QLocale locale;
    row->state->setText(total > 0
                            ? QStringLiteral("%1 de %2")
                                  .arg(locale.formattedDataSize(received), locale.formattedDataSize(total))
                            : locale.formattedDataSize(received));
}

void DownloadList::finish(Row* row)
{
    // done makes finish act once per request, whichever signal calls it.
    if (row->done || !row->download || !row->download->isFinished())
        return;
    row->done = true;
    const auto state = row->download->state();
    if (state == QWebEngineDownloadRequest::DownloadCompleted) {
        // An empty result means the file could not be moved into place; it falls to the failure
        // branch below.
        row->path = DownloadNames::moveIntoPlace(row->partPath, QDir(folder()), row->name);
    } else {
        removePartials(row);
    }
    // A failed download keeps its bar where it stopped.
    if (!row->path.isEmpty() || row->progress->maximum() == 0) {
        row->progress->setRange(0, 1);
        row->progress->setValue(row->path.isEmpty() ? 0 : 1);
    }
    if (!row->path.isEmpty()) {
        row->title->setText(QFileInfo(row->path).fileName());
        row->state->setText(QStringLiteral("Concluído"));
        // A program keeps "Abrir" off and shows the refusal both in the tooltip and in the note
        // under the row.
        if (DownloadNames::isProgram(row->path)) {
            row->open->setToolTip(DownloadNames::programRefusal());
            row->note->setText(DownloadNames::programRefusal());
            row->note->show();
        } else {
            row->open->setEnabled(true);
        }
    } else if (state == QWebEngineDownloadRequest::DownloadCancelled && !row->failed) {
        // cancelled stops a later request with the same id from resuming this row.
        row->cancelled = true;
        row->state->setText(QStringLiteral("Cancelado"));
    } else {
        row->cancelled = true;
        // A completed download whose move failed lands here; its reason is usually empty, so the
        // row reads "Falhou" with the bytes received.
        const QString reason = row->failed ? row->failure : failureReason(row->download->interruptReason());
        QString text = reason.isEmpty() ? QStringLiteral("Falhou") : QStringLiteral("Falhou: ") + reason;
        // What arrived before the failure, removed with the partial file.
        text += QStringLiteral(" (%1 recebidos)").arg(QLocale().formattedDataSize(row->received));
        row->state->setText(text);
    }
    fitHeight();
    // The path is empty for every row that did not land.
    emit finished(row->path);
}

void DownloadList::cancelRunning()
{
    // Finished rows are left as they are; only running ones are cancelled and marked.
    for (Row* row : std::as_const(m_list)) {
        if (row->done)
            continue;
        if (row->download && !row->download->isFinished())
            row->download->cancel();
        // The engine removes its file on its own thread; the program may be ending before it does.
        removePartials(row);
        row->done = true;
        row->cancelled = true;
        row->state->setText(QStringLiteral("Cancelado"));
        row->progress->setRange(0, 1);
        row->progress->setValue(0);
    }
}

bool DownloadList::isRunningIn(const QWebEngineProfile* profile) const
{
    // Only rows still running count, so a finished download never holds its profile.
    return std::any_of(m_list.begin(), m_list.end(),
                       [profile](const Row* row) { return !row->done && row->profile == profile; });
}

QString DownloadList::failureReason(QWebEngineDownloadRequest::DownloadInterruptReason reason)
{
    using R = QWebEngineDownloadRequest;
    switch (reason) {
    // These reasons give no text, so finish shows just "Falhou".
    case R::NoReason:
    case R::UserCanceled:
        return QString();
    case R::FileNoSpace:
        return QStringLiteral("Espaço insuficiente no disco");
    case R::FileAccessDenied:
        return QStringLiteral("Sem permissão para gravar na pasta Downloads");
    case R::FileNameTooLong:
        return QStringLiteral("Nome de arquivo longo demais");
    case R::FileTooLarge:
        return QStringLiteral("Arquivo grande demais para o disco");
    case R::FileVirusInfected:
        return QStringLiteral("Arquivo bloqueado pelo antivírus");
    case R::FileBlocked:
        return QStringLiteral("Arquivo bloqueado pelo sistema");
    case R::FileSecurityCheckFailed:
        return QStringLiteral("A verificação de segurança do arquivo falhou");
    case R::FileTooShort:
        return QStringLiteral("O arquivo chegou incompleto");
    case R::FileHashMismatch:
        return QStringLiteral("O arquivo chegou corrompido");
    case R::FileFailed:
    case R::FileTransientError:
        return QStringLiteral("Não foi possível gravar o arquivo");
    case R::NetworkFailed:
        return QStringLiteral("Falha de rede");
    case R::NetworkTimeout:
        return QStringLiteral("A rede não respondeu a tempo");
    case R::NetworkDisconnected:
        return QStringLiteral("A conexão de rede caiu");
    case R::NetworkServerDown:
        return QStringLiteral("O servidor saiu do ar");
    case R::NetworkInvalidRequest:
        return QStringLiteral("Endereço de download inválido");
    case R::ServerFailed:
        return QStringLiteral("O servidor falhou");
    case R::ServerBadContent:
        return QStringLiteral("O servidor não tem o arquivo");
    case R::ServerUnauthorized:
        return QStringLiteral("Sem autorização no servidor");
    case R::ServerCertProblem:
        return QStringLiteral("Certificado do servidor não confiável");
    case R::ServerForbidden:
        return QStringLiteral("Arquivo bloqueado pelo servidor");
    case R::ServerUnreachable:
        return QStringLiteral("Servidor inalcançável");
    }
    // Reached for any value the switch does not list.
    return QStringLiteral("Motivo desconhecido");
}

int DownloadList::runningCount() const
{
    int running = 0;
    for (const Row* row : m_list)
        running += row->done ? 0 : 1;
    return running;
}

void DownloadList::clearFinished()
{
    // erase returns the next element, so the loop advances without skipping any row.
    for (auto it = m_list.begin(); it != m_list.end();) {
        Row* row = *it;
        if (row->done) {
            // Disconnected before the delete, so the request's later signals never reach lambdas
            // holding the freed row.
            if (row->download)
                row->download->disconnect(this);
            // Deleting the widget also removes it from the layout and takes its buttons and their
            // connections with it.
            delete row->widget;
            delete row;
            it = m_list.erase(it);
        } else {
            ++it;
        }
    }
    fitHeight();
    // An empty list hides itself; start shows it again for the next download.
    if (m_list.isEmpty())
        hide();
}

void DownloadList::removePartials(Row* row)
{
    // Captures the path and serial by value rather than the row, so the timed sweeps still work
    // after clearFinished frees the row. With this as the timer context, they stop when the list
    // is destroyed.
    const auto sweep = [this, partPath = row->partPath, serial = row->serial] {
        const QFileInfo part(partPath);
        const QDir dir = part.dir();
        // Temporary names of other downloads still running stay.
        QStringList others;
        for (const Row* other : std::as_const(m_list)) {
            // Other running rows' partial names are protected even when they share this prefix.
            // For example, sweeping "a.pdf.part" must spare "a.pdf.part.zip.part", which belongs
            // to a download named "a.pdf.part.zip".
            if (!other->done && other->serial != serial)
                others << QFileInfo(other->partPath).fileName();
        }
        // Hidden and system files are listed too, so leftovers with those attributes are matched
        // as well.
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            // The console's name and every name the engine makes of it ("….part.download").
            if (!name.startsWith(part.fileName()))
                continue;
            if (std::any_of(others.begin(), others.end(),
                            [&name](const QString& other) { return name.startsWith(other); }))
                continue;
            QFile::remove(dir.filePath(name));
        }
    };
    sweep();
    // Sweeping again after 1 and 5 seconds catches files the engine writes or renames after the
    // first pass.
    QTimer::singleShot(1000, this, sweep);
    QTimer::singleShot(5000, this, sweep);
}
