// The History view in the window, over a team project on a database cluster of the test's own.
#include "app/fixture.h"
#include "app/main_window_probe.h"
#include "support/pg_cluster.h"
#include "support/scripted_prompts.h"
#include "support/team_client.h"
#include "team/team_project.h"
#include "team/team_server.h"
#include "ui/views/compare_window.h"
#include "ui/views/history_view.h"

#include "model/project_file.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

using namespace tmu;
using namespace tmu::team;

namespace {

using Other = tmu::test::TeamClient;
using tmu::test::form_of;

QList<qint64> shown_seqs(const HistoryView *v)
{
    QList<qint64> out;
    for (const JournalEntry &e : v->model()->entries())
        out << e.seq;
    return out;
}

QString cell(const HistoryView *v, int row, int column, const QModelIndex &parent = {})
{
    return v->model()->index(row, column, parent).data().toString();
}

} // namespace

class TestHistoryView : public QObject {
    Q_OBJECT
    // Made before the sandbox moves the temporary folder: the server's account must reach it.
    PgCluster cluster;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<TMUApp> window;
    int next_db = 0;
    QString address;

    // A fresh database holding the worked example as team project "P"; extra_entries more
    // entries journaled before the window opens it.
    void fresh_project(int extra_entries = 0)
    {
        const QString db = QStringLiteral("h%1").arg(++next_db);
        QVERIFY(cluster.sql(QStringLiteral("CREATE DATABASE %1").arg(db)));
        address = cluster.address(db);
        const PgConnection c = PgConnection::open(address);
        init_server(c);
        Proyecto p;
        read_project_file(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), p);
        push_project(c, QStringLiteral("P"), p);
        if (extra_entries > 0) {
            const QString last = QString::number(extra_entries + 1);
            c.exec("INSERT INTO tmu.journal (project_id, seq, edit) SELECT id, g, 'Note ' || g FROM "
                   "tmu.projects, "
                   "generate_series(2, $1::bigint) g",
                { last });
            c.exec("UPDATE tmu.projects SET seq = $1::bigint", { last });
        }
    }

    HistoryView *history()
    {
        return qobject_cast<HistoryView *>(probe(*window).view(QStringLiteral("history")));
    }

