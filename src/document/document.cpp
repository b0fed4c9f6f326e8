/*
 * Turns edits into lists of reversible operations on the store's live records, so that a step is
 * made, refused, undone or redone as a whole. An edit checks its form, then calls run(), whose Tx
 * applies operations one at a time while gathering their inverses and a ChangeSet. A shared
 * project is asked to commit the result; otherwise the edit is autosaved and pushed on the
 * history. Listeners hear records_changed before changed. Loading, making or joining a project
 * replaces the records, file access and history together, since kept steps name positions in the
 * old lists.
 */
#include "document.h"

#include "balance/line_figures.h"

#include "model/atomic_write.h"
#include "model/calculations.h"
#include "model/errors.h"
#include "model/project_file.h"
#include "model/project_routings.h"
#include "model/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include <QSet>

namespace tmu {

namespace {

    // The first match wins, and -1 means the id is not there. The position holds only until the
    // list changes, so a caller that applies several operations has to look again or know that
    // they leave this position alone.
    template <class V> int index_of(const V &list, const QString &id)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id)
                return int(i);
        return -1;
    }

    // Joined with + rather than arg(), so a name that itself holds %1 comes through as typed:
    // "Edit Line" and A%1 give Edit Line "A%1".
    QString quoted(const QString &verb, const QString &what)
    {
        return verb + QStringLiteral(" \"") + what + u'"';
    }

    // Returned from inside run(), a refusal takes back whatever the edit had applied; returned
    // before it, nothing was touched.
    EditResult refused(const QString &title, const QString &text)
    {
        return EditResult { Refusal { title, text }, {} };
    }

    // The id is that of the record made or edited, so a caller that added one learns the id it was
    // given. It stays empty for edits of many records or of none in a list.
    EditResult made(const QString &id = QString())
    {
        return EditResult { std::nullopt, id };
    }

    // An import is refused only by a shared project, which then kept nothing of it.
    void refuse_on(const EditResult &r)
    {
        // An import returns the counts of its plan and has no place for a refusal, so the refusal
        // travels as an exception. One with no text has nothing to show and passes silently.
        if (!r.ok() && !r.refusal->text.isEmpty())
            throw EditRefused(r.refusal->title, r.refusal->text);
    }

    // The record to edit is gone (deleted meanwhile): nothing to do, nothing to say.
    EditResult gone()
    {
        return EditResult { Refusal {}, {} };
    }

    // Whether two sets of counts give every TMU variant the same number; a count not there is 0.
    bool same_counts(const SlotVars &a, const SlotVars &b)
    {
        // Looks one way only: each count of x against y. That misses a count only y has, so both
        // ways are asked below. With a empty and b holding 2 for a variant, covered(a, b) is true
        // but covered(b, a) compares 2 with 0 and fails. With b holding 0 instead, both ways pass
        // and the two are the same.
        const auto covered = [](const SlotVars &x, const SlotVars &y) {
            for (const auto &[tid, counts] : x) {
                const VariantCounts *other = y.get(tid);
                for (const auto &[variant, n] : counts) {
                    const double *m = other ? other->get(variant) : nullptr;
                    if (n != (m ? *m : 0.0))
                        return false;
                }
            }
            return true;
        };
        return covered(a, b) && covered(b, a);
    }

    // What an edit's name calls the record.
    template <class T> QString label_of(const T &record)
    {
        return record.nombre;
    }
    // For a part this plain overload is chosen over the template, so delete_by_id() can name any
    // kind of record with one call.
    QString label_of(const NumeroParte &parte)
    {
        return parte_key_label(parte);
    }

} // namespace

// Changes the live records one operation at a time and keeps each operation, now holding what
// it replaced, for the step.
class Document::Tx {
public:
    // Holds the live project by reference. Lists read through the store while an edit is being
    // built therefore already show the operations applied so far, and their sizes and positions
    // move with them.
    explicit Tx(Proyecto &p)
        : p_(p)
    {
    }

    // The one form every list change takes: count records from at give way to those in with. A
    // count of 0 inserts before at, an empty with removes, and one for one replaces.
    template <class T> void splice(std::size_t at, std::size_t count, std::vector<T> with)
    {
        keep(Splice<T> { at, count, std::move(with) });
    }
    template <class T> void replace(std::size_t at, T value) { splice<T>(at, 1, one(std::move(value))); }
    template <class T> void append(const std::vector<T> &list, T value)
    {
        // The list is read for its size alone; the type T decides which list the operation
        // reaches. It must be the live list, or the record lands at a wrong position.
        splice<T>(list.size(), 0, one(std::move(value)));
    }
    template <class T> void erase(std::size_t at) { splice<T>(at, 1, {}); }
    // Swaps all route slots of one part, so undo keeps a full copy of them. When a single process
    // or slot goes, the two toggles below keep only that entry.
    void set_part_areas(std::size_t at, ParteAreas areas) { keep(PartAreasSwap { at, std::move(areas) }); }
    void set_routing_settings(std::optional<RutasErp> s) { keep(RoutingSettingsSwap { std::move(s) }); }
    // Takes the process entry aid out of part at's route slots.
    void remove_part_area(std::size_t at, const QString &aid)
    {
        const ParteAreas &areas = p_.partes[at].areas;
        const auto it = areas.find(aid);
        if (it == areas.end())
            return;
        // With no value given, the toggle takes the entry out and then holds it along with its
        // position, so undo puts it back in the same place and the order of the part's processes
        // survives.
        keep(PartAreaToggle { at, std::size_t(it - areas.begin()), std::nullopt });
    }
    // Takes the slot key under process aid out of part at's route slots.
    void remove_part_slot(std::size_t at, const QString &aid, const QString &key)
    {
        const AreaSlots *area_slots = p_.partes[at].areas.get(aid);
        if (!area_slots)
            return;
        const auto it = area_slots->find(key);
        if (it == area_slots->end())
            return;
        // Process aid keeps its entry even when this was its last slot; only remove_part_area()
        // takes the process itself out.
        keep(PartSlotToggle { at, aid, std::size_t(it - area_slots->begin()), std::nullopt });
    }
    // Makes list equal to wanted, keeping only the run between the common ends.
    template <class T> void replace_list(const std::vector<T> &list, std::vector<T> wanted)
    {
        // With list A B C D and wanted A C D, front stops at 1 and back reaches 2 (D, then C), so
        // the splice removes just B at 1. Both bounds of back leave out the front run, or a record
        // could be counted at both ends: from A A to A, front is 1 and back must stay 0.
        std::size_t front = 0;
        while (front < list.size() && front < wanted.size() && list[front] == wanted[front])
            ++front;
        std::size_t back = 0;
        while (back < list.size() - front && back < wanted.size() - front
            && list[list.size() - 1 - back] == wanted[wanted.size() - 1 - back])
            ++back;
        if (front == list.size() && front == wanted.size())
            return;
        // The records are moved out of wanted, which is not read again. The splice below takes its
        // counts from list, so the order of these two statements does no harm.
        std::vector<T> mid(std::make_move_iterator(wanted.begin() + std::ptrdiff_t(front)),
            std::make_move_iterator(wanted.end() - std::ptrdiff_t(back)));
        splice<T>(front, list.size() - front - back, std::move(mid));
    }
    void rollback()
    {
        // Applying a kept operation again swaps the old records back in. It goes from last to
        // first because each operation names positions as they were when it ran, after those
        // before it.
        for (auto it = ops.rbegin(); it != ops.rend(); ++it)
            apply_op(*it, p_);
        ops.clear();
        changes = ChangeSet {};
    }

