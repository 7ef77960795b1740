// Takes the README's pictures: the login dialog as it first appears, then the main window after the
// sign-in with the side menu open, the presence log view and the administrator's team timeline. Run by
// scripts/screenshots.sh under a virtual X server. The web view shows a local stand-in page, since the real
// web application is not reachable from the build machine.
//
// Usage: main_screenshots OUTPUT_DIR
#include "ConsoleFolder.h"

#include "admin/TeamTimelineChart.h"
#include "admin/TeamTimelinePage.h"
#include "app/common/ErrorReport.h"
#include "app/common/FontFallbacks.h"
#include "app/uDM.h"
#include "login/uLogin.h"
#include "web/WebPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <cstdio>

namespace {

// The page title must stay "Atendimento": the WaitMain step takes the main-window picture only
// once the browser view reports this title, so any other title leaves the run waiting until the
// 60-second timeout.
const char* StandInPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Atendimento</title>
<style>body{font-family:sans-serif;background:#f4f5f7;margin:0;display:flex;align-items:center;
justify-content:center;height:100vh}div{background:#fff;padding:32px 48px;border-radius:8px;
box-shadow:0 2px 8px rgba(0,0,0,.15);color:#444}h1{font-size:20px;margin:0 0 8px}</style></head>
<body><div><h1>Aplicação web de atendimento</h1><p>(página local em lugar da aplicação web)</p></div></body></html>)";

// Declared ahead because prepareFolder calls it last, after writing the signed-in attendant's own
// history.
void addTeam(const QString& file);

// The id returned by bench::prepareConsoleFolder keys the signed-in attendant's presence rows; the
// sign-in in signIn must use the same e-mail and password passed here.
void prepareFolder(const QString& folder)
{
    const qint64 id = bench::prepareConsoleFolder(
        folder, QStringLiteral("Ana Souza"), QStringLiteral("ana.souza@taruvi.com.br"),
        QStringLiteral("s3nha"), QStringLiteral("ATENDIMENTO"), StandInPage);
    const QString file = bench::consoleDatabase(folder);
    {
        // The inner block ends the QSqlDatabase and QSqlQuery copies before removeDatabase below,
        // which Qt needs to drop the named connection without warning of it still being in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)"));
        // Twelve rows four hours apart from three days ago: i=0 is ON at the start, i=11 is OFF 44
        // hours later, so this history ends offline.
        const QDateTime start = QDateTime::currentDateTime().addDays(-3);
        for (int i = 0; i < 12; ++i) {
            insert.addBindValue(id);
            insert.addBindValue(
                start.addSecs(i * 4 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            insert.addBindValue(i % 2 ? QStringLiteral("OFF") : QStringLiteral("ON"));
            // Only row 5, an OFF twenty hours after the start, carries the administrator-switch
            // remark.
            insert.addBindValue(i == 5 ? QStringLiteral(" Alterado por admin@taruvi.com.br") : QString());
            insert.exec();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("history"));
    addTeam(file);
}

// A team for the administrators' timeline: a morning of sessions for each, one across midnight, one
// still online, a few switched by the administrator, a lunch with the computer asleep and a screen
// locked for a meeting.
void addTeam(const QString& file)
{
    // Each member's minutes are read in order, with even indexes written as ON and odd ones as
    // OFF.
    const struct
    {
        const char* name;
        const char* sector;
        QList<int> minutes;         // from today's midnight, "ON" and "OFF" in turn; negative: yesterday
        const char* away = nullptr; // the remarks of the second and third rows, when not a switch
        const char* back = nullptr;
    } team[] = {
        {"Beatriz Almeida",
         "ATENDIMENTO",
         {8 * 60, 12 * 60, 13 * 60 + 10, 17 * 60 + 30},
         "Computador suspenso",
         "Retorno da suspensão"},
        {"Carlos Eduardo Nogueira", "ATENDIMENTO", {7 * 60 + 45, 11 * 60 + 50, 12 * 60 + 55}},
        {"Daniela Rocha", "SUPORTE", {-2 * 60, 3 * 60, 9 * 60, 9 * 60 + 40, 10 * 60, 15 * 60}},
        {"Eduardo Lima",
         "SUPORTE",
         {9 * 60 + 30, 13 * 60, 14 * 60, 18 * 60},
         "Tela bloqueada",
         "Tela desbloqueada"},
        {"Fernanda Costa", "VENDAS", {10 * 60, 12 * 60 + 30}},
        {"Gustavo Pereira", "VENDAS", {6 * 60, 10 * 60, 10 * 60 + 15, 14 * 60 + 5}},
        {"Helena Martins", "ATENDIMENTO", {13 * 60, 19 * 60}},
        {"Igor Santos", "SUPORTE", {-60, 1 * 60 + 30, 8 * 60 + 20}},
    };
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("team"));
    db.setDatabaseName(file);
    db.open();
    // Minutes count from today's midnight, so a negative value falls on yesterday: Daniela's -2 *
    // 60 is 22:00 yesterday, Igor's -60 is 23:00.
    const QDateTime midnight = QDate::currentDate().startOfDay();
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& member : team) {
        AttendantRecord r;
        r.name = QString::fromUtf8(member.name);
        // The address is the name's first word in lower case before a fixed domain, so each member
        // needs a distinct first word.
        r.email = r.name.section(u' ', 0, 0).toLower() + QStringLiteral("@taruvi.com.br");
        r.password = QStringLiteral("x");
        r.sector = QString::fromUtf8(member.sector);
        const qint64 id = addAttendant(file, r);
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)"));
        for (int i = 0; i < member.minutes.size(); ++i) {
            const QDateTime at = midnight.addSecs(qint64(member.minutes.at(i)) * 60);
            // Marks later than now end the member's list, so the last written mark sets the
            // current status: run at 11:00, Beatriz gets only ON at 08:00 and shows as online.
            if (at > now)
                break;
            insert.addBindValue(id);
            insert.addBindValue(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            insert.addBindValue(i % 2 ? QStringLiteral("OFF") : QStringLiteral("ON"));
            QString remark;
            // With away and back remarks, row 1 (the OFF ending the first session) gets away and
            // row 2 (the ON resuming) gets back; otherwise row 2 is marked as switched by the
            // administrator. Fernanda has two rows, so hers carry no remark.
            if (member.away && (i == 1 || i == 2))
                remark = QString::fromUtf8(i == 1 ? member.away : member.back);
            else if (i == 2)
                remark = QStringLiteral(" Alterado por ana.souza@taruvi.com.br");
            insert.addBindValue(remark);
            insert.exec();
        }
    }
    db.close();
    QSqlDatabase::removeDatabase(QStringLiteral("team"));
}

// Returns whether the file was written; main adds each false to its failure count.
bool save(QWidget* widget, const QString& path)
{
    // A tool tip is a window of its own: drawn over the picture where it stands on the screen.
    QPixmap picture = widget->grab();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            QPainter painter(&picture);
            // The tip's global position is mapped into the widget's coordinates, so it lands where
            // it stood over the grabbed widget.
            top->render(&painter, widget->mapFromGlobal(top->pos()));
        }
    }
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Each named field may be a QLineEdit itself or a widget holding one. If the e-mail edit, the
// password edit or the button is not found, the login goes through DM->LogarUsuario inside
// guarded, and the dialog is accepted only when that returns true.
void signIn(QDialog* dialog)
{
    auto* email = dialog->findChild<QWidget*>(QStringLiteral("edEmail"));
    auto* password = dialog->findChild<QWidget*>(QStringLiteral("edSenha"));
    auto* emailEdit = qobject_cast<QLineEdit*>(email) ? qobject_cast<QLineEdit*>(email)
                                                      : (email ? email->findChild<QLineEdit*>() : nullptr);
    auto* passwordEdit = qobject_cast<QLineEdit*>(password)
                             ? qobject_cast<QLineEdit*>(password)
                             : (password ? password->findChild<QLineEdit*>() : nullptr);
    auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("btnLogar"));
    if (auto* remember = dialog->findChild<QCheckBox*>(QStringLiteral("chkRemember")))
        remember->setChecked(false);
    if (emailEdit && passwordEdit && button) {
        emailEdit->setText(QStringLiteral("ana.souza@taruvi.com.br"));
        passwordEdit->setText(QStringLiteral("s3nha"));
        button->click();
        return;
    }
    guarded([&] {
        if (DM->LogarUsuario(QStringLiteral("ana.souza@taruvi.com.br"), QStringLiteral("s3nha")))
            dialog->accept();
    });
}

