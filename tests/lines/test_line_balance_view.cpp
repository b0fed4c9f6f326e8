// The Line Balance view over the lines fixture: the chart drawn as the table reads, the figures,
// tasks dragged or moved from the keyboard through the document's edit, the balance run beside
// the interface and stopped by Cancel, and the view without lines.
#include "document/document.h"
#include "model/data_store.h"
#include "style/palette.h"
#include "support/gui_helpers.h"
#include "support/project_fixture.h"
#include "support/records_builder.h"
#include "support/scripted_prompts.h"
#include "ui/views/line_balance_view.h"
#include "ui/views/line_dialog.h"
#include "ui/views/line_relations_dialog.h"
#include "ui/views/yamazumi_chart.h"
#include "xlsx/xlsx_reader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <random>

using namespace tmu;

namespace {

using Stations = QList<QList<int>>;

// The lines fixture open as a document: Weld's Tack (9 s) and Seam (14.4 s) under Cell 1, then
// Pack's Box (3.6 s) on P-1. "Mixed" weighs in P-2 (Tack 18 s) 3 to 1 at a takt of 18 s: Tack
// 15.75 s, Seam 3.6 s, Box 0.9 s. "Pair" has 2 stations and a takt of 60 s.
struct LineProject : test::ProjectFile {
    std::unique_ptr<Document> doc;
    std::unique_ptr<LineBalanceView> view;

    explicit LineProject(const QString &copy_of = QStringLiteral(TMU_TEST_DATA "/balance/line.tmu"))
        : ProjectFile(QStringLiteral("l.tmu"), copy_of)
    {
    }
    // The document and the view over the records as laid out so far.
    LineBalanceView &open(const QString &line = QString())
    {
        test::open_as_saved(*store);
        doc = std::make_unique<Document>(store);
        view = std::make_unique<LineBalanceView>(nullptr, *doc);
        view->resize(1000, 640);
        view->show();
        QTest::qWait(1);
        if (!line.isEmpty())
            view->show_line(this->line(line).id);
        return *view;
    }
    const Linea &line(const QString &name) const
    {
        for (const Linea &l : store->lineas())
            if (l.nombre == name)
                return l;
        qFatal("no line %s", qPrintable(name));
    }
    Linea &line_record(const QString &name)
    {
        for (Linea &l : records().lineas)
            if (l.nombre == name)
                return l;
        qFatal("no line %s", qPrintable(name));
    }
    // Stations of task numbers laid out as the line's before the view opens.
    void lay_out(const QString &name, const Stations &stations)
    {
        Linea &l = line_record(name);
        const LineTasks tasks = line_tasks(l, *store);
        balance::Stations numbered;
        for (const auto &st : stations)
            numbered.push_back(std::vector<int>(st.begin(), st.end()));
        l.asignacion = station_keys(tasks, numbered);
        commit();
    }
    Stations stations(const QString &name) const
    {
        const LineFigures f = line_figures(line(name), *store);
        Stations out;
        for (const StationLoad &st : f.stations)
            out << QList<int>(st.tasks.begin(), st.tasks.end());
        return out;
    }
};

// The chart's segment of a task.
QRectF segment_of(const YamazumiChart &chart, int task)
{
    for (const auto &s : chart.segments())
        if (s.task == task)
            return s.rect;
    return {};
}

// Where a drop lands on a station's bar (or, at the count, on the place of a new one).
QPoint drop_point(const YamazumiChart &chart, int station, int count)
{
    const QRectF r = station < count ? chart.bar_rect(station) : chart.new_station_rect();
    return QPoint(int(r.center().x()), int(chart.plot_rect().bottom() - 4));
}

void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, from + QPoint(6, 6));
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

QTreeWidgetItem *row_of_task(QTreeWidget *table, int task)
{
    for (QTreeWidgetItemIterator it(table); *it; ++it)
        if (LineBalanceView::row_task(*it) == task)
            return *it;
    return nullptr;
}

