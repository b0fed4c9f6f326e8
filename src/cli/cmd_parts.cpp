// parts-template, parts-import: the parts sheet, as the part numbers view writes and reads it.
#include "commands.h"
#include "open_for_writing.h"

#include "document/document.h"
#include "exchange/import_checks.h"
#include "exchange/parts_sheet.h"

namespace tmu::cli {
namespace {

    // Writes the parts sheet template, and brings a filled sheet back into a project. The import
    // opens the project for writing, reads the sheet into rows, applies them in one edit and
    // prints a summary of the result.
    int cmd_parts_template(const QStringList &args)
    {
        if (args.size() != 1)
            return usage_error();
        try {
            write_parts_template(args[0]);
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    int cmd_parts_import(const QStringList &args)
    {
        if (args.size() != 2)
            return usage_error();
        try {
            // Opened before the sheet is read, so a project that can't be opened is reported
            // first.
            const std::unique_ptr<Document> doc = open_for_writing(args[0]);
            SheetRows rows;
            // Sheet errors are caught here to get their own wording; the outer handler would print
            // only the bare text.
            try {
                rows = read_parts_sheet(args[1]);
            } catch (const XlsxError &e) {
                return fail(could_not_read_file_text(e.text()));
            } catch (const WrongTemplateError &e) {
                return fail(WrongTemplateError::title() + QLatin1Char('\n') + e.text());
            }
            // The rows are read once, outside the edit, so a repeated attempt applies the same
            // rows without reading the sheet again.
            const PartsImportResult result = edit_with_retries(*doc, [&] { return doc->import_parts(rows); });
            out(parts_import_summary(result).toUtf8() + "\n");
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    const Registrar template_reg("parts-template", "parts-template OUT.xlsx",
        "write the parts sheet template to OUT.xlsx", cmd_parts_template);
    const Registrar import_reg("parts-import", "parts-import FILE.tmu SHEET.xlsx",
        "create or update the parts of FILE.tmu from SHEET.xlsx and autosave", cmd_parts_import);

} // namespace
} // namespace tmu::cli
