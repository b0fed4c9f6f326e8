/*
 * Drives a Document over copies of two fixture projects and checks what each edit leaves in the
 * store, in the file, in the undo history and in the change signals. A fuzzer makes random edits
 * through the document's public calls; one test then undoes and redoes the whole run and compares
 * file bytes, another compares the signalled events with the real difference between two states.
 * The remaining tests take one rule at a time: refusals, the dirty mark, failed and background
 * writes, locks and read-only projects, and the stations of a line. A test builds its own project,
 * so the tests share no state, and setup edits must come before the bytes, version or step count
 * that later checks compare with.
 */
#include "document/document.h"

#include "balance/line_figures.h"

#include "model/errors.h"
#include "model/project_file.h"
#include "support/project_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QHash>

#include <algorithm>
#include <cmath>

using namespace tmu;

namespace {

// A copy of the round-trip fixture, saved and open as a document.
struct Project : test::ProjectFile {
    // Being a member of the derived struct, the document is destroyed before the ProjectFile base,
    // so it can still finish its work on the store and the folder while it closes.
    std::unique_ptr<Document> doc;

    // The store is put in its opened-and-saved state before the document takes it over. The tests
    // rely on this: a new Project is not dirty and has nothing to undo.
    Project()
        : ProjectFile(QStringLiteral("p.tmu"), QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"))
    {
        test::open_as_saved(*store);
        doc = std::make_unique<Document>(store);
    }
};

// Random edits of every kind over whatever the project holds, valid and refused ones alike.
class EditFuzzer {
public:
    // The seed fixes the sequence of draws, so a failing run can be repeated from the seed in the
    // test row's name. The fuzzer keeps a reference to the document, which must outlive it.
    EditFuzzer(Document &doc, quint32 seed)
        : doc_(doc)
        , rng_(seed)
    {
    }

    // Makes at most one edit and ignores its result, because a refusal is as useful here as an
    // edit that lands. Some helpers return without an edit when the project holds nothing they
    // could work on.
    void step()
    {
        // The draw is 0 to 19. The process form and the part form own two values each, so each
        // comes up in 2 steps of 20, against 1 in 20 for the other kinds.
        switch (rng_.bounded(20)) {
        case 0:
            doc_.upsert_resource(pick_id(store().recursos()), name(), text());
            break;
        case 1:
            doc_.delete_resource(pick_id(store().recursos()));
            break;
        case 2: {
            // Each process joins the scope with a chance of one in three, so an empty scope comes
            // up too.
            QStringList scope;
            for (const Area &a : store().areas())
                if (rng_.bounded(3) == 0)
                    scope << a.id;
            // One draw in eight is NaN. The others run from -10 to 39.75 in steps of a quarter,
            // which a double holds exactly: a draw of 100 gives 100 / 4 - 10 = 15.
            const double pct = rng_.bounded(8) == 0 ? std::nan("") : rng_.bounded(200) / 4.0 - 10;
            doc_.upsert_factor(pick_id(store().factores()), name(), text(), pct, scope);
            break;
        }
        case 3:
            doc_.delete_factor(pick_id(store().factores()));
            break;
        case 4:
            doc_.move_factor(pick_id(store().factores()), rng_.bounded(2) ? 1 : -1);
            break;
        case 5:
        case 6:
            doc_.upsert_process(process_form());
            break;
        case 7:
            doc_.delete_process(pick_id(store().areas()));
            break;
        case 8:
        case 9:
            doc_.upsert_part(part_form());
            break;
        case 10:
            doc_.delete_part(pick_id(store().partes()));
            break;
        case 11:
            // The second draw brings this down to one step in 120 on average, so the parts are not
            // wiped out so often that the other edits find none.
            if (rng_.bounded(6) == 0)
                doc_.delete_all_parts();
            break;
        case 12:
            labor();
            break;
        case 13:
            counts();
            break;
        case 14:
            import_parts();
            break;
        case 15:
            import_attributes();
            break;
        case 16:
            line_form();
            break;
        case 17:
            move_task();
            break;
        case 18:
            relations();
            break;
        case 19:
            // One time in four the line is deleted and otherwise it is balanced, so lines live
            // long enough to be moved, related and balanced.
            if (rng_.bounded(4) == 0)
                doc_.delete_line(pick_id(store().lineas()));
            else
                balance_line();
            break;
        }
    }

private:
    // Read through the document at each use, so a draw sees the records as the last edit, undo or
    // load left them.
    const DataStore &store() const { return doc_.store(); }

    // Works on any record list whose items have an id. The id comes back as a copy, so it stays
    // valid when the edit it is passed to moves or removes the record.
    template <class V> QString pick_id(const V &list)
    {
        // Now and then an id that is not there, or none (a new record).
        const quint32 r = rng_.bounded(10);
        if (r == 0)
            return QStringLiteral("missing");
        // The test for an empty list must come before the pick below, which would otherwise index
        // into a list with no element. With records present, 8 draws in 10 name a real one.
        if (r == 1 || list.empty())
            return QString();
        return list[rng_.bounded(quint32(list.size()))].id;
    }
    QString name()
    {
        // Several names differ only in case, in a trailing space or in ß against SS, and two are
        // blank. They steer the edits towards the duplicate-name and missing-name rules.
        static const QStringList names { "Bending", "bending ", "Weld", "Paint", "Ñandú", "", "  ", "Straße",
            "STRASSE", "Cut" };
        return names[rng_.bounded(names.size())];
    }
    QString text() { return QString::number(rng_.bounded(1000)); }

    // Builds a form for a new process or for one that exists. In the second case it starts from
    // the stored definitions, so kept TMUs go back under their own ids while names, variants and
    // the setup mark change.
    ProcessForm process_form()
    {
        ProcessForm f;
        f.id = pick_id(store().areas());
        f.nombre = name();
        // Null for a new record and meant to be null for an id that is not there; both then build
        // their TMUs from blank definitions.
        const Area *old = f.id.isEmpty() ? nullptr : store().get_area(f.id);
        // Between 0 and 3 TMUs. A process that has more loses those at the end: with 3 stored and
        // n = 1, the form holds the first one and drops two.
        const int n = int(rng_.bounded(4));
        for (int i = 0; i < n; ++i) {
            VarDef v;
            if (old && i < int(old->variables.size()))
                v = old->variables[std::size_t(i)];
            // One name in eight is empty, and the others come from T0 to T4, so two TMUs of one
            // form can carry the same name.
            v.nombre = rng_.bounded(8) == 0 ? QString() : QStringLiteral("T%1").arg(rng_.bounded(5));
            v.unidad = QStringLiteral("pza");
            const int k = int(rng_.bounded(4));
            QStringList vs;
            // Up to three variants out of V0 to V3, drawn independently, so a variant can appear
            // twice in the list.
            for (int j = 0; j < k; ++j)
                vs << QStringLiteral("V%1").arg(rng_.bounded(4));
            // A rename needs a first variant on both sides. The old text is read from the stored
            // definition, while v.id is still the stored id because v was copied from it.
            if (old && i < int(old->variables.size()) && !old->variables[std::size_t(i)].variantes.isEmpty()
                && !vs.isEmpty()) {
                VariantRename r { v.id, old->variables[std::size_t(i)].variantes.first(), vs.first() };
                // Equal texts are no rename. For different ones a coin decides, so the same kind
                // of change is tried with and without carrying the old variant over to the new
                // text.
                if (r.old_text != r.new_text && rng_.bounded(2))
                    f.carry_over.push_back(r);
            }
            v.variantes = vs;
            v.is_setup = rng_.bounded(2);
            f.variables.push_back(v);
        }
        for (const Recurso &r : store().recursos())
            if (rng_.bounded(2))
                f.recurso_ids << r.id;
        return f;
    }