// Even times under an odd takt on 200 tasks with a loose order: the bounds see room for
// stations that is not there, and only an exhaustive search could tell, far beyond any test.
// Each process has one TMU of 1/1024 h (3.515625 s, exact on the balancer's grid) counted an
// even number of times.
void lay_out_hard_line(test::ProjectFile &p)
{
    Proyecto &r = p.records();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> half(10, 300);
    NumeroParte part = test::part(QStringLiteral("ph"), QStringLiteral("P-HARD"));
    Linea line;
    line.nombre = QStringLiteral("Hard");
    line.partes = { { QStringLiteral("ph"), 1.0 } };
    std::vector<LineaTarea> keys;
    double units = 0.0;
    for (int i = 0; i < 200; ++i) {
        const QString a = QStringLiteral("h%1").arg(i, 3, 10, QChar(u'0')), v = a + QStringLiteral("v");
        r.areas.push_back(test::area(a, QStringLiteral("Op %1").arg(i + 1),
            { test::tmu_def(v, QStringLiteral("Step"), { QStringLiteral("A") }) }));
        r.tiempos_ciclo.push_back(test::labor(a, v, QStringLiteral("A"), 1.0 / 1024));
        const double count = 2 * half(rng);
        units += count;
        test::slot(part, a, NO_RESOURCE_KEY, { { v, QStringLiteral("A"), count } });
        keys.push_back({ a, v, NO_RESOURCE_KEY });
        if (i >= 10 && i % 3 == 0)
            line.precedencias_extra.push_back(
                { keys[std::size_t(std::uniform_int_distribution<int>(i - 10, i - 1)(rng))],
                    keys[std::size_t(i)] });
    }
    r.partes.push_back(part);
    // An odd takt in those units, just above the work over k stations.
    for (int k = 20;; ++k) {
        const double c = std::ceil(units / k);
        if (std::fmod(c, 2) == 1 && units > k * (c - 1)) {
            line.minutos_turno = c * 60; // c hours a day over 1,024 pieces: a takt of c units
            break;
        }
    }
    line.demanda_dia = 1024;
    r.lineas.push_back(line);
    p.commit();
}

} // namespace

Q_DECLARE_METATYPE(Stations)

class TestLineBalanceView : public QObject {
    Q_OBJECT
private slots:
    void chart_draws_what_the_table_reads_data();
    void chart_draws_what_the_table_reads();
    void figures_data();
    void figures();
    void follows_the_records();
    void task_moves_data();
    void task_moves();
    void balance_runs_beside_the_interface();
    void balance_refusals_data();
    void balance_refusals();
    void cancel_keeps_the_best_found_with_its_gap();
    void balance_of_a_line_changed_meanwhile_is_refused();
    void balance_abandoned_data();
    void balance_abandoned();
    void without_lines();
    void line_form_data();
    void line_form();
    void relations_table();
    void exports_write_the_line_shown();
};

void TestLineBalanceView::chart_draws_what_the_table_reads_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Stations>("stations");
    QTest::addColumn<QStringList>("times"); // the table's, station by station
    QTest::addColumn<int>("demand"); // 0 keeps the line's
    QTest::newRow("a takt line") << "Mixed" << Stations { { 0 }, { 1, 2 } }
                                 << QStringList { "15.8 s", "4.50 s" } << 0;
    QTest::newRow("one station each")
        << "Mixed" << Stations { { 0 }, { 1 }, { 2 } } << QStringList { "15.8 s", "3.60 s", "0.90 s" } << 0;
    QTest::newRow("by its number of stations")
        << "Pair" << Stations { { 0, 1 }, { 2 } } << QStringList { "23.4 s", "3.60 s" } << 0;
    // Demand raised after the balance: Tack's station is above the takt of 50,400 s / 3,360 = 15 s.
    QTest::newRow("a station above the takt")
        << "Mixed" << Stations { { 0 }, { 1, 2 } } << QStringList { "15.8 s", "4.50 s" } << 3360;
}

void TestLineBalanceView::chart_draws_what_the_table_reads()
{
    QFETCH(QString, line);
    QFETCH(Stations, stations);
    QFETCH(QStringList, times);
    QFETCH(int, demand);
    LineProject p;
    p.lay_out(line, stations);
    if (demand > 0) {
        p.line_record(line).demanda_dia = demand;
        p.commit();
    }
    LineBalanceView &v = p.open(line);
    const YamazumiChart &chart = *v.chart();
    const LineFigures &f = *v.figures();
    QCOMPARE(v.table()->topLevelItemCount(), stations.size());
    const double pps = chart.pixels_per_second();
    QVERIFY(pps > 0);
    for (int s = 0; s < stations.size(); ++s) {
        const QTreeWidgetItem *row = v.table()->topLevelItem(s);
        QCOMPARE(row->text(2), times[s]);
        // The bar stands as tall as the station's time, on the plot's floor.
        const QRectF bar = chart.bar_rect(s);
        const double seconds = f.stations[std::size_t(s)].seconds;
        QVERIFY(std::fabs(bar.height() / pps - seconds) < 1e-9 * seconds);
        QVERIFY(std::fabs(bar.bottom() - chart.plot_rect().bottom()) < 0.01);
        // One segment per task of the row, stacked in its order from the floor up, each as tall
        // as the task's time.
        QCOMPARE(row->childCount(), stations[s].size());
        double floor = bar.bottom();
        for (int i = 0; i < row->childCount(); ++i) {
            const int task = LineBalanceView::row_task(row->child(i));
            QCOMPARE(task, stations[s][i]);
            const QRectF seg = segment_of(chart, task);
            QVERIFY(!seg.isNull());
            QVERIFY(std::fabs(seg.bottom() - floor) < 0.01);
            const double task_seconds = f.tasks.problem.times[std::size_t(task)];
            QVERIFY(std::fabs(seg.height() / pps - task_seconds) < 1e-9 * task_seconds);
            QCOMPARE(row->child(i)->text(2), seconds_text(task_seconds));
            QVERIFY(seg.left() >= bar.left() && seg.right() <= bar.right());
            floor = seg.top();
        }
        QVERIFY(std::fabs(floor - bar.top()) < 0.01);
        // A station above the takt is marked in both.
        const bool over = row->foreground(2).color() == C(u"danger");
        QCOMPARE(over, f.stations[std::size_t(s)].overloaded);
        QCOMPARE(over, demand > 0 && s == 0);
    }
    // The takt's line at its height above the floor, inside the plot.
    QVERIFY(chart.takt_y() >= chart.plot_rect().top());
    QVERIFY(std::fabs((chart.plot_rect().bottom() - chart.takt_y()) / pps - f.takt) < 1e-9 * f.takt);
    QCOMPARE(v.figure_text(QStringLiteral("takt")), seconds_text(f.takt));
    QVERIFY(chart.segments().size() == f.tasks.tasks.size());
}