    std::vector<EditOp> ops;
    // Told as each operation lands: a later one may shift the positions an earlier one names.
    ChangeSet changes;
    // Set by an edit whose name is known only once the record is filled, as with parts; when it is
    // not empty it takes the place of the name given to run().
    QString name;

private:
    // Applies op and keeps it, unless it put back just what it took out. Judged at once: a
    // later operation may change the same records again. What it did is told as it lands, for
    // the same reason.
    void keep(EditOp op)
    {
        // The order matters: only after it is applied does op hold the old records while the
        // project holds the new ones, and both calls below compare or describe the change from
        // that state. An operation dropped for changing nothing leaves nothing to undo.
        apply_op(op, p_);
        if (changed_nothing(op, p_))
            return;
        describe_applied(op, p_, changes);
        ops.push_back(std::move(op));
    }
    template <class T> static std::vector<T> one(T v)
    {
        // Built by push_back because a braced list would copy the record: the elements of an
        // initializer list are const and cannot be moved from.
        std::vector<T> out;
        out.push_back(std::move(v));
        return out;
    }
    Proyecto &p_;
};

// What a background write's failure reaches: the document while it lives, nothing after.
struct Document::FailureRelay {
    // Guards doc. The relay is shared by the document and each failure sink, so a write that ends
    // after the document is gone still finds a valid mutex and a null doc.
    std::mutex m;
    Document *doc = nullptr;
};

Document::Document(std::shared_ptr<DataStore> store, QObject *parent)
    : QObject(parent)
    , store_(std::move(store))
    , relay_(std::make_shared<FailureRelay>())
{
    relay_->doc = this;
}

Document::~Document()
{
    // The last edits land while the project's lock is still ours; a failure told now has no one
    // left to show it to, and the posted call goes with this object.
    store_->flush();
    // Taken after the flush, not around it: a sink that runs during the flush needs this same
    // mutex. Once doc is null, any later sink returns without posting.
    std::lock_guard lock(relay_->m);
    relay_->doc = nullptr;
}

// Makes the callback for a write that fails in the background. It captures the relay rather than
// this, as it may outlive the document. The failure is queued to the document's own thread, where
// it goes to report when the edit gave one and to autosave_failed otherwise.
DataStore::FailureSink Document::failure_sink(AutosaveReport report)
{
    return [relay = relay_, report](std::exception_ptr error) {
        std::lock_guard lock(relay->m);
        Document *doc = relay->doc;
        if (!doc)
            return;
        // Posted under the lock, so the document cannot go half-way; a posted call dies with it.
        QMetaObject::invokeMethod(
            doc,
            [doc, report, error] {
                if (report)
                    report(error);
                else
                    emit doc->autosave_failed(error);
            },
            Qt::QueuedConnection);
    };
}

// The path of each edit made here. build applies operations through tx and returns its result;
// then a refusal or an exception from build rolls back, a shared project commits or rolls back,
// and a project of our own goes to commit(). The lambda is called once, so an edit may move
// captured records out of it.
template <class F> EditResult Document::run(const QString &name, F &&build, AutosaveReport report)
{
    // Read before anything is applied: this is the content number the store goes back to when the
    // step is undone.
    const qint64 before = store_->content_version();
    Tx tx(store_->proyecto_);
    EditResult r;
    try {
        r = build(tx);
    } catch (...) {
        // Out of memory half-way: the records go back as they were.
        tx.rollback();
        throw;
    }
    if (!r.ok()) {
        // Nothing a refused edit touched may stay.
        tx.rollback();
        return r;
    }
    if (shared_) {
        // An edit that came to nothing is not sent to the others, just as a local one makes no
        // step.
        if (tx.ops.empty())
            return r;
        const QString step = tx.name.isEmpty() ? name : tx.name;
        std::optional<Refusal> no;
        try {
            // The records already hold the edit here, so the shared project is given the state as
            // it would become, with the list of what changed. No step goes on history_ on this
            // path: undo and redo ask the shared project instead.
            no = shared_->commit(step, tx.changes, store_->proyecto_);
        } catch (...) {
            tx.rollback();
            throw;
        }
        if (no) {
            // Not committed, so not made: the records go back, then show what the others made.
            tx.rollback();
            shared_->catch_up();
            return EditResult { std::move(no), {} };
        }
        store_->mark_shared_change();
        emit records_changed(tx.changes);
        emit changed();
        return r;
    }
    // An exception from here means something else than one from build: the edit stays in memory
    // and on the history, and only the write failed. Callers must not take it for an edit that was
    // not made.
    commit(tx.name.isEmpty() ? name : tx.name, std::move(tx.ops), before, std::move(tx.changes),
        std::move(report));
    return r;
}

void Document::commit(
    const QString &name, std::vector<EditOp> ops, qint64 before, ChangeSet changes, AutosaveReport report)
{
    // An edit that changed nothing is no step: nothing to undo, nothing to write.
    if (ops.empty())
        return;
    EditStep step;
    step.name = name;
    step.ops = std::move(ops);
    step.before_content = before;
    // The step is kept even when the autosave fails: the change is in memory and must be undoable.
    std::exception_ptr failed;
    try {
        // A new edit names its content by the next data version. Undo and redo pass the number
        // kept in the step instead, so the same records go by the same number again.
        autosave(store_->data_version() + 1, std::move(report));
    } catch (...) {
        failed = std::current_exception();
    }
    // Asked from the store after the save rather than worked out, and also after a failed one, so
    // redo passes the number the store really holds for this content.
    step.after_content = store_->content_version();
    // Pushed before the signals, so a listener that asks for undo_name() gets this step. The
    // failure is rethrown last, when the history and the listeners already know of the change.
    history_.push(std::move(step));
    emit records_changed(changes);
    emit changed();
    if (failed)
        std::rethrow_exception(failed);
}

// A write refused at once throws from here; one that fails later reaches the sink. The content
// number tells the store which state of the records it is saving.
void Document::autosave(qint64 content, AutosaveReport report)
{
    try {
        store_->save_content(content, failure_sink(std::move(report)));
    } catch (const WriteError &) {
        // Why it is read-only says more than the store's refusal.
        if (store_->is_read_only() && store_->save_path() && !access_.refusal.isEmpty())
            throw WriteError(access_.refusal);
        throw;
    }
}

// ---- file ----------------------------------------------------------------------------------

void Document::load(const QString &path, Backing backing)
{
    // Set aside while the file loads and put back when that fails, so a failed load leaves the
    // window on the shared project it had.
    const std::shared_ptr<SharedProject> was_shared = std::exchange(shared_, nullptr);
    // Locked before it is read, so nobody writes it between the read and the lock. A failed
    // load lets go of the new lock and keeps the old one.
    ProjectAccess next;
    try {
        next = open_project_access(path);
        store_->load_from(path);
    } catch (...) {
        shared_ = was_shared;
        throw;
    }
    if (backing == Backing::Temporary)
        store_->mark_temp_backing();
    take_access(std::move(next));
    // Copies of the project that killed saves left beside it.
    remove_stale_temp_files(path);
    // The kept steps name positions in the lists of the previous project; applied to these records
    // they would change the wrong ones.
    history_.clear();
    emit replaced();
    emit records_changed(ChangeSet::all());
    emit changed();
}

void Document::new_temp(const QString &path)
{
    // Both calls that can fail come first. If either throws, the shared project, the old file
    // access and the history are still as they were.
    ProjectAccess next = open_project_access(path);
    store_->new_temp(path);
    shared_.reset();
    take_access(std::move(next));
    history_.clear();
    emit replaced();
    emit records_changed(ChangeSet::all());
    emit changed();
}

void Document::open_shared(Proyecto records, std::shared_ptr<SharedProject> shared)
{
    store_->take_shared(std::move(records));
    // A shared project has no file of its own to lock here, so the access to the earlier file is
    // let go. The history starts empty and stays so while the project is shared, as run() pushes
    // no step then.
    access_ = ProjectAccess {};
    shared_ = std::move(shared);
    history_.clear();
    emit replaced();
    emit records_changed(ChangeSet::all());
    emit changed();
}

