/*
 * Checks which files register_file_association leaves on an XDG desktop (desktop entry, MIME
 * package, mimeapps.list) and how is_build_tree_executable tells a build folder from an
 * installation. init() gives each test function and each data row a new temporary folder and
 * points the two XDG variables into it, and the path helpers of the class lead to the files
 * expected there. A test registers a made-up executable path, compares the AssociationResult and
 * reads the files back. The environment belongs to the whole process, so its values are saved
 * before the first test and put back after the last. Checks that need a desktop tool are passed
 * over where that tool is not installed.
 */
#include "file_association.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

using namespace tmu;

namespace {

// A missing or unreadable file gives the same empty result as an empty one, so tests that care
// about the difference ask QFile::exists.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY in here marks the running test as failed but returns from this helper alone;
// the calling test goes on.
void write_all(const QString &path, const QByteArray &bytes)
{
    // Lets a test place a file before any registration has made the folders around it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs a validator that may not be installed; nullopt when it is missing.
std::optional<int> run_if_present(const QString &tool, const QStringList &args, QByteArray *output = nullptr)
{
    // Searched on PATH first, so that a tool that is not installed (nullopt) stays distinct from
    // one that ran badly (a number).
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty())
        return std::nullopt;
    QProcess p;
    // Error output ends up in the same buffer, so a caller that compares the output exactly also
    // notices a warning.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    // False after ten seconds without an end, and also when the process could not start. Callers
    // compare the result with 0, so -1 fails their test.
    if (!p.waitForFinished(10000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

} // namespace

// Declared here because the class calls it, while the definition has to follow the moc include at
// the end.
static void add_exec_quoting_rows();

// mimeapps.list after a registration into an empty one.
static const QByteArray k_our_defaults = "[Default Applications]\n"
                                         "application/x-norvanta-tmu=norvanta-tmu.desktop;\n"
                                         "application/x-norvanta-tmulink=norvanta-tmu.desktop;\n";

// Qt Test runs the private slots in the order they are declared, with init() before each function
// and each data row. A slot named like another with _data added supplies the rows for it.
class FileAssociationTest : public QObject {
    Q_OBJECT

    // Every test writes into its own XDG_DATA_HOME and XDG_CONFIG_HOME, never
    // into the real home.
    std::unique_ptr<QTemporaryDir> tmp_;
    // An unset variable is saved as an empty array and comes back set but empty, which the XDG
    // base directory rules treat like unset.
    QByteArray saved_data_, saved_config_;

    // The "data/" and "config/" prefixes must match the folders that init() exports, or the tests
    // would look beside the files written.
    QString data(const QString &rel) const { return tmp_->filePath(QStringLiteral("data/") + rel); }
    QString config(const QString &rel) const { return tmp_->filePath(QStringLiteral("config/") + rel); }
    QString entry() const { return data(QStringLiteral("applications/norvanta-tmu.desktop")); }
    QString package() const { return data(QStringLiteral("mime/packages/application-x-norvanta-tmu.xml")); }
    QString mimeapps() const { return config(QStringLiteral("mimeapps.list")); }

    // Sets the executable alone; the other fields keep the defaults of FileAssociation, so the
    // default file types are what gets registered.
    static FileAssociation for_exe(const QString &exe)
    {
        FileAssociation a;
        a.executable = exe;
        return a;
    }

    // Gives the first Exec line without its five-character key: "Exec=\"/a/tmu\" %f" yields
    // "\"/a/tmu\" %f". Empty when the entry has no such line or does not exist.
    static QByteArray exec_line(const QByteArray &entry)
    {
        for (const QByteArray &line : entry.split('\n'))
            if (line.startsWith("Exec="))
                return line.mid(5);
        return {};
    }

private slots:
    void initTestCase()
    {
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
        QSKIP("XDG registration only");
#endif
        // Has to be read here, before the first init() overwrites both variables.
        saved_data_ = qgetenv("XDG_DATA_HOME");
        saved_config_ = qgetenv("XDG_CONFIG_HOME");
    }
    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder with
        // everything the last test wrote.
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        // Both folders are named but not created. Tests of a refused registration rely on this
        // when they expect the temporary folder to be empty.
        qputenv("XDG_DATA_HOME", tmp_->filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp_->filePath(QStringLiteral("config")).toUtf8());
    }
    void cleanupTestCase()
    {
        qputenv("XDG_DATA_HOME", saved_data_);
        qputenv("XDG_CONFIG_HOME", saved_config_);
    }

    // First on purpose: the type database reads its folders once per process.
    void registersForCurrentUser()
    {
        // The space in the path is deliberate: the Exec line read back below has to hold the path
        // in quotes, with %f outside them.
        QCOMPARE(register_file_association(for_exe(QStringLiteral("/opt/Norvanta TMU/norvanta-tmu"))),
            AssociationResult::Written);

        const QByteArray desktop = read_all(entry());
        QCOMPARE(exec_line(desktop), QByteArray(R"("/opt/Norvanta TMU/norvanta-tmu" %f)"));
        QVERIFY(desktop.startsWith("[Desktop Entry]\n"));
        // The leading line break ties the match to the start of a line, so a key that merely ends
        // in "Name" would not satisfy it.
        QVERIFY(desktop.contains("\nName=Norvanta TMU Software\n"));
        // One entry for projects and links: the desktop lists the program once.
        QVERIFY(desktop.contains("\nMimeType=application/x-norvanta-tmu;application/x-norvanta-tmulink;\n"));
        if (auto rc = run_if_present(QStringLiteral("desktop-file-validate"), { entry() }))
            QCOMPARE(*rc, 0);

        // Type and glob of each <mime-type>, in order.
        QXmlStreamReader xml(read_all(package()));
        QStringList types;
        // Each entry becomes "type pattern", such as "application/x-norvanta-tmu *.tmu". The
        // pattern is added to the latest type, so a type without a glob, or with two, shows up in
        // the comparison.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("mime-type"))
                types << xml.attributes().value(QLatin1String("type")).toString();
            else if (xml.name() == QLatin1String("glob"))
                types.last() += u' ' + xml.attributes().value(QLatin1String("pattern")).toString();
        }
        // atEnd() is also true after a parse error, so without this check a broken file could pass
        // for a short one.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(types,
            QStringList({ QStringLiteral("application/x-norvanta-tmu *.tmu"),
                QStringLiteral("application/x-norvanta-tmulink *.tmulink") }));

        QVERIFY(read_all(mimeapps()).contains(k_our_defaults));

        const QStringList mimes = { QStringLiteral("application/x-norvanta-tmu"),
            QStringLiteral("application/x-norvanta-tmulink") };
        for (const QString &mime : mimes) {
            QByteArray handler;
            // The tool inherits the variables set by init(), so its answer comes from the
            // mimeapps.list just written. The output ends in a line break, hence the trimming.
            if (auto rc = run_if_present(QStringLiteral("xdg-mime"),
                    { QStringLiteral("query"), QStringLiteral("default"), mime }, &handler)) {
                QCOMPARE(*rc, 0);
                QCOMPARE(handler.trimmed(), QByteArray("norvanta-tmu.desktop"));
            }
        }

        // The checks above have already run by now; the skip drops the part that needs the
        // generated caches.
        if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
            QSKIP("update-mime-database is not installed");
        // mime.cache is made by update-mime-database, so its presence shows that the registration
        // ran the tool on this folder.
        QVERIFY(QFile::exists(data(QStringLiteral("mime/mime.cache"))));
        // The longer glob must not lose to the shorter one, nor the other way round.
        const QMimeDatabase db;
        // MatchExtension goes by the file name alone, so the paths need not exist.
        QCOMPARE(db.mimeTypeForFile(QStringLiteral("/x/plan.tmu"), QMimeDatabase::MatchExtension).name(),
            mimes[0]);
        QCOMPARE(
            db.mimeTypeForFile(QStringLiteral("/x/Press shop.tmulink"), QMimeDatabase::MatchExtension).name(),
            mimes[1]);
        if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty()) {
            // mimeinfo.cache is the output of update-desktop-database and maps each type to the
            // entries that claim it.
            const QByteArray cache = read_all(data(QStringLiteral("applications/mimeinfo.cache")));
            QVERIFY(cache.contains("application/x-norvanta-tmu=norvanta-tmu.desktop;"));
            QVERIFY(cache.contains("application/x-norvanta-tmulink=norvanta-tmu.desktop;"));
        }
    }

    void execQuoting_data()
    {
        add_exec_quoting_rows();
    }
    void execQuoting()
    {
        QFETCH(QString, exe);
        QFETCH(QByteArray, exec);
        const AssociationResult r = register_file_association(for_exe(exe));
        // An empty expectation stands for a path that must be refused. There is no entry to read
        // then, so the row ends early, after checking that not even a folder was made.
        if (exec.isEmpty()) {
            QCOMPARE(r, AssociationResult::Failed);
            QVERIFY(QDir(tmp_->path()).isEmpty());
            return;
        }
        QCOMPARE(r, AssociationResult::Written);
        QCOMPARE(exec_line(read_all(entry())), exec);
        if (auto rc = run_if_present(QStringLiteral("desktop-file-validate"), { entry() }))
            QCOMPARE(*rc, 0);
    }

    // The stored command is the marker: the same command writes nothing, even
    // when the user has since given the type to another program.
    void unchangedCommandWritesNothing()
    {
        const QString exe = QStringLiteral("/opt/tmu/norvanta-tmu");
        QCOMPARE(register_file_association(for_exe(exe)), AssociationResult::Written);
        const QByteArray other = "[Default Applications]\napplication/x-norvanta-tmu=other.desktop;\n";
        // Changing one file and removing another makes a rewrite visible: if the second call wrote
        // anything here, the foreign default would be gone or the package back.
        write_all(mimeapps(), other);
        QVERIFY(QFile::remove(package()));

        QCOMPARE(register_file_association(for_exe(exe)), AssociationResult::Unchanged);
        QCOMPARE(read_all(mimeapps()), other);
        QVERIFY(!QFile::exists(package()));

        // A moved executable writes everything again.
        QCOMPARE(register_file_association(for_exe(QStringLiteral("/opt/tmu-2/norvanta-tmu"))),
            AssociationResult::Written);
        QCOMPARE(exec_line(read_all(entry())), QByteArray(R"("/opt/tmu-2/norvanta-tmu" %f)"));
        // An exact match: the foreign default has been replaced and the link type added, with no
        // second line for the project type.
        QCOMPARE(read_all(mimeapps()), k_our_defaults);
        QVERIFY(QFile::exists(package()));
    }

    // An entry from a version that registered projects only, with the same program: the
    // link type is added, everything is written again, and the entry stays one.
    void entryWithFewerTypesIsWrittenAgain()
    {
        // The Exec line equals the one this executable produces, so the shorter MimeType list is
        // the sole reason to write again.
        const QByteArray old_entry = "[Desktop Entry]\nType=Application\nName=Norvanta TMU Software\n"
                                     "Exec=\"/opt/tmu/norvanta-tmu\" %f\nTerminal=false\nNoDisplay=true\n"
                                     "MimeType=application/x-norvanta-tmu;\n";
        write_all(entry(), old_entry);
        write_all(mimeapps(), "[Default Applications]\napplication/x-norvanta-tmu=norvanta-tmu.desktop;\n");

        QCOMPARE(register_file_association(for_exe(QStringLiteral("/opt/tmu/norvanta-tmu"))),
            AssociationResult::Written);
        QVERIFY(read_all(entry()).contains(
            "\nMimeType=application/x-norvanta-tmu;application/x-norvanta-tmulink;\n"));
        QCOMPARE(read_all(mimeapps()), k_our_defaults);
        QVERIFY(read_all(package()).contains("<glob pattern=\"*.tmulink\"/>"));
        // The new package file replaces or becomes the single one; a second file would declare the
        // project type twice.
        QCOMPARE(QDir(data(QStringLiteral("mime/packages"))).entryList(QDir::Files).size(), 1);

        // Once both types are in the entry, the same call settles back to writing nothing.
        QCOMPARE(register_file_association(for_exe(QStringLiteral("/opt/tmu/norvanta-tmu"))),
            AssociationResult::Unchanged);
    }

    // A half-done registration leaves no desktop entry, so the next start retries.
    void failedRegistrationIsRetried()
    {
        // A plain file where the config folder belongs makes it impossible to create
        // mimeapps.list, whoever runs the test.
        write_all(tmp_->filePath(QStringLiteral("config")), "not a folder");
        QCOMPARE(register_file_association(for_exe(QStringLiteral("/opt/tmu/norvanta-tmu"))),
            AssociationResult::Failed);
        // An entry left behind would hold the current command and types, and the next call would
        // answer Unchanged with the defaults still missing.
        QVERIFY(!QFile::exists(entry()));

        QVERIFY(QFile::remove(tmp_->filePath(QStringLiteral("config"))));
        QCOMPARE(register_file_association(for_exe(QStringLiteral("/opt/tmu/norvanta-tmu"))),
            AssociationResult::Written);
        QVERIFY(QFile::exists(entry()));
    }

    void mimeappsKeepsOtherEntries_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray ours = "application/x-norvanta-tmu=norvanta-tmu.desktop;\n"
                                "application/x-norvanta-tmulink=norvanta-tmu.desktop;\n";
        QTest::newRow("no file") << QByteArray() << "[Default Applications]\n" + ours;
        // The last input line has no line break. The expected result completes it and puts one
        // blank line before the new group.
        QTest::newRow("other groups only")
            << QByteArray("[Added Associations]\nimage/png=viewer.desktop;")
            << "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n" + ours;
        // Both old lines give way to ours, placed directly below the group header and so ahead of
        // text/plain. The same key under another group keeps its old value, and the comment line
        // survives.
        QTest::newRow("replaces an older choice") << QByteArray(
            "# mine\n[Default Applications]\ntext/plain=editor.desktop;\n"
            "application/x-norvanta-tmu=old.desktop;\napplication/x-norvanta-tmulink=old.desktop;\n"
            "\n[Added Associations]\n"
            "application/x-norvanta-tmu=old.desktop;\n")
                                                  << "# mine\n[Default Applications]\n" + ours
                + "text/plain=editor.desktop;\n\n[Added "
                  "Associations]\napplication/x-norvanta-tmu=old.desktop;\n";
    }
    void mimeappsKeepsOtherEntries()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // The "no file" row leaves mimeapps.list absent instead of creating an empty one.
        if (!before.isEmpty())
            write_all(mimeapps(), before);
        QCOMPARE(register_file_association(for_exe(QStringLiteral("/opt/tmu/norvanta-tmu"))),
            AssociationResult::Written);
        QCOMPARE(read_all(mimeapps()), after);
    }

    void developmentRunWritesNothing()
    {
        FileAssociation a = for_exe(QStringLiteral("/opt/tmu/norvanta-tmu"));
        // Other tests register this same path with success, so the flag alone accounts for
        // Skipped.
        a.development_run = true;
        QCOMPARE(register_file_association(a), AssociationResult::Skipped);
        QVERIFY(QDir(tmp_->path()).isEmpty());
    }

    void detectsBuildTree_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<bool>("inside");
        // The executable is one folder below the cache file here and right beside it in the next
        // row; both count as a build tree.
        QTest::newRow("bin below the cache") << "build/CMakeCache.txt"
                                             << "build/bin/norvanta-tmu" << true;
        QTest::newRow("beside the cache") << "build/CMakeCache.txt"
                                          << "build/norvanta-tmu" << true;
        QTest::newRow("installed") << ""
                                   << "opt/tmu/bin/norvanta-tmu" << false;
    }
    void detectsBuildTree()
    {
        QFETCH(QString, cache);
        QFETCH(QString, exe);
        QFETCH(bool, inside);
        // The files are empty: the answer has to come from where they lie, not from what they
        // hold.
        if (!cache.isEmpty())
            write_all(tmp_->filePath(cache), "");
        write_all(tmp_->filePath(exe), "");
        QCOMPARE(is_build_tree_executable(tmp_->filePath(exe)), inside);
    }
};

