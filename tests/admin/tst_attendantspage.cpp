/*
 * Tests the administrator's attendants list: its order, hidden key and column widths, the red
 * painting of offline rows, keyboard movement and focus, the context menu, and the status switch
 * with its confirmation. Each test builds an AdminFixture, writes attendants into its database,
 * then opens a Page, whose helpers grab the painted viewport and read colours back from it.
 * KeyboardList places that page between two line edits so that Tab order and key delivery can be
 * checked. The switch tests give a ModalWatcher its answer before triggering the action, then read
 * WHATS_ATENDENTES and WHATS_LOG to see what was written.
 */
#include "AdminFixture.h"

#include "admin/AttendantsPage.h"
#include "app/data/GridQuery.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor& c)
{
    // Converts an sRGB channel to linear light: linear below 0.04045, a 2.4 power above it.
    // Channel 0 gives 0.0 and channel 255 gives ((1 + 0.055) / 1.055)^2.4 = 1.0.
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1.0 and black 0.0. Pure red (255, 0, 0) gives 0.2126.
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // Dividing the larger by the smaller keeps the ratio at 1 or above whichever argument comes
    // first, and the 0.05 keeps it finite for black. White on black gives 1.05 / 0.05 = 21; pure
    // red on white gives 1.05 / 0.2626, about 4.0.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Uses the selection model's selectedRows(), so only rows whose every column is selected are
// listed, each once, by row number.
QList<int> selectedRows(const QTableView* grid)
{
    QList<int> rows;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

// The attendants list, with what its cells look like as painted.
struct Page : AttendantsList
{
    // Counts the strongly red pixels inside one cell of a fresh grab of the viewport. A count
    // above zero means some red was painted.
    int redPixels(int row, int col)
    {
        const QImage image = page.gridUsers()->viewport()->grab().toImage();
        const QRect rect = page.gridUsers()->visualRect(model()->index(row, col));
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // The grabbed image can be larger than the widget when the device pixel ratio is
                // above 1, so each widget coordinate is scaled to image pixels. At ratio 2, widget
                // x = 10 reads image x = 20.
                const QColor c =
                    image.pixelColor(x * image.width() / page.gridUsers()->viewport()->width(),
                                     y * image.height() / page.gridUsers()->viewport()->height());
                // Loose bounds, so that anti-aliased edges of red text count too, not only pure
                // (255, 0, 0).
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    ++count;
            }
        }
        return count;
    }

    // A cell as painted: its background (the colour most of it has) and its text (the painted colour
    // standing out most from that background).
    QPair<QColor, QColor> paintedColours(int row, int col)
    {
        QWidget* viewport = page.gridUsers()->viewport();
        const QImage image = viewport->grab().toImage();
        // Shrinks the cell by 2 pixels on each side, which keeps the grid lines at the cell's
        // edges out of the colour counts.
        const QRect rect = page.gridUsers()->visualRect(model()->index(row, col)).adjusted(2, 2, -2, -2);
        QHash<QRgb, int> counts;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                ++counts[image.pixel(x * image.width() / viewport->width(),
                                     y * image.height() / viewport->height())];
        }
        // Starts from key 0, which has a count of 0 unless that colour was seen. Any colour with a
        // higher count replaces it, so the most frequent colour wins; on a tie, the one met first
        // in hash order stays.
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(background))
                background = it.key();
        }
        // Starts the text at the background itself, a contrast of 1. Any colour standing out more
        // replaces it, so a cell of a single colour returns that colour as both background and
        // text.
        QColor text = QColor::fromRgb(background);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (contrast(QColor::fromRgb(it.key()), QColor::fromRgb(background)) >
                contrast(text, QColor::fromRgb(background)))
                text = QColor::fromRgb(it.key());
        }
        return {QColor::fromRgb(background), text};
    }
};

} // namespace

// The slots are only declared here and defined after the helpers below; the .moc include at the
// end supplies the meta-object code that QTest needs to find them.
class TestAttendantsPage : public QObject
{
    Q_OBJECT
private slots:
    void listOrderAndColumns();
    void offlineRowsInRed();
    void selectedOfflineRowStaysReadable();
    void contextMenuOverTheList();
    void question();
    void switchStatus_data();
    void switchStatus();
    void answeringNoChangesNothing();
    void refusedLogWriteClearsRemark();
    void emptyListSwitchesNobody();
    void keysMoveTheCurrentRow_data();
    void keysMoveTheCurrentRow();
    void keyboardOpensTheMenu_data();
    void keyboardOpensTheMenu();
    void tabLeavesTheList_data();
    void tabLeavesTheList();
};