void TestLineBalanceView::figures_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Stations>("stations");
    QTest::addColumn<QStringList>("shown"); // stations, cycle, efficiency, delay, smoothness, minimum
    QTest::addColumn<QString>("gone");
    QTest::addColumn<int>("unassigned");
    // 20.25 s of work on 2 stations of 18 s: 56.25 % (shown as "%.1f" rounds it); the largest load 15.75 s,
    // the other 4.5 s.
    QTest::newRow("a takt line") << "Mixed" << Stations { { 0 }, { 1, 2 } }
                                 << QStringList { "2", "18.0 s", "56.2 %", "43.8 %", "11.3 s", "2 stations" }
                                 << QString() << 0;
    // Seam and Box on no station yet: only Tack's 15.75 s are a station's work (87.5 % of 18 s).
    QTest::newRow("tasks on no station")
        << "Mixed" << Stations { { 0 } }
        << QStringList { "1", "18.0 s", "87.5 %", "12.5 %", "0.00 s", "2 stations" } << QString() << 2;
    QTest::newRow("by its number of stations, a task gone")
        << "Pair" << Stations { { 0, 1 }, { 2 } }
        << QStringList { "2 of 2", "23.4 s", "22.5 %", "77.5 %", "19.8 s", "1 station" }
        << "the TMU with id \"gone\" of the process \"Weld\" under Cell 1" << 0;
    QTest::newRow("a part gone, not balanced yet")
        << "Slots" << Stations {} << QStringList { "—", "—", "—", "—", "—", "1 station" }
        << "the part with id \"p9\"" << 2;
}

void TestLineBalanceView::figures()
{
    QFETCH(QString, line);
    QFETCH(Stations, stations);
    QFETCH(QStringList, shown);
    QFETCH(QString, gone);
    QFETCH(int, unassigned);
    LineProject p;
    p.lay_out(line, stations);
    LineBalanceView &v = p.open(line);
    const QStringList names { "stations", "cycle", "efficiency", "delay", "smoothness", "minimum" };
    QStringList got;
    for (const QString &n : names)
        got << v.figure_text(n);
    QCOMPARE(got, shown);
    if (gone.isEmpty())
        QVERIFY(v.gone_text().isEmpty());
    else
        QVERIFY2(v.gone_text().contains(gone), qPrintable(v.gone_text()));
    // Tasks on no station wait apart: their own rows and chips, off every bar.
    int chips = 0;
    for (const auto &s : v.chart()->segments())
        chips += s.station < 0;
    QCOMPARE(chips, unassigned);
    const QTreeWidgetItem *last = v.table()->topLevelItem(v.table()->topLevelItemCount() - 1);
    QCOMPARE(unassigned > 0, last && LineBalanceView::row_station(last) < 0);
    if (unassigned > 0)
        QCOMPARE(last->childCount(), unassigned);
}

void TestLineBalanceView::follows_the_records()
{
    LineProject p;
    LineBalanceView &v = p.open(QStringLiteral("Mixed"));
    QCOMPARE(v.figure_text(QStringLiteral("work")), seconds_text(20.25));
    // A factor of +100 % on every process doubles every task.
    QVERIFY(p.doc->upsert_factor(QString(), QStringLiteral("Double"), QString(), 100.0, {}).ok());
    QCOMPARE(v.figure_text(QStringLiteral("work")), QStringLiteral("40.5 s"));
    // Hidden, the view only notes the change, and catches up once when shown again.
    v.set_shown(false);
    const int rebuilds = v.rebuilds();
    QVERIFY(p.doc
                ->set_labor({ QStringLiteral("a2"), QStringLiteral("w1"), QStringLiteral("Box"),
                                QStringLiteral("A") },
                    0.002)
                .ok());
    QVERIFY(v.is_stale());
    QCOMPARE(v.rebuilds(), rebuilds);
    v.set_shown(true);
    QCOMPARE(v.rebuilds(), rebuilds + 1);
    // Box 0.9 s → 1.8 s before the factor: 42.3 s in all.
    QCOMPARE(v.figure_text(QStringLiteral("work")), seconds_text(2 * (20.25 + 0.9)));
    v.set_shown(true);
    QCOMPARE(v.rebuilds(), rebuilds + 1);
}

