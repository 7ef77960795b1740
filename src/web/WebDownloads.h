#pragma once

#include <QDir>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebEngineDownloadRequest>
#include <QWidget>

class QLabel;
class QScrollArea;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWebEngineProfile;

namespace DownloadNames {

// The last part of a name a server suggests, as a plain file name: no folders (either slash), no
// characters Windows refuses, no leading or trailing dots and blanks; "download" when nothing is left.
QString plainName(const QString& suggested);

// name itself when folder has no such entry, otherwise "nome (1).pdf", "nome (2).pdf"…, the first
// that is free.
QString freeName(const QDir& folder, const QString& name);

// Moves partPath to folder under name or the first free variant of it, never replacing anything.
// Returns the path it landed under, or empty.
QString moveIntoPlace(const QString& partPath, const QDir& folder, const QString& name);

// Whether the system would run the file at path as a program instead of opening it as a document:
// by its name (the program extensions of every platform the console runs on) and by its content
// type, judged from the name and, when the file exists, from its first bytes. "Abrir" refuses such
// a file, so that a program a customer sent is never run with one click.
bool isProgram(const QString& path);
// The extensions isProgram refuses by name alone, in lower case; a name matches in any letter case.
const QStringList& programExtensions();

// What the list says of a downloaded program it will not open.
QString programRefusal();

} // namespace DownloadNames

// The downloads of the web view, saved to the user's Downloads folder, and the small list that shows
// them in the web sheet. A download is written under a temporary name ("….part") beside its final one
// and takes the final name only once complete, so an interrupted or cancelled download never leaves
// a partial file under the name the attendant expects; when it fails or is cancelled, whatever the
// console or the engine wrote for it goes (the engine writes its own names beside the one it is
// given, "….part.download"). The list is as tall as its rows, up to a few, and scrolls beyond.
class DownloadList : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadList(QWidget* parent = nullptr);
    ~DownloadList() override;

    void watch(QWebEngineProfile* profile);

    // Cancels the downloads still running and removes what they had written.
    void cancelRunning();
    // Removes the rows of downloads that have ended ("Limpar lista").
    void clearFinished();
    int runningCount() const;
    bool isRunningIn(const QWebEngineProfile* profile) const;

    // Why a download failed, in words for the attendant; empty when the engine gave no reason.
    static QString failureReason(QWebEngineDownloadRequest::DownloadInterruptReason reason);
    // Most rows the list shows before it scrolls.
    static constexpr int visibleRows = 4;

    static QString folder(); // the user's Downloads folder

signals:
    // A download ended: its file (empty when it failed or was cancelled).
    void finished(const QString& path);

private:
    struct Row;
    void start(QWebEngineDownloadRequest* download, QWebEngineProfile* profile);
    // Removes every file the download may have left under its temporary name, now and once more a
    // little later, since the engine finishes with its own file on another thread.
    void removePartials(Row* row);
    void fitHeight();
    void follow(Row* row);
    void update(Row* row);
    void finish(Row* row);

    QVBoxLayout* m_rows = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_clear = nullptr;
    QList<Row*> m_list;
};
