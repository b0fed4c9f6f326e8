#pragma once

#include "change_event.h"
#include "history.h"
#include "shared_project.h"

#include "exchange/attributes_sheet.h"
#include "exchange/parts_sheet.h"
#include "model/data_store.h"
#include "model/project_lock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tmu {

// Why an edit was not made: the title and text of the box the screen shows.
struct Refusal {
    QString title;
    QString text;
};

// What an edit did: refused (nothing changed), or made; id names the record it created or changed.
struct EditResult {
    std::optional<Refusal> refusal;
    QString id;
    bool ok() const { return !refusal.has_value(); }
};

// One variant text carried over to a new text on saving a process.
struct VariantRename {
    QString var_id;
    QString old_text;
    QString new_text;
};

// The process form as saved: an id no process has creates one.
struct ProcessForm {
    QString id;
    QString nombre;
    std::vector<VarDef> variables;
    QStringList recurso_ids;
    // Variants whose labor records and part counts go over to their new texts.
    std::vector<VariantRename> carry_over;
};

// One route slot box of the part form.
struct RouteSlotChoice {
    QString area_id;
    QString recurso_key;
    bool checked = false;
};

// The part form as saved. create makes a new part under id (a fresh id when empty), replacing
// one an earlier attempt made; otherwise the part id is edited.
struct PartForm {
    QString id;
    bool create = false;
    QString numero;
    QString revision;
    QString descripcion;
    QString familia;
    QString cliente;
    QString codigo_modelo;
    QString cotizador;
    std::vector<RouteSlotChoice> route_slots;
};

// The counts of one route slot as the attribute form holds them.
struct SlotCountsForm {
    QString area_id;
    QString recurso_key;
    SlotVars vars;
};

// Which labor record a value belongs to.
struct LaborKey {
    QString area_id;
    QString var_id;
    QString var_nombre;
    QString variante;
};

// The line form as saved: an id no line has creates one. The line's relations and stations stay.
struct LineForm {
    QString id;
    QString nombre;
    std::vector<LineaParte> partes;
    double demanda_dia = 0.0;
    double turnos = 1.0;
    double minutos_turno = 480.0;
    double descanso_turno = 0.0;
    int estaciones = 0; // 0: the takt time is the limit
    bool tareas_ruta = false;
};

// A line's relations beyond the TMU chains, as its precedence table holds them.
struct LineRelations {
    std::vector<LineaPar> precedencias_extra;
    std::vector<LineaPar> precedencias_quitadas;
    std::vector<LineaPar> compartir;
    std::vector<LineaPar> separar;
};