void TestLineBalanceView::task_moves_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Stations>("start");
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("to"); // by mouse: the station dropped on; by keys: −1 / +1
    QTest::addColumn<bool>("by_keys");
    QTest::addColumn<QString>("refusal"); // empty: the move lands
    QTest::addColumn<Stations>("after");
    QTest::newRow("dragged over the takt")
        << "Mixed" << Stations { { 0 }, { 1, 2 } } << 1 << 0 << false
        << "Station 1 would carry 19.4 s, above the takt time of 18.0 s." << Stations {};
    QTest::newRow("dragged before its predecessor")
        << "Pair" << Stations { { 0 }, { 1, 2 } } << 2 << 0 << false
        << "\"Pack / Box / (No Resource)\" must come after \"Weld / Seam / Cell 1\", which is at station 2."
        << Stations {};
    QTest::newRow("dragged past the last bar") << "Mixed" << Stations { { 0 }, { 1, 2 } } << 2 << 2 << false
                                               << QString() << Stations { { 0 }, { 1 }, { 2 } };
    QTest::newRow("dragged onto another bar") << "Mixed" << Stations { { 0 }, { 1 }, { 2 } } << 2 << 1
                                              << false << QString() << Stations { { 0 }, { 1, 2 } };
    QTest::newRow("dragged from no station") << "Mixed" << Stations { { 0 }, { 1 } } << 2 << 1 << false
                                             << QString() << Stations { { 0 }, { 1, 2 } };
    QTest::newRow("Ctrl+Right") << "Mixed" << Stations { { 0 }, { 1, 2 } } << 2 << 1 << true << QString()
                                << Stations { { 0 }, { 1 }, { 2 } };
    QTest::newRow("Ctrl+Left") << "Mixed" << Stations { { 0 }, { 1 }, { 2 } } << 2 << -1 << true << QString()
                               << Stations { { 0 }, { 1, 2 } };
    QTest::newRow("Ctrl+Right against the chain")
        << "Mixed" << Stations { { 0, 1 }, { 2 } } << 0 << 1 << true
        << "\"Weld / Tack / Cell 1\" must come before \"Weld / Seam / Cell 1\", which is at station 1."
        << Stations {};
    QTest::newRow("Ctrl+Right beyond the line's stations")
        << "Pair" << Stations { { 0 }, { 1, 2 } } << 2 << 1 << true
        << "The line has 2 stations; a task cannot open another." << Stations {};
}

void TestLineBalanceView::task_moves()
{
    QFETCH(QString, line);
    QFETCH(Stations, start);
    QFETCH(int, task);
    QFETCH(int, to);
    QFETCH(bool, by_keys);
    QFETCH(QString, refusal);
    QFETCH(Stations, after);
    LineProject p;
    p.lay_out(line, start);
    LineBalanceView &v = p.open(line);
    ScriptedPrompts sp;
    const QByteArray before = p.bytes();
    const int rows = v.table()->topLevelItemCount();
    const LineTask moving = v.figures()->tasks.tasks[std::size_t(task)];

    if (by_keys) {
        v.table()->setFocus();
        v.table()->setCurrentItem(row_of_task(v.table(), task));
        QCOMPARE(v.selected_task(), task);
        QCOMPARE(v.chart()->selected_task(), task);
        QTest::keyClick(v.table(), to < 0 ? Qt::Key_Left : Qt::Key_Right, Qt::ControlModifier);
    } else {
        drag(v.chart(), segment_of(*v.chart(), task).center().toPoint(),
            drop_point(*v.chart(), to, int(v.figures()->stations.size())));
    }

    if (!refusal.isEmpty()) {
        QCOMPARE(sp.count(PromptKind::Error), 1);
        QCOMPARE(sp.last().title, QStringLiteral("Task Not Moved"));
        QCOMPARE(sp.last().text, refusal);
        QCOMPARE(p.stations(line), start);
        QCOMPARE(p.bytes(), before);
        QVERIFY(!p.doc->can_undo());
        QCOMPARE(v.table()->topLevelItemCount(), rows);
        return;
    }
    QCOMPARE(sp.count(PromptKind::Error), 0);
    QCOMPARE(p.stations(line), after);
    // The view follows, the moved task still selected where it went.
    QCOMPARE(v.table()->topLevelItemCount(), after.size());
    QCOMPARE(v.selected_task(), task);
    QCOMPARE(p.doc->history().undo_count(), std::size_t(1));
    QVERIFY2(p.doc->undo_name().startsWith(QStringLiteral("Move Task \"%1\"").arg(task_label(moving))),
        qPrintable(p.doc->undo_name()));
    p.doc->undo();
    QCOMPARE(p.stations(line), start);
    QCOMPARE(p.bytes(), before);
    QCOMPARE(v.table()->topLevelItemCount(), rows);
    TMU_VERIFY_PROMPTS(sp);
}

