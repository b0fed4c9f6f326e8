/*
 * Keeps an open document in step with a project held in PostgreSQL that several clients edit.
 * connect_and_read takes a snapshot into the document and into known_, the last state seen of each
 * record on the server; commit turns a local edit into writes, which commit_writes sends in one
 * transaction that refuses records changed meanwhile. Others' edits arrive as notices that wake
 * on_readable, and fetch_journal then reads the journal after seen_, updates known_ and hands the
 * records to the document. Undo and redo are new edits sent the same way. A lost connection leads
 * to timed retries that resume from seen_; a change that cannot be applied ends the following for
 * good.
 */
#include "team_project.h"

#include "team_records.h"
#include "team_server.h"

#include "model/errors.h"
#include "model/project_file.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tmu::team {

namespace {

    // The same name stands written out in listen's LISTEN and in the pg_notify of commit_writes; a
    // change here has to be made there too, or notices are no longer recognised.
    constexpr const char *kChannel = "tmu_journal";
    // Beyond this a record's text is not a record of this program: a server that sends one is
    // refused rather than followed into memory.
    constexpr int kMaxBody = 64 << 20;
    // The delay doubles with each try up to the cap: 500, 1000, 2000, 4000, 8000, 16000, then
    // 30000 ms, since 32000 is over it.
    constexpr int kFirstBackoffMs = 500;
    constexpr int kMaxBackoffMs = 30000;
    // Journal entries fetched per round trip when catching up.
    constexpr int kJournalBatch = 500;

    // A part's number, from the text of its record; empty when the text holds none.
    QString part_number_in(const QByteArray &body)
    {
        // A body that is not JSON gives an empty document and so an empty number; there is no
        // separate error to handle.
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("numero")).toString();
    }

    // The server sends seconds with a fraction. Rounding rather than cutting off keeps a product
    // such as 12344.999999 at 12345 ms. Text that is no number gives 0, the start of 1970.
    QDateTime from_epoch(const QString &text)
    {
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(text.toDouble() * 1000.0)));
    }

    // The server's time is turned into the engineer's local time before the dates are compared, so
    // "today" means today here; the date is left out then.
    QString when(const QDateTime &at)
    {
        const QDateTime local = at.toLocalTime();
        return local.date() == QDate::currentDate() ? local.toString(QStringLiteral("HH:mm"))
                                                    : local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }

    QString json_text(const QJsonArray &a)
    {
        return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
    }

    // Orders records as the server does: by key, then by id byte by byte.
    bool before(double pos_a, const QString &a, double pos_b, const QString &b)
    {
        // The id decides only between equal keys. It is compared as UTF-8 because QString compares
        // UTF-16 units, which sorts characters beyond U+FFFF before some below it; the queries
        // sort by bytes with COLLATE "C", and both sides must agree on the order.
        if (pos_a != pos_b)
            return pos_a < pos_b;
        return a.toUtf8() < b.toUtf8();
    }

    // An edit waits for the server on the interface thread: a server that does not answer, or an
    // edit of another client that holds the project long, ends in a refusal rather than a window
    // that hangs; and no session of this program holds a transaction open while it waits.
    void session_limits(const PgConnection &c)
    {
        // SET lasts for one session, so each new connection needs this again: connect_and_read and
        // try_reconnect both call it.
        c.exec_script("SET statement_timeout = '30s'; SET lock_timeout = '15s'; "
                      "SET idle_in_transaction_session_timeout = '60s'");
    }

    Refusal not_applied(const QString &text)
    {
        return Refusal { QStringLiteral("Edit Not Applied"), text };
    }

    // Another engineer's commit got in the way: what, done how, by whom and when (the server's
    // epoch seconds).
    Refusal done_by_someone_else(
        RecordKind kind, const QString &label, const QString &done, const QString &by, const QString &epoch)
    {
        return not_applied(QStringLiteral("%1 \"%2\" was %3 by %4 at %5; your edit was not applied.")
                               .arg(kind_word(kind), label, done, by, when(from_epoch(epoch))));
    }

} // namespace

// Does not connect yet: open_in does that through connect_and_read. The timer fires once per
// start; a failed try starts it again with a longer delay.
TeamProject::TeamProject(QString address, QString name, QString password)
    : address_(std::move(address))
    , name_(std::move(name))
    , password_(std::move(password))
{
    reconnect_timer_ = new QTimer(this);
    reconnect_timer_->setSingleShot(true);
    connect(reconnect_timer_, &QTimer::timeout, this, [this] { try_reconnect(); });
}

TeamProject::~TeamProject() = default;

QString TeamProject::shown_address() const
{
    // The namespace must be named, since the bare name would find this method instead of the free
    // function.
    return team::shown_address(address_);
}

std::shared_ptr<TeamProject> TeamProject::open_in(
    Document &doc, const QString &address, const QString &name, const QString &password)
{
    // The records are read before doc is touched, so a failure to connect or read throws and
    // leaves the document as it was. doc_ is empty until then, which is why other methods test it
    // before they use it.
    std::shared_ptr<TeamProject> tp(new TeamProject(address, name, password));
    Proyecto records = tp->connect_and_read();
    tp->doc_ = &doc;
    doc.open_shared(std::move(records), tp);
    return tp;
}

