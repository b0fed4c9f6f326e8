#pragma once

#include "model/records.h"
#include "xlsx/xlsx_reader.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace tmu {

class DataStore;

// What an import of the parts sheet did: counts and the row warnings, all of them in row order
// (the summary shows only the first few).
struct PartsImportResult {
    int nuevos = 0;
    int actualizados = 0;
    QStringList warnings;
    QString note; // cells that held an unreadable character, or ""
};

// How many warnings the summary lists.
constexpr int parts_import_warnings_shown = 10;

// Headers of columns A to G of the parts sheet, and their widths in the template.
QStringList parts_sheet_headers();
std::vector<double> parts_sheet_widths();

// The template: sheet "Part Numbers" with the header row only, then "Instructions".
// Throws XlsxError when the file cannot be written.
void write_parts_template(const QString &path);

// Reads the workbook's active sheet from row 2 on. Throws WrongTemplateError for another of our
// workbooks (the attributes template, say), Cancelled when progress asked to stop, XlsxError
// whatever else went wrong.
SheetRows read_parts_sheet(const QString &path, const Progress &progress = {});

// The texts a row gives a part: columns C to G.
struct PartTexts {
    QString descripcion;
    QString familia;
    QString cliente;
    QString codigo_modelo;
    QString cotizador;
    void fill(NumeroParte &parte) const;
    bool same_as(const NumeroParte &parte) const;
};

// What importing the rows would do to a project, worked out without changing it; the document
// applies it as one edit, before anything else changes the project (parts are named by their
// place). Each part appears once, with the texts of the last row that names it.
struct PartsImportPlan {
    struct Update {
        std::size_t at = 0; // the part's place in the project's list
        PartTexts texts;
    };
    std::vector<Update> updates; // existing parts, in the project's order
    std::vector<NumeroParte> created; // new parts, in the order of their first row
    PartsImportResult result; // what the summary tells: counts by row, warnings, note
};

// Rows already read (rows.first_row is the sheet row of rows[0]) against the store's parts.
PartsImportPlan plan_parts_import(const DataStore &store, const SheetRows &rows);

// Text of the box that ends an import: counts, then the first warnings.
QString parts_import_summary(const PartsImportResult &result);

// Text of the box shown when the workbook cannot be read.
QString could_not_read_file_text(const QString &reason);
inline const QString could_not_read_file_title = QStringLiteral("Could Not Read File");

// Texts of a cell as the import reads them: key columns (A, B) and plain columns (C to G).
QString parts_key_text(const CellValue &v);
QString parts_plain_text(const CellValue &v);
// Whether a cell makes its row worth reading: no value, "", 0 and false do not.
bool parts_cell_filled(const CellValue &v);

} // namespace tmu
