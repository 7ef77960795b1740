/*
 * Builds the main window. The constructor lays out a raised frame with the header bar on top and,
 * below it, a row holding the side menu and the page control. It then centres the window on the
 * primary screen, hooks the session-end and quit signals, installs the keyboard handling and
 * starts the one-second clock. The helpers in the anonymous namespace give every panel, caption,
 * picture and layout the same look. Building order matters: buildSideMenu and buildPages must
 * create pnMenu and Pagina before the body layout adds them, and buildLogView needs tbLog to exist
 * before it runs.
 */
#include "uMain.h"

#include "MainKeyboard.h"
#include "MenuIcons.h"
#include "PictureButton.h"
#include "PresenceLogView.h"
#include "Sheets.h"
#include "web/WebPane.h"
#include "widgets/ElidedLabel.h"

#include "admin/AttendantsPage.h"
#include "admin/ListKeys.h"
#include "admin/TeamTimelinePage.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/data/GridQuery.h"
#include "app/uDM.h"
#include "presence/OwnPresence.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSessionManager>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

// The window's building: the header, the side menu and the pages, each wired to its handler in
// uMain.cpp.

namespace {
// The one background colour shared by every panel greyPanel makes.
const QColor MediumGrey(160, 160, 164);

// setAutoFillBackground is what makes the palette's Window colour actually paint; without it the
// panel would stay transparent and show its parent's background instead of the grey.
QWidget* greyPanel(const QString& name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, MediumGrey);
    panel->setPalette(palette);
    return panel;
}

// The white caption beneath (or above) a picture; it does not react to clicks.
QLabel* caption(const QString& name, const QString& text, QWidget* parent)
{
    // The fixed height of 13 keeps a caption from taking extra room in the column layouts it sits
    // in.
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(QFont(QStringLiteral("Tahoma"), 8, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(13);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

// `accessibleName` is the caption screen readers say for the picture.
PictureButton* picture(const QString& name, const QString& accessibleName, const QPixmap& pixmap, QSize size,
                       QWidget* parent)
{
    auto* button = new PictureButton(accessibleName, pixmap, size, parent);
    button->setObjectName(name);
    return button;
}

// Serves both QLabel and ElidedLabel, since each is built from a parent alone and takes setText;
// the colour goes on the WindowText role, so it colours the text, not the background.
template <typename Label>
Label* headerLine(const QString& name, const QString& text, int height, const QColor& colour, QWidget* parent)
{
    auto* label = new Label(parent);
    label->setObjectName(name);
    label->setText(text);
    label->setFont(QFont(QStringLiteral("Segoe UI"), 14, QFont::Bold));
    label->setFixedHeight(height);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Zero margins and spacing let nested panels sit flush against each other; callers that want a gap
// set it afterwards, as the constructor does for the frame.
QVBoxLayout* column(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The horizontal twin of column, with the same zero margins and spacing.
QHBoxLayout* row(QWidget* owner)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}
} // namespace

// The settings are copied into m_settings before building, because buildPages reads
// adminRefreshSeconds from them.
TFMain::TFMain(const AppSettings& settings, QWidget* parent) : QMainWindow(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Atendimento Taruvi"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnFundo"));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    auto* frameLayout = column(frame);
    // A one-pixel margin matches the frame's line width, so the raised border stays visible around
    // the content.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    setCentralWidget(frame);

    // The header is built first, then the body's two parts; only then are they placed, the menu at
    // its fixed width and the page control taking the rest of the row.
    buildTopBar(frame);
    auto* body = new QWidget(frame);
    auto* bodyLayout = row(body);
    buildSideMenu(body);
    buildPages(body);
    bodyLayout->addWidget(pnMenu);
    bodyLayout->addWidget(Pagina, 1);
    frameLayout->addWidget(pnTop);
    frameLayout->addWidget(body, 1);

    // The window is sized first, then centred: a rectangle of that size is moved so its centre
    // meets the centre of the screen's available area. For example, a 1920×1040 area has its
    // centre at (959, 519), which puts the 884×579 window's top-left at (518, 230).
    resize(884, 579);
    // With no primary screen, the window keeps whatever position the system gives it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area(QPoint(0, 0), size());
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }

    // When the operating system ends the session the console gives way instead of refusing.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { sessionEnding(); });
    // A quit that did not come through the terminate request still records the attendant offline.
    // When termination was requested, as sessionEnding does after recording, nothing is recorded
    // here.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!terminateRequested())
            guarded([this] { recordSignedOut(); });
    });

    installMainKeyboard(this);
    FormCreate();
}

