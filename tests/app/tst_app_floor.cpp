// The ground floor on its own: this program links the settings, data access, data module and session
// objects and nothing built on them, so it stops building the day one of them reaches up into the
// login, main window, admin or update code. What it runs is an attendant's sign-in and presence
// change on a fresh embedded database, the floor's whole job.
#include "app/data/SqliteSetup.h"
#include "app/uDM.h"

#include <QTemporaryDir>
#include <QTest>

class AppFloorTest : public QObject
{
    Q_OBJECT

private slots:
    void signsInAndWritesPresenceAlone();
};

void AppFloorTest::signsInAndWritesPresenceAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("floor.db"));
    createSqliteSchema(file);
    AttendantRecord ana;
    ana.name = QStringLiteral("Ana");
    ana.email = QStringLiteral("ana@taruvi.com");
    ana.password = QStringLiteral("segredo");
    ana.type = QStringLiteral("U");
    const qint64 id = addAttendant(file, ana);

    DatabaseSettings settings;
    settings.kind = DatabaseSettings::Kind::EmbeddedSqlite;
    settings.sqliteFile = file;
    TDM dm(settings);
    dm.DataModuleCreate();
    QVERIFY(dm.Conn->Connected());
    QVERIFY(!dm.LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("errada")));
    QVERIFY(dm.LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("segredo")));
    QCOMPARE(dm.FIDUser, QString::number(id));
    QCOMPARE(dm.FStatusUser, QStringLiteral("ON"));

    dm.Sql->Close();
    dm.Sql->SQL().clear();
    dm.Sql->SQL() << QStringLiteral("select count(*) as N, max(STATUS) as S from WHATS_LOG")
                  << QStringLiteral("where IDATENDENTE = :ID");
    dm.Sql->ParamByName(QStringLiteral("ID")).SetAsString(dm.FIDUser);
    dm.Sql->Open();
    QCOMPARE(dm.Sql->FieldByName(QStringLiteral("N")).AsString(), QStringLiteral("1"));
    QCOMPARE(dm.Sql->FieldByName(QStringLiteral("S")).AsString().trimmed(), QStringLiteral("ON"));
}

QTEST_MAIN(AppFloorTest)
#include "tst_app_floor.moc"