namespace {

    // Finds the project's list by record type. The general form has no body on purpose of use by
    // listed types alone: asking for another type fails when the program is linked.
    template <class T> std::vector<T> &list_in(Proyecto &p);
    template <> std::vector<Area> &list_in(Proyecto &p)
    {
        return p.areas;
    }
    template <> std::vector<NumeroParte> &list_in(Proyecto &p)
    {
        return p.partes;
    }
    template <> std::vector<Factor> &list_in(Proyecto &p)
    {
        return p.factores;
    }
    template <> std::vector<TiempoCiclo> &list_in(Proyecto &p)
    {
        return p.tiempos_ciclo;
    }
    template <> std::vector<Recurso> &list_in(Proyecto &p)
    {
        return p.recursos;
    }
    template <> std::vector<Linea> &list_in(Proyecto &p)
    {
        return p.lineas;
    }

} // namespace

// Takes in records that others changed, as one batch: all of them land or, on an exception, none.
// They are neither committed again nor made a step, so undo here does not take back another user's
// work.
void Document::apply_shared(std::vector<SharedRecord> records, const SharedPlacement &place)
{
    Tx tx(store_->proyecto_);
    // The tag is a null pointer that only carries the record type, from which the list and the
    // operations follow; it is never read.
    const auto put = [&](auto *tag, SharedRecord &r) {
        using T = std::remove_pointer_t<decltype(tag)>;
        const std::vector<T> &list = list_in<T>(store_->proyecto_);
        // Looked up anew for each record, since the ones before it may have inserted, moved or
        // removed entries of the same list.
        const int at = index_of(list, r.id);
        // No value means the record was removed. One that is not here either needs nothing.
        if (std::holds_alternative<std::monostate>(r.value)) {
            if (at >= 0)
                tx.erase<T>(std::size_t(at));
            return;
        }
        // Throws when the value is of another type than kind says; the catch below then takes back
        // the records of the batch already applied.
        T value = std::get<T>(std::move(r.value));
        if (at < 0) {
            // A place past the end is cut to the list's size, which appends the record; splicing
            // beyond the end would have no position to insert at.
            tx.splice<T>(std::min(place(r.kind, r.id), list.size()), 0, { std::move(value) });
            return;
        }
        const std::size_t from = std::size_t(at);
        // The record is already in the list, so the last place it can take is size - 1, not size
        // as for an insertion.
        const std::size_t to = std::min(place(r.kind, r.id), list.size() - 1);
        if (to == from) {
            tx.replace(from, std::move(value));
            return;
        }
        // A move: the run between both places turned by one, so it is told as a move.
        const std::size_t first = std::min(from, to), last = std::max(from, to);
        // With A B C D and B now placed at 3, first is 1 and last is 3: the run B C D loses its
        // front and gets the new B at the end, C D B. The other way, D placed at 1 turns B C D
        // into D B C. Records outside the run are not touched.
        std::vector<T> run(list.begin() + std::ptrdiff_t(first), list.begin() + std::ptrdiff_t(last) + 1);
        if (from < to) {
            run.erase(run.begin());
            run.push_back(std::move(value));
        } else {
            run.pop_back();
            run.insert(run.begin(), std::move(value));
        }
        // Read before the call, because the run may be moved into its parameter before the other
        // arguments are evaluated, and its size would then be 0.
        const std::size_t count = run.size();
        tx.splice<T>(first, count, std::move(run));
    };
    try {
        for (SharedRecord &r : records) {
            switch (r.kind) {
            case RecordKind::Process:
                put(static_cast<Area *>(nullptr), r);
                break;
            case RecordKind::Part:
                put(static_cast<NumeroParte *>(nullptr), r);
                break;
            case RecordKind::Factor:
                put(static_cast<Factor *>(nullptr), r);
                break;
            case RecordKind::LaborRecord:
                put(static_cast<TiempoCiclo *>(nullptr), r);
                break;
            case RecordKind::Resource:
                put(static_cast<Recurso *>(nullptr), r);
                break;
            case RecordKind::Line:
                put(static_cast<Linea *>(nullptr), r);
                break;
            case RecordKind::RoutingSettings:
                // One value in no list: nothing to place.
                if (RutasErp *s = std::get_if<RutasErp>(&r.value))
                    tx.set_routing_settings(std::move(*s));
                else
                    tx.set_routing_settings(std::nullopt);
                break;
            }
        }
    } catch (...) {
        tx.rollback();
        throw;
    }
    // When each record already was as it came, the views are not told to refresh.
    if (tx.ops.empty())
        return;
    store_->mark_shared_change();
    emit records_changed(tx.changes);
    emit changed();
}

// Replaces the access and with it the lock it holds. Callers do this only after the new file was
// loaded, made or written, so a failure before that leaves the old lock in place.
void Document::take_access(ProjectAccess access)
{
    access_ = std::move(access);
    // After the store's load, which clears its flag.
    store_->set_read_only(access_.read_only);
}

void Document::save()
{
    // Every edit of a shared project is committed as it is made: nothing is left to save.
    if (shared_) {
        emit changed();
        return;
    }
    // Listeners are told whether the save succeeds or fails, and the error then goes on to the
    // caller.
    try {
        // Why it is read-only says more than the store's refusal.
        if (store_->is_read_only() && store_->save_path() && !access_.refusal.isEmpty())
            throw WriteError(access_.refusal);
        store_->do_save();
    } catch (...) {
        emit changed();
        throw;
    }
    emit changed();
}

void Document::save_as(const QString &path)
{
    if (shared_) {
        // A copy of the shared records as a file of its own; the window stays on the shared project.
        ProjectAccess next = open_project_access(path);
        if (next.read_only)
            throw WriteError(next.refusal);
        // The lock in next lives until this block returns, so it covers the whole write. Neither
        // the store's path nor access_ changes.
        atomic_write_file(path, write_project_pieces(store_->proyecto()));
        return;
    }
    try {
        ProjectAccess next = open_project_access(path);
        if (next.read_only)
            throw WriteError(next.refusal);
        // The present lock stays in access_ until this has succeeded. A failure drops next and
        // leaves the document with its old file. The history is kept, because the records are the
        // same ones.
        store_->do_save_as(path);
        // A folder the save has just made can take the lock now.
        if (next.lock.state() == ProjectLock::State::Unavailable)
            next.lock.acquire(path);
        // Anything the opening of the target had to tell is dropped, so take_notice() brings up
        // nothing after a save.
        next.notice = {};
        take_access(std::move(next));
    } catch (...) {
        emit changed();
        throw;
    }
    emit changed();
}

void Document::set_read_only(bool read_only)
{
    // Changes the store's flag alone. access_ keeps its refusal, so a document made read-only here
    // without one gives no reason in read_only_reason().
    store_->set_read_only(read_only);
    emit changed();
}