// AtualizaData only writes the date line, so it can run before anything is signed in.
void TFMain::FormCreate()
{
    // The data module does not exist yet: only the clock starts here.
    auto* clock = new QTimer(this);
    clock->setObjectName(QStringLiteral("Clock"));
    // QTimer::start does not fire at once, so the "Data" placeholder shows for the first second
    // before the first tick rewrites it.
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &TFMain::AtualizaData);
    clock->start();
}

// Three blocks from left to right: the avatar that toggles the menu (75 wide), the stretching
// middle with the attendant's lines and the minimise picture, and the log-out panel (66 wide).
void TFMain::buildTopBar(QWidget* parent)
{
    pnTop = new QWidget(parent);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    pnTop->setFixedHeight(73);
    auto* topLayout = row(pnTop);

    Panel4 = greyPanel(QStringLiteral("Panel4"), pnTop);
    Panel4->setFixedWidth(75);
    imgUser = picture(QStringLiteral("imgUser"), QStringLiteral("Menu"), MenuIcons::avatar(), QSize(64, 64),
                      Panel4);
    row(Panel4)->addWidget(imgUser, 0, Qt::AlignCenter);

    Panel5 = greyPanel(QStringLiteral("Panel5"), pnTop);
    auto* middle = row(Panel5);
    pnUsuario = greyPanel(QStringLiteral("pnUsuario"), Panel5);
    pnUsuario->setFixedWidth(633);
    // The date line takes its colour from the style's menu bar background, so it follows the
    // platform palette rather than a fixed colour.
    const QColor menuBar = QApplication::palette("QMenuBar").color(QPalette::Window);
    lblData = headerLine<QLabel>(QStringLiteral("lblData"), QStringLiteral("Data"), 28, menuBar, pnUsuario);
    // Plain text, so a date string is never read as rich text.
    lblData->setTextFormat(Qt::PlainText);
    lblData->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The attendant's e-mail and name come from the database: cut short with "…" where the block ends,
    // the whole text in the tooltip.
    lblEmail = headerLine<ElidedLabel>(QStringLiteral("lblEmail"), QStringLiteral("    Email :"), 23,
                                       Qt::white, pnUsuario);
    lblUsuario = headerLine<ElidedLabel>(QStringLiteral("lblUsuario"), QStringLiteral("Usuário :"), 22,
                                         Qt::white, pnUsuario);
    auto* lines = column(pnUsuario);
    lines->addWidget(lblData);
    lines->addWidget(lblEmail);
    lines->addWidget(lblUsuario);
    lines->addStretch(1);

    Panel6 = greyPanel(QStringLiteral("Panel6"), Panel5);
    Panel6->setFixedWidth(66);
    Image1 = picture(QStringLiteral("Image1"), QStringLiteral("Minimizar"), MenuIcons::minimiseBar(),
                     QSize(66, 60), Panel6);
    Image1->setToolTip(QStringLiteral("Minimizar"));
    auto* minimise = column(Panel6);
    minimise->addWidget(Image1);
    minimise->addWidget(caption(QStringLiteral("lblMinimizar"), QStringLiteral("Minimizar"), Panel6));
    minimise->addStretch(1);

    // The stretch between the attendant's block and Panel6 pushes the minimise picture to the
    // right edge of the middle block.
    middle->addWidget(pnUsuario);
    middle->addStretch(1);
    middle->addWidget(Panel6);

    pnSair = greyPanel(QStringLiteral("pnSair"), pnTop);
    pnSair->setFixedWidth(66);
    btnSair = picture(QStringLiteral("btnSair"), QStringLiteral("Deslogar"), MenuIcons::enterBox(),
                      QSize(66, 60), pnSair);
    btnSair->setToolTip(QStringLiteral("Sair"));
    auto* logout = column(pnSair);
    logout->addWidget(btnSair);
    logout->addWidget(caption(QStringLiteral("lblDeslogar"), QStringLiteral("Deslogar"), pnSair));
    logout->addStretch(1);

    topLayout->addWidget(Panel4);
    // Only the middle block stretches; it takes whatever width the two fixed side panels leave.
    topLayout->addWidget(Panel5, 1);
    topLayout->addWidget(pnSair);

    connect(imgUser, &PictureButton::clicked, this, &TFMain::imgUserClick);
    connect(Image1, &PictureButton::clicked, this, &TFMain::Image1Click);
    connect(btnSair, &PictureButton::clicked, this, &TFMain::btnSairClick);
}