    // Draws create apart from the id, so a form may ask to create a part while naming an existing
    // one, or to change one while naming none.
    PartForm part_form()
    {
        PartForm f;
        f.id = pick_id(store().partes());
        f.create = rng_.bounded(3) == 0;
        // Twelve numbers and two revisions make at most 24 named parts, so forms soon run into
        // parts that are already there.
        f.numero = rng_.bounded(10) == 0 ? QString() : QStringLiteral("P-%1").arg(rng_.bounded(12));
        f.revision = rng_.bounded(2) ? QString() : QStringLiteral("b");
        f.descripcion = text();
        f.familia = name();
        // One entry for each slot the process can have, with its box ticked or clear at random, so
        // saving an existing part adds some slots to its route and takes others off.
        for (const Area &a : store().areas())
            for (const QString &k : detail::area_route_slots(a))
                f.route_slots.push_back({ a.id, k, bool(rng_.bounded(2)) });
        return f;
    }

    // Uses the first TMU of a process and needs it to have variants. Without a process, a TMU or a
    // variant there is nothing to draw from, and the step makes no edit.
    void labor()
    {
        if (store().areas().empty())
            return;
        const Area &a = store().areas()[rng_.bounded(quint32(store().areas().size()))];
        if (a.variables.empty() || a.variables[0].variantes.isEmpty())
            return;
        const VarDef &v = a.variables[0];
        // One value in ten is infinite. The others run from -1 to 11.375 in eighths, so negative
        // labor is tried as well: a draw of 4 gives 4 / 8 - 1 = -0.5.
        const double value = rng_.bounded(10) == 0 ? INFINITY : rng_.bounded(100) / 8.0 - 1;
        doc_.set_labor({ a.id, v.id, v.nombre, v.variantes[rng_.bounded(v.variantes.size())] }, value);
    }

    // Fills in the counts of one part for all the slots it has, as one edit.
    void counts()
    {
        if (store().partes().empty())
            return;
        const NumeroParte &p = store().partes()[rng_.bounded(quint32(store().partes().size()))];
        std::vector<SlotCountsForm> slots_form;
        for (const auto &[aid, area_slots] : p.areas)
            for (const auto &[key, slot] : area_slots) {
                SlotCountsForm s { aid, key, {} };
                // Counts run from 0 to 4 in halves. The same TMU id is used in each slot, whether
                // or not that slot's process defines it.
                s.vars[QStringLiteral("v1")].set(QStringLiteral("M4"), rng_.bounded(9) / 2.0);
                slots_form.push_back(s);
            }
        // One time in eight the part id is unknown although the slots are those of a real part.
        doc_.set_part_counts(rng_.bounded(8) == 0 ? QStringLiteral("missing") : p.id, slots_form);
    }

    // The cells follow the order number, revision, description, family, client, model code and
    // quoted by, which the unchanged parts import further down uses too.
    void import_parts()
    {
        SheetRows rows;
        // Zero to four rows, so an empty sheet is imported now and then. Numbers run from P-0 to
        // P-14 and the part form draws P-0 to P-11, so rows can meet existing parts or bring new
        // ones.
        const int n = int(rng_.bounded(5));
        for (int i = 0; i < n; ++i)
            rows.rows.push_back({ CellValue(QStringLiteral("P-%1").arg(rng_.bounded(15))),
                CellValue(rng_.bounded(2) ? QString() : QStringLiteral("B")), CellValue(text()),
                CellValue(name()), CellValue(QString()), CellValue(QString()), CellValue(QString()) });
        doc_.import_parts(rows);
    }

    // Makes a sheet from the template rows of the current project, so the rows name real parts,
    // processes and TMUs, and changes just the counts.
    void import_attributes()
    {
        SheetRows rows;
        for_each_attribute_template_row(store(), [&](const AttributeTemplateRow &t) {
            // Skips two rows in three, so a sheet covers part of the project and the rest must
            // keep its counts.
            if (rng_.bounded(3))
                return;
            // Null where the slot has no resource; the cell is then left empty instead of naming
            // one.
            const Recurso *r = store().get_recurso(*t.recurso_key);
            rows.rows.push_back(
                { CellValue(t.parte->numero), CellValue(t.parte->revision), CellValue(QString()),
                    CellValue(t.area->nombre), CellValue(r ? r->nombre : QString()), CellValue(t.tmu->nombre),
                    CellValue(QString()), CellValue(*t.variante), CellValue(double(rng_.bounded(7))) });
        });
        // The import runs after the walk has ended. During the walk the rows point into the
        // store's records, which the import may change.
        doc_.import_attributes(rows);
    }

    // A line over some of the parts, now and then with a figure the form refuses.
    void line_form()
    {
        // With no part drawn, the form is one the line rules refuse, so a project with few parts
        // sees many refusals here.
        LineForm f;
        f.id = pick_id(store().lineas());
        f.nombre = name();
        for (const NumeroParte &p : store().partes())
            if (rng_.bounded(3) == 0)
                f.partes.push_back({ p.id, 1.0 + rng_.bounded(3) });
        // A share of zero goes on the last part, and only if there is one, since back() on an
        // empty list is undefined.
        if (!f.partes.empty() && rng_.bounded(8) == 0)
            f.partes.back().participacion = 0.0;
        f.demanda_dia = rng_.bounded(10) == 0 ? std::nan("") : 10.0 + rng_.bounded(500);
        f.descanso_turno = rng_.bounded(10) == 0 ? 500.0 : 30.0;
        // Between 0 and 3 stations. Zero fixes no count, and balance_line() then looks for the
        // fewest stations that keep to the takt.
        f.estaciones = int(rng_.bounded(4));
        f.tareas_ruta = rng_.bounded(4) == 0;
        doc_.upsert_line(f);
    }

    // Points into the store's list, or is null when there are no lines. Use it before the next
    // edit, which may move the list's records.
    const Linea *some_line()
    {
        const auto &lines = store().lineas();
        return lines.empty() ? nullptr : &lines[rng_.bounded(quint32(lines.size()))];
    }

    void move_task()
    {
        const Linea *line = some_line();
        if (!line)
            return;
        const LineFigures f = line_figures(*line, store());
        if (f.tasks.tasks.empty())
            return;
        const int t = int(rng_.bounded(quint32(f.tasks.tasks.size())));
        // The target runs from 0 up to the number of stations. With 3 stations, 0 to 2 are
        // existing ones and 3 asks for a fourth.
        doc_.move_line_task(
            line->id, f.tasks.tasks[std::size_t(t)].key, int(rng_.bounded(quint32(f.stations.size() + 1))));
    }

    // Random relations among the line's tasks: cycles and contradicting zoning come back refused.
    void relations()
    {
        const Linea *line = some_line();
        if (!line)
            return;
        const LineTasks tasks = line_tasks(*line, store());
        // With fewer than two tasks there is no pair of different tasks to relate.
        if (tasks.tasks.size() < 2)
            return;
        // The two ends are drawn independently, so a pair may name the same task twice, which is
        // one more case for the checks.
        const auto pair = [&] {
            const auto n = quint32(tasks.tasks.size());
            return LineaPar { tasks.tasks[rng_.bounded(n)].key, tasks.tasks[rng_.bounded(n)].key };
        };
        LineRelations r;
        // Each of the four lists gets 0 to 2 pairs. The count is drawn once, when the inner loop
        // starts, not again on each turn.
        for (auto *list : { &r.precedencias_extra, &r.precedencias_quitadas, &r.compartir, &r.separar })
            for (quint32 i = rng_.bounded(3); i > 0; --i)
                list->push_back(pair());
        doc_.set_line_relations(line->id, r);
    }

    // The balancer's stations, or now and then stations that leave a task out.
    void balance_line()
    {
        const Linea *line = some_line();
        if (!line)
            return;
        const LineTasks tasks = line_tasks(*line, store());
        if (tasks.tasks.empty())
            return;
        balance::Options o;
        // Bounds each solve, since this runs many times within one test. A solve that brings no
        // usable result is dropped by the r.ok() test below.
        o.time_limit_seconds = 0.5;
        // A line with a fixed number of stations is balanced for the shortest cycle; one without
        // is balanced for the fewest stations within its takt time.
        const balance::Result r = line->estaciones > 0
            ? balance::shortest_cycle(tasks.problem, line->estaciones, o)
            : balance::fewest_stations(tasks.problem, line->takt_seconds(), o);
        if (!r.ok())
            return;
        // The solver speaks in task numbers, which hold just for this task list; the project
        // stores keys, so the stations are translated before they are set.
        auto keys = station_keys(tasks, r.stations);
        // Both tests for emptiness come before pop_back(), which is undefined on an empty list.
        // The task taken out makes the document refuse the stations.
        if (rng_.bounded(5) == 0 && !keys.empty() && !keys.back().empty())
            keys.back().pop_back();
        doc_.set_line_stations(line->id, keys);
    }

