/*
 * Writes the empty part numbers template, reads a filled one back and works out what its rows
 * would do to the project. Planning leaves the store untouched: it sorts the rows into new parts
 * and replacement texts for existing ones, matched by folded part number and revision. Columns are
 * taken by position, so the headers, widths, explanations and column constants have to stay in the
 * same order. Rows must come from the reading step first, and the summary text is then made from
 * the plan's result.
 */
#include "parts_sheet.h"

#include "import_checks.h"
#include "model/data_store.h"
#include "model/text.h"
#include "xlsx/sheet_helpers.h"
#include "xlsx/xlsx_writer.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>

namespace tmu {

namespace {
    constexpr int col_numero = 0;
    constexpr int col_revision = 1;
    constexpr int first_plain_col = 2; // C to G: description, family, client, model code, quoted by
    constexpr int plain_cols = 5;

    const CellValue &cell_at(const SheetRow &row, int col)
    {
        return row[std::size_t(col)];
    }

    using PartKey = std::pair<QString, QString>;
    // Folding serves the comparison only. A new part keeps the spelling of the row that creates
    // it, and a row that matches a part does not change that part's number or revision.
    PartKey part_key(const QString &numero, const QString &revision)
    {
        return { fold_key(numero), fold_key(revision) };
    }
} // namespace

QStringList parts_sheet_headers()
{
    // The import uses these same headers, by index, to name cells with unreadable characters, so a
    // changed order would make that note point to the wrong column.
    return { QStringLiteral("PART NUMBER"), QStringLiteral("REVISION"), QStringLiteral("DESCRIPTION"),
        QStringLiteral("FAMILY"), QStringLiteral("CLIENT"), QStringLiteral("MODEL CODE"),
        QStringLiteral("QUOTED BY") };
}

std::vector<double> parts_sheet_widths()
{
    return { 16, 12, 36, 16, 20, 16, 18 };
}

void write_parts_template(const QString &path)
{
    XlsxWorkbook wb(path);
    // This sheet name is what marks the workbook as a parts template; under another name, the
    // attributes import could no longer recognise and refuse it.
    const XlsxSheet ws = wb.worksheet(QStringLiteral("Part Numbers"));
    detail::xl_hdr(ws, parts_sheet_headers(), parts_sheet_widths());

    const XlsxSheet help = wb.worksheet(QStringLiteral("Instructions"));
    help.set_column_width(1, 16);
    help.set_column_width(2, 60);
    // One text per header, paired by index in the loop below. A header added without its
    // explanation would make that loop read past the end of this list.
    const QStringList explanations = {
        QStringLiteral(
            "Part number. Together with REVISION it must be unique \u2014 if a row already matches an "
            "existing PART NUMBER + REVISION, that part will be updated instead of duplicated."),
        QStringLiteral(
            "Revision of this part number (can be empty). A different revision of the same part number "
            "is treated as a different part (it may not follow the same routing)."),
        QStringLiteral("Part number description."),
        QStringLiteral("Family or group (can be empty)."),
        QStringLiteral("Client name (can be empty)."),
        QStringLiteral("Model code (can be empty)."),
        QStringLiteral("Name of the person who quoted this part (can be empty)."),
    };
    CellStyle bold;
    bold.bold = true;
    const QStringList headers = parts_sheet_headers();
    for (int i = 0; i < headers.size(); ++i) {
        help.write_string(i + 1, 1, headers[i], bold);
        help.write_string(i + 1, 2, explanations[i]);
    }
    wb.close();
}

SheetRows read_parts_sheet(const QString &path, const Progress &progress)
{
    // The first handler that matches wins, so the three specific ones stand before std::exception.
    // They let a read error, a wrong template and a cancel reach the caller unchanged instead of
    // being reworded as an unreadable file.
    try {
        return read_import_sheet(path, OurWorkbook::Parts, progress);
    } catch (const XlsxError &) {
        throw;
    } catch (const WrongTemplateError &) {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &e) {
        // Out of memory and the like while unpacking still count as an unreadable file.
        throw XlsxError(QString::fromLocal8Bit(e.what()));
    }
}

bool parts_cell_filled(const CellValue &v)
{
    // A zero or a False counts as nothing: a row holding just a 0 is skipped in silence, while one
    // with a lone space gets as far as the PART NUMBER check.
    switch (v.kind()) {
    case CellValue::Kind::Empty:
        return false;
    case CellValue::Kind::Text:
        return !v.text().isEmpty(); // blanks alone do count
    case CellValue::Kind::Integer:
    case CellValue::Kind::Double:
        return v.number() != 0;
    case CellValue::Kind::Bool:
        return v.boolean();
    case CellValue::Kind::DateTime:
    case CellValue::Kind::Error:
        return true;
    }
    return false;
}

QString parts_key_text(const CellValue &v)
{
    // Number and revision take xl_str's text for every kind of cell, without the rule of
    // parts_plain_text that turns 0 and False into empty text.
    return detail::xl_str(v);
}

QString parts_plain_text(const CellValue &v)
{
    // Values that parts_cell_filled treats as unfilled come out as empty text here too. An integer
    // 12 gives "12" and True gives "True", while text of blanks alone is trimmed to nothing.
    switch (v.kind()) {
    case CellValue::Kind::Empty:
        return QString();
    case CellValue::Kind::Text:
        return v.text().trimmed();
    case CellValue::Kind::Integer:
        return v.integer() == 0 ? QString() : QString::number(v.integer());
    case CellValue::Kind::Double:
        // A double keeps its point: 12.0 stays "12.0".
        return v.number() == 0 ? QString() : py_float_repr(v.number());
    case CellValue::Kind::Bool:
        return v.boolean() ? QStringLiteral("True") : QString();
    case CellValue::Kind::DateTime:
    case CellValue::Kind::Error:
        return detail::xl_str(v);
    }
    return QString();
}

void PartTexts::fill(NumeroParte &parte) const
{
    // Replaces all five texts, even with empty ones, so a blank cell clears what the part had. The
    // id, number and revision are left alone.
    parte.descripcion = descripcion;
    parte.familia = familia;
    parte.cliente = cliente;
    parte.codigo_modelo = codigo_modelo;
    parte.cotizador = cotizador;
}

bool PartTexts::same_as(const NumeroParte &parte) const
{
    // An exact comparison, case included: true means that fill would leave the part as it is.
    return parte.descripcion == descripcion && parte.familia == familia && parte.cliente == cliente
        && parte.codigo_modelo == codigo_modelo && parte.cotizador == cotizador;
}

PartsImportPlan plan_parts_import(const DataStore &store, const SheetRows &rows)
{
    PartsImportPlan plan;
    PartsImportResult &result = plan.result;
    const auto &partes = store.partes();
    // The border between two ranges of places in the index. With 3 parts in the project, places 0
    // to 2 are those parts, and 3 is plan.created[0].
    const std::size_t existing = partes.size();

    // The first part of the list with a key wins, as get_parte_by_key answers; an index keeps
    // large sheets from scanning the whole list once per row. A place from existing on is a part
    // an earlier row of the sheet creates.
    QHash<PartKey, std::size_t> index;
    index.reserve(qsizetype(existing + rows.rows.filled_rows().size()));
    for (std::size_t i = 0; i < existing; ++i) {
        PartKey k = part_key(partes[i].numero, partes[i].revision);
        if (!index.contains(k))
            index.insert(std::move(k), i);
    }
    // The texts each existing part ends up with; rows naming it again overwrite them.
    std::vector<std::optional<PartTexts>> texts_of(existing);

    // Rows without any value are skipped in silence, so only the others are visited.
    for (const SheetRow row : rows.rows.filled_rows()) {
        // The row's own index is used, not a count of visited rows, so skipped rows do not shift
        // the number: with first_row 2, index 4 is sheet row 6.
        const int row_number = rows.first_row + row.index();
        const auto cells = row.cells();
        // Whatever cells the row holds are tested, not just those of the columns read below.
        if (std::none_of(
                cells.begin(), cells.end(), [](const SheetCell &c) { return parts_cell_filled(c.value); }))
            continue;

        const QString numero = parts_key_text(cell_at(row, col_numero));
        const QString revision = parts_key_text(cell_at(row, col_revision));
        // Only the number is required. An empty revision is a valid part of the key, so one part
        // number can exist both with and without a revision.
        if (numero.isEmpty()) {
            result.warnings.push_back(QStringLiteral("Row %1: PART NUMBER empty, skipped.").arg(row_number));
            continue;
        }
        QString plain[plain_cols];
        for (int c = 0; c < plain_cols; ++c)
            plain[c] = parts_plain_text(cell_at(row, first_plain_col + c));
        // Filled by position, so the order of the fields has to follow columns C to G.
        PartTexts texts { plain[0], plain[1], plain[2], plain[3], plain[4] };

        const PartKey key = part_key(numero, revision);
        // The iterator is used only in the branch that leaves the index unchanged, since an insert
        // could invalidate it.
        const auto found = index.constFind(key);
        if (found == index.constEnd()) {
            NumeroParte np;
            np.id = make_id();
            np.numero = numero;
            np.revision = revision;
            texts.fill(np);
            // Must come before the push_back: the size at this moment is the place the new part is
            // about to take. Afterwards the index would point one too far.
            index.insert(key, existing + plan.created.size());
            plan.created.push_back(std::move(np));
            ++result.nuevos;
        } else {
            // The last row naming a part wins with all its texts. If a new part stands in two
            // rows, the first creates it and counts as new; the second overwrites the texts in
            // plan.created and counts as updated.
            if (*found < existing)
                texts_of[*found] = std::move(texts);
            else
                texts.fill(plan.created[*found - existing]);
            ++result.actualizados;
        }
    }
    // Gives one update per part, in project order, however many rows named it, so the updated
    // count, which goes by rows, can be larger than plan.updates.
    for (std::size_t i = 0; i < existing; ++i)
        if (texts_of[i])
            plan.updates.push_back({ i, std::move(*texts_of[i]) });

    std::vector<ImportColumn> columns;
    const QStringList headers = parts_sheet_headers();
    for (int c = 0; c < headers.size(); ++c)
        columns.push_back({ c, headers[c] });
    result.note = replaced_characters_note(rows, columns);
    return plan;
}

QString parts_import_summary(const PartsImportResult &result)
{
    // Warnings come last and are cut to the first parts_import_warnings_shown; the result itself
    // still holds the full list.
    QString text = QStringLiteral("Import complete:\n  \u2022 %1 new part(s)\n  \u2022 %2 updated part(s)")
                       .arg(result.nuevos)
                       .arg(result.actualizados);
    if (!result.note.isEmpty())
        text += QStringLiteral("\n\n") + result.note;
    if (!result.warnings.isEmpty())
        text += QStringLiteral("\n\nWarnings:\n")
            + result.warnings.mid(0, parts_import_warnings_shown).join(u'\n');
    return text;
}

QString could_not_read_file_text(const QString &reason)
{
    return QStringLiteral("This Excel file could not be read. It may be open in another program, or not be a "
                          "valid .xlsx file.\n\nDetails: ")
        + reason;
}

} // namespace tmu