void TestLineBalanceView::balance_runs_beside_the_interface()
{
    LineProject p;
    LineBalanceView &v = p.open(QStringLiteral("Mixed"));
    ScriptedPrompts sp;
    QVERIFY(v.figures()->stations.empty());
    QCOMPARE(v.outcome_text(), QStringLiteral("Not balanced yet: Balance puts the tasks on stations."));
    QTest::mouseClick(v.button(QStringLiteral("balance_button")), Qt::LeftButton);
    // It runs beside the interface: the click came back before the stations did.
    QVERIFY(v.balancing());
    QVERIFY(!v.button(QStringLiteral("balance_button"))->isEnabled());
    QVERIFY(v.progress_text().startsWith(QStringLiteral("Balancing \"Mixed\"…")));
    QVERIFY(v.figures()->stations.empty());
    QTRY_VERIFY(!v.balancing());
    QVERIFY(v.progress_text().isEmpty());
    // Tack and Seam cannot share a station at 18 s: two stations, every task on one.
    QCOMPARE(p.stations(QStringLiteral("Mixed")).size(), 2);
    QVERIFY(v.figures()->unassigned.empty());
    QCOMPARE(v.table()->topLevelItemCount(), 2);
    QCOMPARE(p.doc->history().undo_count(), std::size_t(1));
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Balance Line \"Mixed\""));
    QCOMPARE(v.outcome_text(),
        QStringLiteral("✓ Proven optimal: no balance at this takt does with fewer than 2 stations."));
    // Told while it holds: a task moved by hand makes it the engineer's arrangement.
    QVERIFY(v.move_task(2, 2));
    QVERIFY(!v.outcome_text().contains(QStringLiteral("optimal")));
    p.doc->undo();
    QVERIFY(v.outcome_text().contains(QStringLiteral("Proven optimal")));
    // Nor for another takt: the same stations may not even fit it.
    const Linea &l = p.line(QStringLiteral("Mixed"));
    LineForm form { l.id, l.nombre, l.partes, 3360, l.turnos, l.minutos_turno, l.descanso_turno, l.estaciones,
        l.tareas_ruta };
    QVERIFY(p.doc->upsert_line(form).ok());
    QVERIFY2(!v.outcome_text().contains(QStringLiteral("optimal")), qPrintable(v.outcome_text()));
    p.doc->undo();
    QVERIFY(v.outcome_text().contains(QStringLiteral("Proven optimal")));
    TMU_VERIFY_PROMPTS(sp);
}

void TestLineBalanceView::balance_refusals_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("stations"); // the line's number of stations; −1 keeps it
    QTest::addColumn<double>("demand"); // 0 keeps it
    QTest::addColumn<QString>("text");
    // 50,400 s over 4,200 pieces: 12 s, below Tack's 15.75 s.
    QTest::newRow("a task longer than the takt")
        << "Mixed" << -1 << 4200.0
        << "The task \"Weld / Tack / Cell 1\" takes 15.8 s, longer than the takt time of 12.0 s: no station "
           "can "
           "hold it. Lower the demand, add shifts, or give the line a number of stations.";
    // The balancer's own refusal, its task numbers those of the table.
    QTest::newRow("zoning beyond the stations") << "Apart" << 1 << 0.0
                                                << "The line \"Apart\" could not be balanced: The zoning "
                                                   "cannot be kept with 1 station: too many tasks "
                                                   "must never share one.";
}

void TestLineBalanceView::balance_refusals()
{
    QFETCH(QString, line);
    QFETCH(int, stations);
    QFETCH(double, demand);
    QFETCH(QString, text);
    LineProject p;
    if (stations >= 0)
        p.line_record(line).estaciones = stations;
    if (demand > 0)
        p.line_record(line).demanda_dia = demand;
    p.commit();
    LineBalanceView &v = p.open(line);
    ScriptedPrompts sp;
    const QByteArray before = p.bytes();
    v.balance();
    QTRY_VERIFY(!v.balancing());
    QCOMPARE(sp.count(PromptKind::Error), 1);
    QCOMPARE(sp.last().title, QStringLiteral("Line Not Balanced"));
    QCOMPARE(sp.last().text, text);
    QCOMPARE(p.bytes(), before);
    QVERIFY(!p.doc->can_undo());
}

