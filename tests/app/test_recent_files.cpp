/*
 * Checks the recent-files list and the path helpers around it against real files in a throwaway
 * folder tree. Each test puts files or raw JSON in the sandbox, calls the load, save, push or seed
 * functions, then compares the returned entries and often the exact bytes left on disk. The
 * sandbox is built anew before each test function and each data row, so a list written by one case
 * does not reach the next. The data-driven tests take their rows from the slot of the same name
 * ending in _data.
 */
#include "fixture.h"
#include "support/test_registry.h"

#include "appfiles/app_paths.h"
#include "appfiles/recent_files.h"

#include <QDir>
#include <QFileInfo>

using namespace tmu;

class TestRecentFiles : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> sb;

    // Reduces entries to their names in list order, so one QCOMPARE checks order, count and
    // content together.
    static QStringList names(const std::vector<RecentFile> &items)
    {
        QStringList out;
        for (const auto &e : items)
            out << e.name;
        return out;
    }

private slots:
    void init() { sb = std::make_unique<Sandbox>(); }
    void cleanup() { sb.reset(); }

    // {a}, {b} stand for existing files, {gone} for a path that does not exist.
    void load_cleans_list_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("expected");
        // True when loading must change the stored file, false when its bytes must stay as they
        // were.
        QTest::addColumn<bool>("rewritten");

        // A null array, not just an empty one: load_cleans_list tests isNull() and then writes no
        // list file at all.
        QTest::newRow("no file") << QByteArray() << QStringList() << false;
        QTest::newRow("not json") << QByteArray("[{\"path_full\": ") << QStringList() << false;
        QTest::newRow("object, not array")
            << QByteArray("{\"path_full\": \"{a}\"}") << QStringList() << false;
        // The array after the three mark bytes would be valid by itself, yet the expected result
        // is an empty list with the file left alone.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[{\"path_full\": \"{a}\"}]") << QStringList() << false;
        QTest::newRow("clean list untouched")
            << QByteArray("[{\"path_full\": \"{a}\"}, {\"path_full\": \"{b}\"}]")
            << QStringList { "a.tmu", "b.tmu" } << false;
        QTest::newRow("vanished file dropped")
            << QByteArray("[{\"path_full\": \"{gone}\"}, {\"path_full\": \"{b}\"}]")
            << QStringList { "b.tmu" } << true;
        QTest::newRow("duplicate keeps first")
            << QByteArray("[{\"path_full\": \"{b}\"}, {\"path_full\": \"{a}\"}, {\"path_full\": \"{b}\"}]")
            << QStringList { "b.tmu", "a.tmu" } << true;
        // Here "path" holds the whole file path, not the folder. The entry's name must come from
        // that path, giving a.tmu rather than the stored "x", and the old form is not rewritten.
        QTest::newRow("older form with path only")
            << QByteArray("[{\"name\": \"x\", \"path\": \"{a}\"}]") << QStringList { "a.tmu" } << false;
        // Five of the six elements have no usable path: a number, a string, a null, an empty
        // object and a path_full that is not a string. The last one must survive them.
        QTest::newRow("junk elements skipped")
            << QByteArray("[1, \"s\", null, {}, {\"path_full\": 5}, {\"path_full\": \"{a}\"}]")
            << QStringList { "a.tmu" } << true;
    }

    void load_cleans_list()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, expected);
        QFETCH(bool, rewritten);

        const QString a = sb->make_file("a.tmu"), b = sb->make_file("b.tmu");
        stored.replace("{a}", a.toUtf8()).replace("{b}", b.toUtf8());
        stored.replace("{gone}", (sb->docs() + "/gone.tmu").toUtf8());
        if (!stored.isNull())
            Sandbox::write(sb->recents_file(), stored);

        const auto items = load_recent_files();
        QCOMPARE(names(items), expected);
        for (const auto &e : items) {
            QCOMPARE(portable(e.path), sb->docs());
            QCOMPARE(portable(e.path_full), sb->docs() + "/" + e.name);
        }
        const QByteArray now = Sandbox::read(sb->recents_file());
        // A byte comparison, so even a change of spacing or line ends in a list that needed no
        // cleaning would fail the row.
        QCOMPARE(now != stored, rewritten);
        if (rewritten) // and what was written reads back the same
            QCOMPARE(names(load_recent_files()), expected);
    }

    void written_layout_is_the_project_layout()
    {
        const QString a = sb->make_file("ä.tmu");
        save_recent_files({ recent_entry(a) });
        // A backslash of a Windows path is escaped in JSON.
        auto json = [](const QString &p) { return p.toUtf8().replace("\\", "\\\\"); };
        // Compared byte for byte: CRLF line ends, two-space steps, native separators, ä as plain
        // UTF-8 rather than an escape, and no line end after the last bracket.
        const QByteArray want = "[\r\n  {\r\n    \"name\": \"ä.tmu\",\r\n    \"path\": \""
            + json(QDir::toNativeSeparators(sb->docs())) + "\",\r\n    \"path_full\": \""
            + json(QDir::toNativeSeparators(a)) + "\"\r\n  }\r\n]";
        QCOMPARE(Sandbox::read(sb->recents_file()), want);
        save_recent_files({});
        QCOMPARE(Sandbox::read(sb->recents_file()), QByteArray("[]"));
    }

    void push_moves_to_top_and_keeps_eight()
    {
        QStringList files;
        for (int i = 1; i <= 9; ++i)
            files << sb->make_file(QStringLiteral("f%1.tmu").arg(i));
        for (const QString &f : files)
            push_recent(f);
        // The ninth push drops f1. The limit of 999 shows that the stored list itself was cut to
        // eight, which the default limit would hide.
        QCOMPARE(names(load_recent_files(999)),
            (QStringList { "f9.tmu", "f8.tmu", "f7.tmu", "f6.tmu", "f5.tmu", "f4.tmu", "f3.tmu", "f2.tmu" }));

        // Index 4 is f5, already in the list, so it moves to the front and the count stays at
        // eight instead of dropping f2.
        push_recent(files[4]);
        const auto items = load_recent_files(999);
        QCOMPARE(items.size(), size_t(8));
        QCOMPARE(items.front().name, QStringLiteral("f5.tmu"));
        QCOMPARE(names(items).count("f5.tmu"), 1);

        // A relative path is recorded absolute.
        // The current folder goes back at once: Windows cannot delete a folder that is current.
        const QString before = QDir::currentPath();
        QDir::setCurrent(sb->docs());
        push_recent("f1.tmu");
        // Restored before the check because a failing QCOMPARE returns from the function at once
        // and would skip it.
        QDir::setCurrent(before);
        QCOMPARE(portable(load_recent_files().front().path_full), files[0]);
    }

    void team_entries_are_kept_as_written()
    {
        // No file stands behind a team project: the entry is neither dropped nor made a path.
        const QString team
            = QStringLiteral("postgresql://ana@db.plant/tmu?sslmode=require#Line%202%20%23%C3%A4");
        const QString file = sb->make_file("a.tmu");
        push_recent(file);
        // Pushed after the file so that the team entry is the newest; dialog_folder must then pass
        // over it to reach a.tmu.
        push_recent(team);
        const auto items = load_recent_files();
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[0].path_full, team);
        // The name is the part after the first #, percent-decoded: %20 gives a space, %23 a # and
        // %C3%A4 an ä. The part before it becomes the path, unchanged.
        QCOMPARE(items[0].name, QStringLiteral("Line 2 #ä"));
        QCOMPARE(items[0].path, QStringLiteral("postgresql://ana@db.plant/tmu?sslmode=require"));
        QVERIFY(is_team_entry(items[0].path_full));
        QVERIFY(!is_team_entry(items[1].path_full));
        // The file dialogs open in the folder of the newest file, not at the server.
        QCOMPARE(portable(detail::dialog_folder()), sb->docs());
    }

    void limit_cuts_the_returned_list_only()
    {
        // Written by hand because push_recent keeps only eight entries and could not produce a
        // list of nine.
        QByteArray json = "[";
        for (int i = 1; i <= 9; ++i)
            json += (i > 1 ? "," : "") + QByteArray("{\"path_full\": \"")
                + sb->make_file(QStringLiteral("g%1.tmu").arg(i)).toUtf8() + "\"}";
        json += "]";
        Sandbox::write(sb->recents_file(), json);
        QCOMPARE(load_recent_files().size(), size_t(8));
        QCOMPARE(load_recent_files(999).size(), size_t(9));
        QCOMPARE(Sandbox::read(sb->recents_file()), json);
    }

    void push_never_throws()
    {
        // The user folder cannot be made: a file stands where it should be.
        Sandbox::write(sb->root() + "/appdata", "not a folder");
        // The same blocked folder gives two outcomes: push_recent swallows the failure, while
        // save_recent_files passes it to the caller as an exception.
        push_recent(sb->make_file("a.tmu"));
        QVERIFY(load_recent_files().empty());
        QVERIFY_THROWS_EXCEPTION(std::exception, save_recent_files({}));
    }

    void seed_legacy_only_into_empty_list()
    {
        const QString legacy = sb->app_dir() + "/data/proyecto.json";
        QCOMPARE(portable(LEGACY_DATA_FILE()), legacy);
        detail::seed_legacy_recent();
        QVERIFY(load_recent_files().empty()); // no legacy file yet

        Sandbox::write(legacy, "{}");
        detail::seed_legacy_recent();
        QCOMPARE(names(load_recent_files()), QStringList { "proyecto.json" });

        // Replaces the seeded list. The legacy file still exists, so only the non-empty list can
        // keep the next seeding from adding it.
        save_recent_files({ recent_entry(sb->make_file("other.tmu")) });
        detail::seed_legacy_recent();
        QCOMPARE(names(load_recent_files()), QStringList { "other.tmu" });
    }

    void suggest_new_name_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList() << "Documento1.tmu";
        QTest::newRow("1 and 2") << QStringList { "Documento1.tmu", "Documento2.tmu" } << "Documento3.tmu";
        // The lowest free number wins, not the highest plus one: with 1 and 3 present the answer
        // is 2.
        QTest::newRow("gap") << QStringList { "Documento1.tmu", "Documento3.tmu" } << "Documento2.tmu";
        QTest::newRow("other extension") << QStringList { "Documento1.json" } << "Documento1.tmu";
    }

    void suggest_new_name()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        for (const QString &n : present)
            Sandbox::write(sb->app_dir() + "/data/" + n, "{}");
        QCOMPARE(detail::suggest_new_name(), expected);
    }

    void folders_follow_overrides()
    {
        QCOMPARE(portable(detail::app_dir()), sb->app_dir());
        QCOMPARE(portable(detail::recents_path()), sb->recents_file());
        QVERIFY(QFileInfo(sb->user_dir()).isDir());
        // HOME on Linux; Windows takes the home folder from the user's profile, not the environment.
        QCOMPARE(portable(absolute_path("~/x/../y.tmu")), QDir::homePath() + "/y.tmu");
        QVERIFY(QFileInfo::exists(detail::resource_path({ "assets", "app_icon.ico" })));
        QVERIFY(QFileInfo::exists(detail::resource_path({ "assets", "Logo Splash Screen.png" })));
    }
};

TMU_REGISTER_TEST(TestRecentFiles)
#include "test_recent_files.moc"
