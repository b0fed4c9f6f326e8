/*
 * Puts a team project under load from several clients at once and then checks that nothing was
 * lost, doubled or misreported. Each client runs on its own thread with its own store, document
 * and connection, makes random edits and notes how each one ended. The threads move through phases
 * set by the flags in Shared: open, edit, stop, then catch up to the server's last entry. After
 * they are joined, run_team_soak() compares three accounts of the run: the attempts, the server's
 * journal and a fresh pull of the project. Disagreements become lines in the report's faults.
 */
#include "team_soak.h"

#include "document/document.h"
#include "model/project_file.h"
#include "team/team_project.h"
#include "team/team_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace tmu::test {

namespace {

    using team::PgConnection;
    using team::TeamProject;

    // Marks what the run leaves behind: it starts the reason of each journaled edit and the name
    // of each added resource, and the checks tell the run's own traces by it.
    const QString kTagPrefix = QStringLiteral("soak-");

    enum class Op { Labor, Counts, PartText, FactorText, FactorMove, ResourceAdd, ResourceDelete };

    // Also the key under which results are grouped by kind, so two operations with the same text
    // would be counted together.
    const char *op_name(Op op)
    {
        switch (op) {
        case Op::Labor:
            return "labor values";
        case Op::Counts:
            return "part counts";
        case Op::PartText:
            return "part descriptions";
        case Op::FactorText:
            return "factor texts";
        case Op::FactorMove:
            return "factor moves";
        case Op::ResourceAdd:
            return "resources added";
        case Op::ResourceDelete:
            return "resources removed";
        }
        return "";
    }

    // Conflict means another client's change got there first; Unknown means the client could not
    // tell whether the edit landed. edit_once() tells them apart by the refusal's text.
    enum class Outcome { Acknowledged, Conflict, Refused, Unknown };

    // One edit a client tried: the value it writes where, and how it ended. Values are unique over
    // the run (the tag, or a number made from it), so a value found in the project tells which
    // edit put it there.
    struct Attempt {
        Op op = Op::Labor;
        QString tag; // journaled as the edit's reason
        // Where: a labor record, part, factor or resource id; for counts also the cell.
        QString id, area, slot, tmu, variant;
        QString value; // empty for a move
        Outcome outcome = Outcome::Refused;
        double ms = 0;
        QString text; // why it was refused

        // Key of the place an attempt wrote to, equal for attempts that compete for the same
        // value. A removal is filed under ResourceAdd, so adding and removing resource r1 both
        // give "5 r1////" and the later of the two decides. The ids go into a single arg() call,
        // so a percent sign inside one is not taken for a placeholder.
        QString field() const
        {
            return QStringLiteral("%1 %2/%3/%4/%5/%6")
                .arg(int(op == Op::ResourceDelete ? Op::ResourceAdd : op))
                .arg(id, area, slot, tmu, variant);
        }
    };

    // Seventeen significant digits identify a double exactly, so comparing these strings is as
    // strict as comparing the numbers.
    QString number(double v)
    {
        return QString::number(v, 'g', 17);
    }

    // The value the project holds where the attempt wrote; none for a move.
    std::optional<QString> value_in(const Proyecto &p, const Attempt &a)
    {
        // Stands for a record or cell that is gone. It cannot equal a value the run wrote, as
        // those are numbers, tags, "present" or "absent".
        const QString none = QStringLiteral("(none)");
        switch (a.op) {
        case Op::Labor:
            for (const TiempoCiclo &t : p.tiempos_ciclo)
                if (t.id == a.id)
                    return number(t.labor_directo.value());
            return none;
        case Op::Counts:
            for (const NumeroParte &part : p.partes) {
                if (part.id != a.id)
                    continue;
                // Each lookup yields null when its level is missing, and the chain carries that
                // null down to "(none)" instead of creating the entry.
                const AreaSlots *in_area = part.areas.get(a.area);
                const ParteAreaAtrib *slot = in_area ? in_area->get(a.slot) : nullptr;
                const VariantCounts *counts = slot ? slot->vars.get(a.tmu) : nullptr;
                const double *n = counts ? counts->get(a.variant) : nullptr;
                return n ? number(*n) : none;
            }
            return none;
        case Op::PartText:
            for (const NumeroParte &part : p.partes)
                if (part.id == a.id)
                    return part.descripcion;
            return none;
        case Op::FactorText:
            for (const Factor &f : p.factores)
                if (f.id == a.id)
                    return f.descripcion;
            return none;
        case Op::FactorMove:
            return std::nullopt;
        case Op::ResourceAdd:
        case Op::ResourceDelete:
            for (const Recurso &r : p.recursos)
                if (r.id == a.id)
                    return QStringLiteral("present");
            // The same words edit_once() stores as the value of an add and of a removal.
            return QStringLiteral("absent");
        }
        return std::nullopt;
    }

