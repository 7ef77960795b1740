// The updater's rules that need no server: version order, archive entry names, INI files.
#include "update/IniFile.h"
#include "update/ReleaseEntryNames.h"
#include "update/VersionNumber.h"

#include <QTemporaryDir>
#include <QTest>

// Qt Test runs each private slot as a test function; a slot named X_data supplies rows to X, which
// runs once per row and reads that row's columns with QFETCH.
class TestVersions : public QObject
{
    Q_OBJECT

private slots:
    void compare_data();
    void compare();
    void newerRelease_data();
    void newerRelease();
    void entryPath_data();
    void entryPath();
    void iniKeysIgnoreLetterCase();
    void iniWriteKeepsTheRest();
    void iniWrittenNumberReadsBack_data();
    void iniWrittenNumberReadsBack();
};

void TestVersions::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // sign of compare(a, b)

    QTest::newRow("1.1.0 > 1.0.10") << "1.1.0"
                                    << "1.0.10" << 1;
    QTest::newRow("1.0.10 > 1.0.9") << "1.0.10"
                                    << "1.0.9" << 1;
    QTest::newRow("40.0.0.0 > 1.0.0") << "40.0.0.0"
                                      << "1.0.0" << 1;
    QTest::newRow("1.0.12 == 1.0.12") << "1.0.12"
                                      << "1.0.12" << 0;
    QTest::newRow("1.0 == 1.0.0") << "1.0"
                                  << "1.0.0" << 0;
    QTest::newRow("1.0.0.1 > 1.0") << "1.0.0.1"
                                   << "1.0" << 1;
    // Components compare as numbers from the left, not as text: 2 < 10 decides the order before .3
    // is looked at, although "2.3" sorts after "10" as a string.
    QTest::newRow("2.3 < 10") << "2.3"
                              << "10" << -1;
    // The leading zero is dropped, so "02" reads as 2.
    QTest::newRow("leading zeros") << "1.02"
                                   << "1.2" << 0;
    QTest::newRow("blanks around") << " 1.2 "
                                   << "1.2" << 0;
    // Both components are above the 32-bit range (99999999999 and 9999999999), and the
    // eleven-digit one must still come out larger.
    QTest::newRow("huge components") << "1.99999999999"
                                     << "1.9999999999" << 1;
}

void TestVersions::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const auto va = parseVersion(a), vb = parseVersion(b);
    // A string that does not parse gives an empty result, so each row must be a valid version on
    // both sides.
    QVERIFY(!va.isEmpty() && !vb.isEmpty());
    const int got = compareVersions(va, vb);
    // (got > 0) - (got < 0) maps any result to -1, 0 or 1, so only the sign of compareVersions is
    // checked, never its size.
    QCOMPARE((got > 0) - (got < 0), order);
    // Swapping the arguments must flip the sign; a comparison that answered 1 both ways would fail
    // here even though the line above passed.
    QCOMPARE(-((compareVersions(vb, va) > 0) - (compareVersions(vb, va) < 0)), order);
}

void TestVersions::newerRelease_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("installs");

    // A local number that is empty or does not parse does not block the install: a valid server
    // number installs over it.
    QTest::newRow("no local version") << "1"
                                      << "" << true;
    QTest::newRow("local not a version") << "1.0.1"
                                         << "1.0b" << true;
    // A server 0 over an empty local number is not newer, so an absent local number does not rank
    // below every version.
    QTest::newRow("server 0 over nothing") << "0"
                                           << "" << false;
    // From here to the newer row, each malformed server number is refused whatever the local
    // number is, so an unparseable server file never starts an install.
    QTest::newRow("server empty") << ""
                                  << "" << false;
    QTest::newRow("server 1.0b") << "1.0b"
                                 << "" << false;
    QTest::newRow("server with sign") << "+2"
                                      << "1" << false;
    QTest::newRow("server negative") << "-1"
                                     << "" << false;
    QTest::newRow("server double dot") << "1..2"
                                       << "1" << false;
    QTest::newRow("server trailing dot") << "2."
                                         << "1" << false;
    QTest::newRow("server leading dot") << ".2"
                                        << "0.1" << false;
    // Nineteen digits in one component is refused, while the eleven-digit component in
    // compare_data is accepted.
    QTest::newRow("server too long a component") << "1.1234567890123456789"
                                                 << "1" << false;
    QTest::newRow("newer") << "1.0.10"
                           << "1.0.9" << true;
    QTest::newRow("older") << "1.0.10"
                           << "1.1.0" << false;
    // Equal is not newer; only a strictly greater server number installs.
    QTest::newRow("equal") << "1.0.12"
                           << "1.0.12" << false;
}

