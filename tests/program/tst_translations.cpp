// Qt's own windows speak Portuguese on any workstation: the probe starts as the program starts and
// reports the texts of a save dialog, a standard button and the console's question box, and the
// language the web engine gives pages.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Texts = QMap<QString, QString>;

Texts runProbe(const QString& program, const QStringList& args, const QMap<QString, QString>& env,
               QString* failure)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only LANG speaks for the workstation's language here.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    // The engine and the graphics stack write caches: into a folder of this run's own.
    QTemporaryDir scratch;
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(program, args);
    if (!probe.waitForFinished(90000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        probe.kill();
        *failure =
            QStringLiteral("the probe failed: ") + QString::fromLocal8Bit(probe.readAllStandardError());
        return {};
    }
    Texts texts;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n')) {
        const int equals = line.indexOf(u'=');
        if (equals > 0)
            texts.insert(line.left(equals), line.mid(equals + 1));
    }
    return texts;
}

// Points a copy of the probe at Qt's own folders, except for the translations, which it is told to
// look for where there are none: what a workstation without the translation package looks like.
void writeQtConf(const QString& folder)
{
    QSettings conf(folder + QStringLiteral("/qt.conf"), QSettings::IniFormat);
    conf.beginGroup(QStringLiteral("Paths"));
    const struct
    {
        const char* key;
        QLibraryInfo::LibraryPath path;
    } paths[] = {{"Prefix", QLibraryInfo::PrefixPath},
                 {"Libraries", QLibraryInfo::LibrariesPath},
                 {"LibraryExecutables", QLibraryInfo::LibraryExecutablesPath},
                 {"Binaries", QLibraryInfo::BinariesPath},
                 {"Plugins", QLibraryInfo::PluginsPath},
                 {"Qml2Imports", QLibraryInfo::QmlImportsPath},
                 {"ArchData", QLibraryInfo::ArchDataPath},
                 {"Data", QLibraryInfo::DataPath}};
    for (const auto& p : paths)
        conf.setValue(QString::fromLatin1(p.key), QLibraryInfo::path(p.path));
    conf.setValue(QStringLiteral("Translations"),
                  QString(folder + QStringLiteral("/no-system-translations")));
    conf.endGroup();
    conf.sync();
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void portugueseWhateverTheLanguage_data();
    void portugueseWhateverTheLanguage();
    void translationBesideTheProgram_data();
    void translationBesideTheProgram();
};

void TranslationsTest::initTestCase()
{
    QVERIFY2(
        QFile::exists(QStringLiteral(QUIMBELO_SYSTEM_TRANSLATIONS "/qtbase_pt_BR.qm")),
        "Qt's Brazilian Portuguese translation is missing: scripts/deps.sh installs qt6-translations-l10n");
}

void TranslationsTest::portugueseWhateverTheLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("C") << "C";
    QTest::newRow("English") << "en_US.UTF-8";
    QTest::newRow("Brazilian Portuguese") << "pt_BR.UTF-8";
}

void TranslationsTest::portugueseWhateverTheLanguage()
{
    QFETCH(QString, lang);
    QString failure;
    const Texts texts = runProbe(QStringLiteral(QUIMBELO_TRANSLATIONS_PROBE), {QStringLiteral("web")},
                                 {{QStringLiteral("LANG"), lang}}, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(texts.value(QStringLiteral("locale")), QStringLiteral("pt_BR"));
    QCOMPARE(texts.value(QStringLiteral("lookIn")), QStringLiteral("Procurar em:"));
    QCOMPARE(texts.value(QStringLiteral("fileName")), QStringLiteral("&Nome do arquivo:"));
    QCOMPARE(texts.value(QStringLiteral("save")), QStringLiteral("&Salvar"));
    QCOMPARE(texts.value(QStringLiteral("cancel")), QStringLiteral("Cancelar"));
    // The console's question box keeps the buttons it has always had.
    QCOMPARE(texts.value(QStringLiteral("yes")), QStringLiteral("&Yes"));
    QCOMPARE(texts.value(QStringLiteral("no")), QStringLiteral("&No"));
    // What pages read, and the engine's own pages follow.
    QCOMPARE(texts.value(QStringLiteral("webLanguage")), QStringLiteral("pt-BR"));
}

void TranslationsTest::translationBesideTheProgram_data()
{
    QTest::addColumn<bool>("carried"); // the program folder holds translations/qtbase_pt_BR.qm
    QTest::addColumn<QString>("cancel");
    QTest::newRow("carried beside the program") << true << "Cancelar";
    // Without it anywhere the console still starts, in Qt's English.
    QTest::newRow("nowhere") << false << "Cancel";
}

void TranslationsTest::translationBesideTheProgram()
{
    QFETCH(bool, carried);
    QFETCH(QString, cancel);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("Quimbelo"));
    QVERIFY(QFile::copy(QStringLiteral(QUIMBELO_TRANSLATIONS_PROBE), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(QStringLiteral(QUIMBELO_TRANSLATIONS_PROBE))));
    writeQtConf(folder.path());
    const QString carriedFile = folder.filePath(QStringLiteral("translations/qtbase_pt_BR.qm"));
    if (carried) {
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("translations"))));
        QVERIFY(QFile::copy(QStringLiteral(QUIMBELO_SYSTEM_TRANSLATIONS "/qtbase_pt_BR.qm"), carriedFile));
    }

    QString failure;
    const Texts texts = runProbe(program, {}, {{QStringLiteral("LANG"), QStringLiteral("C")}}, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(texts.value(QStringLiteral("cancel")), cancel);
    const QString loaded = texts.value(QStringLiteral("loaded"));
    QCOMPARE(loaded.isEmpty() ? QString() : QFileInfo(loaded).canonicalFilePath(),
             carried ? QFileInfo(carriedFile).canonicalFilePath() : QString());
    QCOMPARE(texts.value(QStringLiteral("locale")), QStringLiteral("pt_BR"));
}

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