    Document &doc_;
    QRandomGenerator rng_;
};

// What really differs between two states of one list, by id: the records each change event must
// name, and a move only where the order of the records kept changed.
template <class T>
void expect_described(const std::vector<T> &before, const std::vector<T> &after, RecordKind kind,
    const ChangeSet &told, const QString &where)
{
    // The maps point into the two lists passed in, so both must stay unchanged until the checks
    // end; the caller passes its own copy as the earlier state.
    QHash<QString, const T *> was, now;
    for (const T &r : before)
        was.insert(r.id, &r);
    for (const T &r : after)
        now.insert(r.id, &r);
    // Just the records present on both sides count for the order. Going from r1, r2, r3 to r1, r3
    // leaves r1, r3 in both lists, so a removal alone is no move.
    QStringList order_before, order_after;
    for (const T &r : before)
        if (now.contains(r.id))
            order_before << r.id;
    for (const T &r : after)
        if (was.contains(r.id))
            order_after << r.id;
    // Matches kind, change and id together, because one edit can tell of several kinds, as when
    // deleting a resource also changes the processes that use it.
    auto has = [&](Change c, const QString &id) {
        for (const ChangeEvent &e : told.events())
            if (e.kind == kind && e.change == c && e.id == id)
                return true;
        return false;
    };
    // QVERIFY2 leaves this helper at the first failure and marks the test as failed, but the
    // caller goes on with its next line.
    for (const T &r : before)
        if (!now.contains(r.id))
            QVERIFY2(has(Change::Removed, r.id), qPrintable(where + QStringLiteral(": removed ") + r.id));
    for (const T &r : after) {
        if (!was.contains(r.id))
            QVERIFY2(has(Change::Inserted, r.id), qPrintable(where + QStringLiteral(": inserted ") + r.id));
        else if (!(*was.value(r.id) == r))
            QVERIFY2(has(Change::Changed, r.id), qPrintable(where + QStringLiteral(": changed ") + r.id));
    }
    // One Moved event of this kind is enough, whichever record it names: a swap of two records can
    // be told from either side.
    if (order_before != order_after)
        QVERIFY2(std::any_of(told.events().begin(), told.events().end(),
                     [&](const ChangeEvent &e) { return e.kind == kind && e.change == Change::Moved; }),
            qPrintable(where + QStringLiteral(": moved")));
    // Nothing is told that did not happen.
    for (const ChangeEvent &e : told.events()) {
        // The set holds events of other kinds too, which are judged in their own call with their
        // own lists.
        if (e.kind != kind)
            continue;
        switch (e.change) {
        case Change::Inserted:
            QVERIFY2(now.contains(e.id) && !was.contains(e.id),
                qPrintable(where + QStringLiteral(": told inserted ") + e.id));
            break;
        case Change::Removed:
            QVERIFY2(was.contains(e.id) && !now.contains(e.id),
                qPrintable(where + QStringLiteral(": told removed ") + e.id));
            break;
        case Change::Changed:
            // The two contains() tests must come first. value() gives a null pointer for an id
            // that is not in the map, and the comparison dereferences both.
            QVERIFY2(was.contains(e.id) && now.contains(e.id) && !(*was.value(e.id) == *now.value(e.id)),
                qPrintable(where + QStringLiteral(": told changed %1 ").arg(int(kind)) + e.id));
            break;
        case Change::Moved:
            QVERIFY2(order_before != order_after, qPrintable(where + QStringLiteral(": told moved ") + e.id));
            break;
        }
    }
}

// Runs the check above once for each record list of the project. The routing settings are a single
// optional member without an id, so they have no call here.
void expect_described(
    const Proyecto &before, const Proyecto &after, const ChangeSet &told, const QString &where)
{
    // Such a set stands for a change of the whole project and is not checked record by record.
    if (told.everything())
        return;
    expect_described(before.recursos, after.recursos, RecordKind::Resource, told, where);
    expect_described(before.areas, after.areas, RecordKind::Process, told, where);
    expect_described(before.partes, after.partes, RecordKind::Part, told, where);
    expect_described(before.factores, after.factores, RecordKind::Factor, told, where);
    expect_described(before.tiempos_ciclo, after.tiempos_ciclo, RecordKind::LaborRecord, told, where);
    expect_described(before.lineas, after.lineas, RecordKind::Line, told, where);
}

// The lines fixture open as a document: Weld's Tack (9 s) and Seam (14.4 s) under Cell 1, then
// Pack's Box (3.6 s) on P-1; "Mixed" weighs in P-2 (Tack 18 s) 3 to 1 at a takt of 18 s.
struct LineProject : test::ProjectFile {
    std::unique_ptr<Document> doc;

    LineProject()
        : ProjectFile(QStringLiteral("l.tmu"), QStringLiteral(TMU_TEST_DATA "/balance/line.tmu"))
    {
        test::open_as_saved(*store);
        doc = std::make_unique<Document>(store);
    }
    // The reference points into the store's list, so copy the id before an edit that may move the
    // records. An unknown name ends the program through qFatal, which is why no return follows.
    const Linea &line(const QString &name) const
    {
        for (const Linea &l : store->lineas())
            if (l.nombre == name)
                return l;
        qFatal("no line %s", qPrintable(name));
    }
    // Stations of task numbers as the project keeps them.
    std::vector<std::vector<LineaTarea>> keys(const QString &name, const QList<QList<int>> &stations) const
    {
        // Task numbers are places in the list line_tasks() gives. For "Mixed", 0 is Tack, 1 is
        // Seam and 2 is Box, and the test rows below are written in these numbers.
        const LineTasks tasks = line_tasks(line(name), *store);
        balance::Stations numbered;
        for (const auto &st : stations)
            numbered.push_back(std::vector<int>(st.begin(), st.end()));
        return station_keys(tasks, numbered);
    }
    // The way back from keys(): reads the stored stations as task numbers again, so a test can
    // compare them directly with the ones it set.
    QList<QList<int>> stations(const QString &name) const
    {
        const LineFigures f = line_figures(line(name), *store);
        QList<QList<int>> out;
        for (const StationLoad &st : f.stations)
            out << QList<int>(st.tasks.begin(), st.tasks.end());
        return out;
    }
};

// Every change set the document signals, in order.
struct ChangeLog {
    std::vector<ChangeSet> sets;
    // The handler keeps a pointer to this log, so the log must not be copied or moved to another
    // place while the document can still signal.
    explicit ChangeLog(Document &doc)
    {
        QObject::connect(
            &doc, &Document::records_changed, &doc, [this](const ChangeSet &c) { sets.push_back(c); });
    }
    QStringList last() const
    {
        // Both tables are indexed by the enum's number, so their texts must stay in the order of
        // RecordKind and Change. A kind added in the middle would shift the names after it.
        static const char *kinds[] = { "resource", "process", "part", "factor", "labor", "line", "routing" };
        static const char *changes[] = { "inserted", "changed", "moved", "removed" };
        QStringList out;
        // Without this test back() would be called on an empty list, when nothing has been
        // signalled yet.
        if (sets.empty())
            return out;
        if (sets.back().everything())
            return { QStringLiteral("everything") };
        // The events keep the order of the set, and the tests compare that order too.
        for (const ChangeEvent &e : sets.back().events())
            out << QStringLiteral("%1 %2 %3").arg(kinds[int(e.kind)], changes[int(e.change)], e.id);
        return out;
    }
};

} // namespace

using Stations = QList<QList<int>>;
// Lets the nested list travel as a test column through addColumn and QFETCH. It has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Stations)

class TestDocument : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first, to fill the rows for the slot of the same name
    // without the ending, so the two names must change together.
    void undo_all_restores_the_file_redo_all_replays_it_data();
    void undo_all_restores_the_file_redo_all_replays_it();
    void delete_resource_cascade_comes_back_whole();
    void delete_given_the_records_own_id();
    void refused_edit_leaves_no_step_and_no_write();
    void edit_that_changes_nothing_is_no_step_data();
    void edit_that_changes_nothing_is_no_step();
    void dirty_mark_follows_the_saved_contents();
    void routing_settings_are_one_undoable_edit();
    void failed_autosave_stays_undoable();
    void background_autosave_failure_is_told_later();
    void closing_lands_the_last_autosave_under_the_lock();
    void history_drops_oldest_first_never_the_newest();
    void project_it_may_not_write_opens_read_only_data();
    void project_it_may_not_write_opens_read_only();
    void stale_lock_and_leftovers_go_on_opening();
    void change_events_name_what_each_edit_did_data();
    void change_events_name_what_each_edit_did();
    void change_events_cover_every_record_that_differs();
    void moving_a_task_by_hand_data();
    void moving_a_task_by_hand();
    void balanced_stations_are_checked_against_the_line_data();
    void balanced_stations_are_checked_against_the_line();
    void line_form_and_relations_refusals_data();
    void line_form_and_relations_refusals();
};

