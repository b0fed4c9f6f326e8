#pragma once

#include "debouncer.h"

#include <QFrame>

#include <functional>

namespace tmu {

class ChangeSet;
class DataStore;
class Document;
struct EditResult;

// Blocks the signals of every object below root, for a window being torn down whose
// children still exist while its own members do not.
void silence_descendants(QObject *root);

// Shows why an edit was refused (through Prompts, over parent); true when it was made. A
// refusal without a title (the record is gone) shows nothing.
bool edit_made(QWidget *parent, const EditResult &result);
// Runs one of the document's edits and says whether it was made. A refusal is shown as above.
// A failed autosave (a read-only project, a full disk) leaves the edit made, in memory and
// undoable: it is reported once with report_unsaved and counts as made.
bool edit_made(QWidget *parent, const std::function<EditResult()> &edit);
// Set on edit_made's parent while its edit runs.
inline constexpr char kOwnEditProperty[] = "_tmu_own_edit";
// Runs an edit whose result says nothing more (a deletion, an undo); a failed autosave is
// reported once. True unless it failed so.
bool autosave_reported(QWidget *parent, const std::function<void()> &edit);

// What the user is told when an edit stands in memory but could not be written: a typed value
// in the labor view, any other change elsewhere.
enum class Unsaved { Change, Value };
void report_unsaved(QWidget *parent, const QString &details, Unsaved what = Unsaved::Change);

// Base of every workspace view: fill "bg", the open document (changed only through its edits),
// its records to read, and the keyed debounce.
class BaseView : public QFrame {
    Q_OBJECT
public:
    BaseView(QWidget *parent, Document &doc);
    ~BaseView() override;

    // Re-reads the store and rebuilds the content.
    virtual void refresh() { }

    // Whether a change of the records concerns what this view shows; every change does unless
    // a view says otherwise.
    virtual bool concerns(const ChangeSet &changes) const;
    // The document's changes reach the view here: one that concerns it rebuilds the view when
    // shown, and marks it stale while hidden.
    virtual void records_changed(const ChangeSet &changes);

    // The main window shows one view at a time; a view made on its own counts as shown. Shown
    // again after a change that concerned it, the view rebuilds once.
    void set_shown(bool shown);
    bool is_shown() const { return shown_; }
    bool is_stale() const { return stale_; }
    // How often the view was rebuilt for a change or a re-show, for tests and benchmarks.
    int rebuilds() const { return rebuilds_; }

    Document &doc;
    const DataStore &store;

    // Runs fn once, delay_ms after the last of a burst of calls under key.
    void _debounced(const QString &key, std::function<void()> fn, int delay_ms = 200);
    void _debounced(const QString &key, int delay_ms, std::function<void()> fn);
    // Cancels every pending debounced call; runs by itself when the view is destroyed.
    void _cancel_pending_debounces();
    bool _is_debounce_pending(const QString &key) const;

private:
    void rebuild();

    Debouncer debounces_;
    bool shown_ = true;
    bool stale_ = false;
    int rebuilds_ = 0;
};

} // namespace tmu