void TestVersions::newerRelease()
{
    QFETCH(QString, server);
    QFETCH(QString, local);
    QFETCH(bool, installs);
    QCOMPARE(isNewerRelease(server, local), installs);
}

void TestVersions::entryPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path"); // empty: refused

    // Accepted names come back normalised: backslashes become slashes, a trailing slash and "."
    // segments are dropped, and dots inside a name stay.
    QTest::newRow("top level") << "Quimbelo.exe"
                               << "Quimbelo.exe";
    QTest::newRow("subfolder") << "lib/a.dll"
                               << "lib/a.dll";
    QTest::newRow("backslashes") << "lib\\x\\a.dll"
                                 << "lib/x/a.dll";
    QTest::newRow("folder entry") << "docs/"
                                  << "docs";
    QTest::newRow("dot segment") << "./lib/./a"
                                 << "lib/a";
    QTest::newRow("dots inside a name") << "a..b/c...d"
                                        << "a..b/c...d";
    // Any ".." segment is refused, even in lib/../a, which would resolve inside the program
    // folder.
    QTest::newRow("parent") << "../a"
                            << "";
    QTest::newRow("parent inside") << "lib/../../a"
                                   << "";
    QTest::newRow("parent inside, backslashes") << "lib\\..\\..\\a"
                                                << "";
    QTest::newRow("parent that stays inside") << "lib/../a"
                                              << "";
    // Names rooted at a slash, a backslash, a drive or a UNC share are refused, and so is any
    // colon, including an NTFS stream suffix after a file name.
    QTest::newRow("absolute") << "/etc/passwd"
                              << "";
    QTest::newRow("absolute, backslash") << "\\Windows\\x"
                                         << "";
    QTest::newRow("drive letter") << "C:/Windows/x"
                                  << "";
    QTest::newRow("drive relative") << "C:x"
                                    << "";
    QTest::newRow("stream name") << "a.txt:hidden"
                                 << "";
    QTest::newRow("UNC") << "\\\\server\\share\\x"
                         << "";
    // An empty segment between two slashes is refused, not collapsed.
    QTest::newRow("double slash") << "lib//a"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    // Control characters such as a line break or tab anywhere in a name make it refused.
    QTest::newRow("line break in a name") << "lib/a\nfile\t1\tx"
                                          << "";
    // A name that normalises to nothing is refused like the empty name.
    QTest::newRow("only dots") << "./"
                               << "";
}

void TestVersions::entryPath()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QString problem;
    const auto got = releaseEntryPath(name, &problem);
    if (path.isEmpty()) {
        QVERIFY2(!got, qPrintable(got.value_or(QString())));
        // A refusal must also fill problem with a reason; on success problem only serves as the
        // failure message.
        QVERIFY(!problem.isEmpty());
    } else {
        QVERIFY2(got, qPrintable(problem));
        QCOMPARE(*got, path);
    }
}

void TestVersions::iniKeysIgnoreLetterCase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written with a UTF-8 byte-order mark, a comment line, a decoy [Other] section holding the
    // same key, a padded upper-case header and key, and a padded value.
    file.write("\xEF\xBB\xBF; comment\r\n[Other]\r\nnumber=9\r\n[ VERSION ]\r\n  Number = 1.0.12  \r\n");
    file.close();
    const IniFile ini(path);
    // The lookup ignores letter case of section and key, trims blanks, skips the mark and takes
    // the key only from its own section, so 9 must not be returned.
    QCOMPARE(ini.ReadString(QStringLiteral("version"), QStringLiteral("number"), QStringLiteral("-")),
             QStringLiteral("1.0.12"));
    QCOMPARE(ini.ReadString(QStringLiteral("version"), QStringLiteral("missing"), QStringLiteral("-")),
             QStringLiteral("-"));
    // A file that does not exist reads as the default, not as an error.
    QCOMPARE(IniFile(dir.filePath(QStringLiteral("none.ini")))
                 .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QString());
}

