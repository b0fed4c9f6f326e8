#pragma once

#include "model/records.h"
#include "team/team_address.h"

namespace tmu::cli {

// The records of team project ref, pulled from its server and read by the project reader, which
// checks them as it checks a file. Throws LoadError in words for the engineer, never with a
// password.
Proyecto pull_team_records(const team::TeamReference &ref);

} // namespace tmu::cli