void TestDocument::undo_all_restores_the_file_redo_all_replays_it_data()
{
    QTest::addColumn<quint32>("seed");
    // The u suffix matters: a value must have the column's exact type, and a plain 1 would be an
    // int.
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 7") << 7u;
    QTest::newRow("seed 2026") << 2026u;
}

void TestDocument::undo_all_restores_the_file_redo_all_replays_it()
{
    QFETCH(quint32, seed);
    Project p;
    const QByteArray original = p.bytes();
    const Proyecto original_records = p.store->proyecto();
    // An empty file would make the later byte comparisons pass without proving anything.
    QVERIFY(!original.isEmpty());

    EditFuzzer fuzz(*p.doc, seed);
    // A generator of its own for undo and redo, so changing how often they happen does not use up
    // draws of the fuzzer.
    QRandomGenerator rng(seed + 1);
    // The line edits are refused more often than the others: enough steps of every kind land.
    for (int i = 0; i < 750; ++i) {
        fuzz.step();
        // Some undo and redo on the way, so later edits drop redo steps too.
        if (rng.bounded(10) == 0)
            p.doc->undo();
        else if (rng.bounded(20) == 0)
            p.doc->redo();
    }
    // Goes to the newest step first, so the saved bytes and the step count describe the end of the
    // history and not a place in its middle.
    while (p.doc->can_redo())
        p.doc->redo();
    const QByteArray after = p.bytes();
    const std::size_t steps = p.doc->history().undo_count();
    // Guards against a run in which nearly everything was refused and the undo below would have
    // little to take back.
    QVERIFY(steps > 150);

    while (p.doc->can_undo())
        p.doc->undo();
    // Compares the file as well as the records in memory: an undo that restored the records but
    // wrote them in another order or form would fail here.
    QCOMPARE(p.bytes(), original);
    QVERIFY(p.store->proyecto() == original_records);
    QVERIFY(!p.doc->is_dirty());

    while (p.doc->can_redo())
        p.doc->redo();
    QCOMPARE(p.doc->history().undo_count(), steps);
    // Equal bytes mean that redo brought back the same records with the ids they first got; making
    // the edits afresh would give new records new ids.
    QCOMPARE(p.bytes(), after);
}

// Deleting a resource also takes it off the processes and the part routes that use it. One undo
// must bring all of this back, so the whole cascade has to be one step.
void TestDocument::delete_resource_cascade_comes_back_whole()
{
    Project p;
    const QByteArray original = p.bytes();
    // r2 is on process a1 and holds a route slot of part p1.
    QVERIFY(p.doc->delete_resource(QStringLiteral("r2")).ok());
    QVERIFY(!p.store->get_area(QStringLiteral("a1"))->recurso_ids.contains(QStringLiteral("r2")));
    QVERIFY(!p.store->partes()[0].areas.get(QStringLiteral("a1"))->contains(QStringLiteral("r2")));
    QVERIFY(p.doc->undo_name().startsWith(QStringLiteral("Delete Resource \"")));
    const QString undone = p.doc->undo();
    // undo() returns the name of the step it took back, which is then the step redo() offers.
    QCOMPARE(undone, p.doc->redo_name());
    QCOMPARE(p.bytes(), original);
    // After one undo nothing is left, so the cascade did not add steps of its own.
    QVERIFY(!p.doc->can_undo());
    QVERIFY(p.doc->undo().isEmpty()); // nothing to undo: nothing happens
    QCOMPARE(p.bytes(), original);
}

// A screen may pass the id held by the record itself; the delete moves that record away, and
// its cascade must still take out the deleted id, not the one that moved into its place.
void TestDocument::delete_given_the_records_own_id()
{
    Project p;
    const QByteArray original = p.bytes();
    // The argument is the id inside the stored record itself. Removing r1 moves r2 into its place,
    // so a reference read afterwards would say r2.
    QCOMPARE(p.doc->delete_resource(p.store->recursos()[0].id).id, QStringLiteral("r1"));
    // The process listed both resources. Had the cascade followed the moved record, r1 would be
    // left here and r2 gone.
    QCOMPARE(p.store->get_area(QStringLiteral("a1"))->recurso_ids, QStringList { QStringLiteral("r2") });
    QCOMPARE(p.doc->delete_process(p.store->areas()[0].id).id, QStringLiteral("a1"));
    // The second factor applied to both processes, and the deleted one has to leave its scope.
    QCOMPARE(p.store->factores()[1].area_ids, QStringList { QStringLiteral("a2") });
    for (const TiempoCiclo &t : p.store->tiempos_ciclo())
        QVERIFY(t.area_id != QStringLiteral("a1"));
    // Two deletes were made, so two undos lead back to the original file.
    p.doc->undo();
    p.doc->undo();
    QCOMPARE(p.bytes(), original);
}

void TestDocument::edit_that_changes_nothing_is_no_step_data()
{
    QTest::addColumn<QString>("edit");
    for (const char *e :
        { "resource", "factor", "labor", "process", "part", "counts", "parts import", "attributes import" })
        QTest::newRow(e) << QString::fromLatin1(e);
}