void TeamProject::listen()
{
    // Starts the notices on the server first, then watches this connection's socket. The notifier
    // belongs to that one socket, so every new connection needs a new call.
    conn_->exec_script("LISTEN tmu_journal");
    notifier_ = std::make_unique<QSocketNotifier>(conn_->socket(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { on_readable(); });
}

Proyecto TeamProject::connect_and_read()
{
    // The notifier goes before the connection: closing the connection closes the socket, and a
    // notifier left behind would watch a descriptor that is gone or already reused.
    notifier_.reset();
    conn_.reset();
    conn_.emplace(PgConnection::open(address_, password_));
    const PgConnection &c = *conn_;
    tls_ = c.tls_state();
    local_ = c.over_local_socket();
    require_current_schema(c);
    session_limits(c);
    // Listening before the snapshot: nothing committed after it goes unnoticed.
    listen();
    // Kept to sign this client's own edits in known_ and to name the login when it may only read.
    login_ = c.exec("SELECT current_user").text(0, 0);
    // Committing an edit needs both rights, as it writes records and journal in one statement.
    // Without either one the project opens for reading only.
    const PgResult rights = c.exec("SELECT has_table_privilege('tmu.records', 'UPDATE') AND "
                                   "has_table_privilege('tmu.journal', 'INSERT')");
    may_edit_ = rights.text(0, 0) == QLatin1String("t");

    return in_transaction(c, [&] {
        // All queries below must see one moment, or the sequence number and the records would not
        // belong together: under the default level, an edit committed between two queries could
        // show in the records but not in seen_. The level has to be set before the transaction's
        // first query.
        c.exec_script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const PgResult project = c.exec("SELECT id, seq FROM tmu.projects WHERE name = $1", { name_ });
        if (project.rows() == 0)
            throw TeamError(
                QStringLiteral("There is no team project named \"%1\" on the server.").arg(name_));
        project_id_ = project.text(0, 0);
        // The records read below include every edit up to this number; fetch_journal asks for the
        // entries after it.
        seen_ = project.text(0, 1).toLongLong();
        const PgResult members = c.exec("SELECT pos, name, value IS NULL, value FROM tmu.project_members "
                                        "WHERE project_id = $1 ORDER BY pos",
            { project_id_ });
        // Both directions are kept: the server numbers its lists by position, the program by kind.
        // A list of unknown name is passed over here and refused further down only if it holds
        // records.
        member_kind_.clear();
        kind_member_.clear();
        for (int m = 0; m < members.rows(); ++m) {
            if (const auto kind = kind_of_member(members.text(m, 1))) {
                member_kind_.insert(members.text(m, 0).toInt(), *kind);
                kind_member_.insert(int(*kind), members.text(m, 0).toInt());
            }
        }
        // Each kind needs its position. Without this test a missing one would be looked up later
        // as 0, and its records would be written to whatever list has that position.
        if (kind_member_.size() != int(record_kinds().size()))
            throw TeamError(
                QStringLiteral("The team project \"%1\" on the server lacks some of its lists.").arg(name_));
        // The order is that of before(): key, then id by bytes. The lists are filled in this
        // order, so a different sort here would show records elsewhere than place() would put
        // them.
        const PgResult rows
            = c.exec("SELECT member_pos, rid, pos, version, body IS NULL, body, label, changed_by, "
                     "extract(epoch FROM changed_at), ukey FROM tmu.records WHERE project_id = $1 "
                     "ORDER BY member_pos, pos, rid COLLATE \"C\"",
                { project_id_ });
        known_.clear();
        known_.reserve(rows.rows());
        QHash<int, QByteArrayList> bodies;
        QHash<int, QStringList> ids;
        for (int r = 0; r < rows.rows(); ++r) {
            const auto kind = member_kind_.constFind(rows.text(r, 0).toInt());
            if (kind == member_kind_.cend())
                throw TeamError(
                    QStringLiteral("The team project on the server holds records of an unknown list."));
            // The length is asked before the bytes are copied out, so an oversized record is
            // refused without a second copy in memory.
            if (rows.length(r, 5) > kMaxBody)
                throw TeamError(
                    QStringLiteral("The team project on the server holds a record too large to be one."));
            Known k;
            k.version = rows.text(r, 3).toLongLong();
            k.pos = rows.text(r, 2).toDouble();
            // A removed record keeps its row with a null body. It goes into known_ but not into
            // the document, and its version is needed: an edit that brings the record back must
            // expect that version, not 0.
            if (rows.text(r, 4) != QLatin1String("t"))
                k.body = rows.bytes(r, 5);
            k.label = rows.text(r, 6);
            k.by = rows.text(r, 7);
            k.at = from_epoch(rows.text(r, 8));
            k.ukey = rows.text(r, 9);
            const QString rid = rows.text(r, 1);
            if (k.present()) {
                bodies[int(*kind)] << k.body;
                ids[int(*kind)] << rid;
            }
            known_.insert(Key { int(*kind), rid }, std::move(k));
        }
        // Read as a file is read: the same checks, and the records come out in the server's order.
        Proyecto p;
        // ids and bodies of one kind were filled side by side, so entry n of one belongs to entry
        // n of the other.
        for (RecordKind kind : record_kinds()) {
            std::vector<SharedRecord> list = read_bodies(kind, ids.value(int(kind)), bodies.value(int(kind)));
            for (SharedRecord &r : list) {
                std::visit(
                    [&](auto &v) {
                        using V = std::decay_t<decltype(v)>;
                        // Lists grow by one record at a time, while RutasErp is a single value in
                        // the project and is assigned. A kind added to the variant needs a branch
                        // here, or its records are dropped without a word.
                        if constexpr (std::is_same_v<V, Area>)
                            p.areas.push_back(std::move(v));
                        else if constexpr (std::is_same_v<V, NumeroParte>)
                            p.partes.push_back(std::move(v));
                        else if constexpr (std::is_same_v<V, Factor>)
                            p.factores.push_back(std::move(v));
                        else if constexpr (std::is_same_v<V, TiempoCiclo>)
                            p.tiempos_ciclo.push_back(std::move(v));
                        else if constexpr (std::is_same_v<V, Recurso>)
                            p.recursos.push_back(std::move(v));
                        else if constexpr (std::is_same_v<V, Linea>)
                            p.lineas.push_back(std::move(v));
                        else if constexpr (std::is_same_v<V, RutasErp>)
                            p.rutas_erp = std::move(v);
                    },
                    r.value);
            }
        }
        state_ = State::Connected;
        return p;
    });
}

// Null means the record was never seen; a removed one still has an entry, so callers also ask
// present(). The pointer leads into known_ and must not be kept across an insertion there.
const TeamProject::Known *TeamProject::known(RecordKind kind, const QString &id) const
{
    const auto it = known_.constFind(Key { int(kind), id });
    return it == known_.cend() ? nullptr : &*it;
}

bool TeamProject::accepts_edits() const
{
    return state_ == State::Connected && may_edit_;
}

QString TeamProject::read_only_reason() const
{
    // The state is looked at before the rights, because a lost connection matters more than what
    // the login may do. The text is worded to follow "read-only now:" and is empty when edits are
    // accepted.
    switch (state_) {
    case State::Lost:
        return QStringLiteral("the team server cannot be reached; reconnecting");
    case State::Broken:
        return broken_why_;
    case State::Connected:
        break;
    }
    if (!may_edit_)
        return QStringLiteral("the login %1 may only read this team project").arg(login_);
    return {};
}

QString TeamProject::undo_name() const
{
    // Both stacks hold the newest edit at the back, which is the one undo or redo would take next;
    // an empty name says there is none.
    return undo_.empty() ? QString() : undo_.back().name;
}

QString TeamProject::redo_name() const
{
    return redo_.empty() ? QString() : redo_.back().name;
}

// ---- committing ------------------------------------------------------------------------------

std::optional<Refusal> TeamProject::commit(
    const QString &name, const ChangeSet &changes, const Proyecto &after)
{
    // Works out the whole edit before anything is sent: which records differ from known_, what
    // keys they get, and what undo would need. known_, undo_ and redo_ change only once the server
    // has accepted it, so a refusal leaves them as they were. after is the project with the edit
    // already in it.
    if (!accepts_edits())
        return not_applied(
            QStringLiteral("This team project is read-only now: %1. Your edit was not applied.")
                .arg(read_only_reason()));
    // The records the edit touched, each once, in the order told.
    std::vector<Key> touched;
    // seen keeps a record with several events from being listed twice. moved collects the records
    // whose place in the list needs a key worked out.
    QSet<Key> seen, moved;
    const auto touch = [&](RecordKind kind, const QString &id) {
        const Key k { int(kind), id };
        if (!seen.contains(k)) {
            seen.insert(k);
            touched.push_back(k);
        }
    };
    // The change set does not name single records in this case, so all of them are gone through.
    // Records of known_ that are no longer in after must be added as well, or their removal would
    // go unnoticed. Those with unchanged text fall out again below.
    if (changes.everything()) {
        for (RecordKind kind : record_kinds())
            for (std::size_t i = 0; i < record_count(after, kind); ++i) {
                touch(kind, record_id(after, kind, i));
                moved.insert(Key { int(kind), record_id(after, kind, i) });
            }
        for (auto it = known_.cbegin(); it != known_.cend(); ++it)
            if (it->present())
                touch(RecordKind(it.key().first), it.key().second);
    } else {
        for (const ChangeEvent &e : changes.events()) {
            touch(e.kind, e.id);
            if (e.change == Change::Inserted || e.change == Change::Moved)
                moved.insert(Key { int(e.kind), e.id });
        }
    }

    // Each list's index by id, made once for a list with many touched records.
    QHash<int, QHash<QString, std::size_t>> index;
    // The index of a list is built at the first question about it, so lists the edit does not
    // touch cost nothing. -1 means the record is not in after: the edit removed it.
    const auto index_of = [&](RecordKind kind, const QString &id) -> int {
        auto &ix = index[int(kind)];
        if (ix.isEmpty())
            for (std::size_t i = 0; i < record_count(after, kind); ++i)
                ix.insert(record_id(after, kind, i), i);
        const auto it = ix.constFind(id);
        return it == ix.cend() ? -1 : int(*it);
    };

    std::vector<Write> writes;
    // Tells where a record's write stands, so that the keying below changes that write instead of
    // adding another. One record must not appear twice, since the server refuses an upsert that
    // hits the same row a second time.
    QHash<Key, std::size_t> write_at;
    const auto add_write = [&](Write w) {
        write_at.insert(Key { int(w.kind), w.rid }, writes.size());
        writes.push_back(std::move(w));
    };
    std::vector<std::pair<RecordKind, QString>> deps;
    QSet<Key> dep_seen;
    for (const Key &k : touched) {
        const RecordKind kind = RecordKind(k.first);
        const Known *was = known(kind, k.second);
        const int at = index_of(kind, k.second);
        Write w(kind, k.second);
        // The version this client's edit is based on. A record never seen expects 0, which is also
        // what the server's check takes for a record it does not have.
        w.expect = was ? was->version : 0;
        if (at >= 0) {
            const RecordRow row = record_row(after, kind, std::size_t(at));
            if (was && was->present() && was->body == row.body)
                continue; // its text as it was: only its place may have changed, decided below
            w.present = true;
            w.body = row.body;
            w.label = row.label;
            w.ukey = row.ukey;
            w.number = part_number_of(after, kind, std::size_t(at));
            for (auto &ref : references(after, kind, std::size_t(at))) {
                const Key target_key { int(ref.first), ref.second };
                const Known *target = known(ref.first, ref.second);
                // Only what this client believes is there: a reference the project held to a
                // record long gone is not this edit's doing.
                if (target && target->present() && !dep_seen.contains(target_key)) {
                    dep_seen.insert(target_key);
                    deps.push_back(std::move(ref));
                }
            }
            // A record brought back after a removal counts as new too. Its 0 is only a
            // placeholder: adding it to moved makes sure that the keying below gives it a real
            // key, whatever event announced it.
            const bool is_new = !was || !was->present();
            w.pos = is_new ? 0 : was->pos;
            w.change = is_new ? QStringLiteral("inserted") : QStringLiteral("changed");
            if (is_new)
                moved.insert(k);
        } else {
            if (!was || !was->present())
                continue; // made and removed within the edit
            // The text is gone from after, so name, key and place come from what was known; the
            // journal can then still say what was removed.
            w.label = was->label;
            w.ukey = was->ukey;
            w.pos = was->pos;
            // A removed part is found by its number in the journal too (who deleted P-100?).
            if (kind == RecordKind::Part)
                w.number = part_number_in(was->body);
            w.change = QStringLiteral("removed");
        }
        add_write(std::move(w));
    }

    // Keys for the records that came in or moved. The longest run of records still in the order of
    // their keys keeps them; the others get keys between their neighbours', so a move writes one
    // record, and the whole list is keyed again only when there is no room left between them.
    for (RecordKind kind : record_kinds()) {
        // A list in which nothing came in or moved keeps its keys; a removal alone leaves the
        // others in order.
        bool any = false;
        for (const Key &k : moved)
            any = any || k.first == int(kind);
        if (!any)
            continue;
        const std::size_t n = record_count(after, kind);
        const auto id_at = [&](std::size_t i) -> const QString & { return record_id(after, kind, i); };
        // Only a record that is still present has a key worth keeping; the key of a removed one
        // that comes back is not used again.
        const auto old_key = [&](std::size_t i) -> const Known * {
            const Known *kn = known(kind, id_at(i));
            return kn && kn->present() ? kn : nullptr;
        };
        // Longest increasing run by (key, id): tails[l] is the index ending the best run of l + 1.
        std::vector<std::size_t> tails, back(n, std::size_t(-1));
        // Take A, B, C, D with keys 1 to 4 and B moved to the end: the list reads 1, 3, 4, 2. The
        // tails grow to A, C, D; B then replaces C as the best run of two, but D still points back
        // to C. The run kept is A, C, D, and B alone gets a new key.
        for (std::size_t i = 0; i < n; ++i) {
            const Known *ki = old_key(i);
            if (!ki)
                continue;
            const auto less = [&](std::size_t t, std::size_t) {
                return before(old_key(t)->pos, id_at(t), ki->pos, id_at(i));
            };
            const auto it = std::lower_bound(tails.begin(), tails.end(), i, less);
            if (it != tails.begin())
                back[i] = *(it - 1);
            if (it == tails.end())
                tails.push_back(i);
            else
                *it = i;
        }
        std::vector<bool> keep(n, false);
        // Walks from the end of the longest run back to its start; size_t(-1) marks the start, and
        // also an empty run when no record has a key yet.
        for (std::size_t i = tails.empty() ? std::size_t(-1) : tails.back(); i != std::size_t(-1);
             i = back[i])
            keep[i] = true;
        // Gives the record's write, or makes one for a record whose place alone changes. That
        // write carries the full text because the statement replaces all the columns. The
        // reference is good only until the next write is added, as the vector may then move.
        const auto write_for = [&](std::size_t i) -> Write & {
            const Key k { int(kind), id_at(i) };
            const auto at = write_at.constFind(k);
            if (at != write_at.cend())
                return writes[*at];
            const RecordRow row = record_row(after, kind, i);
            Write w(kind, k.second);
            w.present = true;
            w.body = row.body;
            w.label = row.label;
            w.number = part_number_of(after, kind, i);
            w.ukey = row.ukey;
            const Known *kn = known(kind, k.second);
            w.expect = kn ? kn->version : 0;
            w.change = QStringLiteral("moved");
            add_write(std::move(w));
            return writes.back();
        };
        bool rekey = false;
        // Infinity stands for no kept neighbour on that side, so the bounds tests below hold at
        // both ends of the list without special cases.
        double prev = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n && !rekey;) {
            if (keep[i]) {
                prev = old_key(i)->pos;
                ++i;
                continue;
            }
            // Records i to j - 1 stand together without a key of their own and share the room
            // between prev and next.
            std::size_t j = i;
            while (j < n && !keep[j])
                ++j;
            const double next = j < n ? old_key(j)->pos : std::numeric_limits<double>::infinity();
            const std::size_t run = j - i;
            double low = prev;
            std::vector<double> keys;
            for (std::size_t r = 0; r < run; ++r) {
                double pos;
                // With no kept record at all the keys are one step, two steps and so on; at an
                // open end they continue from the one neighbour in whole steps. Between two
                // neighbours they are spread evenly: two records between 10 and 16 get 10 + 6 *
                // 1/3 = 12 and 10 + 6 * 2/3 = 14.
                if (!std::isfinite(prev) && !std::isfinite(next))
                    pos = double(r + 1) * kKeyStep;
                else if (!std::isfinite(prev))
                    pos = next - double(run - r) * kKeyStep;
                else if (!std::isfinite(next))
                    pos = prev + double(r + 1) * kKeyStep;
                else
                    pos = prev + (next - prev) * double(r + 1) / double(run + 1);
                // Doubles run out of room: between two neighbouring values, or two equal keys, the
                // middle rounds to one of them and the order would be lost. Written with !, so
                // that a result that is not a number fails as well.
                if (!(pos > low) || !(pos < next)) {
                    rekey = true;
                    break;
                }
                keys.push_back(pos);
                low = pos;
            }
            if (rekey)
                break;
            for (std::size_t r = 0; r < run; ++r)
                write_for(i + r).pos = keys[r];
            prev = keys.back();
            i = j;
        }
        if (!rekey)
            continue;
        // Numbers the whole list afresh in steps. A record that already has its number and no
        // write is left out; one with a write is set in any case, because the attempt above may
        // have put another key in it.
        for (std::size_t i = 0; i < n; ++i) {
            const double pos = double(i + 1) * kKeyStep;
            const Known *kn = old_key(i);
            if (kn && kn->pos == pos && !write_at.contains(Key { int(kind), id_at(i) }))
                continue;
            write_for(i).pos = pos;
        }
    }
    // Nothing differs from what the server has, so there is no journal entry and no undo step, and
    // what could be redone stays.
    if (writes.empty())
        return std::nullopt;

    // Known before the commit: the edit's undo entry brings these back.
    OwnEdit own { name, {} };
    for (const Write &w : writes) {
        // Copied now, because commit_writes overwrites these entries of known_ when it succeeds. A
        // record never seen gets an empty state, which undo reads as a removal.
        const Known *was = known(w.kind, w.rid);
        own.recs.push_back(OwnEdit::Rec { w.kind, w.rid, was ? *was : Known {}, Known {} });
    }
    qint64 seq = 0;
    // A record this edit removes is no longer needed by the records it changes.
    std::erase_if(deps, [&](const std::pair<RecordKind, QString> &d) {
        const auto at = write_at.constFind(Key { int(d.first), d.second });
        return at != write_at.cend() && !writes[*at].present;
    });
    if (std::optional<Refusal> no = commit_writes(name, writes, deps, &seq))
        return no;
    // recs and writes run side by side. The states are taken from known_, which now holds what was
    // committed; replay compares against them later.
    for (std::size_t i = 0; i < writes.size(); ++i)
        own.recs[i].after = known_.value(Key { int(writes[i].kind), writes[i].rid });
    undo_.push_back(std::move(own));
    // A new edit ends the chain of undone ones: redoing them on top of it would bring back states
    // from before it.
    redo_.clear();
    return std::nullopt;
}