// The open project and its file. Every change goes through one of its edits: it validates,
// changes the records, keeps what it replaced for undo, signals changed() and autosaves once.
// A refusal comes back as title and text and changes nothing. An autosave failure is thrown on
// (WriteError) after the change and its undo step are in place, so a retry or an undo works.
class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(std::shared_ptr<DataStore> store, QObject *parent = nullptr);
    ~Document() override;

    const DataStore &store() const { return *store_; }

    // File commands. load and new_temp replace the document: history cleared, replaced() then
    // changed() signalled. They throw on failure, leaving the document as it was.
    // A project file is locked while it is open here. One that is read-only, or that another
    // instance has open, opens read-only with a notice; leftovers of killed saves beside it go.
    // How an opened file backs the project: the user's own file, or a temporary one made for a
    // new project, which has no location to save to until Save As gives it one.
    enum class Backing { UserFile, Temporary };
    void load(const QString &path, Backing backing = Backing::UserFile);
    void new_temp(const QString &path);
    void save();
    // Refuses (WriteError) a file that is read-only or open elsewhere; otherwise the document
    // moves to it, writable, and takes its lock.
    void save_as(const QString &path);
    // The file may not be written: autosave and Save fail, Save As elsewhere clears it.
    void set_read_only(bool read_only);
    // Read-only: the file may not be written, or a shared project takes no edits now.
    bool is_read_only() const { return shared_ ? !shared_->accepts_edits() : store_->is_read_only(); }
    // Why the project opened read-only, handed out once; an empty title when there is nothing to say.
    UserMessage take_notice();
    // Why the file may not be written, while read-only because of its file or its lock.
    const QString &refusal() const { return access_.refusal; }
    // The same in a few words for the workspace to show while read-only ("ana on ws-9 has it
    // open", "the file is write-protected"); empty when the project may be written.
    QString read_only_reason() const;
    // Opens records that `shared` keeps (a team project) as the document: history cleared,
    // replaced() then changed() signalled. From now on every edit is committed there first, and
    // undo and redo are its own; load or New ends it.
    void open_shared(Proyecto records, std::shared_ptr<SharedProject> shared);
    SharedProject *shared() const { return shared_.get(); }
    // Records the shared project holds now, in the order given (others' edits, or this engineer's
    // undo and redo): applied without committing them again, told as any change is.
    void apply_shared(std::vector<SharedRecord> records, const SharedPlacement &place);
    // The shared project's state changed (connected or not, allowed to edit or not).
    void shared_state_changed() { emit changed(); }
    // The project is left: its lock goes now, and nothing more is written to its file.
    void release_file();
    // The program closes over the project: a clean one is autosaved once more (a failure is
    // ignored, the file keeps the last good save); a dirty one, which the user chose not to
    // save, is left as it is. The lock goes with the document.
    void close();
    // From now on autosaves are written beside the interface, which goes on at once.
    void write_in_background() { store_->write_in_background(); }
    bool is_dirty() const { return store_->is_dirty(); }

    // Upserts create the record under the id given when no record has it (a fresh id when empty),
    // so a Save retried after a failed autosave updates what the first attempt added.

    // Resources.
    EditResult upsert_resource(const QString &id, const QString &name, const QString &description);
    // Takes the resource off every process and the parts' route slots under it.
    EditResult delete_resource(const QString &id);

    // Adjustment factors; percentage must be finite.
    EditResult upsert_factor(const QString &id, const QString &name, const QString &description,
        double percentage, const QStringList &area_ids);
    EditResult delete_factor(const QString &id);
    // Moves the factor one place up (-1) or down (+1); nothing happens at either end.
    EditResult move_factor(const QString &id, int direction);

    // Processes: the TMU list, the carry-over of renamed variants, the slots of dropped resources.
    EditResult upsert_process(const ProcessForm &form);
    // The refusal upsert_process would give, without changing anything.
    std::optional<Refusal> check_process(const ProcessForm &form) const;
    // With its labor records, its place in the factors' scopes and the parts' route slots.
    EditResult delete_process(const QString &id);

    // Part numbers: a new part gets the ticked slots; an edited one keeps every slot and only
    // switches them on or off, so counts come back when a slot is ticked again.
    EditResult upsert_part(const PartForm &form);
    EditResult delete_part(const QString &id);
    EditResult delete_all_parts();

    // Lines to balance. A line keeps the parts and tasks it names when they go; its figures say
    // which went.
    EditResult upsert_line(const LineForm &form);
    EditResult delete_line(const QString &id);
    // Refused when the relations make a precedence cycle or contradict the zoning (tasks named).
    EditResult set_line_relations(const QString &id, const LineRelations &relations);
    // The stations a balance found for the line, checked against the line as it stands now (it
    // may have changed while the balance ran): every task once, precedence, takt, zoning.
    EditResult set_line_stations(const QString &id, const std::vector<std::vector<LineaTarea>> &stations);
    // Moves one task to another station (0-based; one past the last opens a new station), refused
    // with the reason when it breaks a precedence, the takt time or a zoning rule.
    EditResult move_line_task(const QString &id, const LineaTarea &task, int station);

    // How an editor reports its own autosave failures (a WriteError among them).
    using AutosaveReport = std::function<void(std::exception_ptr)>;

    // The direct labor of one variant; negative values count as 0, non-finite ones are refused.
    // A failure of its autosave written in the background goes to report when one is given.
    EditResult set_labor(const LaborKey &key, double labor, AutosaveReport report = {});
    // Replaces the counts of the given active slots of one part.
    EditResult set_part_counts(const QString &part_id, const std::vector<SlotCountsForm> &counts);

    // The imports, one edit each, applying the plan of plan_parts_import / plan_attributes_import;
    // rows come from read_parts_sheet / read_attributes_sheet.
    PartsImportResult import_parts(const SheetRows &rows);
    // Reads path and imports it; throws AttributesReadError or WrongTemplateError before anything
    // changes, and Cancelled when progress (which follows the reading) asked to stop, nothing
    // changed either.
    AttributesImportResult import_attributes_file(const QString &path, const Progress &progress = {});
    AttributesImportResult import_attributes(const SheetRows &rows);

    // The routing export's settings as the engineer chose them, or none to forget them; refused in
    // a team project, whose server does not keep them yet.
    EditResult set_routing_settings(const std::optional<RutasErp> &settings);

    // History of this document in this session.
    bool can_undo() const { return shared_ ? shared_->can_undo() : history_.can_undo(); }
    bool can_redo() const { return shared_ ? shared_->can_redo() : history_.can_redo(); }
    QString undo_name() const;
    QString redo_name() const;
    // Undo and redo return the name of the edit, empty when there was none. The change stays in
    // memory when its autosave fails; the WriteError goes on to the caller. A shared project's
    // undo or redo that is refused throws EditRefused, nothing changed.
    QString undo();
    QString redo();
    void clear_history();
    const EditHistory &history() const { return history_; }
    void set_history_limit(std::size_t bytes) { history_.set_limit(bytes); }

