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

// The open document: its records, its backing file and its change counter.
class DataStore {
public:
    explicit DataStore(const QString &path, bool strict = false);
    // Waits for the autosave still being written.
    ~DataStore();
    DataStore(DataStore &&) noexcept;
    DataStore &operator=(DataStore &&) noexcept;

    // Told, on the writer thread, why a background autosave failed.
    using FailureSink = std::function<void(std::exception_ptr)>;

    Proyecto proyecto;
    QString db_path;
    std::optional<QString> save_path;
    bool is_temp_backing = false;
    qint64 data_version = 0;
    qint64 saved_version = 0;
    // Which contents memory holds: the data_version at which they were first written. An undo
    // brings back older contents under a newer data_version, so the dirty mark compares this.
    qint64 content_version = 0;
    // Set while the project may not be written (the file is read-only or held elsewhere):
    // autosave and Save then fail with WriteError; Save As elsewhere clears it.
    bool read_only = false;

    // Live lists of the current project.
    std::vector<Area> &areas() { return proyecto.areas; }
    std::vector<NumeroParte> &partes() { return proyecto.partes; }
    std::vector<Factor> &factores() { return proyecto.factores; }
    std::vector<TiempoCiclo> &tiempos_ciclo() { return proyecto.tiempos_ciclo; }
    std::vector<Recurso> &recursos() { return proyecto.recursos; }
    const std::vector<Area> &areas() const { return proyecto.areas; }
    const std::vector<NumeroParte> &partes() const { return proyecto.partes; }
    const std::vector<Factor> &factores() const { return proyecto.factores; }
    const std::vector<TiempoCiclo> &tiempos_ciclo() const { return proyecto.tiempos_ciclo; }
    const std::vector<Recurso> &recursos() const { return proyecto.recursos; }

    Area *get_area(const QString &aid);
    const Area *get_area(const QString &aid) const;
    Recurso *get_recurso(const QString &rid);
    const Recurso *get_recurso(const QString &rid) const;
    NumeroParte *get_parte_by_key(const QString &numero, const QString &revision);
    const NumeroParte *get_parte_by_key(const QString &numero, const QString &revision) const;

    QStringList get_familias() const;
    QStringList get_clientes() const;
    QStringList get_cotizadores() const;
    QStringList get_unidades() const;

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
    bool writes_in_background() const { return writer_ != nullptr; }
    // Waits until every autosave handed over is written or has failed (its sink called).
    void flush();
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

    bool is_dirty() const { return !save_path.has_value() || content_version != saved_version; }

    static void _write_empty_project_file(const QString &path);

private:
    void load(bool strict);
    void write_to(const QString &path) const;

    class Writer;
    std::unique_ptr<Writer> writer_;
    // The file at save_path has not been copied to its .bak since the open or the last Save.
    // Shared with the writer thread, which decides it right before a write it makes.
    std::shared_ptr<std::atomic<bool>> backup_due_;
};

} // namespace tmu
