// Companion command-line tool: prepares the embedded database and signs releases.
#include "ReleaseKeyCommands.h"
#include "app/common/Errors.h"
#include "app/data/SqliteSetup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

namespace {

// Each stream is a function-local static created on first use, so every command writes through the
// same buffered stream; text reaches the terminal on flush or at exit.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Draws 16 characters uniformly from a 57-character alphabet that leaves out I, O, l, 0 and 1,
// giving about 93 bits (16 × log2 57 ≈ 16 × 5.83) from the system generator.
QString generatedPassword()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString password;
    for (int i = 0; i < 16; ++i)
        password += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())));
    return password;
}

// The console writes its embedded database and creates -wal/-shm beside it: a file made here as
// one user (root, say) and opened by an attendant's console as another cannot be written there.
void tellOwner(const QString& file)
{
    const QFileInfo info(file);
    // Falls back to the numeric id when the owner has no user name, printing for example "uid
    // 1001".
    const QString owner =
        info.owner().isEmpty() ? QStringLiteral("uid %1").arg(info.ownerId()) : info.owner();
    // The suggested chown names both the file and its folder because the console must also create
    // its -wal/-shm files there.
    out() << "The file belongs to the OS user " << owner
          << ": a console running as another user cannot write it (nor create its -wal/-shm files\n"
             "in "
          << QDir::toNativeSeparators(info.absolutePath())
          << "). Run this command as the attendant, or give the file and its folder to the attendant:\n"
             "  chown ATTENDANT: "
          << QDir::toNativeSeparators(info.absoluteFilePath()) << ' '
          << QDir::toNativeSeparators(info.absolutePath()) << '\n';
    out().flush();
}

// Exit code 2 marks a usage error, distinct from 1 for a command that failed; the text goes to
// stderr so stdout stays free of it.
int usage()
{
    err() << "usage:\n"
             "  quimbelo-admin init-db FILE\n"
             "  quimbelo-admin add-attendant FILE --name N --email E [--sector S] [--type T] [--status ST]\n"
             "      (the password is read from standard input, one line)\n"
             "  quimbelo-admin demo-db FILE\n"
             "      (creates FILE, which must not exist, with the schema and two attendants, both OFF:\n"
             "       administrator admin@taruvi.local (type A) and attendant atendente@taruvi.local\n"
             "       (type U); their generated passwords are printed once)\n"
             "  quimbelo-admin keygen [SECRET_KEY_FILE]\n"
             "      (writes a new release key, readable by its owner only, by default to\n"
             "       "
          << defaultReleaseKeyFile()
          << "; prints the public key in hex)\n"
             "  quimbelo-admin sign SECRET_KEY_FILE ARCHIVE VERSION\n"
             "      (writes ARCHIVE.sig, a signature of the archive together with its version number)\n"
             "  quimbelo-admin public-key [SECRET_KEY_FILE]\n"
             "      (prints the public key of a secret key file; without one, the key this build pins,\n"
             "       an empty line when it pins none)\n"
             "init-db and demo-db create FILE as the OS user running the command; the console must run\n"
             "as a user that can write FILE and its folder.\n";
    err().flush();
    return 2;
}

