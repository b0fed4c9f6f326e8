#pragma once

#include "model/data_store.h"
#include "model/errors.h"
#include "xlsx/xlsx_reader.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

namespace tmu {

// The attributes workbook: a template listing every variant of every active
// route slot of every part, and the import of such a sheet back into the counts.

// Box texts shared by the view and tmu-cli.
QString attributes_nothing_to_export_title(); // "Nothing to Export"
QString attributes_nothing_to_export_text();
QString attributes_template_saved_title(); // "Template Saved"
QString attributes_template_saved_text(const QString &path);
QString attributes_import_title(); // "Import Attributes"
QString attributes_could_not_read_title(); // "Could Not Read File"
QString attributes_could_not_read_text(const QString &details);

// A count as the screens show it: "3" for whole numbers, else the shortest text ("2.5").
QString attr_count_text(double v);

// One data row of the template, in writing order.
struct AttributeTemplateRow {
    const NumeroParte *parte;
    const Area *area;
    const QString *recurso_key;
    const VarDef *tmu;
    const QString *variante;
    double count; // 0 when nothing was captured
};

// Walks the template's rows: parts, processes, active slots, TMUs with variants, variants.
void for_each_attribute_template_row(
    const DataStore &store, const std::function<void(const AttributeTemplateRow &)> &fn);
qint64 attributes_template_row_count(const DataStore &store);

// Writes the template to path and returns the number of data rows. With no row
// to write it returns 0 and creates no file. Throws XlsxError when the file
// cannot be written, and Cancelled when progress (told of rows) asked to stop:
// neither leaves a file.
qint64 write_attributes_template(const DataStore &store, const QString &path, const Progress &progress = {});

// The workbook could not be read; text() is the whole box text.
class AttributesReadError : public TmuError {
public:
    explicit AttributesReadError(const QString &details)
        : TmuError(attributes_could_not_read_text(details))
        , details_(details)
    {
    }
    const QString &details() const { return details_; }

private:
    QString details_;
};

struct AttributesImportResult {
    int updated = 0;
    QStringList warnings; // every warning, in row order
    QString note; // cells that held an unreadable character, or ""
    // The "Import Attributes" box text: the count, the note and the first 15 warnings.
    QString message() const;
};

// What importing the rows would do to the counts, worked out without changing the project; the
// document applies it as one edit, before anything else changes the project (parts are named by
// their place).
struct AttributesImportPlan {
    // A route slot the sheet reaches and every count it holds after the import: those it held,
    // each set where it is, then the new ones in the order the sheet names them.
    struct SlotCounts {
        std::size_t part = 0; // the part's place in the project's list
        QString area_id;
        QString recurso_key;
        SlotVars vars;
    };
    std::vector<SlotCounts> slot_counts; // in the order the sheet first changes them
    AttributesImportResult result; // what the box tells: counts by row, warnings, note
};

// Rows already read (rows.first_row is the sheet row of rows[0]) against the store's records;
// neither changes nor reads any file.
AttributesImportPlan plan_attributes_import(const DataStore &store, const SheetRows &rows);

// The active sheet of path from row 2 on. Throws AttributesReadError when the file cannot be read,
// WrongTemplateError when it is another of our workbooks (the parts template, say).
SheetRows read_attributes_sheet(const QString &path, const Progress &progress = {});

} // namespace tmu