// Locks the project, checks, writes and commits in one transaction. A conflict or a server error
// comes back as a Refusal with nothing written, except that a connection lost during COMMIT leaves
// the outcome open. On success writes are carried into known_ and seq_out gets the edit's number.
// Both new edits and replay come through here.
std::optional<Refusal> TeamProject::commit_writes(const QString &name, std::vector<Write> &writes,
    const std::vector<std::pair<RecordKind, QString>> &deps, qint64 *seq_out)
{
    const PgConnection &c = *conn_;
    QJsonArray expect, rows, touched;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const Write &w = writes[i];
        const int m = kind_member_.value(int(w.kind));
        // Its key is looked up only where it comes in or changes: records the file held twice
        // under one key before the project was shared stay editable.
        const Known *was = known(w.kind, w.rid);
        const bool new_key
            = w.present && !w.ukey.isEmpty() && (!was || !was->present() || was->ukey != w.ukey);
        // i is the index in writes, which the server hands back to say which write a conflict
        // concerns. The version travels as text and is read as bigint there, so it does not depend
        // on how JSON treats large numbers.
        expect.append(QJsonObject { { "i", int(i) }, { "m", m }, { "rid", w.rid },
            { "expect", QString::number(w.expect) },
            { "ukey", new_key ? QJsonValue(w.ukey) : QJsonValue() } });
        QJsonObject row { { "i", int(i) }, { "m", m }, { "rid", w.rid }, { "pos", key_text(w.pos) },
            { "label", w.label }, { "ukey", w.ukey.isEmpty() ? QJsonValue() : QJsonValue(w.ukey) } };
        // A row without this member gets a null body on the server, and a null body is how a
        // removal is stored.
        if (w.present)
            row.insert(QStringLiteral("body"), QString::fromUtf8(w.body));
        rows.append(row);
        QJsonObject t { { "kind", kind_key(w.kind) }, { "id", w.rid }, { "label", w.label },
            { "change", w.change } };
        if (!w.number.isEmpty())
            t.insert(QStringLiteral("number"), w.number);
        touched.append(t);
    }
    // Tells a loss before COMMIT was sent, after which the server drops the transaction, from one
    // while it ran, when the edit may have landed.
    bool committing = false;
    try {
        c.exec_script("BEGIN");
        try {
            // The project's row first: edits of one project take their turns here, so sequence
            // numbers follow the order of commits.
            const PgResult next = c.exec("UPDATE tmu.projects SET seq = seq + 1 WHERE id = $1 RETURNING seq, "
                                         "extract(epoch FROM now())",
                { project_id_ });
            if (next.rows() == 0)
                throw TeamError(
                    QStringLiteral("The team project \"%1\" is no longer on the server.").arg(name_));
            // This number becomes the journal entry's number and the version of every record
            // written, so a version also says which edit last wrote a record. A rollback gives the
            // number back.
            const QString seq = next.text(0, 0);
            const QDateTime now = from_epoch(next.text(0, 1));
            // A record that changed since this client saw it has another version: expecting 12
            // where the server has 15 is refused. A missing row counts as 0, so a new record
            // passes with 0 and clashes if its id exists already. The lock on the project's row
            // keeps other commits out between this check and the write.
            const PgResult clash
                = c.exec("SELECT x.i, coalesce(r.version, 0), r.body IS NULL, r.changed_by, "
                         "extract(epoch FROM r.changed_at), r.label FROM json_to_recordset($2::json) "
                         "AS x(i integer, m integer, rid text, expect bigint) LEFT JOIN tmu.records r ON "
                         "r.project_id = $1 "
                         "AND r.member_pos = x.m AND r.rid = x.rid WHERE coalesce(r.version, 0) <> x.expect "
                         "ORDER BY x.i "
                         "LIMIT 1",
                    { project_id_, json_text(expect) });
            if (clash.rows() > 0) {
                // Rolled back before the message is made up, so that the project's row is free
                // again for the others.
                c.exec_script("ROLLBACK");
                const Write &w = writes[std::size_t(clash.text(0, 0).toInt())];
                // Named as this engineer knows it: the other's new name may say nothing to them.
                const Known *mine = known(w.kind, w.rid);
                const QString label = mine && !mine->label.isEmpty() ? mine->label
                    : clash.text(0, 5).isEmpty()                     ? w.label
                                                                     : clash.text(0, 5);
                // The version differs and the body is null, so what the other engineer did was
                // remove the record.
                const bool removed = clash.text(0, 2) == QLatin1String("t");
                return done_by_someone_else(w.kind, label,
                    removed ? QStringLiteral("deleted") : QStringLiteral("changed"), clash.text(0, 3),
                    clash.text(0, 4));
            }
            // Another record came in meanwhile under a key this edit gives: a second part of one
            // number and revision, a second process of one name.
            const PgResult taken = c.exec(
                "SELECT x.i, r.label, r.changed_by, extract(epoch FROM r.changed_at) FROM "
                "json_to_recordset($2::json) "
                "AS x(i integer, m integer, rid text, ukey text) JOIN tmu.records r ON r.project_id = $1 "
                "AND r.member_pos = x.m AND r.ukey = x.ukey AND r.rid <> x.rid AND r.body IS NOT NULL "
                "WHERE x.ukey IS NOT NULL ORDER BY x.i LIMIT 1",
                { project_id_, json_text(expect) });
            // The label is that of the other engineer's record, the one that holds the key
            // already; the write supplies only the kind, which is the same for both.
            if (taken.rows() > 0) {
                c.exec_script("ROLLBACK");
                const Write &w = writes[std::size_t(taken.text(0, 0).toInt())];
                return done_by_someone_else(
                    w.kind, taken.text(0, 1), QStringLiteral("added"), taken.text(0, 2), taken.text(0, 3));
            }
            // A record the edit refers to was removed meanwhile (a part routed through a process
            // another engineer deleted).
            if (!deps.empty()) {
                QJsonArray d;
                for (std::size_t i = 0; i < deps.size(); ++i)
                    d.append(QJsonObject { { "i", int(i) }, { "m", kind_member_.value(int(deps[i].first)) },
                        { "rid", deps[i].second } });
                const PgResult gone = c.exec(
                    "SELECT d.i, r.changed_by, extract(epoch FROM r.changed_at) FROM "
                    "json_to_recordset($2::json) "
                    "AS d(i integer, m integer, rid text) JOIN tmu.records r ON r.project_id = $1 "
                    "AND r.member_pos = d.m AND r.rid = d.rid WHERE r.body IS NULL ORDER BY d.i LIMIT 1",
                    { project_id_, json_text(d) });
                // The join finds only rows whose body is null, that is records removed on the
                // server. known_ has not heard of the removal yet, so it still has the label the
                // engineer knows.
                if (gone.rows() > 0) {
                    c.exec_script("ROLLBACK");
                    const auto &dep = deps[std::size_t(gone.text(0, 0).toInt())];
                    const Known *mine = known(dep.first, dep.second);
                    return done_by_someone_else(dep.first, mine ? mine->label : dep.second,
                        QStringLiteral("deleted"), gone.text(0, 1), gone.text(0, 2));
                }
            }
            // The journal entry, what it replaced, the records and the notice, in one statement:
            // every part of it sees the records as they were before it.
            c.exec(
                "WITH x AS (SELECT * FROM json_to_recordset($3::json) AS x(i integer, m integer, rid text, "
                "pos text, label text, ukey text, body text)), "
                "j AS (INSERT INTO tmu.journal (project_id, seq, edit, reason, touched) "
                "VALUES ($1, $2, $4, $5, $6::jsonb)), "
                "jr AS (INSERT INTO tmu.journal_records (project_id, seq, i, member_pos, rid, pos, label, "
                "ukey, body, old_body, old_pos) SELECT $1, $2, x.i, x.m, x.rid, x.pos::double precision, "
                "x.label, x.ukey, x.body, r.body, r.pos FROM x LEFT JOIN tmu.records r ON r.project_id = $1 "
                "AND r.member_pos = x.m AND r.rid = x.rid), "
                "u AS (INSERT INTO tmu.records (project_id, member_pos, rid, pos, body, label, ukey, "
                "version) "
                "SELECT $1, x.m, x.rid, x.pos::double precision, x.body, x.label, x.ukey, $2 FROM x "
                "ON CONFLICT (project_id, member_pos, rid) DO UPDATE SET pos = EXCLUDED.pos, "
                "body = EXCLUDED.body, label = EXCLUDED.label, ukey = EXCLUDED.ukey, version = "
                "EXCLUDED.version) "
                "SELECT pg_notify('tmu_journal', $7)",
                { project_id_, seq, json_text(rows), name, reason_, json_text(touched),
                    project_id_ + u':' + seq });
            // Set directly before COMMIT and taken back directly after, so it is true only while
            // the outcome is open. The notice queued by the statement above also goes out with the
            // COMMIT, so a rolled-back edit wakes nobody.
            committing = true;
            c.exec_script("COMMIT");
            committing = false;
            const qint64 s = seq.toLongLong();
            // Done only after the COMMIT has succeeded. The versions set here are what the next
            // edit of these records will expect.
            for (const Write &w : writes) {
                Known &k = known_[Key { int(w.kind), w.rid }];
                k.version = s;
                k.pos = w.pos;
                k.body = w.present ? w.body : QByteArray();
                k.label = w.label;
                k.ukey = w.ukey;
                k.by = login_;
                k.at = now;
            }
            // seen_ may step only to the next number. With seen_ at 40 and this edit as 41 it
            // moves on. If another client took 41 and this edit is 42, seen_ stays at 40, 42 goes
            // into own_, and fetch_journal still reads 41.
            if (s == seen_ + 1)
                seen_ = s;
            else
                own_.insert(s);
            *seq_out = s;
        } catch (const ConnectionLost &) {
            throw;
        } catch (...) {
            // A rollback that fails is passed over, so that the error told to the engineer is the
            // first one and not its consequence.
            try {
                c.exec_script("ROLLBACK");
            } catch (const TeamError &) {
            }
            throw;
        }
    } catch (const ConnectionLost &e) {
        // lost() closes the connection that c refers to, so c must not be used after this.
        lost(e.text());
        if (committing)
            return not_applied(QStringLiteral(
                "The connection to the team server was lost while your edit was being committed. Whether it "
                "landed shows when the connection is back: the project then catches up from the server's "
                "journal."));
        return not_applied(
            QStringLiteral("The connection to the team server was lost; your edit was not applied."));
    } catch (const TeamError &e) {
        return not_applied(e.text() + QStringLiteral("\nYour edit was not applied."));
    }
    // Waiting for the server's answers may already have taken in notices of other edits; the
    // socket would not signal those again.
    take_notices_later();
    emit journal_advanced(*seq_out);
    return std::nullopt;
}