// Each record saved again with what it holds: made, but no step, no write, no signal.
void TestDocument::edit_that_changes_nothing_is_no_step()
{
    QFETCH(QString, edit);
    Project p;
    const QByteArray before = p.bytes();
    const qint64 version = p.store->data_version();
    QSignalSpy changed(p.doc.get(), &Document::changed);
    const DataStore &s = *p.store;
    // The two import branches do not set this result. They check their own counters and leave it
    // at its default, which passes the check for a refusal at the end.
    EditResult r;
    if (edit == u"resource") {
        const Recurso &x = s.recursos().at(0);
        r = p.doc->upsert_resource(x.id, x.nombre, x.descripcion);
    } else if (edit == u"factor") {
        const Factor &x = s.factores().at(0);
        r = p.doc->upsert_factor(x.id, x.nombre, x.descripcion, x.porcentaje.value(), x.area_ids);
    } else if (edit == u"labor") {
        const TiempoCiclo &x = s.tiempos_ciclo().at(0);
        r = p.doc->set_labor({ x.area_id, x.var_id, x.var_nombre, x.variante }, x.labor_directo.value());
    } else if (edit == u"process") {
        // The first process the dialog could save as it is (the fixture holds odd ones too).
        for (const Area &x : s.areas()) {
            const ProcessForm f { x.id, x.nombre, x.variables, x.recurso_ids, {} };
            // check_process() tells whether the form would be refused without making the edit, so
            // trying one process after another leaves no trace.
            if (!p.doc->check_process(f)) {
                r = p.doc->upsert_process(f);
                break;
            }
            // Set again for each process that cannot be saved. If none can, this refusal remains
            // and the check at the end fails instead of passing with nothing tried.
            r = EditResult { Refusal { QStringLiteral("none"), {} }, {} };
        }
    } else if (edit == u"parts import") {
        // Every part as a row of the sheet, texts as they are.
        SheetRows rows;
        for (const NumeroParte &x : s.partes())
            rows.rows.push_back(
                { CellValue(x.numero), CellValue(x.revision), CellValue(x.descripcion), CellValue(x.familia),
                    CellValue(x.cliente), CellValue(x.codigo_modelo), CellValue(x.cotizador) });
        // Each part counts as updated although its contents stay the same: the counter tells of
        // rows matched, not of records that differ.
        QCOMPARE(p.doc->import_parts(rows).actualizados, int(s.partes().size()));
    } else if (edit == u"attributes import") {
        // The attributes template's rows, counts as they are.
        SheetRows rows;
        for_each_attribute_template_row(s, [&](const AttributeTemplateRow &t) {
            const Recurso *res = s.get_recurso(*t.recurso_key);
            rows.rows.push_back({ CellValue(t.parte->numero), CellValue(t.parte->revision), CellValue(),
                CellValue(t.area->nombre), CellValue(res ? res->nombre : QString()), CellValue(t.tmu->nombre),
                CellValue(), CellValue(*t.variante), CellValue(t.count) });
        });
        // With no rows the import would do nothing anyway, and the test would prove nothing.
        QVERIFY(!rows.rows.empty());
        QCOMPARE(p.doc->import_attributes(rows).updated, int(rows.rows.size()));
    } else {
        const NumeroParte &x = s.partes().at(0);
        // The slot loops below need at least one process on the route to have something to save.
        QVERIFY(!x.areas.empty());
        if (edit == u"part") {
            PartForm f { x.id, false, x.numero, x.revision, x.descripcion, x.familia, x.cliente,
                x.codigo_modelo, x.cotizador, {} };
            // Takes over each slot with its own on or off mark, because a slot missing from the
            // form or ticked differently would be a real change.
            for (const auto &[aid, area_slots] : x.areas)
                for (const auto &[key, slot] : area_slots)
                    f.route_slots.push_back({ aid, key, slot.activa });
            // A clear box for a slot the part does not have adds none.
            f.route_slots.push_back({ s.areas().at(0).id, QStringLiteral("no-such-resource"), false });
            r = p.doc->upsert_part(f);
        } else {
            std::vector<SlotCountsForm> counts;
            for (const auto &[aid, area_slots] : x.areas)
                for (const auto &[key, slot] : area_slots) {
                    // A copy, so the extra zero count goes into the form and not into the stored
                    // slot.
                    SlotVars vars = slot.vars;
                    // A count not stored reads as 0, and 0 it stays.
                    vars[QStringLiteral("tmu-not-counted")].set(QStringLiteral("v"), 0.0);
                    counts.push_back({ aid, key, vars });
                }
            r = p.doc->set_part_counts(x.id, counts);
        }
    }
    QVERIFY(r.ok());
    QVERIFY(!p.doc->can_undo());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(p.store->data_version(), version);
    // A write still waiting would reach the file now, so comparing the bytes afterwards also
    // catches one that was merely put off.
    p.store->flush();
    QCOMPARE(p.bytes(), before);
}

void TestDocument::refused_edit_leaves_no_step_and_no_write()
{
    Project p;
    const QByteArray original = p.bytes();
    const qint64 version = p.store->data_version();
    // Upper case and trailing spaces do not make a new name: the comparison of resource names
    // ignores both.
    const QString taken = p.store->recursos()[0].nombre;
    const EditResult r = p.doc->upsert_resource(QString(), taken.toUpper() + QStringLiteral("  "), QString());
    QVERIFY(!r.ok());
    QCOMPARE(r.refusal->title, QStringLiteral("Duplicate Resource Name"));
    QVERIFY(!p.doc->upsert_factor(QString(), QStringLiteral("F"), QString(), NAN, {}).ok());
    PartForm blank;
    blank.numero = QStringLiteral("  ");
    QVERIFY(!p.doc->upsert_part(blank).ok());
    QVERIFY(!p.doc->can_undo());
    // The version stays the same too, so a refused edit does not count as a change of the data
    // even for a moment.
    QCOMPARE(p.store->data_version(), version);
    QCOMPARE(p.bytes(), original);
}

void TestDocument::dirty_mark_follows_the_saved_contents()
{
    Project p;
    int signals_seen = 0;
    QObject::connect(p.doc.get(), &Document::changed, [&] { ++signals_seen; });
    QVERIFY(!p.doc->is_dirty());
    p.doc->upsert_resource(QString(), QStringLiteral("Press"), QString());
    QVERIFY(p.doc->is_dirty());
    // One edit gives one signal; the total of six further down counts on it.
    QCOMPARE(signals_seen, 1);
    p.doc->undo();
    QVERIFY(!p.doc->is_dirty());
    p.doc->redo();
    QVERIFY(p.doc->is_dirty());
    p.doc->save();
    QVERIFY(!p.doc->is_dirty());
    // The mark compares the place in the history with the saved one, so stepping back from a saved
    // state makes the project dirty, and redo makes it clean again.
    p.doc->undo(); // behind the saved state now
    QVERIFY(p.doc->is_dirty());
    p.doc->redo();
    QVERIFY(!p.doc->is_dirty());
    // One signal each for the edit, the undo, the redo, the save, and the second undo and redo.
    QCOMPARE(signals_seen, 6);

    p.doc->load(p.path);
    // The steps belong to the records they were made on, so opening a file starts an empty
    // history, even when it is the same file.
    QVERIFY(!p.doc->can_undo() && !p.doc->can_redo());
}

// The routing export's settings change as one named edit, written with the project; undoing the
// first one gives the file back byte for byte, without the member.
void TestDocument::routing_settings_are_one_undoable_edit()
{
    Project p;
    const QByteArray original = p.bytes();
    RutasErp s;
    s.perfil = QStringLiteral("business-central");
    s.centros[QStringLiteral("r1")] = QStringLiteral("WC-1");
    QVERIFY(p.doc->set_routing_settings(s).ok());
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Change Routing Export Settings"));
    QCOMPARE(p.reread().rutas_erp, std::optional<RutasErp>(s));
    // The file after the first change, kept because two later undos must lead back to exactly
    // this.
    const QByteArray first = p.bytes();

    QVERIFY(p.doc->set_routing_settings(s).ok()); // the same again: no step, no write
    QCOMPARE(p.doc->history().undo_count(), std::size_t(1));
    RutasErp bad = s;
    // A base of 10 is not among the allowed quantities. The refusal must leave the history at one
    // step.
    bad.base = 10;
    const EditResult refused = p.doc->set_routing_settings(bad);
    QVERIFY(!refused.ok());
    QCOMPARE(refused.refusal->text, QStringLiteral("The base quantity 10 is not one of 1, 100, 1000."));
    QCOMPARE(p.doc->history().undo_count(), std::size_t(1));

    RutasErp later = s;
    later.unidad = QStringLiteral("tmu");
    QVERIFY(p.doc->set_routing_settings(later).ok());
    // An empty optional removes the settings. The file then equals the original, so the member is
    // left out and not written as an empty one.
    QVERIFY(p.doc->set_routing_settings(std::nullopt).ok());
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Forget Routing Export Settings"));
    QCOMPARE(p.bytes(), original);
    // Three steps are on the history: the first settings, the unit changed, the settings
    // forgotten. Each undo below takes back one, newest first.
    p.doc->undo();
    QCOMPARE(p.reread().rutas_erp, std::optional<RutasErp>(later));
    p.doc->undo();
    QCOMPARE(p.bytes(), first);
    p.doc->undo();
    QCOMPARE(p.bytes(), original);
    QVERIFY(!p.store->proyecto().rutas_erp);
    p.doc->redo();
    QCOMPARE(p.bytes(), first);
}