int addAttendantCommand(const QStringList& args)
{
    QCommandLineParser parser;
    // The parser is given the full argument list, so after the program name the command itself is
    // the first positional and FILE the second; any extra argument makes the count differ from 2.
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    parser.addPositionalArgument(QStringLiteral("file"), QString());
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("text"));
    const QCommandLineOption email(QStringLiteral("email"), QString(), QStringLiteral("text"));
    const QCommandLineOption sector(QStringLiteral("sector"), QString(), QStringLiteral("text"));
    const QCommandLineOption type(QStringLiteral("type"), QString(), QStringLiteral("text"));
    const QCommandLineOption status(QStringLiteral("status"), QString(), QStringLiteral("text"),
                                    QStringLiteral("OFF"));
    parser.addOptions({name, email, sector, type, status});
    // --name, --sector and --type are optional and read as empty strings when absent; only --email
    // is required.
    if (!parser.parse(args) || parser.positionalArguments().size() != 2 || !parser.isSet(email)) {
        err() << parser.errorText() << '\n';
        return usage();
    }
    // The console knows exactly these two statuses, and signs nobody in without a password.
    if (parser.value(status) != QLatin1String("ON") && parser.value(status) != QLatin1String("OFF")) {
        err() << "--status must be ON or OFF (upper case), not \"" << parser.value(status)
              << "\"; nothing added\n";
        return 1;
    }
    QTextStream in(stdin);
    AttendantRecord record;
    // Only the first line of stdin is read, so the password never appears among the process
    // arguments; readLine drops the line ending.
    record.password = in.readLine();
    if (record.password.isEmpty()) {
        err() << "the password read from standard input is empty; nothing added\n";
        return 1;
    }
    record.name = parser.value(name);
    record.email = parser.value(email);
    record.sector = parser.value(sector);
    record.type = parser.value(type);
    record.status = parser.value(status);
    // An AppError from addAttendant propagates to main, which prints it and exits with 1.
    const qint64 id = addAttendant(parser.positionalArguments().at(1), record);
    out() << "attendant " << id << " added\n";
    return 0;
}

int demoDbCommand(const QString& file)
{
    // Refusing an existing file keeps a real database from gaining demo accounts whose passwords
    // are printed on screen.
    if (QFileInfo::exists(file)) {
        err() << file << " already exists; nothing changed\n";
        return 1;
    }
    createSqliteSchema(file);
    AttendantRecord admin;
    admin.name = QStringLiteral("Administrador");
    admin.email = QStringLiteral("admin@taruvi.local");
    admin.sector = QStringLiteral("SUPORTE");
    admin.type = QStringLiteral("A");
    admin.password = generatedPassword();
    addAttendant(file, admin);
    AttendantRecord attendant;
    attendant.name = QStringLiteral("Atendente Demonstração");
    attendant.email = QStringLiteral("atendente@taruvi.local");
    attendant.sector = QStringLiteral("ATENDIMENTO");
    attendant.type = QStringLiteral("U");
    attendant.password = generatedPassword();
    addAttendant(file, attendant);
    // The generated passwords exist only in these two records and are printed just this once by
    // this function.
    out() << "Demo database " << file << " created.\n"
          << "  administrator: " << admin.email << "  password: " << admin.password << '\n'
          << "  attendant:     " << attendant.email << "  password: " << attendant.password << '\n'
          << "These passwords are shown only now.\n";
    tellOwner(file);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // QCoreApplication supplies arguments() and the application context that Qt's file and path
    // classes used by the commands rely on.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return usage();
    const QString command = args.at(1);
    try {
        // Each branch checks its own argument count, and a known command with the wrong count
        // falls through to usage; add-attendant leaves its count to its own parser.
        if (command == QLatin1String("init-db") && args.size() == 3) {
            createSqliteSchema(args.at(2));
            out() << "schema created in " << args.at(2) << '\n';
            tellOwner(args.at(2));
            return 0;
        }
        if (command == QLatin1String("add-attendant"))
            return addAttendantCommand(args);
        if (command == QLatin1String("demo-db") && args.size() == 3)
            return demoDbCommand(args.at(2));
        // keygen and public-key take an optional file; without one, keygen uses the default path
        // while public-key prints the pinned key instead of reading any file.
        if (command == QLatin1String("keygen") && args.size() <= 3)
            return releaseKeygenCommand(args.size() == 3 ? args.at(2) : defaultReleaseKeyFile(), out(),
                                        err());
        if (command == QLatin1String("public-key") && args.size() <= 3)
            return releasePublicKeyCommand(args.size() == 3 ? args.at(2) : QString(), out(), err());
        if (command == QLatin1String("sign") && args.size() == 5)
            return releaseSignCommand(args.at(2), args.at(3), args.at(4), out(), err());
    } catch (const AppError& error) {
        // An AppError ends the command with its message and exit code 1; no other exception type
        // is caught here.
        err() << error.message() << '\n';
        return 1;
    }
    // Reached for an unknown command or a wrong argument count.
    return usage();
}