void TestVersions::iniWriteKeepsTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.ini"));
    {
        // The braces end this object before the file is read again, so the check holds whether
        // WriteString writes at once or only on destruction.
        IniFile created(path); // a missing file is created
        created.WriteString(QStringLiteral("version"), QStringLiteral("number"), QStringLiteral("1.0.1"));
    }
    QCOMPARE(IniFile(path).ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.1"));

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Rewritten with LF endings, a comment, an upper-case header and key, a second key, a blank
    // line and another section.
    file.write("; kept\n[VERSION]\nNumber=1.0.1\nchannel=stable\n\n[other]\nx=1\n");
    file.close();
    IniFile ini(path);
    // This must replace the existing Number line, found without regard to case; the next call adds
    // a new key to an existing section.
    ini.WriteString(QStringLiteral("version"), QStringLiteral("number"), QStringLiteral("1.0.12"));
    ini.WriteString(QStringLiteral("other"), QStringLiteral("y"), QStringLiteral("2"));
    const IniFile again(path);
    QCOMPARE(again.ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.12"));
    QCOMPARE(again.ReadString(QStringLiteral("version"), QStringLiteral("channel"), QString()),
             QStringLiteral("stable"));
    QCOMPARE(again.ReadString(QStringLiteral("other"), QStringLiteral("x"), QString()), QStringLiteral("1"));
    QCOMPARE(again.ReadString(QStringLiteral("other"), QStringLiteral("y"), QString()), QStringLiteral("2"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("; kept"));
    // "umber=" matches both Number= and number=, so a count of 1 shows the value was replaced in
    // place, not added as a second line.
    QCOMPARE(text.count("umber="), 1);
}

// A finished install writes the new number into a version file that others may have written (an
// administrator's copy of the server's file): the number written must be the one read afterwards,
// or every later update installs the same release again.
void TestVersions::iniWrittenNumberReadsBack_data()
{
    QTest::addColumn<QByteArray>("text");
    // A remark after the header must not stop the line from counting as the section; otherwise
    // writer and reader could disagree.
    QTest::newRow("remark after the section header")
        << QByteArray("[version] ; instalada\r\nnumber=1.0.12\r\n");
    QTest::newRow("text after the closing bracket") << QByteArray("[version]x\nnumber=1.0.12\n");
    QTest::newRow("section header with a remark inside the section") << QByteArray(
        "; em 2026-12-01\r\n[Version]\n[v]@\xc3\xa9r = 1.0.10\r\n\r\n[outros]\r\nchave=valor\r\n");
    // The section name here equals "version" only under case folding; writer and reader must agree
    // on whether it matches.
    QTest::newRow("name equal only when folded") << QByteArray("[ver\xc5\xbfion]\nnumber=1.0.12\n");
    // Two sections with one name and the number in the second: the write must change the key where
    // the read finds it.
    QTest::newRow("the section twice, the number in the second")
        << QByteArray("[version]\nchannel=stable\n[other]\nx=1\n[VERSION]\nnumber=1.0.12\n");
    // An editor that adds a byte-order mark to a file that has one already.
    const QByteArray bom("\xef\xbb\xbf");
    // Rows for 2, 3 and 4 marks; addRow formats each row name from the count.
    for (int marks = 2; marks <= 4; ++marks)
        QTest::addRow("%d byte-order marks before the section", marks)
            << bom.repeated(marks) + QByteArray("[version]\r\nnumber=1.0.12\r\n");
    // Several marks, text after the header's bracket and a value with an unclosed quote.
    QTest::newRow("byte-order marks before a section with a stray key")
        << bom.repeated(4) + QByteArray("[version]999\r\n\r\nNumber =\"0.\r\n");
}

void TestVersions::iniWrittenNumberReadsBack()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("versionLocal.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // A fresh IniFile reads the result, so nothing kept in memory by the writer can make the check
    // pass.
    IniFile(path).WriteString(QStringLiteral("version"), QStringLiteral("number"), QStringLiteral("1.0.13"));
    QCOMPARE(IniFile(path).ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.13"));
}

// Runs under QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestVersions)
#include "tst_versions.moc"