// Empty means there is no reason to show: the project is writable, has no path yet, or was made
// read-only without a refusal. Otherwise a lock held by someone else is named in as much detail as
// its holder gives; with no user, machine M1 and no time the text is "someone on M1 has it open".
QString Document::read_only_reason() const
{
    if (shared_)
        return shared_->read_only_reason();
    if (!store_->is_read_only() || !store_->save_path() || access_.refusal.isEmpty())
        return QString();
    if (access_.lock.state() != ProjectLock::State::HeldByOther)
        return QStringLiteral("the file is write-protected");
    const LockHolder &h = access_.lock.holder();
    QString who = h.user.isEmpty() ? QStringLiteral("someone") : h.user;
    if (!h.machine.isEmpty())
        who += QStringLiteral(" on ") + h.machine;
    // Both values go in with one arg() call, so a user name that contains %2 is not filled with
    // the time.
    if (h.since.isValid())
        return QStringLiteral("%1 has had it open since %2")
            .arg(who, h.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return who + QStringLiteral(" has it open");
}

UserMessage Document::take_notice()
{
    // Handing the notice over also empties it, so each one is shown once.
    return std::exchange(access_.notice, UserMessage {});
}

void Document::release_file()
{
    // A write still on its way must land while the lock is ours.
    store_->flush();
    access_ = ProjectAccess {};
    // The lock is gone, so the store must not write to the file again until the document takes new
    // access to it.
    store_->set_read_only(true);
}

// Writes only when the project has no unsaved edits; with some, it returns and leaves them alone.
// A failed write is dropped, so closing never throws because of one.
void Document::close()
{
    if (shared_)
        return;
    if (store_->is_dirty())
        return;
    try {
        // No failure sink: the window is going, there is no one left to tell.
        store_->save();
    } catch (...) {
    }
}

// ---- edits by id ----------------------------------------------------------------------------

template <class T, class Fill, class OnEdit>
EditResult Document::upsert_by_id(const std::vector<T> &list, const QString &id, const QString &add_verb,
    const QString &edit_verb, const QString &label, Fill fill, OnEdit on_edit)
{
    // An empty id adds a record under a new id. An id that is not in the list also adds, under
    // that same id, and the step is then named by add_verb. Only an id found here edits, at a
    // position that on_edit must leave valid.
    const int at = id.isEmpty() ? -1 : index_of(list, id);
    return run(quoted(at >= 0 ? edit_verb : add_verb, label), [&](Tx &tx) {
        if (at >= 0) {
            // Runs while the list still holds the old record, so it can compare old and new:
            // re_key in upsert_process() reads the old resource list this way. The record is
            // copied only afterwards.
            on_edit(tx, std::size_t(at));
            // Filled from a copy of the stored record, so fields the form does not carry keep
            // their values. A line keeps its station assignment and relations when its form is
            // saved.
            T record = list[std::size_t(at)];
            fill(record);
            tx.replace(std::size_t(at), std::move(record));
            return made(id);
        }
        T record {};
        record.id = id.isEmpty() ? make_id() : id;
        fill(record);
        const QString made_id = record.id;
        tx.append(list, std::move(record));
        return made(made_id);
    });
}

template <class T, class Fill>
EditResult Document::upsert_by_id(const std::vector<T> &list, const QString &id, const QString &add_verb,
    const QString &edit_verb, const QString &label, Fill fill)
{
    return upsert_by_id(list, id, add_verb, edit_verb, label, std::move(fill), [](Tx &, std::size_t) {});
}

template <class T, class Cascade>
EditResult Document::delete_by_id(
    const std::vector<T> &list, const QString &id_in, const QString &verb, Cascade cascade)
{
    // A copy: the caller's id may be the record's own, which the erase moves away.
    const QString id = id_in;
    const int at = index_of(list, id);
    if (at < 0)
        return gone();
    // The name is made before run() starts, while the record is still in the list to read it from.
    return run(quoted(verb, label_of(list[std::size_t(at)])), [&](Tx &tx) {
        // The record and the traces of it that cascade clears go into one step, so a single undo
        // brings all of them back.
        tx.erase<T>(std::size_t(at));
        cascade(tx, id);
        return made(id);
    });
}

template <class T>
EditResult Document::delete_by_id(const std::vector<T> &list, const QString &id, const QString &verb)
{
    return delete_by_id(list, id, verb, [](Tx &, const QString &) {});
}

// ---- resources -----------------------------------------------------------------------------

EditResult Document::upsert_resource(const QString &id, const QString &name_in, const QString &description)
{
    const QString name = name_in.trimmed();
    if (name.isEmpty())
        return refused(QStringLiteral("Resource Name Required"),
            QStringLiteral("Enter a name for this resource before saving."));
    const QString key = fold_key(name);
    // Names are compared by their folded keys, not letter for letter. Skipping the record's own id
    // lets an edit keep its name; a new resource has an empty id and is compared with the whole
    // list.
    for (const Recurso &r : store_->recursos())
        if (r.id != id && fold_key(r.nombre) == key)
            return refused(QStringLiteral("Duplicate Resource Name"),
                QStringLiteral("A resource named \"%1\" already exists.\nResource names must be unique.")
                    .arg(r.nombre));
    const QString desc = description.trimmed();
    return upsert_by_id(store_->recursos(), id, QStringLiteral("Add Resource"),
        QStringLiteral("Edit Resource"), name, [&](Recurso &r) {
            r.nombre = name;
            r.descripcion = desc;
        });
}

EditResult Document::delete_resource(const QString &id)
{
    return delete_by_id(
        store_->recursos(), id, QStringLiteral("Delete Resource"), [&](Tx &tx, const QString &id) {
            // Remembers the processes that listed the resource, so that only their slots are
            // looked for in the parts. The replacements below are one for one, which keeps the
            // index of the loop valid.
            std::set<QString> touched;
            auto &areas = store_->areas();
            for (std::size_t i = 0; i < areas.size(); ++i)
                if (areas[i].recurso_ids.contains(id)) {
                    Area a = areas[i];
                    a.recurso_ids.removeAll(id);
                    touched.insert(a.id);
                    tx.replace(i, std::move(a));
                }
            // Only the slots taken out are kept: a cascade over every part stays small.
            const std::size_t parts = store_->partes().size();
            for (std::size_t i = 0; i < parts; ++i)
                for (const QString &aid : touched)
                    tx.remove_part_slot(i, aid, id);
        });
}

// ---- factors -------------------------------------------------------------------------------

EditResult Document::upsert_factor(const QString &id, const QString &name_in, const QString &description,
    double percentage, const QStringList &area_ids)
{
    const QString name = name_in.trimmed();
    if (name.isEmpty())
        return refused(QStringLiteral("Factor Name Required"),
            QStringLiteral("Enter a name for this adjustment factor before saving."));
    // Not-a-number and infinity would poison every labor figure.
    if (!std::isfinite(percentage))
        return refused(QStringLiteral("Invalid Percentage"),
            QStringLiteral("Enter a valid number for the percentage (e.g. 4.76). Use a period or comma as "
                           "the decimal separator."));
    const QString desc = description.trimmed();
    return upsert_by_id(store_->factores(), id, QStringLiteral("Add Factor"), QStringLiteral("Edit Factor"),
        name, [&](Factor &f) {
            f.nombre = name;
            f.descripcion = desc;
            // An equal value leaves the Num as stored, so an edit of the name alone does not
            // rewrite the number in another form and count it as changed.
            if (f.porcentaje.value() != percentage)
                f.porcentaje = Num(percentage);
            f.area_ids = area_ids;
        });
}

EditResult Document::delete_factor(const QString &id)
{
    return delete_by_id(store_->factores(), id, QStringLiteral("Delete Factor"));
}

EditResult Document::move_factor(const QString &id, int direction)
{
    const auto &list = store_->factores();
    const int i = index_of(list, id);
    // A negative direction moves up and any other moves down, one place at a time. With three
    // factors, the last one (2) moved down gives 3, which is outside the list, so nothing happens.
    // An unknown id gives i = -1 and is caught by the same test.
    const int j = i + (direction < 0 ? -1 : 1);
    if (i < 0 || j < 0 || j >= int(list.size()))
        return gone();
    return run(quoted(QStringLiteral("Move Factor"), list[std::size_t(i)].nombre), [&](Tx &tx) {
        // Moving the factor at 1 up gives j = 0 and lo = 0: the pair is copied as list[1], list[0]
        // before the splice overwrites both places.
        const std::size_t lo = std::size_t(std::min(i, j));
        std::vector<Factor> pair { list[lo + 1], list[lo] };
        tx.splice<Factor>(lo, 2, std::move(pair));
        return made(id);
    });
}

// ---- lines ---------------------------------------------------------------------------------

namespace {

    EditResult line_refused(const QString &text)
    {
        return refused(QStringLiteral("Line Not Saved"), text);
    }

    bool positive(double v)
    {
        // The comparison alone already fails for not-a-number, but infinity passes it, so the
        // finite test is needed as well.
        return std::isfinite(v) && v > 0.0;
    }

} // namespace

EditResult Document::upsert_line(const LineForm &form)
{
    const QString name = form.nombre.trimmed();
    if (name.isEmpty())
        return refused(QStringLiteral("Line Name Required"),
            QStringLiteral("Enter a name for this line before saving."));
    for (const Linea &l : store_->lineas())
        if (l.id != form.id && fold_key(l.nombre) == fold_key(name))
            return refused(QStringLiteral("Duplicate Line Name"),
                QStringLiteral("A line named \"%1\" already exists.\nLine names must be unique.")
                    .arg(l.nombre));
    if (form.partes.empty())
        return line_refused(QStringLiteral("Choose at least one part for the line to build."));
    QSet<QString> parts;
    // Each share has to be above zero, but the shares need not add up to 1 or 100. The set finds a
    // part listed twice, which would give it two shares.
    for (const LineaParte &p : form.partes) {
        if (!positive(p.participacion))
            return line_refused(
                QStringLiteral("Each part's share of the demand must be a number above zero."));
        if (parts.contains(p.parte_id))
            return line_refused(QStringLiteral("A part is on the line twice; give it one share."));
        parts.insert(p.parte_id);
    }
    if (!positive(form.demanda_dia))
        return line_refused(QStringLiteral("Enter the demand per day, a number of pieces above zero."));
    if (!positive(form.turnos) || !positive(form.minutos_turno))
        return line_refused(
            QStringLiteral("Enter the shifts per day and the minutes per shift, each above zero."));
    // Equality is refused too: a shift of 480 minutes with 480 of breaks leaves no time to work,
    // while 479 passes with one minute left.
    if (!std::isfinite(form.descanso_turno) || form.descanso_turno < 0.0
        || form.descanso_turno >= form.minutos_turno)
        return line_refused(
            QStringLiteral("The breaks of a shift must be zero or more and shorter than the shift."));
    // Zero passes and stands for no station limit; set_line_stations() then holds the stations to
    // the takt instead.
    if (form.estaciones < 0 || form.estaciones > 1000)
        return line_refused(QStringLiteral("The number of stations must be between 1 and 1,000, or none to "
                                           "balance by the takt time."));
    return upsert_by_id(store_->lineas(), form.id, QStringLiteral("Add Line"), QStringLiteral("Edit Line"),
        name, [&](Linea &l) {
            l.nombre = name;
            l.partes = form.partes;
            l.demanda_dia = form.demanda_dia;
            l.turnos = form.turnos;
            l.minutos_turno = form.minutos_turno;
            l.descanso_turno = form.descanso_turno;
            l.estaciones = form.estaciones;
            l.tareas_ruta = form.tareas_ruta;
        });
}

EditResult Document::delete_line(const QString &id)
{
    return delete_by_id(store_->lineas(), id, QStringLiteral("Delete Line"));
}

EditResult Document::set_line_relations(const QString &id, const LineRelations &relations)
{
    const int at = index_of(store_->lineas(), id);
    if (at < 0)
        return gone();
    // The relations are tried on a copy. The tasks are worked out with them in place, and only
    // when relations_refusal() finds no fault does the copy go into the project, so a refused set
    // leaves no trace and no step.
    Linea line = store_->lineas()[std::size_t(at)];
    line.precedencias_extra = relations.precedencias_extra;
    line.precedencias_quitadas = relations.precedencias_quitadas;
    line.compartir = relations.compartir;
    line.separar = relations.separar;
    const QString fault = relations_refusal(line_tasks(line, *store_));
    if (!fault.isEmpty())
        return refused(QStringLiteral("Relations Not Saved"), fault);
    return run(quoted(QStringLiteral("Edit Relations of Line"), line.nombre), [&](Tx &tx) {
        tx.replace(std::size_t(at), std::move(line));
        return made(id);
    });
}

// Takes a balance worked out from an earlier state of the line, so it is checked against the tasks
// as they are now before it is stored.
EditResult Document::set_line_stations(
    const QString &id, const std::vector<std::vector<LineaTarea>> &stations)
{
    const int at = index_of(store_->lineas(), id);
    if (at < 0)
        return gone();
    Linea line = store_->lineas()[std::size_t(at)];
    // Put into a copy, so that line_figures() turns the keys into the task numbers of the present
    // line; the checks below work on those numbers.
    line.asignacion = stations;
    const LineFigures f = line_figures(line, *store_);
    balance::Stations numbered;
    for (const StationLoad &st : f.stations)
        numbered.push_back(st.tasks);
    // Counts the keys as given, to find those that match no task. With 5 tasks and 6 keys, all
    // tasks may have a station, yet one key has lost its task or is there twice, and the balance
    // is refused.
    std::size_t listed = 0;
    for (const auto &st : stations)
        listed += st.size();
    // A station limit is kept; a takt line may not carry more than the takt.
    const double cycle
        = f.takt > 0.0 && line.estaciones == 0 ? f.takt : std::numeric_limits<double>::infinity();
    // Holds when each task has a station, no key is left over, the limit is kept (4 stations on a
    // line limited to 3 fail) and check_assignment() finds nothing against the order and load. The
    // cycle is infinite for a line with a station limit or without a takt above zero, so load is
    // then no reason to refuse.
    const bool fits = f.unassigned.empty() && listed == f.tasks.tasks.size()
        && (line.estaciones == 0 || int(f.stations.size()) <= line.estaciones)
        && balance::check_assignment(f.tasks.problem, numbered, cycle).empty();
    if (!fits)
        return refused(QStringLiteral("Line Changed"),
            QStringLiteral("The line \"%1\" changed while it was being balanced; balance it again.")
                .arg(line.nombre));
    // The keys stored are written back from the numbered stations that were just checked, not from
    // the argument.
    line.asignacion = station_keys(f.tasks, numbered);
    return run(quoted(QStringLiteral("Balance Line"), line.nombre), [&](Tx &tx) {
        tx.replace(std::size_t(at), std::move(line));
        return made(id);
    });
}

EditResult Document::move_line_task(const QString &id, const LineaTarea &task, int station)
{
    const int at = index_of(store_->lineas(), id);
    if (at < 0)
        return gone();
    Linea line = store_->lineas()[std::size_t(at)];
    const LineFigures f = line_figures(line, *store_);
    const auto it = std::find_if(
        f.tasks.tasks.begin(), f.tasks.tasks.end(), [&](const LineTask &t) { return t.key == task; });
    if (it == f.tasks.tasks.end())
        return gone();
    // The position in the task list is the number by which the figures and stations know the task.
    // Both it and f are separate from the live records, so they stay valid while the line is
    // replaced.
    const int t = int(it - f.tasks.tasks.begin());
    // A task dropped on its own station is a success without a step, and is not put through the
    // checks for a move.
    if (f.station_of(t) == station)
        return made(id);
    const QString no = move_refusal(f, t, station);
    if (!no.isEmpty())
        return refused(QStringLiteral("Task Not Moved"), no);
    const balance::Stations next = moved(f, t, station);
    line.asignacion = station_keys(f.tasks, next);
    // The step is named by the station in which the task is found after the move, not by the
    // number asked for. Stations are counted from 0 here and from 1 in the name, so index 2 reads
    // Station 3.
    int lands = 0;
    for (std::size_t s = 0; s < next.size(); ++s)
        if (std::find(next[s].begin(), next[s].end(), t) != next[s].end())
            lands = int(s);
    return run(quoted(QStringLiteral("Move Task"), task_label(*it))
            + QStringLiteral(" to Station %1").arg(lands + 1),
        [&](Tx &tx) {
            tx.replace(std::size_t(at), std::move(line));
            return made(id);
        });
}

// ---- processes -----------------------------------------------------------------------------

namespace {

    // Labor records and captured counts of one process re-keyed for all renames at once. Everything
    // is matched by the text it had before, so two variants that swap texts swap their records too.
    struct Carry {
        // A reference to the form's list, which has to outlive this object; target() also hands
        // out pointers into it.
        const std::vector<VariantRename> &renames;

        // Gives the new text for a variant, or null when it is not renamed. Each lookup starts
        // from the old text and is never repeated on its result: with A to B and B to A, A gives B
        // and stops there.
        const QString *target(const QString &var_id, const QString &text) const
        {
            for (const VariantRename &r : renames)
                if (r.var_id == var_id && r.old_text == text)
                    return &r.new_text;
            return nullptr;
        }
        // A record already under a text that receives a carried-over one is replaced, as the
        // counts are: the engine sums every record of a variant, so keeping both would count twice.
        bool receives(const QString &var_id, const QString &text) const
        {
            return std::any_of(renames.begin(), renames.end(),
                [&](const VariantRename &r) { return r.var_id == var_id && r.new_text == text; });
        }
    };

} // namespace

// Changes nothing and returns the first fault found, or no value when the form can be saved.
// upsert_process() asks it again before it edits, so a caller that skipped the check is refused
// all the same.
std::optional<Refusal> Document::check_process(const ProcessForm &form) const
{
    const QString name = form.nombre.trimmed();
    if (name.isEmpty())
        return Refusal { QStringLiteral("Process Name Required"),
            QStringLiteral("Enter a name for this process before saving.") };
    const QString key = fold_key(name);
    for (const Area &other : store_->areas())
        if (other.id != form.id && fold_key(other.nombre) == key)
            return Refusal { QStringLiteral("Duplicate Process Name"),
                QStringLiteral("A process named \"%1\" already exists.\nProcess names must be unique.")
                    .arg(other.nombre) };
    // Holds the folded TMU names met so far, so two names with the same folded key are found
    // however they were typed.
    QStringList seen;
    for (const VarDef &v : form.variables) {
        if (v.nombre.trimmed().isEmpty())
            return Refusal { QStringLiteral("TMU Name Required"),
                QStringLiteral("A TMU has variants, unit or flags filled in but is missing its Name "
                               "\u2014 fill it in or delete the card.") };
        if (v.variantes.isEmpty())
            return Refusal { QStringLiteral("Variant Required"),
                QStringLiteral("TMU \"%1\" must have at least one variant.").arg(v.nombre) };
        const QString nk = fold_key(v.nombre);
        if (seen.contains(nk))
            return Refusal { QStringLiteral("Duplicate TMU Name"),
                QStringLiteral("There is already a TMU named \"%1\" in this process.\nTMU names must be "
                               "unique within a process.")
                    .arg(v.nombre) };
        seen << nk;
    }

    return std::nullopt;
}

EditResult Document::upsert_process(const ProcessForm &form)
{
    if (std::optional<Refusal> no = check_process(form))
        return EditResult { std::move(no), {} };
    const QString name = form.nombre.trimmed();
    const auto fill = [&](Area &a) {
        a.nombre = name;
        a.variables = form.variables;
        a.recurso_ids = form.recurso_ids;
    };
    // Runs only when an existing process is edited, before its record is replaced. It moves labor
    // records and captured counts to their new variant texts and takes out the slots of resources
    // the form no longer lists, all in the same step as the edit.
    const auto re_key = [&](Tx &tx, std::size_t at) {
        const QString aid = form.id;
        const Carry carry { form.carry_over };
        if (!form.carry_over.empty()) {
            std::vector<TiempoCiclo> kept;
            kept.reserve(store_->tiempos_ciclo().size());
            for (const TiempoCiclo &src : store_->tiempos_ciclo()) {
                TiempoCiclo tc = src;
                if (tc.area_id == aid) {
                    // The target is asked first, so a record whose text is both left and received
                    // is moved, not dropped. In a swap of A and B both records are kept; with only
                    // A to B, the record already under B is left out and the one from A takes its
                    // place.
                    if (const QString *to = carry.target(tc.var_id, tc.variante))
                        tc.variante = *to;
                    else if (carry.receives(tc.var_id, tc.variante))
                        continue;
                }
                kept.push_back(std::move(tc));
            }
            // The list is rebuilt whole, but only the run that differs becomes an operation;
            // records outside the changed stretch are not kept for undo.
            tx.replace_list(store_->tiempos_ciclo(), std::move(kept));
        }

        // Each TMU is listed once, however many of its variants are renamed, because the loop
        // below re-keys all its counts in one pass. A second pass would turn a swap back.
        QStringList var_ids;
        for (const VariantRename &r : form.carry_over)
            if (!var_ids.contains(r.var_id))
                var_ids << r.var_id;
        // The live process still has its old resource list at this point; what it has and the form
        // lacks is what was dropped.
        QStringList dropped;
        for (const QString &rid : store_->areas()[at].recurso_ids)
            if (!form.recurso_ids.contains(rid))
                dropped << rid;

        auto &partes = store_->partes();
        for (std::size_t i = 0; i < partes.size(); ++i) {
            // Done before the part's slots are copied below. A copy made earlier would still hold
            // the dropped slots, and set_part_areas() would bring them back.
            for (const QString &rid : dropped)
                tx.remove_part_slot(i, aid, rid);
            if (var_ids.isEmpty() || !partes[i].areas.contains(aid))
                continue;
            // Worked on as a copy, because live records may change only through tx. The contains()
            // test above guarantees that get() finds the process.
            ParteAreas pa = partes[i].areas;
            AreaSlots &slots_of_area = *pa.get(aid);
            for (auto &slot : slots_of_area)
                for (const QString &var_id : var_ids) {
                    VariantCounts *counts = slot.second.vars.get(var_id);
                    if (!counts)
                        continue;
                    // The new text ends up with exactly what the old one held, nothing when it held nothing.
                    VariantCounts out;
                    // With counts A 2 and B 5 and a rename of A to B, A is written as B 2, and the
                    // old B 5 is skipped because B receives. In a swap of both the result is B 2
                    // and A 5. Building a separate set keeps a moved count from being read again.
                    for (const auto &item : *counts) {
                        if (const QString *to = carry.target(var_id, item.first))
                            out.set(*to, item.second);
                        else if (!carry.receives(var_id, item.first) && !out.contains(item.first))
                            out.set(item.first, item.second);
                    }
                    *counts = std::move(out);
                }
            if (!(pa == partes[i].areas))
                tx.set_part_areas(i, std::move(pa));
        }
    };
    return upsert_by_id(store_->areas(), form.id, QStringLiteral("Add Process"),
        QStringLiteral("Edit Process"), name, fill, re_key);
}

EditResult Document::delete_process(const QString &id)
{
    return delete_by_id(
        store_->areas(), id, QStringLiteral("Delete Process"), [&](Tx &tx, const QString &id) {
            // Labor records of the process go with it, or they would point at a process that is
            // gone. Then its id is taken out of each factor that lists it, and its slots out of
            // each part.
            std::vector<TiempoCiclo> kept;
            for (const TiempoCiclo &t : store_->tiempos_ciclo())
                if (t.area_id != id)
                    kept.push_back(t);
            tx.replace_list(store_->tiempos_ciclo(), std::move(kept));
            auto &factores = store_->factores();
            for (std::size_t i = 0; i < factores.size(); ++i)
                if (factores[i].area_ids.contains(id)) {
                    Factor f = factores[i];
                    f.area_ids.removeAll(id);
                    tx.replace(i, std::move(f));
                }
            const std::size_t parts = store_->partes().size();
            for (std::size_t i = 0; i < parts; ++i)
                tx.remove_part_area(i, id);
        });
}

// ---- parts ---------------------------------------------------------------------------------

EditResult Document::upsert_part(const PartForm &form)
{
    const QString numero = form.numero.trimmed();
    if (numero.isEmpty())
        return refused(
            QStringLiteral("Part Number Required"), QStringLiteral("Enter a part number before saving."));
    const QString revision = form.revision.trimmed();
    // Number and revision together are the key. The part being edited may match itself; when the
    // form has no id, any match is a duplicate.
    const NumeroParte *same = store_->get_parte_by_key(numero, revision);
    if (same && (form.id.isEmpty() || same->id != form.id))
        return refused(QStringLiteral("Duplicate Part Number + Revision"),
            QStringLiteral(
                "A part with Number \"%1\" and Revision \"%2\" already exists.\n\nPart Number + Revision "
                "together must be unique. If this is a design change to an existing part, use a different "
                "Revision instead of repeating the same one.")
                .arg(numero, revision.isEmpty() ? QStringLiteral("(blank)") : revision));

    auto fill = [&](NumeroParte &p) {
        p.numero = numero;
        p.revision = revision;
        p.descripcion = form.descripcion.trimmed();
        p.familia = form.familia.trimmed();
        p.cliente = form.cliente.trimmed();
        p.codigo_modelo = form.codigo_modelo.trimmed();
        p.cotizador = form.cotizador.trimmed();
    };
    // Needed by both paths: a new part normally is not found, while an edit has to find its
    // record.
    const int at = form.id.isEmpty() ? -1 : index_of(store_->partes(), form.id);
    if (form.create)
        return run(QString(), [&](Tx &tx) {
            NumeroParte p;
            // An id given by the form is kept, so that saving the same form twice reaches the same
            // part instead of adding another.
            p.id = form.id.isEmpty() ? make_id() : form.id;
            fill(p);
            // Only ticked boxes make slots in a new part; a clear box has no earlier counts to
            // preserve.
            for (const RouteSlotChoice &s : form.route_slots)
                if (s.checked) {
                    ParteAreaAtrib a;
                    a.activa = true;
                    p.areas[s.area_id].set(s.recurso_key, std::move(a));
                }
            // The name needs the filled number and revision, so run() was called with an empty one
            // and it is set here.
            tx.name = quoted(QStringLiteral("Add Part Number"), parte_key_label(p));
            const QString pid = p.id;
            // Saved again after a failed autosave: the part that attempt added is made anew.
            if (at >= 0)
                tx.replace(std::size_t(at), std::move(p));
            else
                tx.append(store_->partes(), std::move(p));
            return made(pid);
        });
    if (at < 0)
        return gone();
    return run(QString(), [&](Tx &tx) {
        // Starts from the stored part, so its counts and the slots that the form does not mention
        // stay.
        NumeroParte p = store_->partes()[std::size_t(at)];
        fill(p);
        // Clearing a box only deactivates the slot: its counts come back when it is ticked again.
        // A clear box makes no slot the part does not have: an inactive slot counts for nothing.
        for (const RouteSlotChoice &s : form.route_slots) {
            AreaSlots *area_slots = p.areas.get(s.area_id);
            ParteAreaAtrib *slot = area_slots ? area_slots->get(s.recurso_key) : nullptr;
            if (slot)
                slot->activa = s.checked;
            else if (s.checked)
                p.areas[s.area_id][s.recurso_key].activa = true;
        }
        tx.name = quoted(QStringLiteral("Edit Part Number"), parte_key_label(p));
        tx.replace(std::size_t(at), std::move(p));
        return made(form.id);
    });
}

EditResult Document::delete_part(const QString &id)
{
    return delete_by_id(store_->partes(), id, QStringLiteral("Delete Part Number"));
}

EditResult Document::delete_all_parts()
{
    return run(QStringLiteral("Delete All Part Numbers"), [&](Tx &tx) {
        // One splice takes out the whole list, so one undo returns it in its old order. With no
        // parts no operation is made, and so no step.
        if (!store_->partes().empty())
            tx.splice<NumeroParte>(0, store_->partes().size(), {});
        return made();
    });
}

// ---- labor and counts ----------------------------------------------------------------------

EditResult Document::set_labor(const LaborKey &key, double labor, AutosaveReport report)
{
    if (!std::isfinite(labor))
        return refused(
            QStringLiteral("Invalid Value"), QStringLiteral("Enter a finite number for the labor."));
    // A finite value out of range is not refused but brought into range by clamp_labor(), so the
    // stored figure may differ from the one typed.
    const double value = clamp_labor(labor);
    const auto &list = store_->tiempos_ciclo();
    // A record is found by process, TMU and variant. The TMU's name is no part of the key; it only
    // goes into the label and into a new record.
    int at = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].area_id == key.area_id && list[i].var_id == key.var_id
            && list[i].variante == key.variante) {
            at = int(i);
            break;
        }
    // Joins the TMU's name and the variant with one space only when both are there: Cut and 10 mm
    // give Cut 10 mm, and a missing name gives 10 mm alone.
    QString label = key.var_nombre;
    if (!key.variante.isEmpty())
        label += (label.isEmpty() ? QString() : QStringLiteral(" ")) + key.variante;
    return run(
        quoted(QStringLiteral("Edit Labor"), label),
        [&](Tx &tx) {
            if (at >= 0) {
                TiempoCiclo tc = list[std::size_t(at)];
                // The same value typed again keeps its stored form (1 stays 1, not 1.0).
                if (tc.labor_directo.value() != value)
                    tc.labor_directo = Num(value);
                const QString tid = tc.id;
                tx.replace(std::size_t(at), std::move(tc));
                return made(tid);
            }
            TiempoCiclo tc;
            tc.id = make_id();
            tc.area_id = key.area_id;
            tc.var_id = key.var_id;
            tc.var_nombre = key.var_nombre;
            tc.variante = key.variante;
            tc.labor_directo = Num(value);
            const QString tid = tc.id;
            tx.append(store_->tiempos_ciclo(), std::move(tc));
            return made(tid);
        },
        std::move(report));
}