signals:
    // What an edit, undo or redo changed in the records, in the order applied, or everything
    // for a load or New; signalled before changed(), also when the autosave then fails.
    void records_changed(const tmu::ChangeSet &changes);
    // The records, the file state or the history changed.
    void changed();
    // Another project took this document's place; dialogs opened on the old one close.
    void replaced();
    // An autosave written in the background failed (signalled on this object's thread); the
    // change stays in memory and its step stays undoable.
    void autosave_failed(std::exception_ptr error);

private:
    class Tx;
    // report, when given, takes a failure of the autosave written in the background.
    template <class F> EditResult run(const QString &name, F &&build, AutosaveReport report = {});
    // The record edits that find their record by id. fill sets the form's fields on the record
    // (kept or fresh); on_edit(tx, at) runs first when an existing record at is edited.
    template <class T, class Fill, class OnEdit>
    EditResult upsert_by_id(const std::vector<T> &list, const QString &id, const QString &add_verb,
        const QString &edit_verb, const QString &label, Fill fill, OnEdit on_edit);
    template <class T, class Fill>
    EditResult upsert_by_id(const std::vector<T> &list, const QString &id, const QString &add_verb,
        const QString &edit_verb, const QString &label, Fill fill);
    // Takes the record out, then cascade(tx, id) takes out what refers to it.
    template <class T, class Cascade>
    EditResult delete_by_id(
        const std::vector<T> &list, const QString &id, const QString &verb, Cascade cascade);
    template <class T>
    EditResult delete_by_id(const std::vector<T> &list, const QString &id, const QString &verb);
    void commit(const QString &name, std::vector<EditOp> ops, qint64 before, ChangeSet changes,
        AutosaveReport report = {});
    // Writes the records as the given content; a read-only project's failure says why.
    void autosave(qint64 content, AutosaveReport report = {});
    // Where a background autosave's failure goes: back on this thread, to the editor's report
    // or to autosave_failed().
    DataStore::FailureSink failure_sink(AutosaveReport report);

    // Takes access for the file the store now holds: its lock, read-only or not.
    void take_access(ProjectAccess access);

    std::shared_ptr<DataStore> store_;
    struct FailureRelay;
    std::shared_ptr<FailureRelay> relay_;
    EditHistory history_;
    ProjectAccess access_;
    std::shared_ptr<SharedProject> shared_;
};

} // namespace tmu
