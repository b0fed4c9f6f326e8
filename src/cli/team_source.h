#pragma once

#include "model/records.h"
#include "team/team_address.h"

#include <optional>

namespace tmu::cli {

// The records of team project ref, pulled from its server and read by the project reader, which
// checks them as it checks a file. Throws LoadError in words for the engineer, never with a
// password.
// at: the project as it stood right after that journal entry, instead of as it is now.
Proyecto pull_team_records(const team::TeamReference &ref, std::optional<qint64> at = std::nullopt);

} // namespace tmu::cli
