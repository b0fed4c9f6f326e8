/*
 * Keeps an import from taking the rows of a workbook that the program wrote for another purpose,
 * and words the complaint when that happens. A workbook is recognised by its sheet names alone, so
 * that test runs between opening the file and reading its active sheet, before a cell is taken by
 * position. Rows that get through can later be scanned for replacement characters, to tell the
 * user which cells lost text.
 */
#include "import_checks.h"

namespace tmu {

namespace {

    QString sheet_of(OurWorkbook w)
    {
        switch (w) {
        case OurWorkbook::Parts:
            return QStringLiteral("Part Numbers");
        case OurWorkbook::Attributes:
            return QStringLiteral("Attributes");
        case OurWorkbook::Summary:
            return QStringLiteral("Summary Table");
        }
        // Reached just for a value outside the enumerators; with no default label, the compiler
        // can still warn when a new one is not handled.
        return QString();
    }

    QString what_it_is(OurWorkbook w)
    {
        switch (w) {
        case OurWorkbook::Parts:
            return QStringLiteral("the part numbers template");
        case OurWorkbook::Attributes:
            return QStringLiteral("the attributes template");
        case OurWorkbook::Summary:
            return QStringLiteral("an exported summary table");
        }
        return QString();
    }

    // Where the user finds the right one.
    QString where_to_go(OurWorkbook expected, OurWorkbook found)
    {
        // Stays empty when a summary table was found, so the text then only says where the
        // expected template comes from.
        QString text;
        if (found == OurWorkbook::Parts)
            text = QStringLiteral("Import it with \"Import Excel\" in Part Numbers & Routing. ");
        else if (found == OurWorkbook::Attributes)
            text = QStringLiteral("Import it with \"Import Excel\" in Attributes. ");
        return text
            + (expected == OurWorkbook::Parts
                    ? QStringLiteral(
                        "The part numbers template comes from \"Template\" in Part Numbers & Routing.")
                    : QStringLiteral("The attributes template comes from \"Template\" in Attributes."));
    }

    bool holds(const QStringList &names, OurWorkbook w)
    {
        // Excel itself ignores case in sheet names, so "part numbers" counts as "Part Numbers".
        return names.contains(sheet_of(w), Qt::CaseInsensitive);
    }

} // namespace

WrongTemplateError::WrongTemplateError(OurWorkbook expected, OurWorkbook found)
    : TmuError(
        QStringLiteral("This workbook is %1 (sheet \"%2\"), not %3. Nothing was imported.\n\n%4")
            .arg(what_it_is(found), sheet_of(found), what_it_is(expected), where_to_go(expected, found)))
{
}

QString WrongTemplateError::title()
{
    return QStringLiteral("Wrong Template");
}

void check_workbook_kind(const QStringList &sheet_names, OurWorkbook expected)
{
    // The expected sheet is looked for first: a workbook holding both "Part Numbers" and
    // "Attributes" passes for either import.
    if (holds(sheet_names, expected))
        return;
    // If several other data sheets are present, this order decides which one the error names.
    for (OurWorkbook other : { OurWorkbook::Parts, OurWorkbook::Attributes, OurWorkbook::Summary })
        if (other != expected && holds(sheet_names, other))
            throw WrongTemplateError(expected, other);
}

SheetRows read_import_sheet(const QString &path, OurWorkbook expected, const Progress &progress)
{
    const XlsxReader reader(path, {}, progress);
    check_workbook_kind(reader.sheet_names(), expected);
    return reader.read_sheet(reader.active_sheet(), 2);
}

QString replaced_characters_note(const SheetRows &rows, const std::vector<ImportColumn> &columns)
{
    // The reader says whether it replaced anything; only then are the cells looked through, and a
    // U+FFFD the workbook held as such is named along with them.
    if (!rows.replaced_characters)
        return QString();
    // Cells beyond this many are only counted: with 7 affected, 5 are named and the text ends in
    // "and 2 more".
    constexpr int shown = 5;
    QStringList cells;
    int more = 0;
    for (const SheetRow row : rows.rows.filled_rows())
        for (const ImportColumn &c : columns) {
            const CellValue &v = row[std::size_t(c.index)];
            if (v.kind() != CellValue::Kind::Text || !v.text().contains(QChar::ReplacementCharacter))
                continue;
            if (cells.size() < shown)
                cells << QStringLiteral("row %1 (%2)").arg(rows.first_row + row.index()).arg(c.header);
            else
                ++more;
        }
    if (cells.isEmpty())
        return QString();
    QString where = cells.join(QStringLiteral(", "));
    if (more > 0)
        where += QStringLiteral(" and %1 more").arg(more);
    // Singular or plural follows the full number of affected cells, counting those not named.
    return QStringLiteral("Note: the %1 in %2 held an unreadable character (a lone surrogate), imported as "
                          "\"\uFFFD\".")
        .arg(cells.size() + more == 1 ? QStringLiteral("text") : QStringLiteral("texts"), where);
}

} // namespace tmu
