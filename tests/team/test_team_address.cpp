// How a team project is named: ADDRESS#PROJECT and .tmulink files, and how every command that reads
// a project refuses what it cannot use. No server needed.
#include "support/toolkit_notices.h"
#include "team/team_address.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace tmu::team;

namespace {
// What one run of the command-line program left behind. The notices of the GUI toolkit are already
// taken out of err, so a test can compare it exactly with the program's own words.
struct Run {
    int code;
    QByteArray out, err;
};

// Runs the program built at TMU_CLI as a separate process and waits up to 30 seconds for it to
// end. Arguments go as a list with no shell between, so #, ? and & in a reference reach the
// program as written.
Run cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TMU_CLI), args);
    p.waitForFinished(30000);
    return { p.exitCode(), p.readAllStandardOutput(), without_toolkit_notices(p.readAllStandardError()) };
}

// Every refusal text is checked for this: the password given is never repeated.
const QString kSecret = QStringLiteral("s3cret");

// True only when the file opened and the whole of bytes was taken. WriteOnly empties a file that
// is already there, so rows that share one path don't see each other's content.
bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Turns a refusal into a value: the text of the ReferenceError that f threw, or an empty string
// when f returned normally. Callers read empty as "accepted". Another type of exception is not
// caught here and goes on to the caller.
QString refusal(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ReferenceError &e) {
        return e.text();
    }
    return {};
}
} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data at the end supplies the
// rows of the one it is named after. The temporary directory is shared by the tests and removed
// with the object, so tests use file names of their own: a leftover a.tmulink, for example, would
// fail the rows that check nothing was written.
class TestTeamAddress : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // The paths here are not created, so the expected answer has to come from the text alone: a
    // known scheme with its slashes at the start, or .tmulink at the very end in upper or lower
    // case.
    void tells_references_from_files_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("team");
        QTest::newRow("postgresql://") << "postgresql://db/tmu#p" << true;
        QTest::newRow("postgres://") << "postgres://db/tmu#p" << true;
        QTest::newRow("link") << "/home/ann/Plant 1.tmulink" << true;
        QTest::newRow("link, any case") << "C:\\Users\\ann\\PLANT.TMULINK" << true;
        QTest::newRow("project file") << "/home/ann/plant.tmu" << false;
        // Only the last ending counts, so a search for .tmulink anywhere in the name would fail
        // this row.
        QTest::newRow("link's name inside a file's") << "plant.tmulink.tmu" << false;
        QTest::newRow("scheme without slashes") << "postgresql:db" << false;
        QTest::newRow("scheme not first") << "./postgresql://db" << false;
    }

    void tells_references_from_files()
    {
        QFETCH(QString, arg);
        QFETCH(bool, team);
        QCOMPARE(is_team_reference(arg), team);
    }

    // Accepted rows give the address and project that must come out. Refused rows leave both
    // empty, and they are not compared then.
    void parses_references_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("refused"); // the start of the refusal; empty: accepted

        // Has a user, a port and a query, so the rows built on it show that everything before the
        // # stays in the address unchanged.
        const QString a = QStringLiteral("postgresql://ann@db.plant:5432/tmu?sslmode=require");
        // Traced: %20 is a space, %23 is # and %25 is %, so Plant%201%20%23%25 reads as "Plant 1
        // #%". The encoded # does not end anything, since the split comes before the decoding.
        QTest::newRow("encoded name") << a + "#Plant%201%20%23%25" << a << "Plant 1 #%"
                                      << "";
        QTest::newRow("postgres://") << "postgres://db/tmu#p"
                                     << "postgres://db/tmu"
                                     << "p"
                                     << "";
        // As typed in a shell: characters after the first # stand for themselves.
        QTest::newRow("literal text") << a + "#Línea 2 #B" << a << "Línea 2 #B"
                                      << "";
        QTest::newRow("encoded UTF-8") << a + "#L%C3%ADnea" << a << "Línea"
                                       << "";
        // libpq takes an empty password as none.
        QTest::newRow("empty password") << "postgresql://ann:@db/tmu#p"
                                        << "postgresql://ann:@db/tmu"
                                        << "p"
                                        << "";

        // One text serves the three places a password can stand, and also the row that has no # at
        // all.
        const QString password
            = QStringLiteral("The team project reference holds a password, which the program "
                             "never keeps. Passwords go in libpq's password file (~/.pgpass "
                             "on Linux, %APPDATA%\\postgresql\\pgpass.conf on Windows), or are "
                             "typed when the program asks for one.");
        QTest::newRow("password in user part") << "postgresql://ann:s3cret@db/tmu#p"
                                               << ""
                                               << "" << password;
        // The password is not the first parameter here, so looking only right after the ? would
        // miss it.
        QTest::newRow("password parameter") << "postgresql://db/tmu?sslmode=require&password=s3cret#p"
                                            << ""
                                            << "" << password;
        // %77 is w, so the key decodes to "password". Parameter names have to be decoded before
        // they are compared, or this spelling would slip past.
        QTest::newRow("password parameter, encoded key") << "postgresql://db/tmu?pass%77ord=s3cret#p"
                                                         << ""
                                                         << "" << password;
        // Before the missing name is told, which would show the address.
        QTest::newRow("password and no #") << "postgresql://ann:s3cret@db/tmu"
                                           << ""
                                           << "" << password;
        QTest::newRow("no #") << "postgresql://db/tmu"
                              << ""
                              << ""
                              << "The team project reference postgresql://db/tmu names no project: write "
                                 "the server's address, then # and the project's name, percent-encoded";
        QTest::newRow("nothing after #") << "postgresql://db/tmu#"
                                         << ""
                                         << ""
                                         << "The team project reference postgresql://db/tmu# names no "
                                            "project after #.";
        // Only the start that the encoding rows share. The reference quoted after it differs from
        // row to row.
        const QString encoding = QStringLiteral("The project name in the team project reference ");
        // A % needs two hex digits after it, and here the text ends first.
        QTest::newRow("% at the end") << "postgresql://db/tmu#100%"
                                      << ""
                                      << "" << encoding;
        QTest::newRow("% before a non-hex digit") << "postgresql://db/tmu#%zz"
                                                  << ""
                                                  << "" << encoding;
        // Both escapes are well formed, but the byte FF occurs nowhere in UTF-8, so the decoded
        // bytes make no text.
        QTest::newRow("bytes that are not UTF-8") << "postgresql://db/tmu#%FF%FE"
                                                  << ""
                                                  << "" << encoding;
        // libpq would take the name only up to the NUL: another project than the one named.
        QTest::newRow("NUL") << "postgresql://db/tmu#a%00b"
                             << ""
                             << ""
                             << "The project name in the team project reference postgresql://db/tmu#a%00b "
                                "holds a NUL character (%00), which no project name may hold.";
        // The address also carries the password, so the refusal must not quote it: the search for
        // kSecret in parses_references runs on this row too.
        QTest::newRow("not postgresql") << "mysql://ann:s3cret@db/tmu#p"
                                        << ""
                                        << ""
                                        << "The team project reference is not a postgresql:// address.";
    }

    void parses_references()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, project);
        QFETCH(QString, refused);
        TeamReference got;
        const QString said = refusal([&] { got = parse_team_reference(text); });
        // The two cases are kept apart because startsWith with an empty string is true for any
        // text: without the first branch, a row meant to be accepted would pass even when it was
        // refused.
        QVERIFY2(refused.isEmpty() ? said.isEmpty() : said.startsWith(refused), qPrintable(said));
        QVERIFY2(!said.contains(kSecret), qPrintable(said));
        // After a refusal got is still the default value, so it is compared only for accepted
        // rows. The parentheses around the braced value keep its comma from splitting the macro's
        // arguments.
        if (refused.isEmpty())
            QCOMPARE(got, (TeamReference { address, project }));
    }

    void names_round_trip_data()
    {
        QTest::addColumn<QString>("project");
        QTest::newRow("quotes, #, %, backslash, SQL") << "It's \"#1\" 100% \\ '; DROP TABLE x; --";
        // The + must come back as a + and not as a space, which is how form encoding would read
        // it.
        QTest::newRow("what a URI treats apart") << "a/b?c=d&e+f g";
        QTest::newRow("non-ASCII") << "Línea ü 日本";
        // A % in a name has to be written as %25. Left bare, %41 would read back as A, and %2
        // would be refused as a broken escape.
        QTest::newRow("encoded-looking") << "%41%2";
    }

    // Written as a reference and as a link file, a name reads back as itself.
    void names_round_trip()
    {
        QFETCH(QString, project);
        // The address has escapes of its own. They must come back as they are: not decoded to /,
        // nor encoded a second time to %252F.
        const TeamReference ref { QStringLiteral("postgresql://ann@/tmu?host=%2Fvar%2Frun%2Fpostgresql"),
            project };
        const QString text = format_team_reference(ref);
        // The one # is the separator; a # in the name must have become %23.
        QCOMPARE(text.count(QLatin1Char('#')), 1);
        QVERIFY2(!text.contains(QLatin1Char(' ')), qPrintable(text));
        QCOMPARE(parse_team_reference(text), ref);
        // team_reference takes either form: the reference text here, the path of a link file
        // below.
        QCOMPARE(team_reference(text), ref);

        const QString link = dir.filePath(QStringLiteral("round.tmulink"));
        // The rows use the same path, so from the second row on this also writes over an existing
        // link.
        write_team_link(link, ref);
        QCOMPARE(read_team_link(link), ref);
        QCOMPARE(team_reference(link), ref);
    }

    // In the program's layout, so a link looks like the other files the engineer has.
    void link_file_layout()
    {
        const QString link = dir.filePath(QStringLiteral("layout.tmulink"));
        write_team_link(link, { QStringLiteral("postgresql://db/tmu"), QStringLiteral("Línea \"2\"") });
        QFile f(link);
        // Opened without the Text flag, which would turn CRLF into LF and hide the line ends that
        // the comparison is about.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(),
            QByteArray("{\r\n  \"server\": \"postgresql://db/tmu\",\r\n  \"project\": \"L\xC3\xADnea "
                       "\\\"2\\\"\"\r\n}"));
    }

    // The first row also has project before server, so the order of members must not matter. In
    // the last row the JSON text is 49 bytes and the spaces add kMaxTeamLinkSize, 65536, which
    // gives the 65585 in the expected message.
    void reads_link_files_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refused"); // after the file's name; empty: read as project "p"

        // As an editor may leave it: a byte order mark, LF line ends, a member the program does not know.
        QTest::newRow("edited by hand") << QByteArray(
            "\xEF\xBB\xBF{\n\"project\": \"p\",\n\"server\": \"postgresql://db/tmu\", \"note\": 1}\n")
                                        << "";
        // Starts with a space because the refusal has the file's name before it; reads_link_files
        // therefore looks for these texts anywhere in the message.
        const QString password
            = QStringLiteral(" holds a password, which the program never keeps. Passwords go "
                             "in libpq's password file");
        // The address itself is acceptable here. An unknown member such as "note" is passed over,
        // but one named "password" refuses the whole link.
        QTest::newRow("password member") << QByteArray(
            "{\"server\": \"postgresql://db/tmu\", \"project\": \"p\", \"password\": \"s3cret\"}")
                                         << password;
        QTest::newRow("password in the user part")
            << QByteArray("{\"server\": \"postgresql://ann:s3cret@db/tmu\", \"project\": \"p\"}") << password;
        QTest::newRow("password parameter")
            << QByteArray("{\"server\": \"postgresql://db/tmu?password=s3cret\", \"project\": \"p\"}")
            << password;
        // The expected text stops at the opening parenthesis, so the detail that follows is left
        // free.
        QTest::newRow("not JSON") << QByteArray("server=postgresql://db/tmu\nproject=p\n")
                                  << " is not a link file: it is not JSON text (";
        QTest::newRow("not UTF-8") << QByteArray(
            "{\"server\": \"postgresql://db/tmu\", \"project\": \"\xFF\"}")
                                   << " is not a link file: it is not JSON text (";
        QTest::newRow("an array")
            << QByteArray("[\"postgresql://db/tmu\", \"p\"]")
            << " is not a link file: it does not hold a JSON object with \"server\" and "
               "\"project\".";
        QTest::newRow("no server") << QByteArray("{\"project\": \"p\"}") << " names no server";
        // A number is not turned into text: it is refused in the same words as a missing server.
        QTest::newRow("server not text")
            << QByteArray("{\"server\": 5432, \"project\": \"p\"}") << " names no server";
        QTest::newRow("server a file") << QByteArray("{\"server\": \"/tmp/p.tmu\", \"project\": \"p\"}")
                                       << " is not a postgresql:// address.";
        // The project has its own member in a link, so the server must be an address alone, even
        // when the name after the # is the same.
        QTest::newRow("server a reference")
            << QByteArray("{\"server\": \"postgresql://db/tmu#p\", \"project\": \"p\"}")
            << " holds a #, which ends an address; a # inside a value is written %23.";
        QTest::newRow("no project") << QByteArray("{\"server\": \"postgresql://db/tmu\"}")
                                    << " names no project";
        QTest::newRow("empty project")
            << QByteArray("{\"server\": \"postgresql://db/tmu\", \"project\": \"\"}") << " names no project";
        QTest::newRow("NUL in the project")
            << QByteArray("{\"server\": \"postgresql://db/tmu\", \"project\": \"a\\u0000b\"}")
            << " holds a NUL character (%00), which no project name may hold.";
        // Valid, but past the limit: the size is refused before anything is parsed.
        QTest::newRow("too large") << QByteArray("{\"server\": \"postgresql://db/tmu\", \"project\": \"p\"}")
                + QByteArray(kMaxTeamLinkSize, ' ')
                                   << " is too large to be a link file (65585 bytes; the limit is 64 KiB).";
    }

    void reads_link_files()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refused);
        const QString path = dir.filePath(QStringLiteral("read.tmulink"));
        QVERIFY(write_file(path, bytes));
        TeamReference got;
        const QString said = refusal([&] { got = read_team_link(path); });
        // As in parses_references, an empty expectation needs its own branch, since contains with
        // an empty string is true for any text.
        QVERIFY2(refused.isEmpty() ? said.isEmpty() : said.contains(refused), qPrintable(said));
        // A refusal has to say which file is meant, with the separators of the platform.
        QVERIFY2(said.isEmpty() || said.contains(QDir::toNativeSeparators(path)), qPrintable(said));
        QVERIFY2(!said.contains(kSecret), qPrintable(said));
        if (refused.isEmpty())
            QCOMPARE(got, (TeamReference { "postgresql://db/tmu", "p" }));
    }

    void link_files_that_are_not_files()
    {
        const QString missing = dir.filePath(QStringLiteral("missing.tmulink"));
        QCOMPARE(refusal([&] { read_team_link(missing); }),
            QStringLiteral("The link file %1 was not found.").arg(QDir::toNativeSeparators(missing)));
        // The folder's name ends in .tmulink, so the name gives no reason to refuse it and the
        // kind of entry must be what decides.
        const QString folder = dir.filePath(QStringLiteral("folder.tmulink"));
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(refusal([&] { read_team_link(folder); }),
            QDir::toNativeSeparators(folder) + QStringLiteral(" is a folder, not a link file."));
#ifndef Q_OS_WIN
        // Refused unopened: opening a pipe would wait for a writer.
        const QString pipe = dir.filePath(QStringLiteral("pipe.tmulink"));
        // Makes a named pipe that nothing writes to; 0 means it was created. The path is encoded
        // first because mkfifo takes bytes, not a QString.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(refusal([&] { read_team_link(pipe); }),
            pipe
                + QStringLiteral(
                    " is not a link file: it is a device, a pipe or a socket, not a regular file."));