    // What passes between the run and its clients: flags and counters only, never a document.
    struct Shared {
        // The run waits for ready to reach the number of clients, sets go and later stop, waits
        // for stopped, and publishes target last.
        std::atomic<int> ready { 0 }; // opened, or failed to
        std::atomic<bool> go { false };
        std::atomic<bool> stop { false };
        std::atomic<int> stopped { 0 };
        std::atomic<qint64> target { -1 }; // the server's last entry, once every client stopped
    };

    // Filled by one client's thread and read by the run after that thread has been joined, so it
    // needs no lock.
    struct ClientResult {
        std::vector<Attempt> attempts;
        QByteArray digest; // of the project as the client holds it at the end
        qint64 seen = 0;
        bool connected = false;
        QString fault;
    };

    // Must be built, run and destroyed on one thread. The options are held by reference and have
    // to outlive it.
    class Client {
    public:
        Client(int index, const SoakOptions &o)
            : index_(index)
            , o_(o)
            , rng_(o.seed * 7919u + unsigned(index))
        {
        }

        void run(Shared &s, ClientResult &out)
        {
            // Remember which counters this client has raised. The run waits for the full count
            // without a time limit, so a client that throws must still raise both at the end, or
            // the run would hang.
            bool counted_ready = false, counted_stopped = false;
            try {
                tp_ = TeamProject::open_in(doc_, o_.address, o_.project);
                ++s.ready;
                counted_ready = true;
                while (!s.go)
                    tp_->wait_and_poll(5);
                // stop is looked at between edits, so an edit already begun finishes and is
                // recorded.
                for (qint64 n = 0; !s.stop; ++n) {
                    out.attempts.push_back(edit_once(n));
                    // Others' edits, as the event loop of a window would take them.
                    QCoreApplication::processEvents();
                }
                // Raised after the last edit has returned: once all clients have done so, the
                // server's last entry stays put and can serve as target.
                ++s.stopped;
                counted_stopped = true;
                while (s.target < 0)
                    tp_->wait_and_poll(20);
                QElapsedTimer clock;
                clock.start();
                // Gives up after a minute. The client then reports a seen below target, which the
                // run lists as a fault.
                while (tp_->seen_seq() < s.target && clock.elapsed() < 60000) {
                    if (tp_->state() == TeamProject::State::Lost)
                        tp_->reconnect_now();
                    tp_->wait_and_poll(50);
                }
                out.seen = tp_->seen_seq();
                out.connected = tp_->state() == TeamProject::State::Connected;
                out.digest = QCryptographicHash::hash(
                    write_project_json(store_->proyecto()), QCryptographicHash::Sha256);
            } catch (const std::exception &e) {
                // Attempts recorded before the exception are kept and checked. The edit that threw
                // is not among them, so if it landed, the journal check reports it.
                out.fault = QStringLiteral("client %1: %2").arg(index_).arg(QString::fromUtf8(e.what()));
            }
            if (!counted_ready)
                ++s.ready;
            if (!counted_stopped)
                ++s.stopped;
        }

    private:
        // Picks among the first o_.hot entries so that clients collide on the same records. With
        // hot 3, a list of 10 gives index 0 to 2 and a list of 2 gives 0 or 1. The outer max
        // avoids a modulo by zero, but an empty list still yields 0, so callers must check for
        // that first.
        std::size_t pick(std::size_t n)
        {
            return std::size_t(
                rng_() % std::max<std::size_t>(1, std::min<std::size_t>(n, std::size_t(o_.hot))));
        }

