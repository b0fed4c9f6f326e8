#pragma once

#include "model/data_store.h"

#include <QString>

#include <utility>

namespace tmu::test {

// What tests and benchmarks do to a store that the program leaves to the document: lay out the
// records a case starts from, write them as the starting file, and point the autosave where it
// cannot write. Never a way to make an edit the document would make: cases edit through it.
struct StoreAccess {
    static Proyecto &records(DataStore &s) { return s.proyecto_; }
    static void autosave(DataStore &s) { s.save(); }
    static void set_db_path(DataStore &s, const QString &path) { s.db_path_ = path; }
    static void open_as_saved(DataStore &s)
    {
        s.save_path_ = s.db_path_;
        mark_saved(s);
    }
    static void mark_saved(DataStore &s) { s.saved_version_ = s.content_version_; }
    static Area *area(DataStore &s, const QString &id)
    {
        for (Area &a : s.proyecto_.areas)
            if (a.id == id)
                return &a;
        return nullptr;
    }
    static void advance_version(DataStore &s) { ++s.data_version_; }

    // The store's own operations, which the program reaches only through the document: for the
    // store's own tests.
    static void save(DataStore &s, DataStore::FailureSink sink = {}) { s.save(std::move(sink)); }
    static void do_save(DataStore &s) { s.do_save(); }
    static void do_save_as(DataStore &s, const QString &path) { s.do_save_as(path); }
    static void load_from(DataStore &s, const QString &path) { s.load_from(path); }
    static void new_temp(DataStore &s, const QString &path) { s.new_temp(path); }
    static void write_in_background(DataStore &s) { s.write_in_background(); }
    static void set_read_only(DataStore &s, bool read_only) { s.set_read_only(read_only); }
};

// The records of store, to lay out before a case starts.
inline Proyecto &records(DataStore &store)
{
    return StoreAccess::records(store);
}

// The process id of store's records to lay out (get_area, to change), or null.
inline Area *area(DataStore &store, const QString &id)
{
    return StoreAccess::area(store, id);
}

// Writes the records as the autosave does: the data version advances and the project is dirty.
inline void autosave(DataStore &store)
{
    StoreAccess::autosave(store);
}

// The autosave writes path from now on; a path under a plain file makes it fail.
inline void redirect_autosave(DataStore &store, const QString &path)
{
    StoreAccess::set_db_path(store, path);
}

// The store as the application holds a file it opened: saved there, clean.
inline void open_as_saved(DataStore &store)
{
    StoreAccess::open_as_saved(store);
}

// What memory holds counts as saved: nothing to ask on the way out.
inline void mark_saved(DataStore &store)
{
    StoreAccess::mark_saved(store);
}

// The data version moves on as an edit moves it, with nothing written: caches keyed by it rebuild.
inline void advance_version(DataStore &store)
{
    StoreAccess::advance_version(store);
}

} // namespace tmu::test