namespace {

// `count` offline attendants beside the administrator, written straight into the file (the list
// reads them a window of rows at a time, so more than one window shows how End reaches the last).
void addOfflineAttendants(TestDatabase& db, int count)
{
    // Names are padded to three digits, so i = 7 gives "Atendente 007" with e-mail "a7@t". Every
    // row is OFF, in sector SAC, of type U.
    for (int i = 0; i < count; ++i)
        db.exec(
            QStringLiteral("insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, SETOR, TIPO) "
                           "values (?, ?, 'x', 'OFF', 'SAC', 'U')"),
            {QStringLiteral("Atendente %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("a%1@t").arg(i)});
}

// A list of whole rows around which the keyboard is tried: the list, a widget before it and one after.
struct KeyboardList : Page
{
    // Reparents the page into host between the two edits and shows host so that focus can move. It
    // then chains the tab order before, grid, after, and starts with the focus on the grid.
    KeyboardList()
    {
        layout = new QVBoxLayout(&host);
        before = new QLineEdit(&host);
        before->setObjectName(QStringLiteral("before"));
        layout->addWidget(before);
        page.setParent(&host);
        layout->addWidget(&page);
        after = new QLineEdit(&host);
        after->setObjectName(QStringLiteral("after"));
        layout->addWidget(after);
        host.resize(900, 400);
        host.show();
        // An explicit chain, so that Tab and Shift+Tab from the grid land on these edits and not
        // on some other child of the page.
        QWidget::setTabOrder(before, page.gridUsers());
        QWidget::setTabOrder(page.gridUsers(), after);
        page.gridUsers()->setFocus(Qt::TabFocusReason);
    }
    // Runs before the host member is destroyed. Host deletes its children, so the page has to
    // leave it first.
    ~KeyboardList() { page.setParent(nullptr); }
    QTableView* grid() const { return page.gridUsers(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sends each key to whichever widget has the focus now, so a key that moves the focus
        // changes where the next key goes. It falls back to the grid when no widget has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid(), Qt::Key(key),
                        modifiers);
    }

    // The top-level window of this list; the layout and both edits are created with it as parent.
    QWidget host;
    QVBoxLayout* layout = nullptr;
    QLineEdit* before = nullptr;
    QLineEdit* after = nullptr;
};

} // namespace

void TestAttendantsPage::keysMoveTheCurrentRow_data()
{
    QTest::addColumn<int>("attendants"); // offline attendants besides the administrator
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("row"); // the current row afterwards; -1: the last of all

    // One window of rows plus 40, so End can reach the last row only if the list fetches past the
    // first window.
    const int lots = GridQuery::WindowRows + 40;
    QTest::newRow("down") << 3 << QList<int>{Qt::Key_Down} << 1;
    QTest::newRow("down, down, up") << 3 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1;
    QTest::newRow("end, home") << 3 << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
    QTest::newRow("end") << 3 << QList<int>{Qt::Key_End} << -1;
    QTest::newRow("end past the first window of rows") << lots << QList<int>{Qt::Key_End} << -1;
    // -2 asks only for a row strictly between row 1 and the last, not for an exact row.
    QTest::newRow("page down") << 60 << QList<int>{Qt::Key_PageDown} << -2;
}

void TestAttendantsPage::keysMoveTheCurrentRow()
{
    QFETCH(int, attendants);
    QFETCH(QList<int>, keys);
    QFETCH(int, row);
    AdminFixture f;
    addOfflineAttendants(f.db, attendants);
    KeyboardList list;
    QTableView* grid = list.grid();

    // The current cell starts on a shown column of the first row: never on the hidden key.
    QCOMPARE(grid->currentIndex().row(), 0);
    // If the current cell started on the hidden ID column, the current row would have no visible
    // cell.
    QVERIFY2(!grid->isColumnHidden(grid->currentIndex().column()), "the current cell is on the hidden ID");
    const int column = grid->currentIndex().column();
    for (int key : keys)
        list.press(key);

    // The fixture already holds the administrator's own row, so 3 attendants make 4 rows, and the
    // last row is 3.
    const int total = attendants + 1;
    if (row == -1) {
        QCOMPARE(grid->currentIndex().row(), total - 1);
        // The row count reaches total only once every window has been fetched, which shows that
        // End fetched the rest.
        QCOMPARE(list.model()->rowCount(), total);
    } else if (row == -2) {
        // A screen further down: past the rows the first screen showed, not at the end.
        QVERIFY2(grid->currentIndex().row() > 1 && grid->currentIndex().row() < total - 1,
                 qPrintable(QString::number(grid->currentIndex().row())));
    } else {
        QCOMPARE(grid->currentIndex().row(), row);
    }
    QCOMPARE(grid->currentIndex().column(), column);
    // The whole row is selected with it, the one the menu's entries act on.
    QCOMPARE(selectedRows(grid), QList<int>{grid->currentIndex().row()});
    // The query's current row has to follow the grid, since that row is the one the menu entries
    // act on.
    QCOMPARE(list.page.SqlUsers()->currentRow(), grid->currentIndex().row());
}

void TestAttendantsPage::keyboardOpensTheMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void TestAttendantsPage::keyboardOpensTheMenu()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    AdminFixture f;
    addOfflineAttendants(f.db, 3);
    KeyboardList list;
    // Two steps down, to row 2, so that a menu placed at the first row would not pass the position
    // check below.
    list.press(Qt::Key_Down);
    list.press(Qt::Key_Down);

    // The keys as a desktop delivers them: the Menu key comes as a key press followed by the
    // platform's context-menu request from the keyboard; Shift+F10 as a key press alone.
    QTest::keyClick(list.grid(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The keyboard request carries point (0, 0), so the page has to place the menu from the
    // current cell rather than from the event.
    if (key == Qt::Key_Menu) {
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
        QApplication::sendEvent(list.grid(), &request);
    }
    QTRY_VERIFY(list.page.PopupMenu1()->isVisible());
    // It opens at the current row, where the attendant's eyes are.
    const QRect cell = list.grid()->visualRect(list.grid()->currentIndex());
    // The menu's position is global, and visualRect is in viewport coordinates, so the menu's top
    // is mapped into the viewport before the two are compared.
    const QPoint at = list.grid()->viewport()->mapFromGlobal(list.page.PopupMenu1()->pos());
    QVERIFY2(qAbs(at.y() - cell.bottom()) <= 2,
             qPrintable(QStringLiteral("menu at %1, row ends at %2").arg(at.y()).arg(cell.bottom())));
    list.page.PopupMenu1()->hide();
    QCOMPARE(list.page.SqlUsers()->currentRow(), 2);
}

void TestAttendantsPage::tabLeavesTheList_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("reached");
    QTest::newRow("Tab") << int(Qt::NoModifier) << "after";
    QTest::newRow("Shift+Tab") << int(Qt::ShiftModifier) << "before";
}

void TestAttendantsPage::tabLeavesTheList()
{
    QFETCH(int, modifiers);
    QFETCH(QString, reached);
    AdminFixture f;
    addOfflineAttendants(f.db, 3);
    KeyboardList list;
    QTRY_VERIFY(list.grid()->hasFocus());
    // Shift+Tab arrives as Key_Backtab with the Shift modifier, the way Qt delivers it.
    list.press(modifiers ? Qt::Key_Backtab : Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    // An empty name when no widget has the focus, which fails the comparison in both rows.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                 reached);
}

// The administrator and Bruno are ON, Carla and Davi are OFF, so the four rows have to read OFF,
// OFF, ON, ON.
void TestAttendantsPage::listOrderAndColumns()
{
    AdminFixture f; // the administrator is "ON" once signed in
    f.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("b@t"), QStringLiteral("x"),
                      QStringLiteral("U"), QStringLiteral("ON"), QStringLiteral("Vendas"));
    f.db.addAttendant(QStringLiteral("Carla"), QStringLiteral("c@t"), QStringLiteral("x"),
                      QStringLiteral("U"), QStringLiteral("OFF"), QStringLiteral("Vendas"));
    f.db.addAttendant(QStringLiteral("Davi"), QStringLiteral("d@t"), QStringLiteral("x"), QStringLiteral("U"),
                      QStringLiteral("OFF"), QStringLiteral("Suporte"));
    Page p;

    QCOMPARE(p.page.SqlUsers()->objectName(), QStringLiteral("SqlUsers"));
    QStringList statuses;
    for (int r = 0; r < p.model()->rowCount(); ++r)
        statuses << p.cell(r, QStringLiteral("STATUS"));
    QCOMPARE(statuses, (QStringList{QStringLiteral("OFF"), QStringLiteral("OFF"), QStringLiteral("ON"),
                                    QStringLiteral("ON")}));
    QCOMPARE(p.page.SqlUsers()->currentRow(), 0);

    QTableView* grid = p.page.gridUsers();
    QCOMPARE(grid->model(), p.page.DsUsers());
    QVERIFY(grid->isColumnHidden(p.column(QStringLiteral("ID"))));
    const QList<QPair<QString, int>> widths = {{QStringLiteral("STATUS"), 44},
                                               {QStringLiteral("NOME"), 150},
                                               {QStringLiteral("EMAIL"), 250},
                                               {QStringLiteral("SETOR"), 200}};
    for (const auto& [name, width] : widths) {
        QVERIFY2(p.column(name) >= 0, qPrintable(name));
        QVERIFY(!grid->isColumnHidden(p.column(name)));
        QCOMPARE(grid->columnWidth(p.column(name)), width);
    }
    QCOMPARE(grid->font().pixelSize(), 11);
    QCOMPARE(grid->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(grid->horizontalHeader()->font().family(), QStringLiteral("Tahoma"));

    // Read again: the widths survive the reload.
    p.selectRow(2);
    // Row 2 is made current before the reload, so the check below shows that reading again moves
    // back to row 0.
    p.page.refresh();
    QCOMPARE(grid->columnWidth(p.column(QStringLiteral("EMAIL"))), 250);
    QVERIFY(grid->isColumnHidden(p.column(QStringLiteral("ID"))));
    QCOMPARE(p.page.SqlUsers()->currentRow(), 0);
}

void TestAttendantsPage::offlineRowsInRed()
{
    AdminFixture f;
    for (const QString& status :
         {QStringLiteral("OFF"), QStringLiteral("ON"), QStringLiteral("off"), QString()})
        f.db.addAttendant(QStringLiteral("Nome ") + status, QStringLiteral("mail@t"), QStringLiteral("x"),
                          QStringLiteral("U"), status, QStringLiteral("Setor"));
    Page p;
    auto* delegate = qobject_cast<StatusRowDelegate*>(p.page.gridUsers()->itemDelegate());
    QVERIFY(delegate);
    const QColor red(255, 0, 0);

    // The match is exact: lower case and a trailing blank are not offline.
    QCOMPARE(statusTextColor(QStringLiteral("OFF"), Qt::black), red);
    QCOMPARE(statusTextColor(QStringLiteral("off"), Qt::black), QColor(Qt::black));
    QCOMPARE(statusTextColor(QStringLiteral("OFF "), Qt::black), QColor(Qt::black));

    const QColor windowText = p.page.gridUsers()->palette().color(QPalette::WindowText);
    for (int r = 0; r < p.model()->rowCount(); ++r) {
        const bool off = p.cell(r, QStringLiteral("STATUS")) == QLatin1String("OFF");
        for (const QString& name : {QStringLiteral("STATUS"), QStringLiteral("NOME"), QStringLiteral("EMAIL"),
                                    QStringLiteral("SETOR")}) {
            QStyleOptionViewItem option;
            option.palette = p.page.gridUsers()->palette();
            delegate->initStyleOption(&option, p.model()->index(r, p.column(name)));
            // Also sets HighlightedText to red for offline rows, so that the row stays red when
            // selected. Other rows keep a highlight colour that is not red.
            QCOMPARE(option.palette.color(QPalette::Text), off ? red : windowText);
            if (off)
                QCOMPARE(option.palette.color(QPalette::HighlightedText), red);
            else
                QVERIFY(option.palette.color(QPalette::HighlightedText) != red);
        }
    }

    // As painted: the offline row red in every shown column, selected or not; the others not red.
    const int offRow = 1; // '' sorts first, then "OFF"
    QCOMPARE(p.cell(offRow, QStringLiteral("STATUS")), QStringLiteral("OFF"));
    // First with row 0 selected, so that the offline row is painted unselected, then with the
    // offline row selected.
    for (bool selected : {false, true}) {
        if (selected)
            p.selectRow(offRow);
        else
            p.selectRow(0);
        for (const QString& name : {QStringLiteral("STATUS"), QStringLiteral("NOME"), QStringLiteral("EMAIL"),
                                    QStringLiteral("SETOR")})
            QVERIFY2(p.redPixels(offRow, p.column(name)) > 0, qPrintable(name));
        // Only the NOME column is sampled in the other rows, including "off" and the empty status,
        // which must not turn red.
        for (int r = 0; r < p.model()->rowCount(); ++r) {
            if (r != offRow)
                QCOMPARE(p.redPixels(r, p.column(QStringLiteral("NOME"))), 0);
        }
    }
}

void TestAttendantsPage::selectedOfflineRowStaysReadable()
{
    AdminFixture f; // the administrator is "ON"
    f.db.addAttendant(QStringLiteral("Carla Offline"), QStringLiteral("carla@t"), QStringLiteral("x"),
                      QStringLiteral("U"), QStringLiteral("OFF"), QStringLiteral("Vendas"));
    Page p;
    // Large letters, so that their strokes hold pixels of the text colour itself, not only blends.
    QTableView* grid = p.page.gridUsers();
    QFont large = grid->font();
    large.setPixelSize(40);
    grid->setFont(large);
    // Rows 56 pixels tall, so that 40-pixel letters are not clipped.
    grid->verticalHeader()->setDefaultSectionSize(56);
    for (int c = 0; c < p.model()->columnCount(); ++c)
        grid->setColumnWidth(c, 160);
    p.page.resize(900, 300);
    // The list opens on its first row, an offline one since those sort first.
    QCOMPARE(p.cell(0, QStringLiteral("STATUS")), QStringLiteral("OFF"));
    QCOMPARE(p.page.SqlUsers()->currentRow(), 0);
    QVERIFY(p.page.gridUsers()->selectionModel()->isRowSelected(0, {}));

    // Unfocused first, then focused, because the selection can be painted from the palette's
    // inactive group or its active group.
    for (bool focused : {false, true}) {
        if (focused) {
            p.page.activateWindow();
            p.page.gridUsers()->setFocus();
        }
        for (const QString& name : {QStringLiteral("STATUS"), QStringLiteral("NOME"), QStringLiteral("EMAIL"),
                                    QStringLiteral("SETOR")}) {
            const auto [background, text] = p.paintedColours(0, p.column(name));
            const QString seen = QStringLiteral("%1 focused=%2: text %3 on %4, %5:1")
                                     .arg(name)
                                     .arg(focused)
                                     .arg(text.name(), background.name())
                                     .arg(contrast(text, background), 0, 'f', 2);
            // 4.5:1 is the guidelines' minimum contrast for normal text.
            QVERIFY2(contrast(text, background) >= 4.5, qPrintable(seen));
            // Still red: offline reads as offline while selected.
            QVERIFY2(text.red() > 180 && text.green() < 90 && text.blue() < 90, qPrintable(seen));
            // And still marked as the selected row: not the background of a row that is not selected.
            const auto [unselectedBackground, unselectedText] = p.paintedColours(1, p.column(name));
            Q_UNUSED(unselectedText);
            QVERIFY2(background != unselectedBackground, qPrintable(seen));
        }
    }
}

void TestAttendantsPage::contextMenuOverTheList()
{
    AdminFixture f;
    Page p;
    QCOMPARE(p.page.PopupMenu1()->parent(), &p.page);
    const QList<QAction*> actions = p.page.PopupMenu1()->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Trocar Status"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Alterar Usuário"));
    QCOMPARE(actions.at(2)->text(), QStringLiteral("Histórico"));

    QWidget* viewport = p.page.gridUsers()->viewport();
    const QPoint pos(30, 10);
    // A mouse request at a point inside the first cells, with its global position worked out from
    // the viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(p.page.PopupMenu1()->isVisible());
    p.page.PopupMenu1()->hide();

    // The header has a viewport of its own, so the request there is sent to it to show that the
    // menu opens over the header too.
    QWidget* header = p.page.gridUsers()->horizontalHeader()->viewport();
    QContextMenuEvent onHeader(QContextMenuEvent::Mouse, QPoint(5, 5), header->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(header, &onHeader);
    QTRY_VERIFY(p.page.PopupMenu1()->isVisible());
    p.page.PopupMenu1()->hide();
}

void TestAttendantsPage::question()
{
    QCOMPARE(
        trocarStatusQuestion(QStringLiteral("Bruno"), QStringLiteral("ON"), QStringLiteral("OFF")),
        QStringLiteral("Deseja realmente Mudar o Status Atual do Atendente \rBruno\r de : ON Para : OFF"));
    // An empty status leaves two blanks between the first colon and "Para".
    QCOMPARE(trocarStatusQuestion(QStringLiteral("Bruno"), QString(), QStringLiteral("ON")),
             QStringLiteral("Deseja realmente Mudar o Status Atual do Atendente \rBruno\r de :  Para : ON"));
}

// Only exactly "ON" becomes OFF; any other value, empty and lower-case "off" included, becomes ON.
void TestAttendantsPage::switchStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ON") << QStringLiteral("ON") << QStringLiteral("OFF");
    QTest::newRow("OFF") << QStringLiteral("OFF") << QStringLiteral("ON");
    QTest::newRow("empty") << QString() << QStringLiteral("ON");
    QTest::newRow("other text") << QStringLiteral("ausente") << QStringLiteral("ON");
    QTest::newRow("lower-case off") << QStringLiteral("off") << QStringLiteral("ON");
}

void TestAttendantsPage::switchStatus()
{
    QFETCH(QString, status);
    QFETCH(QString, expected);
    AdminFixture f;
    const qint64 target =
        f.db.addAttendant(QStringLiteral("Joana Alvo"), QStringLiteral("joana@t"), QStringLiteral("x"),
                          QStringLiteral("U"), status, QStringLiteral("S"));
    f.db.addAttendant(QStringLiteral("Zeca"), QStringLiteral("z@t"), QStringLiteral("x"), QStringLiteral("U"),
                      QStringLiteral("OFF"));
    Page p;
    const int adminLogRows = f.logRows(f.adminId);
    p.selectRow(p.rowOf(target));
    // Holds when the target row is now current, or at once when the target is the first row.
    QVERIFY(p.page.SqlUsers()->currentRow() > 0 || p.rowOf(target) == 0);

    ModalWatcher watcher;
    watcher.answer(QMessageBox::Yes);
    // The confirmation is answered Yes before the action is triggered.
    p.page.ppTrocarStatus()->trigger();

    QCOMPARE(watcher.boxes().size(), 1);
    QCOMPARE(watcher.boxes().first().title, QStringLiteral("Confirm"));
    QCOMPARE(
        watcher.boxes().first().text,
        QString(trocarStatusQuestion(QStringLiteral("Joana Alvo"), status, expected)).replace(u'\r', u'\n'));
    QVERIFY(f.reports.isEmpty());

    const auto log =
        f.db.rows(QStringLiteral("select STATUS, OBS from WHATS_LOG where IDATENDENTE = ?"), {target});
    QCOMPARE(log.size(), 1);
    // Trimmed, so that blanks padding the stored status do not matter.
    QCOMPARE(log.first().at(0).toString().trimmed(), expected);
    QCOMPARE(log.first().at(1).toString(), QStringLiteral(" Alterado por ana@taruvi.test"));
    QCOMPARE(f.column(target, QStringLiteral("STATUS")).toString(), expected);
    QCOMPARE(DM->FObsUser, QString());
    // The switch writes a row for the target only; the administrator's own log count stays the
    // same and FStatusUser stays ON.
    QCOMPARE(DM->FStatusUser, QStringLiteral("ON"));
    QCOMPARE(f.logRows(f.adminId), adminLogRows);

    // Read again: the new status in its sorted place, the first row current.
    QCOMPARE(p.cell(p.rowOf(target), QStringLiteral("STATUS")), expected);
    QCOMPARE(p.page.SqlUsers()->currentRow(), 0);
}

void TestAttendantsPage::answeringNoChangesNothing()
{
    AdminFixture f;
    const qint64 target = f.db.addAttendant(QStringLiteral("Joana"), QStringLiteral("joana@t"),
                                            QStringLiteral("x"), QStringLiteral("U"), QStringLiteral("ON"));
    f.db.addAttendant(QStringLiteral("Abel"), QStringLiteral("a@t"), QStringLiteral("x"), QStringLiteral("U"),
                      QStringLiteral("OFF"));
    Page p;
    const int row = p.rowOf(target);
    QVERIFY(row > 0);
    p.selectRow(row);
    // Renames the target behind the list's back, so that the name still shown later proves the
    // list was not read again.
    f.db.exec(QStringLiteral("update WHATS_ATENDENTES set NOME = 'mudou' where id = ?"), {target});
    const int logBefore = f.db.scalar(QStringLiteral("select count(*) from WHATS_LOG")).toInt();

    ModalWatcher watcher;
    watcher.answer(QMessageBox::No);
    p.page.ppTrocarStatusClick();

    QCOMPARE(watcher.boxes().size(), 1);
    QCOMPARE(f.db.scalar(QStringLiteral("select count(*) from WHATS_LOG")).toInt(), logBefore);
    QCOMPARE(f.column(target, QStringLiteral("STATUS")).toString(), QStringLiteral("ON"));
    QCOMPARE(DM->FObsUser, QString());
    // Not read again: the row still current, the old name still shown.
    QCOMPARE(p.page.SqlUsers()->currentRow(), row);
    QCOMPARE(p.cell(row, QStringLiteral("NOME")), QStringLiteral("Joana"));
}

void TestAttendantsPage::refusedLogWriteClearsRemark()
{
    AdminFixture f;
    const qint64 target = f.db.addAttendant(QStringLiteral("Joana"), QStringLiteral("joana@t"),
                                            QStringLiteral("x"), QStringLiteral("U"), QStringLiteral("ON"));
    Page p;
    p.selectRow(p.rowOf(target));
    // The trigger, in SQLite syntax, aborts every insert into WHATS_LOG with the message that the
    // report must then carry.
    f.db.exec(QStringLiteral("create trigger refuse_log before insert on WHATS_LOG "
                             "begin select raise(abort, 'registro recusado'); end"));

    ModalWatcher watcher;
    watcher.answer(QMessageBox::Yes);
    p.page.ppTrocarStatusClick();
    QCOMPARE(f.reports.size(), 1);
    QVERIFY2(f.reports.first().contains(QStringLiteral("registro recusado")), qPrintable(f.reports.first()));
    QCOMPARE(DM->FObsUser, QString());
    QCOMPARE(f.column(target, QStringLiteral("STATUS")).toString(), QStringLiteral("ON"));
    // A failed switch leaves the list as it was: no reload, the target still current.
    QCOMPARE(p.page.SqlUsers()->currentRow(), p.rowOf(target)); // not read again

    // The administrator's own next row carries no stale remark.
    f.db.exec(QStringLiteral("drop trigger refuse_log"));
    DM->FStatusUser = QStringLiteral("OFF");
    // With the trigger gone, writes an ordinary row for the administrator, whose remark must be
    // empty and not left over from the failed switch.
    DM->GravarLog(QString(), QString());
    const auto last =
        f.db.rows(QStringLiteral("select OBS from WHATS_LOG where IDATENDENTE = ? order by ID desc limit 1"),
                  {f.adminId});
    QCOMPARE(last.first().first().toString(), QString());
}

void TestAttendantsPage::emptyListSwitchesNobody()
{
    AdminFixture f;
    // Removes every attendant, the administrator's own row included, so the list opens with no
    // rows at all.
    f.db.exec(QStringLiteral("delete from WHATS_ATENDENTES"));
    Page p;
    QCOMPARE(p.model()->rowCount(), 0);
    const int logBefore = f.db.scalar(QStringLiteral("select count(*) from WHATS_LOG")).toInt();
    ModalWatcher watcher;
    // Yes is set, so that any box that did appear would let the action go on; none may appear.
    watcher.answer(QMessageBox::Yes);
    p.page.ppTrocarStatusClick();
    p.page.AlterarUsurio1Click();
    QVERIFY(watcher.boxes().isEmpty());
    QVERIFY(f.reports.isEmpty());
    QCOMPARE(f.db.scalar(QStringLiteral("select count(*) from WHATS_LOG")).toInt(), logBefore);
}

// QTEST_MAIN builds the application object and runs every private slot, along with its _data rows.
QTEST_MAIN(TestAttendantsPage)
#include "tst_attendantspage.moc"
