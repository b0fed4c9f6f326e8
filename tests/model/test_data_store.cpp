// Document storage: autosave, Save with backup, Save As, loading with restore.
#include "data_store.h"
#include "project_file.h"
#include "support/store_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace tmu;
using Store = test::StoreAccess;

// Opens documents in a `DataStore`, changes and saves them, and compares the bytes on disk with
// what `write_project_json` gives for the same project. Two counters run through the tests: `save`
// raises `data_version` and leaves the document dirty, while a successful `do_save`, `do_save_as`
// or `load_from` leaves it clean. Failures are provoked with folders in the way, special files and
// bad JSON, and each time the old file or the state in memory must survive. With background
// writing on, a test has to call `flush` or destroy the store before it reads the file.
static QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

static void write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes are flushed when the local file object is destroyed, so they are on disk once the
    // helper returns.
    f.write(bytes);
}

static QStringList temp_leftovers(const QString &dir)
{
    return QDir(dir).entryList({ ".tmp_*" }, QDir::Files | QDir::Hidden);
}

// A document opened the way the main window opens one.
static DataStore open_doc(const QString &path)
{
    DataStore s(path, true);
    test::open_as_saved(s);
    return s;
}

static Recurso recurso(const QString &name)
{
    return { make_id(), name, {} };
}

class TestDataStore : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void missing_file()
    {
        QVERIFY_THROWS_EXCEPTION(FileNotFoundError, DataStore(path("nope.tmu"), true));
        // The macro above checks only the type of the exception; this second attempt is there to
        // read its text.
        try {
            DataStore(path("nope.tmu"), true);
        } catch (const FileNotFoundError &e) {
            QCOMPARE(e.text(), "No se encontro el archivo:\n" + path("nope.tmu"));
        }
        // Without the strict flag the same missing path gives an empty document and no exception.
        DataStore lenient(path("nope.tmu"));
        QVERIFY(lenient.areas().empty());
    }

    void lenient_keeps_records_before_a_failure()
    {
        // The second resource has no `id`. Lenient loading keeps the first record, which was read
        // before the failure, so one resource remains; strict loading throws away the whole
        // attempt.
        write_all(
            path("half.tmu"), R"({"areas": [], "recursos": [{"id": "r", "nombre": "R"}, {"nombre": "x"}]})");
        DataStore s(path("half.tmu"));
        QCOMPARE(s.recursos().size(), std::size_t(1));
        QVERIFY_THROWS_EXCEPTION(LoadError, DataStore(path("half.tmu"), true));
    }

    void special_files_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text"); // a part of the failure's text
        QTest::newRow("folder") << "folder"
                                << "is a folder, not a project file.";
#ifndef Q_OS_WIN
        QTest::newRow("pipe") << "pipe"
                              << "not a regular file";
        QTest::newRow("device") << "device"
                                << "not a regular file";