EditResult Document::set_part_counts(const QString &part_id, const std::vector<SlotCountsForm> &counts)
{
    const int at = index_of(store_->partes(), part_id);
    if (at < 0)
        return gone();
    const NumeroParte &parte = store_->partes()[std::size_t(at)];
    // The same counts saved again change nothing: no zeros added, nothing dropped.
    const auto slot_of = [](ParteAreas &pa, const SlotCountsForm &s) -> ParteAreaAtrib * {
        AreaSlots *slots_of_area = pa.get(s.area_id);
        ParteAreaAtrib *slot = slots_of_area ? slots_of_area->get(s.recurso_key) : nullptr;
        return slot && slot->activa ? slot : nullptr;
    };
    // A copy, since slot_of() needs slots it may change. If each form entry either reaches no
    // active slot or gives equal counts, the edit ends here. Otherwise the form's counts would
    // replace the stored ones and a mere added zero would make a step. Once an edit is needed,
    // this copy is moved into it and not made again.
    ParteAreas stored = parte.areas;
    if (std::all_of(counts.begin(), counts.end(), [&](const SlotCountsForm &s) {
            const ParteAreaAtrib *slot = slot_of(stored, s);
            return !slot || same_counts(slot->vars, s.vars);
        }))
        return made(part_id);
    return run(quoted(QStringLiteral("Edit Attributes"), parte_key_label(parte)), [&](Tx &tx) {
        ParteAreas pa = std::move(stored);
        // Replaces the counts of each active slot the form names. A slot that is missing or
        // inactive is passed over, so this edit neither creates nor activates one.
        for (const SlotCountsForm &s : counts)
            if (ParteAreaAtrib *slot = slot_of(pa, s))
                slot->vars = s.vars;
        tx.set_part_areas(std::size_t(at), std::move(pa));
        return made(part_id);
    });
}