void TestLineBalanceView::cancel_keeps_the_best_found_with_its_gap()
{
    LineProject p(QString {});
    lay_out_hard_line(p);
    LineBalanceView &v = p.open(QStringLiteral("Hard"));
    ScriptedPrompts sp;
    QCOMPARE(v.figures()->tasks.tasks.size(), std::size_t(200));
    for (double t : v.figures()->tasks.problem.times)
        QCOMPARE(std::fmod(t, 2 * 3.515625), 0.0); // the times as laid out, to the bit
    QSignalSpy finished(&v, &LineBalanceView::balance_finished);
    QVERIFY(v.balance());
    // The interface keeps its events while the search goes on, and tells its bounds.
    QTRY_VERIFY(v.progress_text().contains(QStringLiteral("at least")));
    QVERIFY(v.balancing());
    QTest::mouseClick(v.button(QStringLiteral("cancel_button")), Qt::LeftButton);
    // Well before the time limit of 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!v.balancing(), 5000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(sp.count(PromptKind::Error), 0);
    // The best assignment found is kept, as one step, and said not proven with its gap.
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Balance Line \"Hard\""));
    const LineFigures &f = *v.figures();
    QVERIFY(f.unassigned.empty());
    QVERIFY(!f.stations.empty());
    QVERIFY2(v.outcome_text().startsWith(QStringLiteral("Cancelled after")), qPrintable(v.outcome_text()));
    QVERIFY(v.outcome_text().contains(QStringLiteral("a gap of")));
    TMU_VERIFY_PROMPTS(sp);
}

void TestLineBalanceView::balance_of_a_line_changed_meanwhile_is_refused()
{
    LineProject p(QString {});
    lay_out_hard_line(p);
    LineBalanceView &v = p.open(QStringLiteral("Hard"));
    ScriptedPrompts sp;
    QVERIFY(v.balance());
    // Twice the demand while it runs: half the takt, which the stations being found exceed.
    const Linea &l = p.line(QStringLiteral("Hard"));
    LineForm form { l.id, l.nombre, l.partes, l.demanda_dia * 2, l.turnos, l.minutos_turno, l.descanso_turno,
        l.estaciones, l.tareas_ruta };
    QVERIFY(p.doc->upsert_line(form).ok());
    QVERIFY(v.balancing());
    v.cancel_balance();
    QTRY_VERIFY_WITH_TIMEOUT(!v.balancing(), 5000);
    QCOMPARE(sp.count(PromptKind::Error), 1);
    QCOMPARE(sp.last().title, QStringLiteral("Line Changed"));
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Edit Line \"Hard\""));
    QVERIFY(v.figures()->stations.empty());
    QVERIFY(!v.outcome_text().contains(QStringLiteral("Cancelled")));
}

void TestLineBalanceView::balance_abandoned_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the view closed") << "close";
    QTest::newRow("another project opened") << "load";
}

void TestLineBalanceView::balance_abandoned()
{
    QFETCH(QString, how);
    LineProject p(QString {});
    lay_out_hard_line(p);
    LineBalanceView &v = p.open(QStringLiteral("Hard"));
    ScriptedPrompts sp;
    QVERIFY(v.balance());
    QTest::qWait(50);
    if (how == QLatin1String("close")) {
        p.view.reset();
        QVERIFY(!p.doc->can_undo());
        QVERIFY(p.stations(QStringLiteral("Hard")).isEmpty());
        return;
    }
    // The other project has a line under another id; nothing of the old balance reaches it.
    test::ProjectFile other(QStringLiteral("other.tmu"), QStringLiteral(TMU_TEST_DATA "/balance/line.tmu"));
    p.doc->load(other.path);
    QVERIFY(!v.balancing());
    QVERIFY(v.progress_text().isEmpty());
    QTest::qWait(50);
    QVERIFY(!p.doc->can_undo());
    QCOMPARE(v.line_combo()->count(), 5);
    QVERIFY(v.button(QStringLiteral("balance_button"))->isEnabled());
    TMU_VERIFY_PROMPTS(sp);
}