#endif
        QTest::newRow("beyond 1 GiB") << "huge"
                                      << "is too large to be a project file (1,073,741,825 bytes";
    }
    void special_files_refused()
    {
        // Refused at once: a pipe without a writer would block, a device or a huge file exhaust memory.
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QString target = path(kind);
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(target));
        } else if (kind == "pipe") {
            QCOMPARE(QProcess::execute("mkfifo", { target }), 0);
        } else if (kind == "device") {
            target = "/dev/zero";
        } else {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(kMaxProjectFileSize + 1)); // sparse: no disk is used
        }
        try {
            DataStore s(target, true);
            QFAIL("accepted");
        } catch (const LoadError &e) {
            QVERIFY2(e.text().contains(text), qPrintable(e.text()));
        }
        DataStore lenient(target); // told on standard error, an empty document
        QVERIFY(lenient.areas().empty());
    }

    void autosave_writes_and_advances()
    {
        DataStore::_write_empty_project_file(path("sub/dir/a.tmu"));
        DataStore s = open_doc(path("sub/dir/a.tmu"));
        QVERIFY(!s.is_dirty());
        test::records(s).recursos.push_back(recurso("Línea"));
        test::autosave(s);
        QCOMPARE(s.data_version(), 1);
        QVERIFY(s.is_dirty());
        QCOMPARE(read_all(path("sub/dir/a.tmu")), write_project_json(s.proyecto()));
        QVERIFY(temp_leftovers(path("sub/dir")).isEmpty());
    }

    // A project opened through a symbolic link is written where the link leads, where its lock
    // is: the link stays a link, and no temporary file is left on either side.
    void saves_through_a_link_data()
    {
        QTest::addColumn<QByteArray>("link"); // in links/, to real/plan.tmu
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("absolute, another folder") << QByteArray("abs.tmu") << QByteArray();
        QTest::newRow("relative") << QByteArray("rel.tmu") << QByteArray("../real/plan.tmu");
        QTest::newRow("to a link") << QByteArray("hop.tmu") << QByteArray("abs.tmu");
    }
    void saves_through_a_link()
    {
#ifdef Q_OS_WIN
        QSKIP("symbolic links need privileges on Windows");
#else
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, to);
        const QString real = path("linked/real/plan.tmu"), links = path("linked/links");
        DataStore::_write_empty_project_file(real);
        QVERIFY(QDir().mkpath(links));
        const QString abs = links + "/abs.tmu";
        if (!QFileInfo(abs).isSymLink())
            QCOMPARE(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(abs).constData()), 0);
        const QString via = links + "/" + QString::fromLatin1(link);
        if (!to.isEmpty())
            QCOMPARE(::symlink(to.constData(), QFile::encodeName(via).constData()), 0);

        DataStore s = open_doc(via);
        test::records(s).recursos.push_back(recurso("R"));
        test::autosave(s);
        QVERIFY(QFileInfo(via).isSymLink());
        QCOMPARE(read_all(real), write_project_json(s.proyecto()));
        test::records(s).recursos.push_back(recurso("S"));
        Store::do_save(s);
        QVERIFY(QFileInfo(via).isSymLink());
        QCOMPARE(read_all(real), write_project_json(s.proyecto()));
        QVERIFY(temp_leftovers(links).isEmpty());
        QVERIFY(temp_leftovers(path("linked/real")).isEmpty());

        // Save As onto a link whose file is not there yet makes that file.
        const QString later = path("linked/real/later.tmu"), to_later = links + "/later.tmu";
        QFile::remove(to_later);
        QFile::remove(later);
        QCOMPARE(::symlink(QFile::encodeName(later).constData(), QFile::encodeName(to_later).constData()), 0);
        Store::do_save_as(s, to_later);
        QVERIFY(QFileInfo(to_later).isSymLink());
        QCOMPARE(read_all(later), write_project_json(s.proyecto()));