// Hovers the stretch a sleep ended on the team timeline, as an administrator reading the gap would.
void hoverSleepGap(TFMain* window)
{
    // Without a chart the team picture is taken with no tool tip.
    auto* chart = window->pageEquipe->findChild<TeamTimelineChart*>();
    if (!chart)
        return;
    for (int row = 0; row < chart->rows().size(); ++row) {
        const MemberDay& day = chart->rows().at(row).day;
        for (int bar = 0; bar < day.bars.size(); ++bar) {
            // Matches Beatriz's away remark from addTeam, written on the OFF that ends her
            // morning.
            if (day.bars.at(bar).endRemark == QLatin1String("Computador suspenso")) {
                const QPoint at = chart->barRect(row, bar).center();
                // A ToolTip help event at the bar's centre, with its global position from the
                // viewport, makes the chart show its tip as a real hover would; save then draws
                // that tip window into the picture.
                QHelpEvent help(QEvent::ToolTip, at, chart->viewport()->mapToGlobal(at));
                QApplication::sendEvent(chart->viewport(), &help);
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status is 2 for wrong usage and 1 for any failed picture or timeout.
    if (argc < 2) {
        std::fprintf(stderr, "usage: main_screenshots OUTPUT_DIR\n");
        return 2;
    }
    // Qt WebEngine needs this attribute set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Keeps the event loop running when the login dialog closes; the run ends only through the
    // requestTerminate calls below.
    QApplication::setQuitOnLastWindowClosed(false);
    installFontFallbacks();
    const QDir out(QString::fromLocal8Bit(argv[1]));

    // The folder lives until main returns, so the console started from it keeps its files for the
    // whole run.
    QTemporaryDir folder;
    prepareFolder(folder.path());
    RunningProgram program = bench::startConsole(folder.path());
    TFMain* window = program.mainWindow.get();

    int failures = 0;
    enum class Step
    {
        WaitDialog,
        DialogShot,
        WaitMain,
        MainShot,
        TeamHover,
        TeamShot,
        Done
    } step = Step::WaitDialog;
    // Polls counted since the last picture; at 50 ms per poll, 10 polls means the picture is taken
    // on the 11th, about 550 ms after the condition first holds.
    int settle = 0;
    // Once the window has been polled `polls` times since the last picture: its picture, then `next`.
    const auto settledShot = [&](QWidget* widget, int polls, const QString& name, Step next) {
        // True only on the poll that saves, so each caller's follow-up action runs exactly once.
        if (++settle <= polls)
            return false;
        // A failed save is counted, but the sequence still moves on.
        failures += save(widget, out.filePath(name)) ? 0 : 1;
        settle = 0;
        step = next;
        return true;
    };
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        switch (step) {
        case Step::WaitDialog: {
            // The count grows only on polls where a TFLogin is the active modal widget and
            // exposed.
            auto* dialog = qobject_cast<TFLogin*>(QApplication::activeModalWidget());
            if (dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed() &&
                settledShot(dialog, 10, QStringLiteral("login-dialog.png"), Step::DialogShot))
                signIn(dialog);
            break;
        }
        case Step::DialogShot:
            // Both conditions hold only after the sign-in has closed the dialog and the main
            // window is maximized.
            if (!QApplication::activeModalWidget() && window->isMaximized()) {
                window->imgUserClick(); // the side menu open, as the attendant opens it
                settle = 0;
                step = Step::WaitMain;
            }
            break;
        case Step::WaitMain:
            // Leave the web view time to paint its first full frame.
            if (window->Browser->view() && window->Browser->view()->title() == QLatin1String("Atendimento") &&
                settledShot(window, 20, QStringLiteral("main-window.png"), Step::MainShot))
                window->imgLogClick();
            break;
        case Step::MainShot:
            if (settledShot(window, 4, QStringLiteral("presence-log.png"), Step::TeamHover))
                window->imgEquipeClick();
            break;
        // Five polls let the team page lay out its chart before the hover; TeamShot then waits
        // five more so the tip is on screen when grabbed.
        case Step::TeamHover:
            if (++settle > 4) {
                hoverSleepGap(window);
                settle = 0;
                step = Step::TeamShot;
            }
            break;
        case Step::TeamShot:
            if (settledShot(window, 4, QStringLiteral("team-timeline.png"), Step::Done))
                requestTerminate();
            break;
        case Step::Done:
            break;
        }
    });
    poll.start();
    // A run still unfinished after 60 seconds counts one failure and is ended, whichever step it
    // reached.
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "timed out\n");
        ++failures;
        requestTerminate();
    });
    QApplication::exec();
    return failures == 0 ? 0 : 1;
}