        // Makes one random edit: chooses an operation, prepares its input from the project as this
        // client holds it, sends it through the document and classifies the answer. n numbers this
        // client's edits and must not repeat, because the tag and the unique value are built from
        // it.
        Attempt edit_once(qint64 n)
        {
            const Proyecto &p = store_->proyecto();
            Attempt a;
            // Edit 12 of client 3 is tagged "soak-c03-12". The number below is unique in the same
            // way: with 4 clients, edit 2 of client 1 writes 1000000 + 2 * 4 + 1 + 1 = 1000010,
            // and client 2 writes 1000011.
            a.tag = QStringLiteral("%1c%2-%3").arg(kTagPrefix).arg(index_, 2, 10, QLatin1Char('0')).arg(n);
            // Far above any count or labor value a project starts with.
            const double unique = 1e6 + double(n * o_.clients + index_ + 1);
            // The bounds are cumulative: 25% labor, 25% counts, 12% each for part and factor
            // texts, 10% moves, 8% each for adding and removing resources. A roll of 60 is not
            // below 50 but is below 62, so it edits a part's description.
            const unsigned roll = rng_() % 100;
            a.op = roll < 25 ? Op::Labor
                : roll < 50  ? Op::Counts
                : roll < 62  ? Op::PartText
                : roll < 74  ? Op::FactorText
                : roll < 84  ? Op::FactorMove
                : roll < 92  ? Op::ResourceAdd
                             : Op::ResourceDelete;
            // Falls back to an add, which needs nothing to exist. Past this point the lists that
            // pick() indexes are not empty, and a move has at least two factors.
            if ((a.op == Op::Labor && p.tiempos_ciclo.empty())
                || ((a.op == Op::Counts || a.op == Op::PartText) && p.partes.empty())
                || (a.op == Op::FactorText && p.factores.empty())
                || (a.op == Op::FactorMove && p.factores.size() < 2))
                a.op = Op::ResourceAdd;

            // What the edit needs, copied out before the edit may change the lists.
            std::optional<LaborKey> labor;
            std::vector<SlotCountsForm> counts;
            PartForm part;
            Factor factor;
            int direction = 0;
            // Done ahead of the switch because a part without countable cells turns the edit into
            // PartText, which the switch then prepares.
            if (a.op == Op::Counts) {
                const NumeroParte &pt = p.partes[pick(p.partes.size())];
                struct Cell {
                    QString area, slot, tmu, variant;
                };
                std::vector<Cell> cells;
                // Lists existing cells of active slots, so the edit changes a count and never adds
                // one.
                for (const auto &[aid, in_area] : pt.areas)
                    for (const auto &[key, slot] : in_area)
                        if (slot.activa)
                            for (const auto &[tid, vc] : slot.vars)
                                for (const auto &c : vc)
                                    cells.push_back({ aid, key, tid, c.first });
                if (cells.empty()) {
                    a.op = Op::PartText;
                } else {
                    const Cell &c = cells[rng_() % cells.size()];
                    // The form carries all counts of the slot, so the current ones are copied and
                    // one cell is replaced. Neither get() is null here, as the cell was found by
                    // walking these same maps.
                    SlotVars vars = pt.areas.get(c.area)->get(c.slot)->vars;
                    vars[c.tmu][c.variant] = unique;
                    counts.push_back({ c.area, c.slot, std::move(vars) });
                    a.id = pt.id;
                    a.area = c.area;
                    a.slot = c.slot;
                    a.tmu = c.tmu;
                    a.variant = c.variant;
                    a.value = number(unique);
                }
            }
            switch (a.op) {
            case Op::Labor: {
                const TiempoCiclo &t = p.tiempos_ciclo[pick(p.tiempos_ciclo.size())];
                // The edit addresses the value by its key, while the later check finds the record
                // by id, so both are kept.
                labor = LaborKey { t.area_id, t.var_id, t.var_nombre, t.variante };
                a.id = t.id;
                a.value = number(unique);
                break;
            }
            case Op::PartText: {
                const NumeroParte &pt = p.partes[pick(p.partes.size())];
                // The form is filled from the part as it stands, leaving the description as its
                // only change.
                part.id = pt.id;
                part.numero = pt.numero;
                part.revision = pt.revision;
                part.descripcion = a.tag;
                part.familia = pt.familia;
                part.cliente = pt.cliente;
                part.codigo_modelo = pt.codigo_modelo;
                part.cotizador = pt.cotizador;
                a.id = pt.id;
                a.value = a.tag;
                break;
            }
            case Op::FactorText:
                factor = p.factores[pick(p.factores.size())];
                a.id = factor.id;
                a.value = a.tag;
                break;
            case Op::FactorMove: {
                const std::size_t i = rng_() % p.factores.size();
                // The first factor can only go down and the last only up; one in between goes
                // either way. The value stays empty, so a move takes no part in the check of final
                // values.
                direction = i == 0 ? 1 : i + 1 == p.factores.size() ? -1 : (rng_() % 2 ? 1 : -1);
                a.id = p.factores[i].id;
                break;
            }
            case Op::ResourceDelete: {
                // Removes only resources that soak clients added, so the project's own stay.
                // Without any, the edit becomes an add.
                std::vector<std::size_t> ours;
                for (std::size_t i = 0; i < p.recursos.size(); ++i)
                    if (p.recursos[i].nombre.startsWith(kTagPrefix))
                        ours.push_back(i);
                if (ours.empty()) {
                    a.op = Op::ResourceAdd;
                } else {
                    const Recurso &r = p.recursos[ours[rng_() % ours.size()]];
                    a.id = r.id;
                    a.value = QStringLiteral("absent");
                }
                break;
            }
            case Op::Counts:
            case Op::ResourceAdd:
                break;
            }
            // Set after the switch because the operation may have become an add on the way.
            if (a.op == Op::ResourceAdd)
                a.value = QStringLiteral("present");

            // Has to come before the edit: the reason is what links the journal entry to this
            // attempt.
            tp_->set_reason(a.tag);
            QElapsedTimer clock;
            clock.start();
            EditResult r;
            switch (a.op) {
            case Op::Labor:
                r = doc_.set_labor(*labor, unique);
                break;
            case Op::Counts:
                r = doc_.set_part_counts(a.id, counts);
                break;
            case Op::PartText:
                r = doc_.upsert_part(part);
                break;
            case Op::FactorText:
                r = doc_.upsert_factor(
                    factor.id, factor.nombre, a.tag, factor.porcentaje.value(), factor.area_ids);
                break;
            case Op::FactorMove:
                r = doc_.move_factor(a.id, direction);
                break;
            case Op::ResourceAdd:
                r = doc_.upsert_resource(QString(), a.tag, QStringLiteral("added by a soak client"));
                // The id of a new resource is known only from the result.
                a.id = r.id;
                break;
            case Op::ResourceDelete:
                r = doc_.delete_resource(a.id);
                break;
            }
            a.ms = double(clock.nsecsElapsed()) / 1e6;
            if (r.ok()) {
                a.outcome = Outcome::Acknowledged;
            } else {
                // The kind of refusal is read from its wording. If those messages change, these
                // phrases must follow, or conflicts and lost connections would be counted as plain
                // refusals.
                a.text = r.refusal->text;
                a.outcome = a.text.contains(QStringLiteral(" was changed by "))
                        || a.text.contains(QStringLiteral(" was deleted by "))
                    ? Outcome::Conflict
                    : a.text.contains(QStringLiteral("Whether it landed")) ? Outcome::Unknown
                                                                           : Outcome::Refused;
            }
            return a;
        }

