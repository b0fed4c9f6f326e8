#pragma once

#include "document/document.h"

#include <map>
#include <memory>

namespace tmu::bench {

// The document over a store a benchmark keeps itself, for the views it builds.
inline Document &doc_over(DataStore &store)
{
    // Never destroyed: a document waits for its store's writes when it goes, and the stores may
    // be gone before these would be.
    static auto *const docs = new std::map<DataStore *, std::unique_ptr<Document>>;
    auto &d = (*docs)[&store];
    if (!d)
        d = std::make_unique<Document>(std::shared_ptr<DataStore>(std::shared_ptr<DataStore>(), &store));
    return *d;
}

} // namespace tmu::bench
