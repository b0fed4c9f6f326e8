#pragma once

#include "project_io.h"

#include "document/document.h"
#include "model/errors.h"

#include <QRandomGenerator>
#include <QThread>

#include <memory>

namespace tmu::cli {

// The team project where names, open in a document whose every edit is one journaled transaction
// on its server. Throws LoadError in words for the engineer (never with a password), also in a
// build without the server client.
std::unique_ptr<Document> open_team_for_writing(const QString &where);

// The project at path as the application opens it, for a command that writes it: a strict load,
// so a project that does not load is never overwritten, under the project's lock. A project that
// is read-only, or that the program has open elsewhere, is refused (WriteError) unchanged.
inline std::unique_ptr<Document> open_for_writing(const QString &path)
{
    if (names_team_project(path))
        return open_team_for_writing(path);
    auto doc = std::make_unique<Document>(std::make_shared<DataStore>(QString()));
    doc->load(path);
    if (doc->is_read_only())
        throw WriteError(doc->refusal() + QStringLiteral(" Nothing was changed."));
    return doc;
}

// Runs edit on doc; an edit of a team project that another engineer's change got in the way of is
// planned again on the project as it now stands and tried again, so imports may run from many
// processes at once. Any other refusal, and one that keeps coming back, is a WriteError.
template <class F> auto edit_with_retries(Document &doc, F &&edit)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return edit();
        } catch (const EditRefused &e) {
            SharedProject *shared = doc.shared();
            if (!shared || !shared->accepts_edits() || attempt >= 20)
                throw WriteError(e.text());
            // Apart again, so that processes that collided do not collide once more in step.
            QThread::msleep(10 + QRandomGenerator::global()->bounded(20 * attempt));
            shared->catch_up();
        }
    }
}

} // namespace tmu::cli