// One fixed-width column: change password, presence log, the two administrator entries, then a
// stretch that pushes Atualizar to the bottom.
void TFMain::buildSideMenu(QWidget* parent)
{
    pnMenu = greyPanel(QStringLiteral("pnMenu"), parent);
    pnMenu->setFixedWidth(75);
    auto* entries = column(pnMenu);
    const QSize entrySize(75, 64);

    // The first three entries carry a hint each but show no tooltip; only "Atualizar" does.
    imgSenha = picture(QStringLiteral("imgSenha"), QStringLiteral("Senha"), MenuIcons::keyAndPerson(),
                       entrySize, pnMenu);
    imgSenha->setStatusTip(QStringLiteral("Trocar Senha"));
    imgLog = picture(QStringLiteral("imgLog"), QStringLiteral("LOG"), MenuIcons::calendarPerson(), entrySize,
                     pnMenu);
    imgLog->setStatusTip(QStringLiteral("Log do Sistema"));
    imgUsers = picture(QStringLiteral("imgUsers"), QStringLiteral("Usuários"), MenuIcons::group(), entrySize,
                       pnMenu);
    imgUsers->setStatusTip(QStringLiteral("Lista de Usuários"));
    // These two captions are kept as members, unlike the others, because AplicaPermissoes shows
    // and hides them together with their pictures.
    lblUser = caption(QStringLiteral("lblUser"), QStringLiteral("Usuários"), pnMenu);
    imgEquipe = picture(QStringLiteral("imgEquipe"), QStringLiteral("Equipe"), MenuIcons::teamTimeline(),
                        entrySize, pnMenu);
    imgEquipe->setStatusTip(QStringLiteral("Linha do tempo da equipe"));
    lblEquipe = caption(QStringLiteral("lblEquipe"), QStringLiteral("Equipe"), pnMenu);
    imgAtualiza = picture(QStringLiteral("imgAtualiza"), QStringLiteral("Atualizar"),
                          MenuIcons::globeWithArrow(), entrySize, pnMenu);
    imgAtualiza->setToolTip(QStringLiteral("Atualização do Sistema"));

    entries->addWidget(imgSenha);
    entries->addWidget(caption(QStringLiteral("lblSenha"), QStringLiteral("Senha"), pnMenu));
    entries->addWidget(imgLog);
    entries->addWidget(caption(QStringLiteral("lblLog"), QStringLiteral("LOG"), pnMenu));
    entries->addWidget(imgUsers);
    entries->addWidget(lblUser);
    entries->addWidget(imgEquipe);
    entries->addWidget(lblEquipe);
    // At the bottom the caption goes above its picture, the reverse of the entries above.
    entries->addStretch(1);
    entries->addWidget(caption(QStringLiteral("lblAtualiza"), QStringLiteral("Atualizar"), pnMenu));
    entries->addWidget(imgAtualiza);

    // Everything starts hidden. AplicaPermissoes reveals the administrator entries after sign-in,
    // and pnMenu appears only when the avatar or log-out toggles it.
    imgUsers->hide();
    lblUser->hide();
    imgEquipe->hide();
    lblEquipe->hide();
    pnMenu->hide();

    connect(imgSenha, &PictureButton::clicked, this, &TFMain::imgSenhaClick);
    connect(imgLog, &PictureButton::clicked, this, &TFMain::imgLogClick);
    connect(imgUsers, &PictureButton::clicked, this, &TFMain::imgUsersClick);
    connect(imgEquipe, &PictureButton::clicked, this, &TFMain::imgEquipeClick);
    connect(imgAtualiza, &PictureButton::clicked, this, &TFMain::imgAtualizaClick);
}

