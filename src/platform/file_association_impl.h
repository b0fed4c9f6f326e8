#pragma once

#include "file_association.h"

namespace tmu::detail {

// One per platform; `assoc.executable` is absolute and not empty.
AssociationResult register_native(const FileAssociation &assoc);

} // namespace tmu::detail