// Returns what qExec reports, the number of failed functions, which main adds to the other
// results.
int run_file_association_tests(int argc, char **argv)
{
    FileAssociationTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_file_association.moc"

// Kept below the class: moc's lexer misreads \" inside raw strings.
static void add_exec_quoting_rows()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QByteArray>("exec"); // empty: must refuse and write nothing
    QTest::newRow("plain") << QStringLiteral("/usr/bin/norvanta-tmu")
                           << QByteArray(R"("/usr/bin/norvanta-tmu" %f)");
    // A character special inside double quotes is escaped twice, once for the quoted argument and
    // once for the string value in the file: $ becomes \$ and then \\$. Single quotes, &, ; and
    // the like stay as they are, being covered by the double quotes.
    QTest::newRow("shell characters")
        << QStringLiteral("/opt/a b/$HOME/`x`/q\"t/'s'/&;|<>*?#()/tmu")
        << QByteArray(R"("/opt/a b/\\$HOME/\\`x\\`/q\\"t/'s'/&;|<>*?#()/tmu" %f)");
    // The path holds one backslash. Quoting makes it two and the string value makes it four.
    QTest::newRow("backslash") << QStringLiteral("/opt/back\\slash/tmu")
                               << QByteArray(R"("/opt/back\\\\slash/tmu" %f)");
    // A percent sign starts a field code in Exec, so an undoubled "%f" inside the path would be
    // replaced by a file name.
    QTest::newRow("percent") << QStringLiteral("/opt/100%f/tmu") << QByteArray(R"("/opt/100%%f/tmu" %f)");
    QTest::newRow("non-ascii") << QString::fromUtf8("/home/j\xc3\xbcrgen/\xe5\xb7\xa5\xe5\xa0\xb4/tmu")
                               << QByteArray("\"/home/j\xc3\xbcrgen/\xe5\xb7\xa5\xe5\xa0\xb4/tmu\" %f");
    // A line break would end the Exec key in the middle of the path, so this row expects a
    // refusal.
    QTest::newRow("line break") << QStringLiteral("/opt/bad\nname/tmu") << QByteArray();
}