// ---- imports -------------------------------------------------------------------------------

PartsImportResult Document::import_parts(const SheetRows &rows)
{
    // The whole sheet is planned against the present project before anything changes. The
    // positions in the plan stay valid below because updates replace one for one and the new parts
    // come last, at the end of the list.
    PartsImportPlan plan = plan_parts_import(*store_, rows);
    refuse_on(run(QStringLiteral("Import Part Numbers"), [&](Tx &tx) {
        const auto &partes = store_->partes();
        // Each part in place; a row that gives a part the texts it has changes nothing.
        for (const PartsImportPlan::Update &u : plan.updates) {
            if (u.texts.same_as(partes[u.at]))
                continue;
            NumeroParte p = partes[u.at];
            u.texts.fill(p);
            tx.replace(u.at, std::move(p));
        }
        if (!plan.created.empty())
            tx.splice<NumeroParte>(partes.size(), 0, std::move(plan.created));
        return made();
    }));
    // Reached only when the import stands; a refusal with a text has already left as an exception,
    // so no result claims parts that were not taken in.
    return std::move(plan.result);
}

AttributesImportResult Document::import_attributes_file(const QString &path, const Progress &progress)
{
    return import_attributes(read_attributes_sheet(path, progress));
}

AttributesImportResult Document::import_attributes(const SheetRows &rows)
{
    AttributesImportPlan plan = plan_attributes_import(*store_, rows);
    // Only counts change: the route slots of each part the sheet reaches, swapped once, in the
    // project's order.
    std::vector<std::size_t> order(plan.slot_counts.size());
    // Sorts positions, not the entries themselves, which hold the counts. For entries on parts 4,
    // 1, 4 the order becomes 1, 0, 2, and the loop below sees part 1 with one entry and then part
    // 4 with two, still in the plan's order.
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return plan.slot_counts[a].part < plan.slot_counts[b].part; });
    refuse_on(run(QStringLiteral("Import Attributes"), [&](Tx &tx) {
        const auto &partes = store_->partes();
        for (std::size_t k = 0; k < order.size();) {
            const std::size_t at = plan.slot_counts[order[k]].part;
            const std::size_t first = k;
            while (k < order.size() && plan.slot_counts[order[k]].part == at)
                ++k;
            // Looks for a slot among this part's entries only and returns a pointer into the plan,
            // so the counts can be moved from there; null means the sheet does not reach the slot.
            const auto planned = [&](const QString &aid, const QString &key) -> SlotVars * {
                for (std::size_t i = first; i < k; ++i) {
                    AttributesImportPlan::SlotCounts &s = plan.slot_counts[order[i]];
                    if (s.area_id == aid && s.recurso_key == key)
                        return &s.vars;
                }
                return nullptr;
            };
            // Rebuilt rather than copied whole: the counts the plan holds are moved in, not
            // copied and then replaced (a large import reaches every slot).
            ParteAreas areas;
            areas.reserve(partes[at].areas.size());
            // Walks the part's own slots, so their order stays the same and a planned slot the
            // part does not have is not added. Each slot comes up once, so its counts are moved
            // out of the plan only once.
            for (const auto &[aid, area_slots] : partes[at].areas) {
                AreaSlots &to = areas[aid];
                to.reserve(area_slots.size());
                for (const auto &[key, slot] : area_slots) {
                    SlotVars *vars = planned(aid, key);
                    if (!vars) {
                        to.set(key, slot);
                        continue;
                    }
                    // Every field but the counts; this stops compiling when the slot gains one.
                    const auto &[activa, old_vars, cantidad] = slot;
                    ParteAreaAtrib with;
                    with.activa = activa;
                    with.cantidad = cantidad;
                    with.vars = std::move(*vars);
                    to.set(key, std::move(with));
                }
            }
            tx.set_part_areas(at, std::move(areas));
        }
        return made();
    }));
    return std::move(plan.result);
}