void TestDocument::failed_autosave_stays_undoable()
{
    Project p;
    const QByteArray original = p.bytes();
    p.doc->set_read_only(true);
    // The edit and its step are made before the write is tried, so the exception tells of the file
    // alone. A caller must not take it to mean that the edit was not made.
    QVERIFY_THROWS_EXCEPTION(WriteError, p.doc->delete_part(QStringLiteral("p1")));
    QVERIFY(p.store->partes().empty());
    QVERIFY(p.doc->can_undo());
    // Undo follows the same order: the part is back in memory and the step can be redone, although
    // the write threw.
    QVERIFY_THROWS_EXCEPTION(WriteError, p.doc->undo());
    QCOMPARE(p.store->partes().size(), std::size_t(1));
    QVERIFY(p.doc->can_redo());
    QVERIFY_THROWS_EXCEPTION(WriteError, p.doc->save());
    QCOMPARE(p.bytes(), original);

    p.doc->set_read_only(false);
    // With writing allowed again, the redo needs no special repair: it writes the records as they
    // now are, and so does the undo after it.
    p.doc->redo();
    QVERIFY(p.store->partes().empty());
    p.doc->undo();
    QCOMPARE(p.bytes(), original);
}

void TestDocument::background_autosave_failure_is_told_later()
{
    Project p;
    p.doc->write_in_background();
    QStringList hook, own;
    // Rethrows the stored exception to reach its text. Just a TmuError is caught; one of another
    // type would leave the handler and end the test.
    const auto text_of = [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const TmuError &t) {
            return t.text();
        }
    };
    connect(p.doc.get(), &Document::autosave_failed, [&](std::exception_ptr e) { hook << text_of(e); });
    p.break_autosave();

    // The edit and its step are made at once; the failure arrives on this thread afterwards.
    QVERIFY(p.doc->delete_part(QStringLiteral("p1")).ok());
    QVERIFY(p.store->partes().empty());
    QVERIFY(p.doc->can_undo());
    // Waits for the write to fail. The failure is then posted to this thread, so the hook is still
    // empty until events are delivered.
    p.store->flush();
    QVERIFY(hook.isEmpty());
    // No event loop runs inside a test, so the posted events have to be delivered by hand.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(hook.size(), 1);
    QVERIFY(!hook[0].isEmpty());

    // An editor that reports its own failures gets them instead of the hook, undo goes the same way.
    const Area &a = p.store->areas().front();
    const VarDef &v = a.variables.front();
    QVERIFY(p.doc
                ->set_labor({ a.id, v.id, v.nombre, QString() }, 2.0,
                    [&](std::exception_ptr e) { own << text_of(e); })
                .ok());
    p.store->flush(); // not yet coalesced with the undo's write
    p.doc->undo();
    p.store->flush();
    QCoreApplication::sendPostedEvents();
    // The editor's handler got the failure of its own write alone, with the same text the hook had
    // been given.
    QCOMPARE(own, QStringList { hook[0] });
    // The first entry is from the delete and the second from the undo, which has no handler of its
    // own and so goes to the hook.
    QCOMPARE(hook, QStringList({ hook[0], hook[0] }));

    p.mend_autosave();
    // The labor edit was undone already, so this undo brings back the deleted part, which the save
    // then puts in the file.
    p.doc->undo();
    p.doc->save();
    QCOMPARE(p.reread().partes.size(), std::size_t(1));
}

void TestDocument::closing_lands_the_last_autosave_under_the_lock()
{
    Project p;
    // Big enough that its write is still under way when the document goes.
    for (int i = 0; i < 20000; ++i)
        test::records(*p.store).recursos.push_back(
            { make_id(), QStringLiteral("Resource %1").arg(i), QString() });
    // The resources were put straight into the store's records, past the document. They are
    // written first and loaded again, so the document starts from a file that holds them.
    p.commit();
    p.doc->load(p.path);
    const QString lock = ProjectLock::lock_path(p.path);
    QVERIFY(QFile::exists(lock));
    p.doc->write_in_background();

    QVERIFY(p.doc->upsert_resource(QString(), QStringLiteral("Last"), QString()).ok());
    // By the time reset() returns, the last write must have landed and the lock must be gone.
    // Letting go of the lock earlier would let another program open the project while it is still
    // being written.
    p.doc.reset();
    QVERIFY2(!QFile::exists(lock), "closing releases the lock");
    QCOMPARE(p.reread().recursos.back().nombre, QStringLiteral("Last"));
}

void TestDocument::history_drops_oldest_first_never_the_newest()
{
    Project p;
    // With room for one step, adding B pushes out A. The newest step stays, so the last edit can
    // still be undone.
    p.doc->set_history_limit(1);
    p.doc->upsert_resource(QString(), QStringLiteral("A"), QString());
    p.doc->upsert_resource(QString(), QStringLiteral("B"), QString());
    QCOMPARE(p.doc->history().undo_count(), std::size_t(1));
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Add Resource \"B\""));
}

namespace {

// An age above zero sets the file's modification time back by that many seconds, which makes a
// file look left behind; zero leaves the time of writing.
void write_file(const QString &path, const QByteArray &bytes, int age_seconds = 0)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.flush(); // before the time is set, or the write sets it again
    if (age_seconds)
        QVERIFY(f.setFileTime(
            QDateTime::currentDateTime().addSecs(-age_seconds), QFileDevice::FileModificationTime));
}

// Builds a lock file's contents for a chosen machine and process, so a test can act as another
// holder.
QByteArray lock_of(const QString &machine, qint64 pid)
{
    QJsonObject o;
    o.insert(QStringLiteral("user"), QStringLiteral("ana"));
    o.insert(QStringLiteral("machine"), machine);
    o.insert(QStringLiteral("pid"), pid);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A file that cannot be opened reads as empty. pid_in_lock() then gives 0, which matches no
// holder, so a missing lock fails the comparison.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 pid_in_lock(const QString &lock)
{
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above a process
    // id.
    return qint64(QJsonDocument::fromJson(read_file(lock)).object().value(QStringLiteral("pid")).toDouble());
}

} // namespace

void TestDocument::project_it_may_not_write_opens_read_only_data()
{
    QTest::addColumn<bool>("locked"); // by another machine; else the file is read-only
    QTest::addColumn<QString>("notice");
    QTest::newRow("open elsewhere") << true << "Project In Use";
    QTest::newRow("read-only file") << false << "Read-Only Project";
}

