#pragma once

#include "records.h"

#include <QByteArray>

namespace tmu::legacy {

// The earlier whole-document reader: same contract as read_project_json.
void read_project_json_dom(const QByteArray &bytes, Proyecto &out);

} // namespace tmu::legacy