void TestLineBalanceView::without_lines()
{
    LineProject p(QString {});
    LineBalanceView &v = p.open();
    QVERIFY(v.empty_label()->isVisible());
    QVERIFY(v.empty_label()->text().startsWith(QStringLiteral("No lines yet.")));
    QVERIFY(v.line_id().isEmpty());
    for (const char *name : { "balance_button", "edit_button", "relations_button", "delete_button",
             "move_button", "pdf_button", "xlsx_button" })
        QVERIFY2(!v.button(QLatin1String(name))->isEnabled(), name);
    QVERIFY(v.button(QStringLiteral("new_button"))->isEnabled());

    // A line made elsewhere shows at once; deleting it brings the empty page back.
    LineForm form;
    form.nombre = QStringLiteral("First");
    form.partes = { { QStringLiteral("nothing"), 1.0 } };
    form.demanda_dia = 100;
    const EditResult made = p.doc->upsert_line(form);
    QVERIFY(made.ok());
    QVERIFY(!v.empty_label()->isVisible());
    QCOMPARE(v.line_combo()->currentText(), QStringLiteral("First"));
    QCOMPARE(v.line_id(), made.id);
    // Its one part is not there: no tasks to balance, and it says so.
    QVERIFY(!v.button(QStringLiteral("balance_button"))->isEnabled());
    QVERIFY(v.button(QStringLiteral("delete_button"))->isEnabled());
    ScriptedPrompts sp;
    sp.answer_yes();
    QTest::mouseClick(v.button(QStringLiteral("delete_button")), Qt::LeftButton);
    QVERIFY(p.store->lineas().empty());
    QVERIFY(v.empty_label()->isVisible());
    // Exports are someone else's: once given, their buttons hand over the line shown.
    p.doc->undo();
    QString asked;
    v.set_exporters([&](const QString &id) { asked = id; }, {});
    QVERIFY(v.button(QStringLiteral("pdf_button"))->isEnabled());
    QVERIFY(!v.button(QStringLiteral("xlsx_button"))->isEnabled());
    QTest::mouseClick(v.button(QStringLiteral("pdf_button")), Qt::LeftButton);
    QCOMPARE(asked, made.id);
    TMU_VERIFY_PROMPTS(sp);
}

void TestLineBalanceView::line_form_data()
{
    QTest::addColumn<QString>("line"); // empty: New Line…
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("demand");
    QTest::addColumn<int>("stations"); // 0: the takt is the limit
    QTest::addColumn<QString>("refusal"); // title of the box; empty: saved
    QTest::newRow("a new line") << ""
                                << "Final"
                                << "960" << 3 << "";
    QTest::newRow("edited by the takt") << "Pair"
                                        << "Pair"
                                        << "240" << 0 << "";
    QTest::newRow("a demand that is no number") << ""
                                                << "Final"
                                                << "lots" << 0 << "Invalid Number";
    QTest::newRow("a name taken") << ""
                                  << "mixed "
                                  << "960" << 0 << "Duplicate Line Name";
}

void TestLineBalanceView::line_form()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(QString, demand);
    QFETCH(int, stations);
    QFETCH(QString, refusal);
    LineProject p;
    LineBalanceView &v = p.open(line.isEmpty() ? QStringLiteral("Mixed") : line);
    ScriptedPrompts sp;
    const Linea before = line.isEmpty() ? Linea {} : p.line(line);
    QTest::mouseClick(v.button(line.isEmpty() ? QStringLiteral("new_button") : QStringLiteral("edit_button")),
        Qt::LeftButton);
    auto *d = v.findChild<LineDialog *>();
    QVERIFY(d);
    if (line.isEmpty()) {
        QVERIFY(d->part_rows().empty());
        // The parts not on the line yet are offered: P-1, then P-2.
        QCOMPARE(d->part_combo()->count(), 2);
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("add_part_button")), Qt::LeftButton);
        QCOMPARE(d->part_rows().size(), std::size_t(1));
        QCOMPARE(d->part_combo()->count(), 1);
        d->part_rows()[0].share->setText(QStringLiteral("2,5"));
    } else {
        QCOMPARE(d->name_entry()->text(), line);
        QCOMPARE(d->part_rows().size(), before.partes.size());
        QVERIFY(d->by_stations()->isChecked());
    }
    d->name_entry()->setText(name);
    d->demand_entry()->setText(demand);
    // The takt follows what is typed: 480 min a day.
    if (demand == QLatin1String("960"))
        QCOMPARE(d->takt_label()->text(), QStringLiteral("30.0 s per piece  (480.0 min of work a day)"));
    (stations > 0 ? d->by_stations() : d->by_takt())->setChecked(true);
    d->stations_box()->setValue(std::max(1, stations));
    const QByteArray bytes = p.bytes();
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("save_button")), Qt::LeftButton);
    if (!refusal.isEmpty()) {
        QCOMPARE(sp.count(PromptKind::Error), 1);
        QCOMPARE(sp.last().title, refusal);
        QVERIFY(d->isVisible()); // what was typed is still there to mend
        QCOMPARE(p.bytes(), bytes);
        d->close();
        return;
    }
    test::settle();
    QVERIFY(!v.findChild<LineDialog *>());
    const Linea &saved = p.line(name);
    QCOMPARE(saved.demanda_dia, demand.toDouble());
    QCOMPARE(saved.estaciones, stations);
    QCOMPARE(v.line_id(), saved.id); // the view shows the line saved
    if (line.isEmpty()) {
        QCOMPARE(saved.partes.size(), std::size_t(1));
        QCOMPARE(saved.partes[0].participacion, 2.5);
        QCOMPARE(p.doc->undo_name(), QStringLiteral("Add Line \"Final\""));
    } else {
        // The relations stay as they were.
        QVERIFY(saved.precedencias_extra == before.precedencias_extra && saved.separar == before.separar);
        QCOMPARE(v.figure_text(QStringLiteral("takt")), QStringLiteral("120.0 s"));
    }
    TMU_VERIFY_PROMPTS(sp);
}