        int index_;
        const SoakOptions &o_;
        std::mt19937 rng_;
        // Declared in the order they depend on each other, so they are destroyed in reverse:
        // project, document, then store.
        std::shared_ptr<DataStore> store_ = std::make_shared<DataStore>(QString());
        Document doc_ { store_ };
        std::shared_ptr<TeamProject> tp_;
    };

    // Number of the project's newest journal entry. Read once before the clients start and once
    // after they stop, it brackets the run.
    qint64 server_seq(const PgConnection &c, const QString &project)
    {
        return c.exec("SELECT seq FROM tmu.projects WHERE name = $1", { project }).text(0, 0).toLongLong();
    }

    // Takes a copy because nth_element reorders it. There is no interpolation: for 4 values and q
    // 0.5 the index is 2, the third smallest. The min keeps q = 1 inside the list, and an empty
    // list gives 0.
    double quantile(std::vector<double> v, double q)
    {
        if (v.empty())
            return 0;
        const std::size_t at = std::min(v.size() - 1, std::size_t(q * double(v.size())));
        std::nth_element(v.begin(), v.begin() + qsizetype(at), v.end());
        return v[at];
    }

} // namespace

QString SoakReport::summary() const
{
    QString s
        = QStringLiteral("%1 edits tried in %2 s: %3 acknowledged (%4 a second), %5 refused by the version "
                         "check, %6 refused before the server; commit median %7 ms, 90th percentile %8 ms; "
                         "open %9 s, catch-up %10 s")
              .arg(attempted)
              .arg(seconds, 0, 'f', 1)
              .arg(acknowledged)
              .arg(edits_per_second(), 0, 'f', 1)
              .arg(conflicts)
              .arg(refused)
              .arg(commit_median_ms, 0, 'f', 1)
              .arg(commit_p90_ms, 0, 'f', 1)
              .arg(open_seconds, 0, 'f', 1)
              .arg(catch_up_seconds, 0, 'f', 1);
    for (const QString &k : kinds)
        s += QStringLiteral("\n  ") + k;
    // Shows the first 30 faults at most; the number in brackets counts them all.
    s += faults.isEmpty() ? QStringLiteral("\nevery check held")
                          : QStringLiteral("\nFAULTS (%1):\n  ").arg(faults.size())
            + faults.mid(0, 30).join(QStringLiteral("\n  "));
    return s;
}