// ---- others' edits ---------------------------------------------------------------------------

void TeamProject::take_notices_later()
{
    // Queued, so that it runs from the event loop after the present call has returned; others'
    // records are then not put into the document in the middle of an edit.
    QMetaObject::invokeMethod(
        this, [this] { on_readable(); }, Qt::QueuedConnection);
}

// A notice reads PROJECT_ID:SEQ and serves only as a wake-up, since the content comes from the
// journal. Notices of other projects, and numbers already seen, are passed over; several notices
// at once lead to one catch_up.
void TeamProject::on_readable()
{
    if (!conn_ || state_ != State::Connected)
        return;
    try {
        bool newer = false;
        for (const QString &p : conn_->take_notifications(kChannel)) {
            const qsizetype colon = p.indexOf(u':');
            if (p.left(colon) == project_id_ && p.mid(colon + 1).toLongLong() > seen_)
                newer = true;
        }
        if (newer)
            catch_up();
    } catch (const ConnectionLost &e) {
        lost(e.text());
    }
}

void TeamProject::catch_up()
{
    // Follows the journal only while connected, so a project in the Broken state stays as it was
    // when it stopped. A lost connection starts the retries, while any other server error ends the
    // following, because the same entry would fail again at each try.
    if (!conn_ || state_ != State::Connected)
        return;
    try {
        fetch_journal();
        // A notice of an entry committed while the journal was read waits in the connection.
        take_notices_later();
    } catch (const ConnectionLost &e) {
        lost(e.text());
    } catch (const TeamError &e) {
        // Nothing of the entry that does not apply was applied; the project stops following.
        state_ = State::Broken;
        // read_only_reason shows this text from now on, and accepts_edits refuses further edits.
        broken_why_
            = QStringLiteral("the team server sent a change this program cannot apply (%1)").arg(e.text());
        emit state_changed();
        if (doc_)
            doc_->shared_state_changed();
    }
}