private slots:
    void initTestCase() { PG_CLUSTER_REQUIRE(cluster); }
    void cleanupTestCase() { cluster.stop(); }

    void init()
    {
        sandbox = std::make_unique<Sandbox>();
        prompts = std::make_unique<ScriptedPrompts>();
        window = std::make_unique<TMUApp>();
        probe(*window).start_new();
    }

    void cleanup()
    {
        window.reset();
        prompts.reset();
        sandbox.reset();
    }

    // A file has no journal: the entry stays out of the sidebar, and the view, reached all the same,
    // says why it is empty.
    void a_file_project_has_no_history()
    {
        auto w = probe(*window);
        QVERIFY(!w.sidebar()->entry_button("history")->isVisibleTo(w.sidebar()));
        w.show_view(QStringLiteral("history"));
        HistoryView *v = history();
        QVERIFY(v);
        QVERIFY(v->file_notice()->isVisibleTo(v));
        QVERIFY(!v->table()->isVisibleTo(v));
        QCOMPARE(v->model()->rowCount(), 0);
    }

    // Opened on a team project, the window offers the History; it lists the journal newest first
    // with who, what, why and the records, and shows another engineer's edit as it lands.
    void lists_newest_first_and_follows_others()
    {
        fresh_project();
        auto w = probe(*window);
        std::shared_ptr<TeamProject> tp = TeamProject::open_in(*w.doc(), address, QStringLiteral("P"));
        QVERIFY(w.sidebar()->entry_button("history")->isVisibleTo(w.sidebar()));
        tp->set_reason(QStringLiteral("Quote \"B\"\nline two"));
        const Factor f1 = w.store()->proyecto().factores[0];
        QVERIFY(w.doc()->upsert_factor(f1.id, QStringLiteral("Mine"), f1.descripcion, 3.0, f1.area_ids).ok());
        tp->set_reason(QString());

        // The offscreen screen is smaller than the window: its own size stands in for a maximized one.
        window->setWindowState(Qt::WindowNoState);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->resize(1000, 640);
        w.show_view(QStringLiteral("history"));
        QCoreApplication::processEvents();
        HistoryView *v = history();
        QVERIFY(v && v->table()->isVisible());
        // Every column in the narrowest window, without scrolling sideways.
        QCOMPARE(window->size(), QSize(1000, 640));
        QVERIFY(v->table()->header()->length() <= v->table()->viewport()->width());
        QVERIFY(!v->table()->horizontalScrollBar()->isVisible());
        QCOMPARE(shown_seqs(v), (QList<qint64> { 2, 1 }));
        QCOMPARE(cell(v, 0, JournalModel::Seq), QStringLiteral("2"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(cell(v, 0, JournalModel::Time))
                    .hasMatch());
        QCOMPARE(cell(v, 0, JournalModel::User), QStringLiteral("tmu_test"));
        QCOMPARE(cell(v, 0, JournalModel::Edit), QStringLiteral("Edit Factor \"Mine\""));
        QCOMPARE(cell(v, 0, JournalModel::Reason), QStringLiteral("Quote \"B\" line two"));
        QCOMPARE(v->model()->index(0, JournalModel::Reason).data(Qt::ToolTipRole).toString(),
            QStringLiteral("Quote \"B\"\nline two"));
        QCOMPARE(cell(v, 0, JournalModel::Records), QStringLiteral("Factor \"Mine\" changed"));
        const QModelIndex entry = v->model()->index(0, 0);
        QCOMPARE(v->model()->rowCount(entry), 1);
        QCOMPARE(cell(v, 0, JournalModel::Records, entry), QStringLiteral("Factor \"Mine\" changed"));
        QCOMPARE(cell(v, 1, JournalModel::Edit), QStringLiteral("Publish Project"));
        QCOMPARE(v->status_label()->text(), QStringLiteral("2 entries, newest first"));

        // Read-only, a row at a time from the keyboard; the newest keeps the selection's place.
        QVERIFY(v->table()->editTriggers() == QAbstractItemView::NoEditTriggers);
        v->table()->setFocus();
        v->table()->setCurrentIndex(v->model()->index(1, 0));
        QTest::keyClick(v->table(), Qt::Key_Up);
        QCOMPARE(v->table()->currentIndex().row(), 0);
        v->table()->expand(entry);

        Other b(address, QStringLiteral("P"));
        const NumeroParte part = b.p().partes[0];
        QVERIFY(b.doc.delete_part(part.id).ok());
        QTRY_COMPARE(shown_seqs(v), (QList<qint64> { 3, 2, 1 }));
        const QString removed = cell(v, 0, JournalModel::Records);
        QVERIFY2(removed.startsWith(QStringLiteral("Part \"%1").arg(part.numero))
                && removed.endsWith("\" removed"),
            qPrintable(removed));
        // What was selected and opened stays so, one row lower.
        QCOMPARE(v->table()->currentIndex().row(), 1);
        QVERIFY(v->table()->isExpanded(v->model()->index(1, 0)));
        QCOMPARE(cell(v, 0, JournalModel::Records, v->model()->index(1, 0)),
            QStringLiteral("Factor \"Mine\" changed"));

        // Own edits come in too.
        QVERIFY(w.doc()->upsert_resource(QString(), QStringLiteral("Paint"), QString()).ok());
        QTRY_COMPARE(shown_seqs(v), (QList<qint64> { 4, 3, 2, 1 }));
        QCOMPARE(cell(v, 0, JournalModel::Records), QStringLiteral("Resource \"Paint\" added"));
        // A line is a record as the others are (this one names the part that went: a line keeps it).
        LineForm line;
        line.nombre = QStringLiteral("Line A");
        line.partes = { LineaParte { part.id, 1.0 } };
        line.demanda_dia = 100;
        QVERIFY(b.doc.upsert_line(line).ok());
        QTRY_COMPARE(shown_seqs(v), (QList<qint64> { 5, 4, 3, 2, 1 }));
        QCOMPARE(cell(v, 0, JournalModel::Records), QStringLiteral("Line \"Line A\" added"));
        // So are the routing export's settings.
        RutasErp settings;
        settings.base = 1000;
        QVERIFY(b.doc.set_routing_settings(settings).ok());
        QTRY_COMPARE(shown_seqs(v), (QList<qint64> { 6, 5, 4, 3, 2, 1 }));
        QCOMPARE(cell(v, 0, JournalModel::Records),
            QStringLiteral("Routing settings \"csv, minutes per 1000\" added"));
    }

    // An entry's point of the journal against the project now: what the later edits changed, with
    // the earliest entry's state read from the server, not from this client's own memory.
    void compares_an_entry_with_now()
    {
        fresh_project();
        auto w = probe(*window);
        std::shared_ptr<TeamProject> tp = TeamProject::open_in(*w.doc(), address, QStringLiteral("P"));
        const Factor f1 = w.store()->proyecto().factores[0];
        QVERIFY(w.doc()->upsert_factor(f1.id, QStringLiteral("Mine"), f1.descripcion, 3.0, f1.area_ids).ok());
        Other b(address, QStringLiteral("P"));
        QVERIFY(b.doc.upsert_resource(QString(), QStringLiteral("Paint"), QString()).ok());
        w.show_view(QStringLiteral("history"));
        HistoryView *v = history();
        QTRY_COMPARE(shown_seqs(v), (QList<qint64> { 3, 2, 1 }));
        // The journal is read on its own; the other engineer's edit reaches the document by its
        // notification, which may come a moment later.
        const auto has_paint = [&] {
            const auto &rs = w.store()->recursos();
            return std::any_of(rs.begin(), rs.end(), [](const Recurso &r) { return r.nombre == "Paint"; });
        };
        QTRY_VERIFY(has_paint());
        QVERIFY(!v->compare_button()->isEnabled());

        const auto records_at = [&](int row) {
            v->table()->setCurrentIndex(v->model()->index(row, 0));
            QStringList out;
            if (!v->compare_button()->isEnabled())
                return QStringList { "not offered" };
            v->compare_button()->click();
            // Found first, closed after: a window's own pop-ups go with it.
            QList<QPointer<CompareWindow>> found;
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *cw = qobject_cast<CompareWindow *>(t))
                    found << cw;
            for (const QPointer<CompareWindow> &cw : found) {
                if (!cw)
                    continue;
                for (const RecordChange &r : cw->comparison().records)
                    out << r.kind + QLatin1Char(' ') + r.name + QLatin1Char(' ') + change_name(r.change);
                cw->close();
                cw->deleteLater();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return out;
        };
        // Row 2 is the publishing entry: both later edits; row 1 the factor's edit: the resource.
        const QStringList since_publish = records_at(2);
        const QStringList since_factor = records_at(1);
        QCOMPARE(since_factor, (QStringList { "resource Paint added" }));
        QCOMPARE(since_publish.size(), 2);
        QVERIFY2(since_publish.contains("resource Paint added"), qPrintable(since_publish.join('|')));
        QVERIFY2(since_publish.contains("factor Mine changed"), qPrintable(since_publish.join('|')));
        // The newest entry is the project as it is: nothing differs.
        QCOMPARE(records_at(0), QStringList {});
    }

    void filters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("seqs");
        // Seq 2 edits part 0, 3 a factor, 4 renames process 0.
        QTest::newRow("part") << "part_filter"
                              << "{part}" << QList<qint64> { 2 };
        QTest::newRow("process") << "process_filter"
                                 << "{process}" << QList<qint64> { 4 };
        QTest::newRow("user") << "user_filter"
                              << "tmu_test" << QList<qint64> { 4, 3, 2, 1 };
        QTest::newRow("nobody") << "user_filter"
                                << "ana" << QList<qint64> {};
    }

    // Each filter is asked of the server; new entries that do not match stay out, ones that match
    // come in; clearing the filter shows everything again.
    void filters()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QList<qint64>, seqs);
        fresh_project();
        auto w = probe(*window);
        std::shared_ptr<TeamProject> tp = TeamProject::open_in(*w.doc(), address, QStringLiteral("P"));
        const Proyecto &p = w.store()->proyecto();
        const NumeroParte part = p.partes[0];
        PartForm pf;
        pf.id = part.id;
        pf.numero = part.numero;
        pf.revision = part.revision;
        pf.descripcion = QStringLiteral("Changed");
        pf.familia = part.familia;
        QVERIFY(w.doc()->upsert_part(pf).ok());
        const Factor f1 = p.factores[0];
        QVERIFY(w.doc()->upsert_factor(f1.id, f1.nombre, f1.descripcion, 9.0, f1.area_ids).ok());
        ProcessForm renamed = form_of(p.areas[0]);
        renamed.nombre = QStringLiteral("Renamed line");
        QVERIFY(w.doc()->upsert_process(renamed).ok());
        text.replace(QLatin1String("{part}"), part.numero)
            .replace(QLatin1String("{process}"), renamed.nombre);

        window->show();
        w.show_view(QStringLiteral("history"));
        HistoryView *v = history();
        auto *edit = v->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        QTest::keyClicks(edit, text);
        QTRY_VERIFY(!v->_is_debounce_pending(QStringLiteral("filters"))); // read once the typing pauses
        QCOMPARE(shown_seqs(v), seqs);
        QVERIFY2(v->status_label()->text().contains(QLatin1String("that match")),
            qPrintable(v->status_label()->text()));

        // Another edit of the same part shows only under the part's filter or none.
        Other b(address, QStringLiteral("P"));
        pf.descripcion = QStringLiteral("Again");
        QVERIFY(b.doc.upsert_part(pf).ok());
        const bool matches = field != QLatin1String("process_filter") && text != QLatin1String("ana");
        QList<qint64> after = seqs;
        if (matches)
            after.prepend(5);
        QTRY_COMPARE(tp->seen_seq(), qint64(5));
        QTRY_COMPARE(shown_seqs(v), after);
        QTest::qWait(200); // a read the entry would start is over
        QCOMPARE(shown_seqs(v), after);

        edit->clear();
        v->apply_filters();
        QCOMPARE(shown_seqs(v), (QList<qint64> { 5, 4, 3, 2, 1 }));
    }

    // A long journal is read a page at a time as the list is scrolled or walked to its end.
    void a_long_journal_is_read_in_pages()
    {
        const int n = 4 * HistoryView::kPage + 50;
        fresh_project(n - 1);
        auto w = probe(*window);
        TeamProject::open_in(*w.doc(), address, QStringLiteral("P"));
        window->resize(1000, 640);
        window->show();
        w.show_view(QStringLiteral("history"));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        HistoryView *v = history();
        // A page, or two when the first does not fill the list.
        QVERIFY(v->model()->rowCount() % HistoryView::kPage == 0 && v->model()->rowCount() < n);
        QVERIFY(v->model()->has_more());
        QCOMPARE(cell(v, 0, JournalModel::Seq), QString::number(n));
        QVERIFY(v->status_label()->text().contains(QLatin1String("scroll down for older")));
        QScrollBar *bar = v->table()->verticalScrollBar();
        const int first = v->model()->rowCount();
        bar->setValue(bar->maximum());
        QTRY_COMPARE(v->model()->rowCount(), first + HistoryView::kPage);
        v->table()->setFocus();
        v->table()->setCurrentIndex(v->model()->index(0, 0));
        for (int i = 0; i < 6 && v->model()->rowCount() < n; ++i) {
            QTest::keyClick(v->table(), Qt::Key_End);
            QCoreApplication::processEvents();
        }
        QCOMPARE(v->model()->rowCount(), n);
        QVERIFY(!v->model()->has_more());
        QCOMPARE(cell(v, n - 1, JournalModel::Edit), QStringLiteral("Publish Project"));
        QList<qint64> seqs = shown_seqs(v), expected;
        for (int s = n; s >= 1; --s)
            expected << s;
        QCOMPARE(seqs, expected);
        QCOMPARE(v->status_label()->text(), QStringLiteral("%1 entries, newest first").arg(n));
    }

    // The server away: the view says so in its status line and keeps what it read; back, it
    // reads again.
    void a_lost_server_is_told_not_thrown()
    {
        fresh_project();
        auto w = probe(*window);
        std::shared_ptr<TeamProject> tp = TeamProject::open_in(*w.doc(), address, QStringLiteral("P"));
        window->show();
        w.show_view(QStringLiteral("history"));
        HistoryView *v = history();
        QCOMPARE(shown_seqs(v), QList<qint64> { 1 });
        tp->drop_connection_for_test();
        QTRY_VERIFY(tp->state() == TeamProject::State::Lost);
        QVERIFY2(v->status_label()->text().contains(QLatin1String("cannot be reached")),
            qPrintable(v->status_label()->text()));
        QTest::keyClicks(v->user_filter(), QStringLiteral("tmu_test"));
        v->apply_filters();
        QVERIFY2(v->status_label()->text().startsWith(QLatin1String("Could not read the history: ")),
            qPrintable(v->status_label()->text()));
        tp->reconnect_now();
        QTRY_VERIFY(tp->state() == TeamProject::State::Connected);
        QTRY_COMPARE(shown_seqs(v), QList<qint64> { 1 });
        QCOMPARE(v->status_label()->text(), QStringLiteral("1 entry that matches, newest first"));
    }
};

QTEST_MAIN(TestHistoryView)
#include "test_history_view.moc"
