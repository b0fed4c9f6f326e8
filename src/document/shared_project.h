#pragma once

#include "change_event.h"

#include "model/records.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace tmu {

class Document;
struct Refusal;

// One record as the place that keeps a shared project now holds it: its value, or none when it
// was removed.
struct SharedRecord {
    RecordKind kind = RecordKind::Part;
    QString id;
    std::variant<std::monostate, Area, NumeroParte, Factor, TiempoCiclo, Recurso, Linea, RutasErp> value;
};

// Where a shared project's list position of a record is: its index in the document's list of
// kind, counted without the record itself.
using SharedPlacement = std::function<std::size_t(RecordKind kind, const QString &id)>;

// An undo or redo of a shared project that was refused: nothing changed, and why.
class EditRefused : public std::runtime_error {
public:
    EditRefused(QString title, QString text)
        : std::runtime_error(text.toStdString())
        , title_(std::move(title))
        , text_(std::move(text))
    {
    }
    const QString &title() const { return title_; }
    const QString &text() const { return text_; }

private:
    QString title_;
    QString text_;
};

// The place that keeps a project shared by several engineers (a team project on a server). Each
// edit of the document is committed there, as one transaction, before it counts; a refusal puts
// the document back as it was. Others' edits come back through Document::apply_shared.
class SharedProject {
public:
    virtual ~SharedProject() = default;

    // The edit `name`, just applied to `after` and told by `changes`: committed, or refused
    // (nothing of it kept there; the document then takes it back).
    virtual std::optional<Refusal> commit(
        const QString &name, const ChangeSet &changes, const Proyecto &after)
        = 0;
    // After a refusal: brings the document up to what the place holds now, so it shows the
    // version that won.
    virtual void catch_up() = 0;
    // Whether an edit could be committed now (connected, and allowed to edit).
    virtual bool accepts_edits() const = 0;
    // Why not, in a few words for the workspace's band; empty while edits are accepted.
    virtual QString read_only_reason() const = 0;

    // Undo and redo of this engineer's own edits, as new edits checked as every edit is. They
    // return the edit's name and throw EditRefused when refused.
    virtual bool can_undo() const = 0;
    virtual bool can_redo() const = 0;
    virtual QString undo_name() const = 0;
    virtual QString redo_name() const = 0;
    virtual QString undo() = 0;
    virtual QString redo() = 0;
};

} // namespace tmu
