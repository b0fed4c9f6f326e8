#pragma once

#include "document/document.h"

#include <map>
#include <memory>

namespace tmu::test {

// The document over a store a test prepared by hand, for the views and dialogs it builds. One per
// store address, kept for the run; each call starts its history afresh, so a store made later
// at the same address finds no steps of an earlier one.
inline Document &doc_of(DataStore &store)
{
    static std::map<DataStore *, std::unique_ptr<Document>> docs;
    std::unique_ptr<Document> &d = docs[&store];
    if (!d)
        d = std::make_unique<Document>(std::shared_ptr<DataStore>(std::shared_ptr<DataStore>(), &store));
    d->clear_history();
    return *d;
}

} // namespace tmu::test