// Reads the journal after seen_ in batches until none is left, and returns whether any records
// were handed on. Each batch is read and checked, reduced to one state per record, then put into
// known_ and the document. Errors are thrown to the caller, which decides between retrying and
// giving up.
bool TeamProject::fetch_journal()
{
    bool changed = false;
    for (;;) {
        // The range limits entries, not rows: with seen_ at 1200 it covers 1201 to 1700, so an
        // entry with many records is not cut in two as a row limit might do. The left join gives
        // an entry without records one row of nulls, so that it is still counted as seen.
        const PgResult r = conn_->exec(
            "SELECT j.seq, j.by_user, extract(epoch FROM j.at), x.member_pos, x.rid, x.pos, x.label, "
            "x.body IS NULL, x.body, x.i IS NULL, x.ukey FROM tmu.journal j LEFT JOIN tmu.journal_records x "
            "ON x.project_id = j.project_id AND x.seq = j.seq WHERE j.project_id = $1 AND j.seq > $2 "
            "AND j.seq <= $2 + $3 ORDER BY j.seq, x.i",
            { project_id_, QString::number(seen_), QString::number(kJournalBatch) });
        if (r.rows() == 0)
            return changed;
        // Read whole before anything is applied: a row that does not apply leaves the document
        // as it was.
        struct Row {
            Key key;
            Known k;
        };
        std::vector<Row> rows;
        qint64 last = seen_;
        for (int i = 0; i < r.rows(); ++i) {
            const qint64 seq = r.text(i, 0).toLongLong();
            // Rows of one entry share its number, so an equal one is right; only a smaller one is
            // out of order.
            if (seq <= last && seq != last)
                throw TeamError(QStringLiteral("its journal is out of order"));
            last = seq;
            // Own entries are in known_ and the document already. Passing over them loses nothing:
            // had an unseen entry touched the same record, the version check would have refused
            // the own edit. last has moved on all the same.
            if (r.text(i, 9) == QLatin1String("t") || own_.contains(seq))
                continue;
            const auto kind = member_kind_.constFind(r.text(i, 3).toInt());
            if (kind == member_kind_.cend())
                throw TeamError(QStringLiteral("a journal entry names an unknown list"));
            if (r.length(i, 8) > kMaxBody)
                throw TeamError(QStringLiteral("a journal entry holds a record too large to be one"));
            Known k;
            // The same number commit_writes gives the records of an entry, so it can serve as the
            // expected version of a later edit.
            k.version = seq;
            k.pos = r.text(i, 5).toDouble();
            k.label = r.text(i, 6);
            k.ukey = r.text(i, 10);
            if (r.text(i, 7) != QLatin1String("t"))
                k.body = r.bytes(i, 8);
            k.by = r.text(i, 1);
            k.at = from_epoch(r.text(i, 2));
            rows.push_back(Row { Key { int(*kind), r.text(i, 4) }, std::move(k) });
        }
        // A record changed by several entries: its last state, where it first came.
        QHash<Key, std::size_t> last_of;
        // If entry 41 changes A, 42 changes B and 43 changes A again, order is A, B and last_of
        // leads A to the row of 43.
        std::vector<Key> order;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!last_of.contains(rows[i].key))
                order.push_back(rows[i].key);
            last_of.insert(rows[i].key, i);
        }
        std::vector<SharedRecord> records;
        records.reserve(order.size());
        // All bodies are read before known_ is touched, because one that cannot be read throws;
        // known_, seen_ and the document then still agree with each other.
        for (const Key &key : order) {
            const Known &k = rows[last_of.value(key)].k;
            const RecordKind kind = RecordKind(key.first);
            if (!k.present()) {
                records.push_back(SharedRecord { kind, key.second, std::monostate {} });
                continue;
            }
            std::vector<SharedRecord> one = read_bodies(kind, { key.second }, { k.body });
            records.push_back(std::move(one.front()));
        }
        // This must come before apply: place() looks up the new keys here to find where each
        // record goes.
        for (const Key &key : order)
            known_.insert(key, rows[last_of.value(key)].k);
        for (auto it = own_.begin(); it != own_.end();)
            it = *it <= last ? own_.erase(it) : std::next(it);
        seen_ = last;
        // Own edits that follow without a gap need not be fetched: with seen_ at 41 and 42 and 43
        // in own_, it ends at 43.
        while (own_.contains(seen_ + 1))
            own_.remove(++seen_);
        if (!records.empty()) {
            apply(std::move(records));
            changed = true;
        }
        emit journal_advanced(seen_);
    }
}