// Runs the clients through their phases, then cross-checks the outcome. The project must be left
// alone by others meanwhile, since foreign journal entries count as faults, and it should hold no
// resources named with the soak prefix at the start, because the last check would not find the
// edit that added them.
SoakReport run_team_soak(const SoakOptions &o)
{
    SoakReport report;
    const PgConnection c = PgConnection::open(o.address);
    const qint64 start_seq = server_seq(c, o.project);

    Shared s;
    // Sized once and never resized, so the element each thread writes to stays where it is.
    std::vector<ClientResult> results(std::size_t(o.clients));
    std::vector<std::unique_ptr<QThread>> threads;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < o.clients; ++i) {
        // The client is made, used and gone on its own thread: its objects live there.
        threads.emplace_back(QThread::create([&o, &s, &results, i] {
            Client client(i, o);
            client.run(s, results[std::size_t(i)]);
        }));
        threads.back()->start();
    }
    // Has no time limit and relies on each client raising the counter even when it fails.
    const auto wait_for = [](const std::atomic<int> &n, int count) {
        while (n < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    wait_for(s.ready, o.clients);
    report.open_seconds = double(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    s.go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(o.seconds * 1000)));
    s.stop = true;
    wait_for(s.stopped, o.clients);
    // Includes the time the last edits took to finish after stop, as those edits are counted too.
    report.seconds = double(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    // Read after all clients have stopped, so none of their edits can follow it. Publishing it
    // releases them into the catch-up.
    const qint64 target = server_seq(c, o.project);
    s.target = target;
    // The threads refer to s and results, so they must be joined before either is read freely or
    // goes out of scope.
    for (auto &t : threads)
        t->wait();
    report.catch_up_seconds = double(clock.nsecsElapsed()) / 1e9;

    QStringList &faults = report.faults;
    for (const ClientResult &r : results)
        if (!r.fault.isEmpty())
            faults << r.fault;

    // The journal says which edits landed and in what order.
    QHash<QString, qint64> seq_of;
    for (const team::JournalEntry &e : team::read_journal(c, o.project, {})) {
        // Skips entries from before the run. Tags start over with each run, so an earlier soak's
        // entries could otherwise be taken for this one's.
        if (e.seq <= start_seq)
            continue;
        if (!e.reason.startsWith(kTagPrefix))
            faults
                << QStringLiteral("journal entry %1 (\"%2\") is no edit of this run").arg(e.seq).arg(e.edit);
        else if (seq_of.contains(e.reason))
            faults << QStringLiteral("edit %1 is in the journal twice").arg(e.reason);
        seq_of.insert(e.reason, e.seq);
    }

    // The pulled text is parsed and written again by the same function the clients use, so the
    // digests compare content, not the server's formatting.
    Proyecto pulled;
    read_project_json(team::pull_project(c, o.project), pulled);
    const QByteArray digest
        = QCryptographicHash::hash(write_project_json(pulled), QCryptographicHash::Sha256);

    // The pointer leads into results, which must stay unchanged while this is in use. The -1 lets
    // any real entry replace it.
    struct Last {
        qint64 seq = -1;
        const Attempt *a = nullptr;
    };
    QHash<QString, Last> last; // by field: the acknowledged edit that wrote it last
    QSet<QString> acknowledged_tags;
    std::vector<double> commit_ms;
    QMap<QString, std::pair<qint64, qint64>> by_op; // acknowledged, conflicts
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ClientResult &r = results[i];
        // A client that threw has no final state to compare, and its fault is already listed, so
        // these three checks pass over it.
        if (r.fault.isEmpty() && r.seen != target)
            faults << QStringLiteral("client %1 holds entry %2 of %3").arg(i).arg(r.seen).arg(target);
        if (r.fault.isEmpty() && !r.connected)
            faults << QStringLiteral("client %1 is not connected at the end").arg(i);
        if (r.fault.isEmpty() && r.digest != digest)
            faults << QStringLiteral("client %1's project differs from the pull").arg(i);
        for (const Attempt &a : r.attempts) {
            ++report.attempted;
            auto &kind = by_op[QString::fromLatin1(op_name(a.op))];
            const bool landed = seq_of.contains(a.tag);
            switch (a.outcome) {
            case Outcome::Acknowledged: {
                ++report.acknowledged;
                ++kind.first;
                commit_ms.push_back(a.ms);
                acknowledged_tags.insert(a.tag);
                if (!landed) {
                    faults << QStringLiteral("acknowledged edit %1 (%2) is not in the journal")
                                  .arg(a.tag, op_name(a.op));
                    // Leaves the switch: without a journal entry there is no order in which to
                    // rank this write.
                    break;
                }
                const qint64 seq = seq_of.value(a.tag);
                if (!a.value.isEmpty()) {
                    Last &l = last[a.field()];
                    // The server's order decides, not the order in which clients are visited. If
                    // client 0 wrote a field at entry 41 and client 1 at entry 38, the first
                    // stays.
                    if (seq > l.seq)
                        l = Last { seq, &a };
                }
                break;
            }
            case Outcome::Conflict:
            case Outcome::Refused:
                ++(a.outcome == Outcome::Conflict ? report.conflicts : report.refused);
                if (a.outcome == Outcome::Conflict)
                    ++kind.second;
                // A refusal promises that nothing was written, so a journal entry for it is a
                // fault.
                if (landed)
                    faults << QStringLiteral("refused edit %1 (%2) is in the journal: %3")
                                  .arg(a.tag, op_name(a.op), a.text);
                // Unique values: a refused one found in the project landed after all. (A removal's
                // "absent" is not unique: another client's removal may have made it so.)
                if (!a.value.isEmpty() && a.op != Op::ResourceDelete && a.op != Op::ResourceAdd
                    && value_in(pulled, a) == a.value)
                    faults
                        << QStringLiteral("refused edit %1 (%2) is in the project").arg(a.tag, op_name(a.op));
                break;
            case Outcome::Unknown:
                // Counted as attempted but in no other total, and a fault whether or not the edit
                // landed.
                faults << QStringLiteral("edit %1 lost its connection: %2").arg(a.tag, a.text);
                break;
            }
        }
    }
    // The reverse of the check above: entries whose client got no acknowledgement. This finds
    // refused edits that landed, and ones whose client failed before recording them.
    for (auto it = seq_of.cbegin(); it != seq_of.cend(); ++it)
        if (it.key().startsWith(kTagPrefix) && !acknowledged_tags.contains(it.key()))
            faults << QStringLiteral("journal entry %1 is edit %2, which no client was told landed")
                          .arg(it.value())
                          .arg(it.key());
    // Each value as the last acknowledged edit of it left it.
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        // Since a counts edit sends a whole slot, this also shows when one client's edit put an
        // older count back over another's.
        const Attempt &a = *it->a;
        const std::optional<QString> now = value_in(pulled, a);
        if (now != a.value)
            faults << QStringLiteral("%1 of %2 is %3 on the server, not %4 as edit %5 left it")
                          .arg(op_name(a.op), a.id, now.value_or(QString()), a.value, a.tag);
    }
    // A resource of this run on the server is one an acknowledged edit added and none removed.
    for (const Recurso &r : pulled.recursos) {
        if (!r.nombre.startsWith(kTagPrefix))
            continue;
        // An attempt with just the operation and id filled in, to build the same key as the edits
        // did.
        Attempt probe;
        probe.op = Op::ResourceAdd;
        probe.id = r.id;
        const auto l = last.constFind(probe.field());
        // The last edit must be an add, and its tag must be the resource's name. If a removal came
        // later, the value is "absent" and the resource should no longer be here.
        if (l == last.cend() || l->a->value != QLatin1String("present") || l->a->tag != r.nombre)
            faults << QStringLiteral("resource %1 is on the server, but no acknowledged edit left it there")
                          .arg(r.nombre);
    }

    // Times come from acknowledged edits alone, so quick refusals do not pull the figures down.
    report.commit_median_ms = quantile(commit_ms, 0.5);
    report.commit_p90_ms = quantile(commit_ms, 0.9);
    for (auto it = by_op.cbegin(); it != by_op.cend(); ++it)
        report.kinds << QStringLiteral("%1: %2 acknowledged, %3 refused by the version check")
                            .arg(it.key())
                            .arg(it->first)
                            .arg(it->second);
    return report;
}

} // namespace tmu::test
