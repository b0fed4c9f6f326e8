#pragma once

// The project file's "lineas" member: written by the project writer when a project has lines,
// read back by every reader through the loader, which hands over the member's value whole.

#include "json_writer.h"
#include "records.h"

#include <QJsonValue>

#include <vector>

namespace tmu::project_detail {

void write_lineas(JsonWriter &w, const std::vector<Linea> &lineas);
// One element of the member, as write_lineas writes it.
void write_linea(JsonWriter &w, const Linea &l);

// The lines of the member's value; throws LoadError naming the line and the member at fault.
std::vector<Linea> lineas_from_json(const QJsonValue &v);

} // namespace tmu::project_detail