// Gives the index at which the record belongs, counted in the list without the record itself. The
// document asks this for records of a batch while it applies them, so places are judged against
// the list as it is at that moment.
std::size_t TeamProject::place(RecordKind kind, const QString &id)
{
    // From here on this record counts as a neighbour for those of the batch that follow.
    pending_.remove(Key { int(kind), id });
    const Proyecto &p = doc_->store().proyecto();
    const Known *me = known(kind, id);
    const double pos = me ? me->pos : 0;
    const std::size_t n = record_count(p, kind);
    const int self = record_index(p, kind, id);
    // Others of this batch are not in their places yet: they do not count.
    const auto counts = [&](std::size_t i) {
        return int(i) != self && !pending_.contains(Key { int(kind), record_id(p, kind, i) });
    };
    const auto is_before = [&](std::size_t i) {
        const QString &other = record_id(p, kind, i);
        const Known *k = known(kind, other);
        return before(k ? k->pos : 0, other, pos, id);
    };
    // Most records stay where they are, and new ones mostly come last.
    if (self >= 0) {
        // Looks past records still waiting for their place to the nearest ones that count on each
        // side. If the record lies between those two by key, it stays where it is and the full
        // pass below is saved.
        std::size_t a = std::size_t(self), b = std::size_t(self) + 1;
        while (a > 0 && !counts(a - 1))
            --a;
        while (b < n && !counts(b))
            ++b;
        if ((a == 0 || is_before(a - 1)) && (b >= n || !is_before(b)))
            return std::size_t(self);
    } else {
        // A new record goes to the end if the last one that counts comes before it.
        std::size_t b = n;
        while (b > 0 && !counts(b - 1))
            --b;
        if (b == 0 || is_before(b - 1))
            return n;
    }
    std::size_t at = 0;
    // Stops at the first counted record that does not come before this one. With keys A 1, B 2, C
    // 3 and C changed to 1.5, A is passed, at becomes 1, and B stops it: C goes to index 1.
    // Waiting records are not compared but still take up an index.
    for (std::size_t i = 0; i < n; ++i) {
        if (int(i) == self)
            continue;
        if (counts(i) && !is_before(i))
            return at;
        ++at;
    }
    return at;
}

