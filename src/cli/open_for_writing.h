#pragma once

#include "document/document.h"
#include "model/errors.h"

#include <memory>

namespace tmu::cli {

// The project at path as the application opens it, for a command that writes it: a strict load,
// so a project that does not load is never overwritten, under the project's lock. A project that
// is read-only, or that the program has open elsewhere, is refused (WriteError) unchanged.
inline std::unique_ptr<Document> open_for_writing(const QString &path)
{
    auto doc = std::make_unique<Document>(std::make_shared<DataStore>(QString()));
    doc->load(path);
    if (doc->is_read_only())
        throw WriteError(doc->refusal() + QStringLiteral(" Nothing was changed."));
    return doc;
}

} // namespace tmu::cli
