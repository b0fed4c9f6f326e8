#pragma once

#include "model/errors.h"

namespace tmu {

// A workbook could not be read or written; the text is meant for the user.
class XlsxError : public TmuError {
public:
    using TmuError::TmuError;
};

} // namespace tmu