void TeamProject::apply(std::vector<SharedRecord> records)
{
    if (!doc_)
        return;
    // The whole batch is marked before the first record is applied, so that place() does not
    // compare with neighbours whose key is new but whose position is still the old one. The
    // clearing afterwards removes marks of records for which no place was asked.
    pending_.clear();
    for (const SharedRecord &r : records)
        pending_.insert(Key { int(r.kind), r.id });
    doc_->apply_shared(
        std::move(records), [this](RecordKind kind, const QString &id) { return place(kind, id); });
    pending_.clear();
}

// ---- undo and redo ---------------------------------------------------------------------------

QString TeamProject::undo()
{
    // The entry moves from one stack to the other with its two states exchanged, so redo can use
    // the same code with the stacks swapped.
    return replay(undo_, redo_, QStringLiteral("Undo"));
}

QString TeamProject::redo()
{
    return replay(redo_, undo_, QStringLiteral("Redo"));
}

// Sends the earlier states of the newest entry in from as a new edit with its own journal entry,
// so history is added to and not taken back. Returns the edit's name, or an empty text when there
// is nothing to do. A refusal is thrown as EditRefused and leaves the entry on its stack.
QString TeamProject::replay(std::vector<OwnEdit> &from, std::vector<OwnEdit> &to, const QString &verb)
{
    if (from.empty())
        return {};
    const QString title
        = verb == QLatin1String("Undo") ? QStringLiteral("Could Not Undo") : QStringLiteral("Could Not Redo");
    if (!accepts_edits())
        throw EditRefused(title,
            QStringLiteral("This team project is read-only now: %1. Nothing was changed.")
                .arg(read_only_reason()));
    // Others' latest edits come in first, so that the comparison and the expected versions below
    // rest on the newest state known.
    catch_up();
    OwnEdit &e = from.back();
    // What the edit left must still be there: someone else's change since is not undone.
    for (const OwnEdit::Rec &rec : e.recs) {
        const Known *now = known(rec.kind, rec.rid);
        const Known cur = now ? *now : Known {};
        // Only the text is compared. A record that somebody merely moved, or changed and then set
        // back, does not stand in the way; the version expected below is the present one.
        if (cur.body != rec.after.body) {
            throw EditRefused(title,
                QStringLiteral("%1 \"%2\" was %3 by %4 at %5 since your edit; \"%6\" was not %7.")
                    .arg(kind_word(rec.kind), cur.label.isEmpty() ? rec.after.label : cur.label,
                        cur.present() ? QStringLiteral("changed") : QStringLiteral("deleted"), cur.by,
                        when(cur.at), e.name,
                        verb == QLatin1String("Undo") ? QStringLiteral("undone") : QStringLiteral("redone")));
        }
    }
    std::vector<Write> writes;
    std::vector<SharedRecord> records;
    for (const OwnEdit::Rec &rec : e.recs) {
        const Known *now = known(rec.kind, rec.rid);
        Write w(rec.kind, rec.rid);
        w.present = rec.before.present();
        w.body = rec.before.body;
        // A record that existed before returns to its old key, which is how a move is undone. One
        // that did not exist is being removed and keeps the key it has now.
        w.pos = rec.before.present() ? rec.before.pos : (now ? now->pos : 0);
        w.label = rec.before.present() ? rec.before.label : rec.after.label;
        w.ukey = rec.before.present() ? rec.before.ukey : rec.after.ukey;
        w.expect = now ? now->version : 0;
        // Seen from the state being restored: undoing an insertion removes the record, undoing a
        // removal inserts it, and everything else is a change.
        w.change = !rec.before.present() ? QStringLiteral("removed")
            : !rec.after.present()       ? QStringLiteral("inserted")
                                         : QStringLiteral("changed");
        // The number for the journal's filter, from the record's own text (as it was, for a
        // removal).
        if (rec.kind == RecordKind::Part)
            w.number = part_number_in(w.present ? w.body : rec.after.body);
        // Read before anything is sent, so a body that cannot be read throws while server and
        // document are both unchanged.
        if (w.present)
            records.push_back(std::move(read_bodies(rec.kind, { rec.rid }, { w.body }).front()));
        else
            records.push_back(SharedRecord { rec.kind, rec.rid, std::monostate {} });
        writes.push_back(std::move(w));
    }
    // Copied because e refers to the entry that is popped below, and the name is still needed for
    // the return.
    const QString name = e.name;
    qint64 seq = 0;
    // The journal shows this as "Undo" or "Redo" and the edit's name. After a refusal catch_up
    // fetches the change that got in the way, so the document shows it together with the message.
    if (std::optional<Refusal> no = commit_writes(verb + u' ' + name, writes, {}, &seq)) {
        catch_up();
        throw EditRefused(title, no->text);
    }
    // An edit from state 1 to state 2 had before 1 and after 2; the entry for the other stack has
    // before 2 and after 1. It must be complete before pop_back, which destroys what e refers to.
    OwnEdit done { name, {} };
    for (const OwnEdit::Rec &rec : e.recs)
        done.recs.push_back(
            OwnEdit::Rec { rec.kind, rec.rid, rec.after, known_.value(Key { int(rec.kind), rec.rid }) });
    from.pop_back();
    to.push_back(std::move(done));
    // In commit the document holds the edit already; here it has yet to receive the records.
    // known_ was updated by commit_writes, so place() finds the restored keys.
    apply(std::move(records));
    return name;
}