#endif
    }

    // Each row has one thing wrong and the rest usable, so the refusal can be put down to that one
    // thing.
    void write_refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("refused");
        QTest::newRow("password") << "a.tmulink"
                                  << "postgresql://ann:s3cret@db/tmu"
                                  << "p"
                                  << "The server address holds a password, which the program never keeps.";
        // The expected text is shorter than in the row above; the end of the message is checked
        // separately in write_refusals.
        QTest::newRow("password parameter") << "a.tmulink"
                                            << "postgresql://db/tmu?password=s3cret"
                                            << "p"
                                            << "The server address holds a password";
        QTest::newRow("not an address") << "a.tmulink"
                                        << "db.plant/tmu"
                                        << "p"
                                        << "The server address is not a postgresql:// address. Nothing was "
                                           "written.";
        QTest::newRow("empty project") << "a.tmulink"
                                       << "postgresql://db/tmu"
                                       << ""
                                       << "The project name is empty. Nothing was written.";
        // It would not be read as a link again.
        QTest::newRow("not a .tmulink name")
            << "a.tmu"
            << "postgresql://db/tmu"
            << "p"
            << "A link file's name ends in .tmulink, so that it opens as one: ";
    }

    void write_refusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, project);
        QFETCH(QString, refused);
        const QString path = dir.filePath(name);
        const QString said = refusal([&] { write_team_link(path, { address, project }); });
        QVERIFY2(said.startsWith(refused), qPrintable(said));
        // Checked apart from the start, so the wording between the two may change without failing
        // a row.
        QVERIFY2(said.endsWith(QLatin1String(" Nothing was written.")), qPrintable(said));
        QVERIFY2(!said.contains(kSecret), qPrintable(said));
        // The rows mostly share a.tmulink, so a file left by one of them would also fail those
        // after it.
        QVERIFY(!QFile::exists(path));
    }

    // Every command that reads a project refuses a reference or link holding a password, in the same
    // words and without repeating it, before anything connects.
    void commands_refuse_passwords_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        const QString link = dir.filePath(QStringLiteral("with-password.tmulink"));
        // Written byte by byte because write_team_link refuses an address with a password and
        // could not make this file.
        write_file(link, "{\"server\": \"postgresql://ann@/tmu?password=s3cret\", \"project\": \"p\"}");
        // Outputs for the commands that write a file. The names must stay the same as those in
        // commands_refuse_passwords, which checks that none of them exists.
        const QString pdf = dir.filePath(QStringLiteral("out.pdf")),
                      xlsx = dir.filePath(QStringLiteral("out.xlsx")),
                      tmu = dir.filePath(QStringLiteral("out.tmu"));
        // The three places a password can come from. In the two typed forms, host is a socket
        // directory, /nowhere: a command that tried to connect before checking would report that
        // instead of the password.
        const struct {
            const char *form;
            QString arg, said;
        } forms[] = {
            { "user part", QStringLiteral("postgresql://ann:s3cret@/tmu?host=%2Fnowhere#p"),
                QStringLiteral("The team project reference holds a password") },
            { "parameter", QStringLiteral("postgresql://ann@/tmu?password=s3cret&host=%2Fnowhere#p"),
                QStringLiteral("The team project reference holds a password") },
            { "link", link,
                QStringLiteral("The server in the link file %1 holds a password")
                    .arg(QDir::toNativeSeparators(link)) },
        };
        // Three forms times six commands make 18 rows, named like "check, user part". A new
        // command that reads a project belongs in this list.
        for (const auto &f : forms) {
            const QList<QStringList> commands = { { "check", f.arg }, { "standards", f.arg },
                { "summary", f.arg }, { "report", f.arg, pdf }, { "attributes-template", f.arg, xlsx },
                { "resave", f.arg, tmu } };
            for (const QStringList &c : commands)
                QTest::addRow("%s, %s", qPrintable(c[0]), f.form) << c << f.said;
        }
    }

    void commands_refuse_passwords()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const Run r = cli(args);
        QCOMPARE(r.code, 1);
        // Only the start is fixed, since the advice on where passwords go follows it.
        QVERIFY2(r.err.startsWith(said.toUtf8()), r.err);
        QVERIFY2(r.err.contains("~/.pgpass"), r.err);
        // Both streams are searched, because a password repeated in ordinary output would be just
        // as exposed as one in an error.
        QVERIFY2(!r.err.contains(kSecret.toUtf8()) && !r.out.contains(kSecret.toUtf8()), r.err + r.out);
        // All three names are looked for after each command, including those that take no output
        // path.
        for (const char *written : { "out.pdf", "out.xlsx", "out.tmu" })
            QVERIFY(!QFile::exists(dir.filePath(written)));
    }

    // A reference the build cannot follow is a load failure in words: without the server client
    // the build says it has no team projects; with it, a server that is not there is said as such.
    void commands_without_a_server()
    {
        // The name is encoded as Plant%201, while the message of a build without the client shows
        // it decoded as "Plant 1". The address keeps its %2F in both messages.
        const QString ref = QStringLiteral("postgresql://ann@/tmu?host=%2Fnonexistent%2Fdir#Plant%201");
#ifdef TMU_TEST_LIBPQ
        // Ends after the colon because the reason that follows is not fixed here.
        const QByteArray said
            = "Could not reach the server at postgresql://ann@/tmu?host=%2Fnonexistent%2Fdir: ";
#else
        const QByteArray said = "This build of the program has no team projects: it cannot open team project "
                                "\"Plant 1\" on postgresql://ann@/tmu?host=%2Fnonexistent%2Fdir.\n";
#endif
        // These commands take no output path, so the reference is their only argument.
        for (const char *command : { "check", "standards", "summary" }) {
            const Run r = cli({ command, ref });
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.startsWith(said), r.err);
            // The failure is told on the error stream only, so a script reading the output gets
            // nothing it could take for a result.
            QVERIFY(r.out.isEmpty());
        }
    }

    // Written over, a file named as a team project would be read as one from then on.
    void project_is_never_written_to_a_reference()
    {
        // Nothing exists at this path, so the refusal has to come from the name and not from what
        // a file there holds.
        const QString target = dir.filePath(QStringLiteral("target.tmulink"));
        // The input is a project file from the test data, so what is wrong is the target alone.
        const Run r = cli({ "resave", QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), target });
        QCOMPARE(r.code, 1);
        // Compared whole, which works only because cli has taken the toolkit's notices out of the
        // error text.
        QCOMPARE(r.err,
            QByteArray(
                "The file to write names a team project (ADDRESS#PROJECT or a .tmulink file), not a project "
                "file; tmu-cli server push publishes a file as a team project. Nothing was changed.\n"));
        QVERIFY(!QFile::exists(target));
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The include after it brings in
// the code that moc generates for the Q_OBJECT class; it stands below the class because that code
// needs the full definition.
QTEST_GUILESS_MAIN(TestTeamAddress)
#include "test_team_address.moc"