// Four sheets in a page control with its tabs at the bottom. Each administrator page gets its
// refresh interval from the settings, and the attendants list sends its history requests back to
// the window.
void TFMain::buildPages(QWidget* parent)
{
    Pagina = new PageControl(parent);
    Pagina->setObjectName(QStringLiteral("Pagina"));
    // Only the sheets the signed-in attendant may see can be selected, whatever asks.
    Pagina->setRule([](int sheet) { return sheetAllowed(sheet, DM ? DM->FTipoUser : QString()); });
    Pagina->setTabPosition(QTabWidget::South);

    tbMain = new QWidget(Pagina);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    Browser = new WebPane(tbMain);
    Browser->setObjectName(QStringLiteral("Browser"));
    column(tbMain)->addWidget(Browser);
    // A click on one of the page's notifications brings the attendant back to the page.
    connect(Browser, &WebPane::notificationActivated, this, [this] { selectSheet(Pagina, SheetIndex); });

    tbLog = new QWidget(Pagina);
    tbLog->setObjectName(QStringLiteral("tbLog"));
    buildLogView();

    tbUsers = new QWidget(Pagina);
    tbUsers->setObjectName(QStringLiteral("tbUsers"));
    pageUsers = new AttendantsPage(tbUsers);
    pageUsers->setRefreshSeconds(m_settings.adminRefreshSeconds);
    // The request goes through showAttendantHistory, which checks for an administrator again
    // before reading anything.
    connect(pageUsers, &AttendantsPage::historyRequested, this, &TFMain::showAttendantHistory);
    column(tbUsers)->addWidget(pageUsers);

    tbEquipe = new QWidget(Pagina);
    tbEquipe->setObjectName(QStringLiteral("tbEquipe"));
    pageEquipe = new TeamTimelinePage(tbEquipe);
    pageEquipe->setRefreshSeconds(m_settings.adminRefreshSeconds);
    column(tbEquipe)->addWidget(pageEquipe);

    // The Sheet constants serve as tab indices (setCurrentIndex, setTabVisible, selectSheet), so
    // the tabs must be added in the same order as those constants.
    Pagina->addTab(tbMain, QStringLiteral("Index"));
    Pagina->addTab(tbLog, QStringLiteral("Log"));
    Pagina->addTab(tbUsers, QStringLiteral("Usuários"));
    Pagina->addTab(tbEquipe, QStringLiteral("Equipe"));
    // The team sheet has no visible tab; imgEquipeClick is what selects it.
    Pagina->setTabVisible(SheetTeam, false);
    Pagina->setCurrentIndex(SheetIndex);
    // No key reaches another sheet before the first sign-in selects one.
    Pagina->lockToCurrent();
}

// The Log sheet: a fixed-height strip with the online-time panel over a grid of the presence
// query's rows.
void TFMain::buildLogView()
{
    // Bound to the data module's connection later (bindConnection): it does not exist yet.
    SqlLog = new GridQuery(nullptr, QStringLiteral("SqlLog"), this);
    // The ID parameter is only an initial value; openLog closes the query, sets ID to the chosen
    // attendant and opens it again before every read.
    SqlLog->SQL() = presenceHistorySql();
    // A failed read shows the error report instead of leaving the grid silently empty.
    connect(SqlLog, &GridQuery::readFailed, this, &showErrorReport);
    SqlLog->ParamByName(QStringLiteral("ID")).SetAsString(QStringLiteral("1"));
    // The grid shows the query's own model, so reopening the query refreshes the grid without
    // binding it again.
    DSLog = SqlLog->model();

    Panel2 = new QWidget(tbLog);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The strip's fixed 41-pixel height keeps the online-time panel from taking space from the
    // grid.
    Panel2->setFixedHeight(41);
    pnTempoOnline = new OnlineTimePanel(Panel2);
    column(Panel2)->addWidget(pnTempoOnline);
    // The way back from an attendant's history to the list it was opened from.
    connect(pnTempoOnline, &OnlineTimePanel::backToList, this, &TFMain::imgUsersClick);

    DBGrid1 = new QTableView(tbLog);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(DSLog);
    DBGrid1->setFont(QFont(QStringLiteral("Segoe UI"), 8));
    DBGrid1->horizontalHeader()->setFont(QFont(QStringLiteral("Tahoma"), 8));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No row numbers: a numbered header measures every fetched row's label, which costs more than
    // reading the rows themselves; rows all have the font's height anyway.
    DBGrid1->verticalHeader()->hide();
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SqlLog->attachView(DBGrid1);
    setUpPresenceGrid(DBGrid1, 0, 1);
    // Read by the keyboard like the attendants list: Home and End to the newest and the oldest row,
    // Tab out of it.
    new ListKeys(DBGrid1, {});

    // The grid gets stretch 1, so it fills everything under the fixed strip.
    auto* layout = column(tbLog);
    layout->addWidget(Panel2);
    layout->addWidget(DBGrid1, 1);
}
