#pragma once

#include "errors.h"
#include "records.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tmu {

class Document;
namespace test {
    struct StoreAccess;
}

// The open document: its records, its backing file and its change counter. Everyone reads it;
// only the Document changes it, through its edits and file commands, so every change is named,
// undoable and told to the views.
class DataStore {
public:
    explicit DataStore(const QString &path, bool strict = false);
    // A store over records read from elsewhere (a team project a command reads): no file backs
    // it, so it is read-only.
    explicit DataStore(Proyecto records);
    // Waits for the autosave still being written.
    ~DataStore();
    DataStore(DataStore &&) noexcept;
    DataStore &operator=(DataStore &&) noexcept;

    // Told, on the writer thread, why a background autosave failed.
    using FailureSink = std::function<void(std::exception_ptr)>;

    const Proyecto &proyecto() const { return proyecto_; }
    // The file autosave writes: the user's file, or a temporary one for a new project.
    const QString &db_path() const { return db_path_; }
    // The file Save writes; none until the project has a location of the user's choice.
    const std::optional<QString> &save_path() const { return save_path_; }
    bool is_temp_backing() const { return is_temp_backing_; }
    // Advances with every autosave and load: results computed from the records hold while it stays.
    qint64 data_version() const { return data_version_; }
    qint64 saved_version() const { return saved_version_; }
    // Which contents memory holds: the data_version at which they were first written. An undo
    // brings back older contents under a newer data_version, so the dirty mark compares this.
    qint64 content_version() const { return content_version_; }
    // The project may not be written (the file is read-only or held elsewhere): autosave and
    // Save then fail with WriteError; Save As elsewhere clears it.
    bool is_read_only() const { return read_only_; }

    // The lists of the current project.
    const std::vector<Area> &areas() const { return proyecto_.areas; }
    const std::vector<NumeroParte> &partes() const { return proyecto_.partes; }
    const std::vector<Factor> &factores() const { return proyecto_.factores; }
    const std::vector<TiempoCiclo> &tiempos_ciclo() const { return proyecto_.tiempos_ciclo; }
    const std::vector<Recurso> &recursos() const { return proyecto_.recursos; }
    const std::vector<Linea> &lineas() const { return proyecto_.lineas; }

    const Area *get_area(const QString &aid) const;
    const Recurso *get_recurso(const QString &rid) const;
    const NumeroParte *get_parte_by_key(const QString &numero, const QString &revision) const;

    QStringList get_familias() const;
    QStringList get_clientes() const;
    QStringList get_cotizadores() const;
    QStringList get_unidades() const;

    bool writes_in_background() const { return writer_ != nullptr; }
    // Waits until every autosave handed over is written or has failed (its sink called).
    void flush();

    // A shared project is never dirty: every change is committed where its records are kept.
    bool is_dirty() const
    {
        return !shared_ && (!save_path_.has_value() || content_version_ != saved_version_);
    }
    // The records are kept elsewhere (a team project on a server), not in a file of this store.
    bool is_shared() const { return shared_; }

    static void _write_empty_project_file(const QString &path);
    // The backup beside a project file: the file as it was when opened or last saved (see do_save).
    static QString backup_path(const QString &project_file) { return project_file + QStringLiteral(".bak"); }

private:
    // The one writer. A friend rather than a mutation interface of its own: what it may do is
    // exactly the store's file operations and its records, which stay here, and the compiler then
    // refuses them to everyone else without a second name for each.
    friend class Document;
    // Tests and benchmarks prepare records and break the file through it (tests/support).
    friend struct test::StoreAccess;

    // Autosave: advances data_version, then writes db_path. Throws WriteError.
    void save(FailureSink on_failure = {});
    // Autosave of contents memory held before (an undo or redo): advances data_version, marks
    // the contents as content, then writes db_path. Throws WriteError.
    void save_content(qint64 content, FailureSink on_failure = {});

    // From now on autosaves leave the calling thread: the text is made at once, one writer thread
    // writes the texts in order, and a text still waiting gives way to a newer one (it holds
    // everything the older one did). A failure goes to that autosave's sink instead of being
    // thrown; a refusal known at once (read-only) is still thrown. Every other file command
    // first waits for the writer, so nothing races on the files.
    void write_in_background();
    // Save: NeedsSaveAs without a location; otherwise write, clean. FILE.bak keeps the project as
    // it was when opened or last saved: the autosave rewrites the file with every change, so the
    // first write that changes it after the open or the Save copies it there first. A program
    // killed later still leaves the version from before this session's changes behind.
    void do_save();
    // Save As onto path; deletes a temporary backing file that is not path.
    void do_save_as(const QString &path);
    // Opens path as the document; restores the previous one on failure.
    void load_from(const QString &path);
    // New empty document over the temporary file path.
    void new_temp(const QString &path);
    // The file just opened is a temporary one made for a new project: no location to save to.
    void mark_temp_backing();
    void set_read_only(bool read_only) { read_only_ = read_only; }
    // Takes records kept elsewhere as the document: no file behind them, nothing to save.
    void take_shared(Proyecto p);
    // The shared records changed in memory: results computed from the old ones no longer hold.
    void mark_shared_change();

    void load(bool strict);
    void write_to(const QString &path) const;

    Proyecto proyecto_;
    QString db_path_;
    std::optional<QString> save_path_;
    bool is_temp_backing_ = false;
    qint64 data_version_ = 0;
    qint64 saved_version_ = 0;
    qint64 content_version_ = 0;
    bool read_only_ = false;
    bool shared_ = false;

    class Writer;
    std::unique_ptr<Writer> writer_;
    // The file at save_path has not been copied to its .bak since the open or the last Save.
    // Shared with the writer thread, which decides it right before a write it makes.
    std::shared_ptr<std::atomic<bool>> backup_due_;
};

} // namespace tmu