// Nothing reaches the file, the edits stay in memory, and Save As elsewhere makes the project
// writable under the new file's lock.
void TestDocument::project_it_may_not_write_opens_read_only()
{
    QFETCH(bool, locked);
    QFETCH(QString, notice);
    Project p;
    const QString lock = ProjectLock::lock_path(p.path);
    // The lock names another machine, so it must be respected whatever runs here under that
    // process id. A lock of this machine whose process has ended is taken over instead, as a later
    // test shows.
    const QByteArray theirs = lock_of(QStringLiteral("ws-9"), 4242);
    if (locked)
        write_file(lock, theirs);
    else
        QVERIFY(QFile::setPermissions(p.path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QByteArray original = p.bytes();

    p.doc->load(p.path);
    QVERIFY(p.doc->is_read_only());
    QCOMPARE(p.doc->take_notice().title, notice);
    QVERIFY2(p.doc->take_notice().title.isEmpty(), "told once");
    // The edit throws because it cannot be written, yet the next check finds it in memory, where
    // Save As can still rescue it.
    QVERIFY_THROWS_EXCEPTION(
        WriteError, p.doc->upsert_resource(QString(), QStringLiteral("Press"), QString()));
    QCOMPARE(p.store->recursos().back().nombre, QStringLiteral("Press"));
    // Caught by hand instead of with the macro, because the text is checked too: it has to begin
    // with the file's path as the platform writes it.
    try {
        p.doc->save();
        QFAIL("saved");
    } catch (const WriteError &e) {
        QVERIFY2(e.text().startsWith(QDir::toNativeSeparators(p.path)), qPrintable(e.text()));
    }
    QCOMPARE(p.bytes(), original);
    // Saving as the same file, or over another one open elsewhere, is refused too.
    QVERIFY_THROWS_EXCEPTION(WriteError, p.doc->save_as(p.path));
    const QString busy = p.dir.filePath(QStringLiteral("busy.tmu"));
    write_file(busy, original);
    write_file(ProjectLock::lock_path(busy), theirs);
    QVERIFY_THROWS_EXCEPTION(WriteError, p.doc->save_as(busy));
    QCOMPARE(p.bytes(), original);
    QVERIFY(p.doc->is_read_only());

    const QString copy = p.dir.filePath(QStringLiteral("copy.tmu"));
    p.doc->save_as(copy);
    QVERIFY(!p.doc->is_read_only());
    // The lock of the new file names this process, so the project is now held under its new path.
    QCOMPARE(pid_in_lock(ProjectLock::lock_path(copy)), this_lock_holder().pid);
    p.doc->upsert_resource(QString(), QStringLiteral("Lathe"), QString());
    QCOMPARE(DataStore(copy, true).recursos().back().nombre, QStringLiteral("Lathe"));
    QCOMPARE(p.bytes(), original);
    // The other holder's lock must still be there unchanged, because it was never this document's
    // to remove.
    if (locked)
        QCOMPARE(read_file(lock), theirs);
    else
        QVERIFY2(!QFile::exists(lock), "a read-only file takes no lock");

    p.doc.reset();
    QVERIFY2(!QFile::exists(ProjectLock::lock_path(copy)), "closing releases the lock");
    // Makes the file writable again so the temporary folder can be removed; Windows does not
    // delete a read-only file.
    QFile::setPermissions(p.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestDocument::stale_lock_and_leftovers_go_on_opening()
{
    Project p;
    QProcess gone;
    // Starts this test program again just to list its functions and exit, which gives the id of a
    // process that did exist on this machine and has ended.
    gone.start(QCoreApplication::applicationFilePath(), { QStringLiteral("-functions") });
    QVERIFY(gone.waitForStarted());
    // Must be read while the process runs; QProcess gives 0 once it has finished.
    const qint64 gone_pid = gone.processId();
    QVERIFY(gone.waitForFinished());
    const QString lock = ProjectLock::lock_path(p.path);
    write_file(lock, lock_of(QSysInfo::machineHostName(), gone_pid));
    const QString killed_save = p.dir.filePath(QStringLiteral(".tmp_Ab12Cd.json"));
    // An hour old, so it counts as left by a save that was cut short. The second file is new and
    // may belong to a save still running, so opening must leave it alone.
    write_file(killed_save, p.bytes(), 3600);
    const QString running_save = p.dir.filePath(QStringLiteral(".tmp_Zz99Yy.json"));
    write_file(running_save, "{");

    p.doc->load(p.path);
    QVERIFY(!p.doc->is_read_only());
    QVERIFY(p.doc->take_notice().title.isEmpty());
    // The stale lock was taken over and not just ignored: it now names this process.
    QCOMPARE(pid_in_lock(lock), this_lock_holder().pid);
    QVERIFY(!QFile::exists(killed_save));
    QVERIFY(QFile::exists(running_save));
    p.doc->upsert_resource(QString(), QStringLiteral("Press"), QString());
    QCOMPARE(p.reread().recursos.back().nombre, QStringLiteral("Press"));

    // Another project in its place lets go of this one's lock.
    const QString other = p.dir.filePath(QStringLiteral("other.tmu"));
    write_file(other, p.bytes());
    p.doc->load(other);
    QVERIFY(!QFile::exists(lock));
    QCOMPARE(pid_in_lock(ProjectLock::lock_path(other)), this_lock_holder().pid);
}

// Makes a QCoreApplication without a window system, which the posted events and the program path
// above need. The test functions after it are declared in the class, so they may be defined below.
QTEST_GUILESS_MAIN(TestDocument)
#include "test_document.moc"

void TestDocument::change_events_name_what_each_edit_did_data()
{
    QTest::addColumn<int>("edit");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("undone");
    // The round-trip fixture: resources r1, r2; processes a1, a2; part p1; factors f1, f2.
    QTest::newRow("resource edited") << 0 << QStringList { "resource changed r1" }
                                     << QStringList { "resource changed r1" };
    // The events name the records in their new order. Moving f1 down gives f2, f1, and undoing it
    // gives f1, f2.
    QTest::newRow("factor moved down") << 1 << QStringList { "factor moved f2", "factor moved f1" }
                                       << QStringList { "factor moved f1", "factor moved f2" };
    // Undoing a delete is told as an insertion, so a view needs no case of its own for undo.
    QTest::newRow("part deleted") << 2 << QStringList { "part removed p1" }
                                  << QStringList { "part inserted p1" };
}

void TestDocument::change_events_name_what_each_edit_did()
{
    QFETCH(int, edit);
    QFETCH(QStringList, told);
    QFETCH(QStringList, undone);
    Project p;
    // Connected after the project is open, so the log starts with the edit itself.
    ChangeLog log(*p.doc);
    EditResult r;
    switch (edit) {
    case 0:
        r = p.doc->upsert_resource(QStringLiteral("r1"), QStringLiteral("Renamed"), QString());
        break;
    case 1:
        r = p.doc->move_factor(QStringLiteral("f1"), 1);
        break;
    case 2:
        r = p.doc->delete_part(QStringLiteral("p1"));
        break;
    }
    QVERIFY(r.ok());
    QCOMPARE(log.last(), told);
    p.doc->undo();
    QCOMPARE(log.last(), undone);
    p.doc->redo();
    QCOMPARE(log.last(), told);
    // The edit, the undo and the redo gave one set each.
    QCOMPARE(log.sets.size(), std::size_t(3));
}

void TestDocument::change_events_cover_every_record_that_differs()
{
    Project p;
    ChangeLog log(*p.doc);
    EditFuzzer fuzz(*p.doc, 99);
    QRandomGenerator rng(100);
    for (int i = 0; i < 500; ++i) {
        // A full copy, because the step changes the store's records in place and both states are
        // needed for the comparison.
        const Proyecto before = p.store->proyecto();
        const std::size_t told_before = log.sets.size();
        // About one step in ten is an undo and one in ten a redo, so their events are held to the
        // same rules as those of an edit.
        const int what = int(rng.bounded(10));
        QString name;
        if (what == 0)
            name = p.doc->undo();
        else if (what == 1)
            name = p.doc->redo();
        else
            fuzz.step();
        const bool differs = !(before == p.store->proyecto());
        const QString where = QStringLiteral("step %1 %2 %3").arg(i).arg(what).arg(p.doc->undo_name());
        // A change is told once, and only a change; a refused edit tells nothing.
        if (differs)
            QVERIFY2(log.sets.size() == told_before + 1, qPrintable(where));
        // Also runs when the records did not change but something was told. Both states are then
        // equal, so any record event in that set fails the check.
        if (log.sets.size() > told_before)
            expect_described(before, p.store->proyecto(), log.sets.back(), where);
    }
}

void TestDocument::moving_a_task_by_hand_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Stations>("start");
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("refusal"); // empty: the move lands
    QTest::addColumn<Stations>("after");
    // The shares are 1 for P-1 and 3 for P-2. Tack averages (9 + 3 × 18) / 4 = 15.75 s and Seam
    // 14.4 / 4 = 3.6 s, together 19.35 s, shown as 19.4 and above the takt of 18 s.
    QTest::newRow("over the takt") << "Mixed" << Stations { { 0 }, { 1, 2 } } << 1 << 0
                                   << "Station 1 would carry 19.4 s, above the takt time of 18.0 s."
                                   << Stations {};
    // Targets count from 0 and messages from 1: Tack is sent to the third station, behind Seam at
    // station 2.
    QTest::newRow("before its successor")
        << "Mixed" << Stations { { 0 }, { 1 }, { 2 } } << 0 << 2
        << "\"Weld / Tack / Cell 1\" must come before \"Weld / Seam / Cell 1\", which is at station 2."
        << Stations {};
    QTest::newRow("after its predecessor")
        << "Mixed" << Stations { { 2 }, { 0 }, { 1 } } << 1 << 0
        << "\"Weld / Seam / Cell 1\" must come after \"Weld / Tack / Cell 1\", which is at station 2."
        << Stations {};
    QTest::newRow("never share")
        << "Apart" << Stations { { 0 }, { 1, 2 } } << 2 << 0
        << "\"Pack / Box / (No Resource)\" must never share a station with \"Weld / Tack / "
           "Cell 1\"."
        << Stations {};
    // Target 2 would open a third station. "Mixed" may do this, as the next row shows, but "Apart"
    // has a fixed count of two.
    QTest::newRow("no station beyond the line's")
        << "Apart" << Stations { { 0 }, { 1, 2 } } << 2 << 2
        << "The line has 2 stations; a task cannot open another." << Stations {};
    QTest::newRow("opens a station") << "Mixed" << Stations { { 0 }, { 1, 2 } } << 2 << 2 << QString()
                                     << Stations { { 0 }, { 1 }, { 2 } };
    // Box leaves the third station empty, and an empty station is dropped instead of kept.
    QTest::newRow("empties a station")
        << "Mixed" << Stations { { 0 }, { 1 }, { 2 } } << 2 << 1 << QString() << Stations { { 0 }, { 1, 2 } };
}

void TestDocument::moving_a_task_by_hand()
{
    QFETCH(QString, line);
    QFETCH(Stations, start);
    QFETCH(int, task);
    QFETCH(int, to);
    QFETCH(QString, refusal);
    QFETCH(Stations, after);
    LineProject p;
    // A copy of the id, because the edits below may move the line that the reference points to.
    const QString id = p.line(line).id;
    // Tack before Seam whatever the fixture's own relations say.
    LineRelations plain;
    // "Apart" keeps its pairs that must not share a station, since its refusal is about them. For
    // other lines the relations are set to none.
    if (line == QLatin1String("Apart"))
        plain.separar = p.line(line).separar;
    QVERIFY(p.doc->set_line_relations(id, plain).ok());
    // The starting stations must pass the line's own checks, so a row has to begin with an
    // arrangement that is allowed.
    const EditResult set = p.doc->set_line_stations(id, p.keys(line, start));
    QVERIFY2(set.ok(), qPrintable(set.refusal ? set.refusal->text : QString()));
    QCOMPARE(p.stations(line), start);
    // Taken after the setup edits, so the checks below look at the move alone.
    const QByteArray before = p.bytes();
    const std::size_t steps = p.doc->history().undo_count();

    // Copied out, because the list it comes from is a temporary that is gone at the end of this
    // statement.
    const LineTask moving = line_tasks(p.line(line), *p.store).tasks[std::size_t(task)];
    const EditResult r = p.doc->move_line_task(id, moving.key, to);
    if (!refusal.isEmpty()) {
        QVERIFY(!r.ok());
        QCOMPARE(r.refusal->text, refusal);
        QCOMPARE(p.bytes(), before);
        QCOMPARE(p.doc->history().undo_count(), steps);
        return;
    }
    QVERIFY(r.ok());
    QCOMPARE(p.stations(line), after);
    // Finds where the task ended up, since the step's name gives that station counted from 1. In
    // "empties a station" Box lands at index 1, so the name says Station 2.
    int lands = 0;
    for (int s = 0; s < after.size(); ++s)
        if (after[s].contains(task))
            lands = s;
    QCOMPARE(p.doc->undo_name(),
        QStringLiteral("Move Task \"%1\" to Station %2").arg(task_label(moving)).arg(lands + 1));
    p.doc->undo();
    QCOMPARE(p.stations(line), start);
    QCOMPARE(p.bytes(), before);
}

void TestDocument::balanced_stations_are_checked_against_the_line_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Stations>("stations");
    QTest::addColumn<bool>("kept");
    // Tack alone takes 15.75 s, and Seam with Box stays far below the takt of 18 s.
    QTest::newRow("the balance") << "Mixed" << Stations { { 0 }, { 1, 2 } } << true;
    QTest::newRow("a task left out") << "Mixed" << Stations { { 0 }, { 1 } } << false;
    QTest::newRow("a task twice") << "Mixed" << Stations { { 0, 2 }, { 1, 2 } } << false;
    // Tack and Seam in one station take 19.35 s, the same sum the move test reports as 19.4 s.
    QTest::newRow("over the takt") << "Mixed" << Stations { { 0, 1 }, { 2 } } << false;
    // Seam stands in the first station and Tack in the second, against the order within Weld.
    QTest::newRow("against the chain") << "Mixed" << Stations { { 1 }, { 0, 2 } } << false;
    QTest::newRow("more stations than the line's") << "Apart" << Stations { { 0 }, { 1 }, { 2 } } << false;
}

void TestDocument::balanced_stations_are_checked_against_the_line()
{
    QFETCH(QString, line);
    QFETCH(Stations, stations);
    QFETCH(bool, kept);
    LineProject p;
    const QByteArray before = p.bytes();
    const EditResult r = p.doc->set_line_stations(p.line(line).id, p.keys(line, stations));
    QCOMPARE(r.ok(), kept);
    if (!kept) {
        // The title is the same for each refused row, whatever is wrong: stations that no longer
        // fit are treated as made for an earlier state of the line.
        QCOMPARE(r.refusal->title, QStringLiteral("Line Changed"));
        QCOMPARE(p.bytes(), before);
        return;
    }
    QCOMPARE(p.stations(line), stations);
    QCOMPARE(p.doc->undo_name(), QStringLiteral("Balance Line \"%1\"").arg(line));
    // Kept in the file and read back.
    p.store->flush();
    Proyecto again;
    read_project_file(p.path, again);
    // Compares whole line records, so the stored stations must survive the file together with the
    // other fields.
    QVERIFY(again.lineas == p.store->lineas());
}

void TestDocument::line_form_and_relations_refusals_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("no name") << "name"
                             << "Enter a name for this line before saving.";
    QTest::newRow("a name taken") << "taken"
                                  << "A line named \"Mixed\" already exists.\nLine names must be unique.";
    QTest::newRow("no part") << "parts"
                             << "Choose at least one part for the line to build.";
    QTest::newRow("no demand") << "demand"
                               << "Enter the demand per day, a number of pieces above zero.";
    QTest::newRow("breaks as long as the shift")
        << "break"
        << "The breaks of a shift must be zero or more and shorter than the shift.";
    QTest::newRow("a precedence cycle") << "cycle"
                                        << "The precedence relations form a cycle: \"Weld / Tack / Cell 1\" "
                                           "→ \"Weld / Seam / Cell 1\" → \"Weld / "
                                           "Tack / Cell 1\".";
    QTest::newRow("shared and apart") << "zoning"
                                      << "Tasks \"Weld / Tack / Cell 1\" and \"Weld / Seam / Cell 1\" must "
                                         "never share a station, but the zoning "
                                         "and precedence put them in one.";
}

void TestDocument::line_form_and_relations_refusals()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);
    LineProject p;
    const Linea &mixed = p.line(QStringLiteral("Mixed"));
    const QByteArray before = p.bytes();
    EditResult r;
    if (fault == QLatin1String("cycle") || fault == QLatin1String("zoning")) {
        const std::vector<LineTask> tasks = line_tasks(mixed, *p.store).tasks;
        LineRelations rel;
        // Tack already comes before Seam within Weld, so asking for Seam before Tack closes the
        // circle.
        if (fault == QLatin1String("cycle"))
            rel.precedencias_extra.push_back({ tasks[1].key, tasks[0].key });
        else {
            // The same pair must share a station and must not, so no arrangement can satisfy both.
            rel.compartir.push_back({ tasks[0].key, tasks[1].key });
            rel.separar.push_back({ tasks[0].key, tasks[1].key });
        }
        r = p.doc->set_line_relations(mixed.id, rel);
    } else {
        // The form is valid but for the one fault of the row, so the text compared below can come
        // from that rule alone.
        LineForm f;
        // " mixed" counts as taken: leading spaces and case do not tell it apart from "Mixed".
        f.nombre = fault == QLatin1String("name") ? QStringLiteral("  ")
            : fault == QLatin1String("taken")     ? QStringLiteral(" mixed")
                                                  : QStringLiteral("New");
        if (fault != QLatin1String("parts"))
            f.partes = mixed.partes;
        f.demanda_dia = fault == QLatin1String("demand") ? 0.0 : 100.0;
        // The break equals the shift exactly, the smallest value that leaves no working time, so
        // the limit itself is tested.
        f.descanso_turno = fault == QLatin1String("break") ? f.minutos_turno : 0.0;
        r = p.doc->upsert_line(f);
    }
    QVERIFY(!r.ok());
    QCOMPARE(r.refusal->text, text);
    QCOMPARE(p.bytes(), before);
    QVERIFY(!p.doc->can_undo());
}