void TestLineBalanceView::relations_table()
{
    LineProject p;
    LineBalanceView &v = p.open(QStringLiteral("Mixed"));
    ScriptedPrompts sp;
    QTest::mouseClick(v.button(QStringLiteral("relations_button")), Qt::LeftButton);
    auto *d = v.findChild<LineRelationsDialog *>();
    QVERIFY(d);
    QTreeWidget *t = d->table();
    const auto after = [&](int task) { return t->topLevelItem(task)->text(2); };
    // Tack, Seam in the TMU order; Box free.
    QCOMPARE(QStringList({ after(0), after(1), after(2) }), QStringList({ "", "#1", "" }));

    QVERIFY(d->add(LineRelationsDialog::Kind::After, 2, 1));
    QVERIFY(d->add(LineRelationsDialog::Kind::Apart, 0, 2));
    QCOMPARE(after(2), QStringLiteral("#2"));
    QCOMPARE(t->topLevelItem(0)->text(4), QStringLiteral("#3"));
    QVERIFY(!d->add(LineRelationsDialog::Kind::Apart, 2, 0)); // the same pair
    QCOMPARE(sp.last().title, QStringLiteral("Relation Not Added"));
    // The TMU order's link taken out with the keyboard, then put back by adding it.
    t->setFocus();
    t->setCurrentItem(t->topLevelItem(1)->child(0));
    QTest::keyClick(t, Qt::Key_Delete);
    QCOMPARE(after(1), QString());
    QCOMPARE(d->relations().precedencias_quitadas.size(), std::size_t(1));
    QVERIFY(d->add(LineRelationsDialog::Kind::After, 1, 0));
    QVERIFY(d->relations().precedencias_quitadas.empty());
    QVERIFY(d->relations().precedencias_extra.size() == 1);

    // A cycle is refused by the document with its tasks named, and the dialog stays.
    QVERIFY(d->add(LineRelationsDialog::Kind::After, 0, 2));
    const QByteArray bytes = p.bytes();
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("save_button")), Qt::LeftButton);
    QCOMPARE(sp.last().title, QStringLiteral("Relations Not Saved"));
    QVERIFY2(sp.last().text.startsWith(QStringLiteral("The precedence relations form a cycle")),
        qPrintable(sp.last().text));
    QVERIFY(d->isVisible());
    QCOMPARE(p.bytes(), bytes);
    // Without it the table is saved as one step, and the line's figures follow.
    t->setCurrentItem(t->topLevelItem(0)->child(0));
    QVERIFY(t->currentItem()->text(1).startsWith(QStringLiteral("comes after #3")));
    QVERIFY(d->remove_current());
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("save_button")), Qt::LeftButton);
    test::settle();
    const Linea &l = p.line(QStringLiteral("Mixed"));
    QCOMPARE(l.precedencias_extra.size(), std::size_t(1));
    QCOMPARE(l.separar.size(), std::size_t(1));
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Edit Relations of Line \"Mixed\""));
    QCOMPARE(v.figures()->tasks.problem.apart.size(), std::size_t(1));
}

// The view's own exports: the report and the workbook of the line shown, where the user chose;
// a folder that is not there is said, and nothing is left behind.
void TestLineBalanceView::exports_write_the_line_shown()
{
    LineProject p;
    p.lay_out(QStringLiteral("Pair"), Stations { { 0 }, { 1, 2 } });
    LineBalanceView &v = p.open(QStringLiteral("Pair"));
    QVERIFY(v.button(QStringLiteral("pdf_button"))->isEnabled());
    QVERIFY(v.button(QStringLiteral("xlsx_button"))->isEnabled());
    QTemporaryDir out;
    const QString pdf = out.filePath("pair.pdf"), book = out.filePath("pair.xlsx");
    ScriptedPrompts sp;
    sp.answer_file(pdf).answer_file(book).answer_file(out.filePath("none/pair.xlsx"));
    QTest::mouseClick(v.button(QStringLiteral("pdf_button")), Qt::LeftButton);
    QCOMPARE(sp.last().title, QStringLiteral("Export Complete"));
    QTest::mouseClick(v.button(QStringLiteral("xlsx_button")), Qt::LeftButton);
    QCOMPARE(sp.last().title, QStringLiteral("Export Complete"));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-");
    XlsxReader reader(book);
    QVERIFY(reader.sheet_names().contains(QStringLiteral("Stations")));
    QTest::mouseClick(v.button(QStringLiteral("xlsx_button")), Qt::LeftButton);
    QCOMPARE(sp.last().title, QStringLiteral("Export Failed"));
    QVERIFY(!QFileInfo::exists(out.filePath("none")));
    TMU_VERIFY_PROMPTS(sp);
}

QTEST_MAIN(TestLineBalanceView)
#include "test_line_balance_view.moc"
