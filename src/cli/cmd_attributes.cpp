// attributes-template, attributes-import: the attributes workbook over a project file.
#include "commands.h"
#include "open_for_writing.h"
#include "project_io.h"

#include "data_store.h"
#include "document/document.h"
#include "exchange/attributes_sheet.h"
#include "exchange/import_checks.h"

namespace tmu::cli {
namespace {

    int cmd_attributes_template(const QStringList &args)
    {
        if (args.size() != 2)
            return usage_error();
        try {
            const DataStore store = load_store(args[0]);
            // A result of 0 is reported as a failure with its own title and text, so the saved
            // message appears only for a nonzero result.
            if (write_attributes_template(store, args[1]) == 0)
                return fail(attributes_nothing_to_export_title() + QLatin1Char('\n')
                    + attributes_nothing_to_export_text());
            out((attributes_template_saved_text(args[1]) + QLatin1Char('\n')).toUtf8());
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    int cmd_attributes_import(const QStringList &args)
    {
        if (args.size() != 2)
            return usage_error();
        try {
            // The project is opened before the sheet is read, so a project that cannot be opened
            // ends the command before the workbook is touched.
            const std::unique_ptr<Document> doc = open_for_writing(args[0]);
            // Read once; a retry after another engineer's change plans the same rows again.
            const SheetRows rows = read_attributes_sheet(args[1]);
            // The lambda holds the import alone, by reference to the rows, so a retry does not go
            // back to the workbook.
            const AttributesImportResult res
                = edit_with_retries(*doc, [&] { return doc->import_attributes(rows); });
            out((res.message() + QLatin1Char('\n')).toUtf8());
            // Handlers are tried in order, so the two that put a title above the text stand ahead
            // of the general TmuError.
            return 0;
        } catch (const AttributesReadError &e) {
            return fail(attributes_could_not_read_title() + QLatin1Char('\n') + e.text());
        } catch (const WrongTemplateError &e) {
            return fail(WrongTemplateError::title() + QLatin1Char('\n') + e.text());
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    // Both commands are registered by constructing these constants at program start, with the
    // name, the usage line, the summary and the function to run.
    const Registrar template_reg("attributes-template", "attributes-template FILE OUT.xlsx",
        "write the attributes template of FILE to OUT.xlsx", cmd_attributes_template);
    const Registrar import_reg("attributes-import", "attributes-import FILE SHEET.xlsx",
        "import the quantities of SHEET.xlsx into FILE and autosave it", cmd_attributes_import);

} // namespace
} // namespace tmu::cli