std::vector<JournalEntry> TeamProject::journal(const JournalQuery &query)
{
    // Only a missing connection stops this. A project that is no longer followed can still show
    // its history.
    if (!conn_ || state_ == State::Lost)
        throw TeamError(
            QStringLiteral("The team server cannot be reached; the history shows when it is back."));
    std::vector<JournalEntry> out = read_journal(*conn_, name_, query);
    // Reading the journal may have taken in notices along with the answer, which the socket will
    // not signal again.
    take_notices_later();
    return out;
}

Proyecto TeamProject::project_at(qint64 seq)
{
    if (!conn_ || state_ == State::Lost)
        throw TeamError(QStringLiteral("The team server cannot be reached; try again when it is back."));
    // The older state is built as a separate project from the server's JSON; the open document,
    // known_ and seen_ are not touched.
    const QByteArray bytes = pull_project_at(*conn_, name_, seq);
    take_notices_later();
    Proyecto out;
    read_project_json(bytes, out);
    return out;
}

// ---- faults ----------------------------------------------------------------------------------

void TeamProject::lost(const QString &why)
{
    Q_UNUSED(why);
    notifier_.reset();
    conn_.reset();
    // Told once, when the state changes. A further loss while already Lost keeps the delay reached
    // so far instead of starting again at the shortest.
    if (state_ != State::Lost) {
        state_ = State::Lost;
        backoff_ms_ = kFirstBackoffMs;
        emit state_changed();
        if (doc_)
            doc_->shared_state_changed();
    }
    schedule_reconnect();
}

void TeamProject::schedule_reconnect()
{
    // Waits the present delay and doubles it for the next failure; a successful try sets it back
    // to the first value.
    reconnect_timer_->start(backoff_ms_);
    backoff_ms_ = std::min(backoff_ms_ * 2, kMaxBackoffMs);
}

void TeamProject::reconnect_now()
{
    // The waiting try is called off, since this one takes its place; if it fails, it starts the
    // timer anew.
    reconnect_timer_->stop();
    try_reconnect();
}

void TeamProject::drop_connection_for_test()
{
    // Takes the same way as a real loss, retries included.
    lost(QStringLiteral("dropped"));
}

// Unlike connect_and_read this takes no new snapshot: known_ and the document stay, and the
// journal after seen_ fills the gap. True means the state is no longer Lost, which includes having
// ended as Broken.
bool TeamProject::try_reconnect()
{
    // A timer that fires after the connection came back another way finds nothing to do here.
    if (state_ != State::Lost)
        return false;
    try {
        conn_.emplace(PgConnection::open(address_, password_));
        tls_ = conn_->tls_state();
        local_ = conn_->over_local_socket();
        require_current_schema(*conn_);
        session_limits(*conn_);
        // Listening starts before the journal is read, so an edit committed in between is either
        // read or announced.
        listen();
        const PgResult project = conn_->exec("SELECT id FROM tmu.projects WHERE name = $1", { name_ });
        // The id is compared as well: a project deleted and made again under the same name has
        // another id, and its journal does not continue this one.
        if (project.rows() == 0 || project.text(0, 0) != project_id_)
            throw TeamError(QStringLiteral("the team project is no longer on the server"));
        const PgResult rights = conn_->exec("SELECT has_table_privilege('tmu.records', 'UPDATE') AND "
                                            "has_table_privilege('tmu.journal', 'INSERT')");
        may_edit_ = rights.text(0, 0) == QLatin1String("t");
        state_ = State::Connected;
        // An own edit whose COMMIT was cut off is not in own_, so if it landed it comes in here
        // like anybody else's entry.
        fetch_journal();
    } catch (const PasswordNeeded &) {
        // This and ConnectionLost are kinds of TeamError, so they must be caught before the
        // general case below, which may give up. Both put the state back to Lost and wait for the
        // next try.
        notifier_.reset();
        conn_.reset();
        state_ = State::Lost;
        schedule_reconnect();
        return false;
    } catch (const ConnectionLost &) {
        notifier_.reset();
        conn_.reset();
        state_ = State::Lost;
        schedule_reconnect();
        return false;
    } catch (const TeamError &e) {
        // conn_ is empty when opening the connection was itself what failed; that case is retried.
        if (conn_ && conn_->ok()) {
            // The server answers, but the project is gone, the schema moved on, or what came back
            // does not apply: trying again would say "reconnecting" for ever.
            state_ = State::Broken;
            broken_why_ = QStringLiteral("the team project cannot be followed any more: %1").arg(e.text());
        } else {
            notifier_.reset();
            conn_.reset();
            state_ = State::Lost;
            schedule_reconnect();
            return false;
        }
    }
    // Reached with the state Connected or Broken; either way the wait is over and the document has
    // to show the new state.
    backoff_ms_ = kFirstBackoffMs;
    emit state_changed();
    if (doc_)
        doc_->shared_state_changed();
    return true;
}

bool TeamProject::poll()
{
    if (state_ == State::Lost) {
        // Keeps to the delay between tries. An overdue timer reports 0, so this also goes ahead
        // where no event loop runs to fire it.
        if (reconnect_timer_->isActive() && reconnect_timer_->remainingTime() > 0)
            return false;
        // seen_ moves on only when journal entries were taken in, so comparing it tells whether
        // this call brought anything new.
        const qint64 before = seen_;
        try_reconnect();
        return seen_ != before;
    }
    const qint64 before = seen_;
    on_readable();
    return seen_ != before;
}

bool TeamProject::wait_and_poll(int ms)
{
    if (conn_ && state_ == State::Connected) {
        // The result is not used, because notices may already lie in the connection without the
        // socket becoming readable; poll looks in any case. Without a connection there is no wait
        // at all.
        conn_->wait_readable(ms);
    }
    return poll();
}

} // namespace tmu::team
