// The header's date line and the view-selection and permission rules, without a window.
#include "main/DateLine.h"
#include "main/Sheets.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>

// Runs data-driven checks on three helpers that need no main window: `dateLineText` for the
// header's date line, `selectSheet` for which tab is shown, and `usersEntryAllowed` for who may
// open the users list.
class DateLineTest : public QObject
{
    Q_OBJECT
private slots:
    void dateLine_data();
    void dateLine();
    void viewSelection_data();
    void viewSelection();
    void usersEntry_data();
    void usersEntry();
};

void DateLineTest::dateLine_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");

    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // The Portuguese frame stays fixed in every row; only the weekday, the month name and the time
    // separator come from the locale, and the hour is always two-digit 24-hour, e.g. 00:00:00 at
    // midnight.
    QTest::newRow("Brazil, the example")
        << brazil << QDateTime(QDate(2023, 6, 5), QTime(14, 3, 9))
        << QStringLiteral("Hoje é segunda-feira, 5 de junho de 2023. São 14:03:09 horas.");
    QTest::newRow("Brazil, midnight, first of the year")
        << brazil << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0))
        << QStringLiteral("Hoje é segunda-feira, 1 de janeiro de 2024. São 00:00:00 horas.");
    QTest::newRow("Brazil, last second of the year")
        << brazil << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))
        << QStringLiteral("Hoje é domingo, 31 de dezembro de 2023. São 23:59:59 horas.");
    QTest::newRow("Brazil, March (non-ASCII month)")
        << brazil << QDateTime(QDate(2023, 3, 4), QTime(9, 5, 7))
        << QStringLiteral("Hoje é sábado, 4 de março de 2023. São 09:05:07 horas.");
    // Another user's regional settings: their names, their separator, still a 24-hour clock.
    QTest::newRow("United States") << QLocale(QLocale::English, QLocale::UnitedStates)
                                   << QDateTime(QDate(2023, 6, 5), QTime(14, 3, 9))
                                   << QStringLiteral("Hoje é Monday, 5 de June de 2023. São 14:03:09 horas.");
    // Finnish separates the time fields with dots, which shows that the time comes from the
    // locale's format rather than a fixed "hh:mm:ss".
    QTest::newRow("Finland, dot as time separator")
        << QLocale(QLocale::Finnish, QLocale::Finland) << QDateTime(QDate(2023, 6, 5), QTime(14, 3, 9))
        << QStringLiteral("Hoje é maanantai, 5 de kesäkuu de 2023. São 14.03.09 horas.");
    QTest::newRow("Germany") << QLocale(QLocale::German, QLocale::Germany)
                             << QDateTime(QDate(2023, 6, 5), QTime(8, 0, 0))
                             << QStringLiteral("Hoje é Montag, 5 de Juni de 2023. São 08:00:00 horas.");
}

void DateLineTest::dateLine()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(dateLineText(locale, moment), expected);
}

void DateLineTest::viewSelection_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("k");
    // `before` runs from -1 to 2 and `k` from 0 to 2, giving 12 rows; these include re-selecting
    // the sheet already shown.
    for (int before = -1; before < 3; ++before) {
        for (int k = 0; k < 3; ++k)
            QTest::addRow("from %d to %d", before, k) << before << k;
    }
}

void DateLineTest::viewSelection()
{
    QFETCH(int, before);
    QFETCH(int, k);

    QTabWidget pages;
    const QStringList captions{QStringLiteral("Index"), QStringLiteral("Log"), QStringLiteral("Usuários")};
    for (const QString& caption : captions)
        pages.addTab(new QLabel(caption), caption);
    // Shown so that the selected page can report `isVisible()`; in a hidden tab widget every page
    // would be invisible.
    pages.show();
    if (before >= 0) // -1: all three tabs still visible, as at creation
        selectSheet(&pages, before);

    selectSheet(&pages, k);

    // After any earlier selection, exactly one tab stays visible, the selected one, and it is also
    // the current page.
    QCOMPARE(pages.currentIndex(), k);
    QCOMPARE(pages.currentWidget()->objectName(), pages.widget(k)->objectName());
    QVERIFY(pages.widget(k)->isVisible());
    for (int i = 0; i < pages.count(); ++i)
        QCOMPARE(pages.isTabVisible(i), i == k);
}

void DateLineTest::usersEntry_data()
{
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<bool>("allowed");
    // Only the exact single upper-case "A" passes: there is no trimming and no case folding, and a
    // null string, another letter or "AA" are refused.
    QTest::newRow("A") << QStringLiteral("A") << true;
    QTest::newRow("lower-case a") << QStringLiteral("a") << false;
    QTest::newRow("A and a blank") << QStringLiteral("A ") << false;
    QTest::newRow("a blank and A") << QStringLiteral(" A") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("U") << QStringLiteral("U") << false;
    QTest::newRow("AA") << QStringLiteral("AA") << false;
}

void DateLineTest::usersEntry()
{
    QFETCH(QString, tipo);
    QFETCH(bool, allowed);
    QCOMPARE(usersEntryAllowed(tipo), allowed);
}

QTEST_MAIN(DateLineTest)
#include "tst_date_line.moc"