#endif
    }

    void save_keeps_backup_and_cleans_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("autosaves written at once") << false;
        QTest::newRow("autosaves written beside") << true;
    }

    // The autosave has written every change into the file by the time of a Save: the backup is
    // the file as it was opened or last saved, kept before the first write replaced it.
    void save_keeps_backup_and_cleans()
    {
        QFETCH(bool, background);
        const QString plan = path(background ? "bak-bg/plan.tmu" : "bak/plan.tmu");
        DataStore::_write_empty_project_file(plan);
        write_all(plan + ".bak", "from an earlier session");
        DataStore s = open_doc(plan);
        if (background)
            Store::write_in_background(s);
        const QByteArray opened = read_all(plan);
        test::records(s).recursos.push_back(recurso("A"));
        test::autosave(s);
        test::records(s).recursos.push_back(recurso("B"));
        test::autosave(s);
        s.flush();
        // Killed now, the program would leave the opened version behind.
        QCOMPARE(read_all(plan + ".bak"), opened);

        Store::do_save(s);
        QVERIFY(!s.is_dirty());
        QCOMPARE(read_all(plan + ".bak"), opened);
        const QByteArray saved = read_all(plan);
        QCOMPARE(saved, write_project_json(s.proyecto()));

        // A write that changes nothing (the autosave on closing) leaves the backup as it is.
        test::autosave(s);
        s.flush();
        QCOMPARE(read_all(plan + ".bak"), opened);

        // After more changes the backup is the last Save's version; a Save with nothing changed
        // since keeps that version too, as the file holds it.
        test::records(s).recursos.push_back(recurso("C"));
        test::autosave(s);
        Store::do_save(s);
        QCOMPARE(read_all(plan + ".bak"), saved);
        const QByteArray saved_again = read_all(plan);
        Store::do_save(s);
        QCOMPARE(read_all(plan + ".bak"), saved_again);

        // A backup that cannot be made (a folder in its place) stops neither autosave nor Save.
        DataStore other = open_doc(plan);
        if (background)
            Store::write_in_background(other);
        QVERIFY(QFile::remove(plan + ".bak"));
        QVERIFY(QDir().mkpath(plan + ".bak/inside"));
        test::records(other).recursos.push_back(recurso("D"));
        test::autosave(other);
        Store::do_save(other);
        QCOMPARE(read_all(plan), write_project_json(other.proyecto()));
        QVERIFY(temp_leftovers(QFileInfo(plan).path()).isEmpty());
    }

    void new_document_needs_save_as()
    {
        DataStore s(path("none-yet.tmu"));
        Store::new_temp(s, path("tmp/Documento1.tmu"));
        QVERIFY(s.is_temp_backing());
        QVERIFY(s.is_dirty());
        QVERIFY(!s.save_path());
        const qint64 v = s.data_version();
        QVERIFY_THROWS_EXCEPTION(NeedsSaveAs, Store::do_save(s));
        QCOMPARE(s.data_version(), v);
        QVERIFY(s.is_dirty());

        test::records(s).recursos.push_back(recurso("R"));
        test::autosave(s);
        Store::do_save_as(s, path("chosen.tmu"));
        QVERIFY(!s.is_dirty());
        QVERIFY(!s.is_temp_backing());
        QCOMPARE(s.db_path(), path("chosen.tmu"));
        QVERIFY(!QFile::exists(path("tmp/Documento1.tmu"))); // the temporary backing file is gone
        QVERIFY(!QFile::exists(path("chosen.tmu.bak")));
        QCOMPARE(DataStore(path("chosen.tmu"), true).recursos().size(), std::size_t(1));
    }

    void save_as_onto_own_temp_file_keeps_it()
    {
        DataStore s(path("x.tmu"));
        Store::new_temp(s, path("own.tmu"));
        test::records(s).recursos.push_back(recurso("R"));
        Store::do_save_as(s, dir.path() + "/./own.tmu"); // another spelling of the same file
        QVERIFY(QFile::exists(path("own.tmu")));
        QCOMPARE(DataStore(path("own.tmu"), true).recursos().size(), std::size_t(1));
    }

    void failed_write_leaves_target_and_no_temp()
    {
        DataStore::_write_empty_project_file(path("w/doc.tmu"));
        DataStore s = open_doc(path("w/doc.tmu"));
        const QByteArray before = read_all(path("w/doc.tmu"));
        test::records(s).recursos.push_back(recurso("R"));

        // A folder in the way of the target cannot be replaced by the rename.
        QVERIFY(QDir().mkpath(path("w/blocked.tmu/inner")));
        QVERIFY_THROWS_EXCEPTION(WriteError, Store::do_save_as(s, path("w/blocked.tmu")));
        QCOMPARE(s.db_path(), path("w/doc.tmu")); // Save As failure changes nothing
        QVERIFY(temp_leftovers(path("w")).isEmpty());

        // A read-only target, where the platform enforces it.
        QFile::setPermissions(path("w"), QFile::ReadOwner | QFile::ExeOwner);
        bool refused = false;
        try {
            test::autosave(s);
        } catch (const WriteError &) {
            refused = true;
        }
        QFile::setPermissions(path("w"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (refused) {
            QCOMPARE(read_all(path("w/doc.tmu")), before);
            QVERIFY(s.is_dirty());
        }
        QVERIFY(temp_leftovers(path("w")).isEmpty());
    }

    void background_autosaves_keep_order_and_failures()
    {
        DataStore::_write_empty_project_file(path("bg/doc.tmu"));
        DataStore s = open_doc(path("bg/doc.tmu"));
        Store::write_in_background(s);
        QStringList failures;
        std::mutex m;
        const auto sink = [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const TmuError &t) {
                std::lock_guard lock(m);
                failures << t.text();
            }
        };
        // Writes piling up: whatever is coalesced, the file ends with the newest contents.
        for (int i = 0; i < 40; ++i) {
            test::records(s).recursos.push_back(recurso(QString::number(i)));
            Store::save(s, sink);
        }
        QCOMPARE(s.data_version(), 40);
        s.flush();
        QCOMPARE(read_all(path("bg/doc.tmu")), write_project_json(s.proyecto()));
        QVERIFY(temp_leftovers(path("bg")).isEmpty());

        // Save waits for the writer: the file holds the saved state.
        test::records(s).recursos.push_back(recurso("last"));
        Store::do_save(s);
        QCOMPARE(read_all(path("bg/doc.tmu")), write_project_json(s.proyecto()));

        // A failed background write reaches the sink with the text a direct write throws.
        QString direct;
        {
            DataStore probe = open_doc(path("bg/doc.tmu"));
            test::redirect_autosave(probe, path("bg/blocker"));
            QVERIFY(QDir().mkpath(path("bg/blocker/x")));
            try {
                test::autosave(probe);
            } catch (const TmuError &e) {
                direct = e.text();
            }
        }
        QVERIFY(!direct.isEmpty());
        test::redirect_autosave(s, path("bg/blocker"));
        Store::save(s, sink);
        s.flush();
        QCOMPARE(failures, QStringList { direct });
        QVERIFY(s.is_dirty());

        // A refusal known at once is still thrown at once.
        Store::set_read_only(s, true);
        QVERIFY_THROWS_EXCEPTION(WriteError, Store::save(s, sink));
        QCOMPARE(failures.size(), 1);
    }

    void background_writers_outlive_many_stores()
    {
        // Each project opened and left has its own writes; one ending must not bring down the
        // writing of the next, and each store's last text is on disk once the store is gone.
        DataStore::_write_empty_project_file(path("many/doc.tmu"));
        QByteArray last;
        for (int i = 0; i < 30; ++i) {
            DataStore s = open_doc(path("many/doc.tmu"));
            Store::write_in_background(s);
            for (int j = 0; j < 3; ++j) {
                test::records(s).recursos.push_back(recurso(QStringLiteral("R%1-%2").arg(i).arg(j)));
                test::autosave(s);
            }
            last = write_project_json(s.proyecto());
        }
        QCOMPARE(read_all(path("many/doc.tmu")), last);
        QVERIFY(temp_leftovers(path("many")).isEmpty());
    }

    void failed_save_stays_dirty()
    {
        DataStore::_write_empty_project_file(path("d/doc.tmu"));
        DataStore s = open_doc(path("d/doc.tmu"));
        test::autosave(s);
        test::redirect_autosave(s, path("d/blocker")); // the write target is a folder: the write must fail
        QVERIFY(QDir().mkpath(path("d/blocker/x")));
        QVERIFY_THROWS_EXCEPTION(WriteError, Store::do_save(s));
        QVERIFY(s.is_dirty());
    }

    void load_from_restores_on_failure()
    {
        DataStore::_write_empty_project_file(path("good.tmu"));
        DataStore s = open_doc(path("good.tmu"));
        test::records(s).recursos.push_back(recurso("Keep"));
        test::autosave(s);
        write_all(path("bad.tmu"), R"({"partes": []})");
        const qint64 v = s.data_version();
        try {
            Store::load_from(s, path("bad.tmu"));
            QFAIL("loaded a bad file");
        } catch (const LoadError &e) {
            QCOMPARE(e.text(),
                QString("El archivo no tiene el formato de proyecto esperado (falta la clave 'areas')."));
        }
        QCOMPARE(s.recursos().size(), std::size_t(1));
        QCOMPARE(s.db_path(), path("good.tmu"));
        QCOMPARE(*s.save_path(), path("good.tmu"));
        QCOMPARE(s.data_version(), v);

        Store::load_from(s, path("good.tmu"));
        QCOMPARE(s.data_version(), v + 1);
        QVERIFY(!s.is_dirty());
    }
};

QTEST_GUILESS_MAIN(TestDataStore)
#include "test_data_store.moc"
