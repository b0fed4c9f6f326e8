/* Writes xlsxwriter_parts.xlsx, the parts sheet as an export tool built on
 * libxlsxwriter would: constant-memory mode (inline strings), numbers as
 * doubles, formulas, a date, and the data on the second sheet, made active.
 * Build and run: see README.md. */
#include <xlsxwriter.h>

int main(int argc, char **argv)
{
    const char *out = argc > 1 ? argv[1] : "xlsxwriter_parts.xlsx";
    lxw_workbook_options options = { .constant_memory = LXW_TRUE, .tmpdir = NULL,
                                     .use_zip64 = LXW_FALSE };
    lxw_workbook *wb = workbook_new_opt(out, &options);
    lxw_worksheet *notes = workbook_add_worksheet(wb, "Notes");
    lxw_worksheet *ws = workbook_add_worksheet(wb, "ERP Export");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format *grey = workbook_add_format(wb);
    format_set_bg_color(grey, 0xDDDDDD);

    worksheet_write_string(notes, 0, 0, "PART NUMBER", NULL);
    worksheet_write_string(notes, 1, 0, "NOT-THIS-SHEET", NULL);

    const char *headers[] = { "PART NUMBER", "REVISION", "DESCRIPTION", "FAMILY",
                              "CLIENT", "MODEL CODE", "QUOTED BY" };
    for (int c = 0; c < 7; ++c)
        worksheet_write_string(ws, 0, (lxw_col_t)c, headers[c], NULL);

    /* Row 2: a number-only part number, a formula with its result saved. */
    worksheet_write_number(ws, 1, 0, 525917, NULL);
    worksheet_write_string(ws, 1, 2, "Inline description", NULL);
    worksheet_write_formula_num(ws, 1, 3, "=2*21", NULL, 42);
    worksheet_write_string(ws, 1, 4, "  Northwind  ", NULL);
    worksheet_write_number(ws, 1, 5, 12.5, NULL);
    worksheet_write_boolean(ws, 1, 6, 1, NULL);

    /* Row 3: a date, a fraction and a formula saved without a usable result
       (the script strips its value). */
    worksheet_write_string(ws, 2, 0, "XW-2", NULL);
    worksheet_write_string(ws, 2, 1, "b", NULL);
    worksheet_write_string(ws, 2, 2, "Dated", NULL);
    lxw_datetime when = { 2024, 3, 5, 14, 30, 0 };
    worksheet_write_datetime(ws, 2, 3, &when, date);
    worksheet_write_formula(ws, 2, 4, "=UPPER(\"acme\")", NULL);
    worksheet_write_number(ws, 2, 5, -3, NULL);

    /* Row 5: sparse, after an empty row 4. */
    worksheet_write_string(ws, 4, 0, "XW-5", NULL);
    worksheet_write_string(ws, 4, 6, "Quoter only", NULL);

    /* Row 6: a description without a number. */
    worksheet_write_string(ws, 5, 2, "Orphan description", NULL);

    /* Row 7: a styled blank cell only, as exports leave at the end. */
    worksheet_write_blank(ws, 6, 0, grey);

    worksheet_activate(ws);
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
