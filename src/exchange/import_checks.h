#pragma once

#include "model/errors.h"
#include "xlsx/xlsx_reader.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tmu {

// What the parts and attributes imports share: telling our workbooks apart before their rows are
// taken by position, and naming the cells where an unreadable character was replaced.

// The workbooks the program writes, each known by the name of its data sheet.
enum class OurWorkbook { Parts, Attributes, Summary };

// An import was given another of our workbooks (a parts workbook to the attributes import, say),
// whose columns mean something else: nothing was imported.
class WrongTemplateError : public TmuError {
public:
    WrongTemplateError(OurWorkbook expected, OurWorkbook found);
    static QString title(); // "Wrong Template"
};

// Throws WrongTemplateError when the sheet names show another of our workbooks: its data sheet
// without the expected one. Any other workbook passes, as its sheet names are the user's.
void check_workbook_kind(const QStringList &sheet_names, OurWorkbook expected);

// The active sheet of path from row 2 on, once check_workbook_kind passed. Throws XlsxError
// when the workbook cannot be read, WrongTemplateError as above.
SheetRows read_import_sheet(const QString &path, OurWorkbook expected, const Progress &progress = {});

// A column an import reads: its index (0 for A) and its header.
struct ImportColumn {
    int index;
    QString header;
};

// The summary's line on cells whose text held a lone surrogate, imported as U+FFFD: "" when the
// reader replaced none in the given columns. Names the first few cells by row and header.
QString replaced_characters_note(const SheetRows &rows, const std::vector<ImportColumn> &columns);

} // namespace tmu