// ---- routing export settings ---------------------------------------------------------------

EditResult Document::set_routing_settings(const std::optional<RutasErp> &settings)
{
    // Forgetting the settings needs no check, so the fault is asked for only when there are
    // settings to store.
    const QString why = settings ? routing_settings_fault(*settings) : QString();
    if (!why.isEmpty())
        return refused(QStringLiteral("Routing Settings Not Valid"), why);
    const QString name = settings ? QStringLiteral("Change Routing Export Settings")
                                  : QStringLiteral("Forget Routing Export Settings");
    return run(name, [&](Tx &tx) {
        // Giving the settings already stored changes nothing: Tx drops the operation and no step
        // is made.
        tx.set_routing_settings(settings);
        return made();
    });
}

// ---- history -------------------------------------------------------------------------------

QString Document::undo_name() const
{
    if (shared_)
        return shared_->undo_name();
    const EditStep *s = history_.next_undo();
    return s ? s->name : QString();
}

QString Document::redo_name() const
{
    if (shared_)
        return shared_->redo_name();
    const EditStep *s = history_.next_redo();
    return s ? s->name : QString();
}

QString Document::undo()
{
    if (shared_)
        return shared_->undo();
    if (!history_.can_undo())
        return QString();
    // The step stays in the history and s refers to it there. Each operation applied below then
    // holds what it took out, so the same step serves redo without a second copy.
    EditStep &s = history_.take_undo();
    ChangeSet changes;
    // Last operation first, as each one's positions hold only with the earlier ones in place. Each
    // is described at once, before the next one shifts the lists.
    for (auto it = s.ops.rbegin(); it != s.ops.rend(); ++it) {
        apply_op(*it, store_->proyecto_);
        describe_applied(*it, store_->proyecto_, changes);
    }
    // Name and content are taken out before the save and the signals, so nothing after them
    // depends on s, which a listener that edits the history could leave dangling.
    const QString name = s.name;
    // The number the content had before the step. If an edit took it from 7 to 8, undo saves as 7
    // and redo as 8, not as 9.
    const qint64 content = s.before_content;
    // The change stays in memory when the autosave fails, and says so like any other.
    try {
        autosave(content);
    } catch (...) {
        emit records_changed(changes);
        emit changed();
        throw;
    }
    emit records_changed(changes);
    emit changed();
    return name;
}

QString Document::redo()
{
    if (shared_)
        return shared_->redo();
    if (!history_.can_redo())
        return QString();
    EditStep &s = history_.take_redo();
    ChangeSet changes;
    // Goes forward, in the order of the edit, because each operation expects the lists as the one
    // before left them. Afterwards each holds the older records again, ready for the next undo.
    for (EditOp &op : s.ops) {
        apply_op(op, store_->proyecto_);
        describe_applied(op, store_->proyecto_, changes);
    }
    const QString name = s.name;
    const qint64 content = s.after_content;
    // The change stays in memory when the autosave fails, and says so like any other.
    try {
        autosave(content);
    } catch (...) {
        emit records_changed(changes);
        emit changed();
        throw;
    }
    emit records_changed(changes);
    emit changed();
    return name;
}

void Document::clear_history()
{
    // Forgets the steps only; the records stay as they are. Listeners are told because undo_name()
    // and redo_name() may now be empty.
    history_.clear();
    emit changed();
}

} // namespace tmu
