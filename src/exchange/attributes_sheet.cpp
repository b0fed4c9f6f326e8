#include "attributes_sheet.h"

#include "model/route.h"

#include "import_checks.h"
#include "model/grouping.h"
#include "model/text.h"
#include "xlsx/sheet_helpers.h"
#include "xlsx/xlsx_writer.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <optional>

namespace tmu {

QString attributes_nothing_to_export_title()
{
    return QStringLiteral("Nothing to Export");
}

// Fits the case where write_attributes_template returns 0: no part has an active slot in a process
// whose TMUs have variants.
QString attributes_nothing_to_export_text()
{
    return QStringLiteral("No parts with active routing and variants were found.\n"
                          "Set up routing for a part in 'Part Numbers & Routing' first.");
}

QString attributes_template_saved_title()
{
    return QStringLiteral("Template Saved");
}

QString attributes_template_saved_text(const QString &path)
{
    return QStringLiteral("Template saved at:\n%1\n\nFill in the QUANTITY column and import the file.")
        .arg(shown_path(path));
}

QString attributes_import_title()
{
    return QStringLiteral("Import Attributes");
}

QString attributes_could_not_read_title()
{
    return QStringLiteral("Could Not Read File");
}

QString attributes_could_not_read_text(const QString &details)
{
    return QStringLiteral("This Excel file could not be read. It may be open in another program, or not be a "
                          "valid .xlsx file.\n\nDetails: %1")
        .arg(details);
}

// Whole values are printed without decimals, so 3.0 gives "3". The rest goes to py_float_repr:
// fractions such as 2.5, and also NaN and infinity, which isfinite() keeps away from the trunc()
// comparison.
QString attr_count_text(double v)
{
    if (std::isfinite(v) && v == std::trunc(v)) {
        if (v == 0)
            return QStringLiteral("0"); // also for -0.0
        return QString::number(v, 'f', 0);
    }
    return py_float_repr(v);
}

// --- Template ---------------------------------------------------------------

void for_each_attribute_template_row(
    const DataStore &store, const std::function<void(const AttributeTemplateRow &)> &fn)
{
    for (const NumeroParte &p : store.partes())
        for_each_active_slot(
            p, store.areas(), [&](const Area &a, const QString &key, const ParteAreaAtrib &slot) {
                for (const VarDef &v : a.variables) {
                    const VariantCounts *counts = slot.vars.get(v.id);
                    for (const QString &variant : v.variantes) {
                        const double *c = counts ? counts->get(variant) : nullptr;
                        fn(AttributeTemplateRow { &p, &a, &key, &v, &variant, c ? *c : 0.0 });
                    }
                }
            });
}

qint64 attributes_template_row_count(const DataStore &store)
{
    qint64 n = 0;
    for (const NumeroParte &p : store.partes())
        for_each_active_slot(p, store.areas(), [&](const Area &a, const QString &, const ParteAreaAtrib &) {
            for (const VarDef &v : a.variables)
                n += v.variantes.size();
        });
    return n;
}

namespace {

    // Eight descriptive columns plus QUANTITY. Sheet columns count from 1, so this is also the
    // column number of QUANTITY, while arrays over the descriptive columns have k_columns - 1
    // entries.
    constexpr int k_columns = 9;

    // Sets appearance only: the fill and italics tell the user which cells to leave alone, in
    // contrast to the bold QUANTITY cells of quantity_style.
    CellStyle locked_style(bool left)
    {
        CellStyle s;
        s.fill = QStringLiteral("F1F5F9");
        s.font_name = QStringLiteral("Calibri");
        s.font_size = 10;
        s.italic = true;
        s.font_color = QStringLiteral("64748B");
        s.halign = left ? HAlign::Left : HAlign::Center;
        s.valign = VAlign::Center;
        s.border_color = QStringLiteral("BAE6FD");
        return s;
    }

    CellStyle quantity_style()
    {
        CellStyle s;
        s.font_name = QStringLiteral("Calibri");
        s.font_size = 11;
        s.bold = true;
        s.halign = HAlign::Center;
        s.valign = VAlign::Center;
        s.border_color = QStringLiteral("BAE6FD");
        return s;
    }

    void write_instructions(XlsxWorkbook &book)
    {
        // One entry per template column, in sheet order. Nothing ties the list to the header, so a
        // renamed or added column has to be changed here as well.
        static const char *const k_rows[][2] = {
            { "PART NUMBER", "Part number identifier \u2014 do not modify." },
            { "REVISION",
                "Revision of this part number \u2014 do not modify. Together with PART NUMBER it identifies "
                "the part "
                "(the same part number can exist with a different revision)." },
            { "DESCRIPTION", "Part description \u2014 do not modify." },
            { "PROCESS", "Process (area) name \u2014 do not modify." },
            { "RESOURCE",
                "Resource (business line) this row's quantity belongs to \u2014 do not modify. A process "
                "assigned to "
                "more than one Resource has one row per Resource, each with its own quantity." },
            { "TMU", "TMU name \u2014 do not modify." },
            { "UNIT", "Unit of measure \u2014 do not modify." },
            { "VARIANT", "Variant name \u2014 do not modify." },
            { "QUANTITY", "Enter the quantity for this variant (0 or blank = not used)." },
        };
        const XlsxSheet ws = book.worksheet(QStringLiteral("Instructions"));
        ws.set_column_width(1, 16);
        ws.set_column_width(2, 65);
        CellStyle bold;
        bold.bold = true;
        int r = 1;
        for (const auto &row : k_rows) {
            // The narrow literals contain a dash outside ASCII, so they are decoded as UTF-8
            // rather than Latin-1.
            ws.write_string(r, 1, QString::fromUtf8(row[0]), bold);
            ws.write_string(r, 2, QString::fromUtf8(row[1]));
            ++r;
        }
    }

} // namespace

qint64 write_attributes_template(const DataStore &store, const QString &path, const Progress &progress)
{
    // Counted first so that an empty template leaves no file behind.
    const qint64 rows = attributes_template_row_count(store);
    if (rows == 0)
        return 0;
    report_progress(progress, 0, rows);

    // A template can run to hundreds of thousands of rows, all written in order:
    // stream them to disk instead of holding them.
    XlsxWriteOptions opts;
    opts.constant_memory = true;
    XlsxWorkbook book(path, opts);
    const XlsxSheet ws = book.worksheet(QStringLiteral("Attributes"));
    detail::xl_hdr(ws,
        { QStringLiteral("PART NUMBER"), QStringLiteral("REVISION"), QStringLiteral("DESCRIPTION"),
            QStringLiteral("PROCESS"), QStringLiteral("RESOURCE"), QStringLiteral("TMU"),
            QStringLiteral("UNIT"), QStringLiteral("VARIANT"), QStringLiteral("QUANTITY") },
        { 16, 10, 28, 18, 18, 22, 12, 22, 12 });

    const CellStyle left = locked_style(true);
    const CellStyle centre = locked_style(false);
    const CellStyle qty = quantity_style();
    const CellStyle *col_style[k_columns - 1]
        = { &left, &centre, &left, &centre, &centre, &left, &centre, &left };

    // Labels repeat on many rows; look each resource key up once.
    QHash<QString, QString> recurso_labels;
    qint64 row = 1;
    for_each_attribute_template_row(store, [&](const AttributeTemplateRow &t) {
        ++row;
        const int r = int(row);
        ws.set_row_height(r, 18); // before the cells, as a streaming writer needs it
        auto lbl = recurso_labels.find(*t.recurso_key);
        if (lbl == recurso_labels.end())
            lbl = recurso_labels.insert(*t.recurso_key, detail::recurso_label(store, *t.recurso_key));
        const QString *texts[k_columns - 1] = { &t.parte->numero, &t.parte->revision, &t.parte->descripcion,
            &t.area->nombre, &lbl.value(), &t.tmu->nombre, &t.tmu->unidad, t.variante };
        for (int c = 0; c < k_columns - 1; ++c)
            ws.write_string(r, c + 1, *texts[c], *col_style[c]);
        // Zero means "not used": the cell stays empty. The file format has no
        // token for NaN or infinity, so such counts are left empty as well.
        if (t.count == 0 || !std::isfinite(t.count))
            ws.write_blank(r, k_columns, qty);
        else
            ws.write_number(r, k_columns, t.count, qty);
        if ((row & 4095) == 0)
            report_progress(progress, row - 1, rows);
    });
    report_progress(progress, rows, rows);

    write_instructions(book);
    ws.activate();
    book.close();
    return row - 1;
}

// --- Import -----------------------------------------------------------------

QString AttributesImportResult::message() const
{
    QString text = QStringLiteral("Import complete: %1 variant(s) updated.").arg(updated);
    if (!note.isEmpty())
        text += QStringLiteral("\n\n") + note;
    if (!warnings.isEmpty())
        text += QStringLiteral("\n\nWarnings:\n") + warnings.mid(0, 15).join(QLatin1Char('\n'));
    return text;
}

namespace {

    // s without the spaces at its ends; most keys have none, and their ends are looked at only.
    QString trimmed(QString s)
    {
        if (s.isEmpty())
            return s;
        const char16_t a = s.at(0).unicode();
        const char16_t b = s.at(s.size() - 1).unicode();
        // No character from '!' to DEL is a space of any kind.
        if (a > u' ' && a < 0x80 && b > u' ' && b < 0x80)
            return s;
        return std::move(s).trimmed();
    }

    // A cell as the sheet's text, trimmed: what detail::xl_str gives, texts sooner.
    QString key_text(const CellValue &v)
    {
        return v.kind() == CellValue::Kind::Text ? trimmed(v.text()) : detail::xl_str(v);
    }

    // A cell as Python-minded text: zero and empty give "", numbers keep their form.
    QString cell_text(const CellValue &v)
    {
        switch (v.kind()) {
        case CellValue::Kind::Text:
            return key_text(v);
        case CellValue::Kind::Empty:
            return QString();
        case CellValue::Kind::Integer:
            return v.integer() == 0 ? QString() : QString::number(v.integer());
        case CellValue::Kind::Double:
            return v.number() == 0 ? QString() : py_float_repr(v.number());
        case CellValue::Kind::Bool:
            return v.boolean() ? QStringLiteral("True") : QString();
        default:
            return detail::xl_str(v);
        }
    }

    // Untrimmed text of a quantity cell for its warning.
    QString raw_text(const CellValue &v)
    {
        switch (v.kind()) {
        case CellValue::Kind::Text:
            return v.text();
        case CellValue::Kind::Error:
            return v.error_text();
        case CellValue::Kind::Double:
            return py_float_repr(v.number());
        default:
            return detail::xl_str(v);
        }
    }

    // Decides whether a row is blank. Zero and false count as nothing, so a row holding just a
    // QUANTITY of 0 is passed over without a warning, while a text of spaces counts as a value.
    bool holds_value(const CellValue &v)
    {
        switch (v.kind()) {
        case CellValue::Kind::Empty:
            return false;
        case CellValue::Kind::Text:
            return !v.text().isEmpty();
        case CellValue::Kind::Integer:
        case CellValue::Kind::Double:
            return v.number() != 0;
        case CellValue::Kind::Bool:
            return v.boolean();
        default:
            return true;
        }
    }

    // Quantity of a row; false when the cell holds no number.
    bool read_quantity(const CellValue &v, double *out)
    {
        // A blank cell is a valid quantity of 0, not a reason to skip the row: clearing a cell in
        // the sheet resets that variant's count.
        if (v.is_empty() || (v.kind() == CellValue::Kind::Text && v.text().isEmpty())) {
            *out = 0;
            return true;
        }
        if (v.is_number()) {
            *out = v.number();
            return true;
        }
        // What is neither a number nor text, such as an error value, cannot be a quantity. On each
        // false return *out is left unset.
        if (v.kind() != CellValue::Kind::Text)
            return false;
        QString t = v.text();
        // Accepts a decimal comma typed as text: "2,5" becomes "2.5" before parsing.
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        double d = 0;
        // "nan" or "inf" would poison every standard of the part: not a count.
        if (!parse_float_text(t, &d) || !std::isfinite(d))
            return false;
        *out = d;
        return true;
    }

    // The columns an import row is read from: A to I.
    constexpr int COLUMNS = 9;

    // Holds the texts after fold_key, for stored parts and sheet rows alike; a key built from raw
    // text could miss its part.
    struct PartKey {
        QString numero, revision;
        bool operator==(const PartKey &) const = default;
    };
    // QHash needs this next to operator==. Both hash the same two fields, so equal keys get equal
    // hashes.
    size_t qHash(const PartKey &k, size_t seed = 0)
    {
        return qHashMulti(seed, k.numero, k.revision);
    }

    // Lookups that a sheet of many rows would otherwise repeat by linear scans.
    struct Index {
        // Values are positions in the store's lists, so an Index is good only while no part,
        // process or TMU is added, removed or moved. Part keys are folded; the other names must
        // match exactly.
        QHash<PartKey, int> parts; // folded key -> first part
        QHash<QString, int> areas; // exact name -> first process
        QHash<QString, QString> recursos; // exact name -> id of the first resource
        std::vector<QHash<QString, int>> tmus; // per process: exact name -> first TMU

        explicit Index(const DataStore &store)
        {
            const auto &partes = store.partes();
            // insert() replaces, so walking backwards leaves the first match.
            for (int i = int(partes.size()) - 1; i >= 0; --i)
                parts.insert(PartKey { fold_key(partes[std::size_t(i)].numero),
                                 fold_key(partes[std::size_t(i)].revision) },
                    i);
            const auto &as = store.areas();
            // Lined up with store.areas(), so the position found in areas also selects the
            // process's own TMU index. The same TMU name can therefore exist in several processes.
            tmus.resize(as.size());
            for (int i = int(as.size()) - 1; i >= 0; --i) {
                areas.insert(as[i].nombre, i);
                // Backwards here too: with the same name at positions 0 and 2, the 2 goes in first
                // and is then replaced by 0.
                for (int j = int(as[i].variables.size()) - 1; j >= 0; --j)
                    tmus[std::size_t(i)].insert(as[i].variables[std::size_t(j)].nombre, j);
            }
            // Maps to the id rather than a position, because a part's slots are looked up by
            // resource key.
            const auto &rs = store.recursos();
            for (int i = int(rs.size()) - 1; i >= 0; --i)
                recursos.insert(rs[std::size_t(i)].nombre, rs[std::size_t(i)].id);
        }
    };

} // namespace

AttributesImportPlan plan_attributes_import(const DataStore &store, const SheetRows &rows)
{
    AttributesImportPlan plan;
    AttributesImportResult &res = plan.result;
    const Index idx(store);
    // The plan's entry of each slot whose counts change, by the slot it starts from.
    QHash<const ParteAreaAtrib *, std::size_t> planned;
    constexpr std::size_t NONE = std::size_t(-1);
    // Rows of one TMU follow each other, one per variant: the slot and TMU found for the
    // last row serve the next one when its keys are the same.
    struct Found {
        QString numero, revision, proceso, recurso, tmu_name;
        const ParteAreaAtrib *slot = nullptr;
        std::size_t part = 0, area = 0;
        QString area_id, recurso_key, tmu_id;
        std::size_t entry = NONE; // the slot's plan entry, NONE while its counts are as stored
        // Where the TMU's counts stand in the slot's, NONE while the stored slot has none: a
        // copy keeps the places and adds TMUs at the end.
        std::size_t tmu_at = NONE;
    };
    std::optional<Found> last;
    // A count set to the very value it holds changes nothing, so a slot is copied into the plan
    // only at its first count that differs (most rows of a template imported back are as stored).
    const auto set_count = [&](Found &f, const QString &variante, double qty) {
        if (f.entry == NONE) {
            const VariantCounts *counts
                = f.tmu_at == NONE ? nullptr : &(f.slot->vars.begin() + std::ptrdiff_t(f.tmu_at))->second;
            const double *n = counts ? counts->get(variante) : nullptr;
            if (n && std::bit_cast<quint64>(*n) == std::bit_cast<quint64>(qty))
                return;
            f.entry = plan.slot_counts.size();
            planned.insert(f.slot, f.entry);
            plan.slot_counts.push_back({ f.part, f.area_id, f.recurso_key, f.slot->vars });
        }
        SlotVars &vars = plan.slot_counts[f.entry].vars;
        if (f.tmu_at == NONE) {
            vars[f.tmu_id]; // added at the end unless an earlier row of the slot added it
            f.tmu_at = std::size_t(vars.find(f.tmu_id) - vars.begin());
        }
        (vars.begin() + std::ptrdiff_t(f.tmu_at))->second.set(variante, qty);
    };
    // Rows without any value are skipped in silence, so only the others are visited.
    static const CellValue no_value;
    for (const SheetRow cells : rows.rows.filled_rows()) {
        const int r = rows.first_row + cells.index();
        // The columns read, found in one pass over the cells the row holds (in column order; of
        // two with one column the first counts, as for the row's operator[]).
        const CellValue *at[COLUMNS] = {};
        bool any_value = false;
        for (const SheetCell &c : cells.cells()) {
            any_value = any_value || holds_value(c.value);
            if (c.col >= 0 && c.col < COLUMNS && !at[c.col])
                at[c.col] = &c.value;
        }
        if (!any_value)
            continue;
        const auto cell = [&](int col) -> const CellValue & { return at[col] ? *at[col] : no_value; };

        const QString numero = key_text(cell(0));
        const QString revision = key_text(cell(1));
        const QString proceso = trimmed(cell_text(cell(3)));
        const QString recurso = trimmed(cell_text(cell(4)));
        const QString tmu_name = trimmed(cell_text(cell(5)));
        const QString variante = trimmed(cell_text(cell(7)));
        if (numero.isEmpty() || proceso.isEmpty() || tmu_name.isEmpty() || variante.isEmpty()) {
            res.warnings << QStringLiteral("Row %1: missing key field, skipped.").arg(r);
            continue;
        }
        double qty = 0;
        if (!read_quantity(cell(8), &qty)) {
            res.warnings
                << QStringLiteral("Row %1: invalid QUANTITY '%2', skipped.").arg(r).arg(raw_text(cell(8)));
            continue;
        }
        if (last && numero == last->numero && revision == last->revision && proceso == last->proceso
            && recurso == last->recurso && tmu_name == last->tmu_name) {
            set_count(*last, variante, qty);
            ++res.updated;
            continue;
        }
        // The rows of one part, process and resource follow each other too: what the last row
        // found for the same texts serves again.
        std::size_t part_at = 0;
        if (last && numero == last->numero && revision == last->revision) {
            part_at = last->part;
        } else {
            const auto pit = idx.parts.constFind(PartKey { fold_key(numero), fold_key(revision) });
            if (pit == idx.parts.cend()) {
                res.warnings << QStringLiteral("Row %1: part '%2' (revision '%3') not found, skipped.")
                                    .arg(r)
                                    .arg(numero, revision.isEmpty() ? QStringLiteral("(blank)") : revision);
                continue;
            }
            part_at = std::size_t(*pit);
        }
        const NumeroParte &parte = store.partes()[part_at];
        std::size_t area_at = 0;
        if (last && proceso == last->proceso) {
            area_at = last->area;
        } else {
            const auto ait = idx.areas.constFind(proceso);
            if (ait == idx.areas.cend()) {
                res.warnings
                    << QStringLiteral("Row %1: process '%2' not found, skipped.").arg(r).arg(proceso);
                continue;
            }
            area_at = std::size_t(*ait);
        }
        const Area &area = store.areas()[area_at];
        QString key;
        if (last && recurso == last->recurso) {
            key = last->recurso_key;
        } else {
            const auto rit = idx.recursos.constFind(recurso);
            key = rit == idx.recursos.cend() ? NO_RESOURCE_KEY : *rit;
        }
        const AreaSlots *slots_of_area = parte.areas.get(area.id);
        const ParteAreaAtrib *slot = slots_of_area ? slots_of_area->get(key) : nullptr;
        if (!slot || !slot->activa) {
            res.warnings << QStringLiteral(
                "Row %1: process '%2' / resource '%3' not active for '%4', skipped.")
                                .arg(r)
                                .arg(proceso, recurso.isEmpty() ? QStringLiteral("(No Resource)") : recurso,
                                    numero);
            continue;
        }
        const auto &tmu_index = idx.tmus[area_at];
        const auto tit = tmu_index.constFind(tmu_name);
        if (tit == tmu_index.cend()) {
            res.warnings << QStringLiteral("Row %1: TMU '%2' not found in process '%3', skipped.")
                                .arg(r)
                                .arg(tmu_name, proceso);
            continue;
        }
        const VarDef &tmu = area.variables[std::size_t(*tit)];
        // A slot's rows follow each other too, one TMU after the other.
        std::size_t entry = NONE;
        if (last && last->slot == slot) {
            entry = last->entry;
        } else if (const auto e = planned.constFind(slot); e != planned.cend()) {
            entry = *e;
        }
        const auto stored_tmu = slot->vars.find(tmu.id);
        last = Found { numero, revision, proceso, recurso, tmu_name, slot, part_at, area_at, area.id, key,
            tmu.id, entry,
            stored_tmu == slot->vars.end() ? NONE : std::size_t(stored_tmu - slot->vars.begin()) };
        set_count(*last, variante, qty);
        ++res.updated;
    }
    res.note = replaced_characters_note(rows,
        { { 0, QStringLiteral("PART NUMBER") }, { 1, QStringLiteral("REVISION") },
            { 3, QStringLiteral("PROCESS") }, { 4, QStringLiteral("RESOURCE") }, { 5, QStringLiteral("TMU") },
            { 7, QStringLiteral("VARIANT") }, { 8, QStringLiteral("QUANTITY") } });
    return plan;
}

SheetRows read_attributes_sheet(const QString &path, const Progress &progress)
{
    try {
        return read_import_sheet(path, OurWorkbook::Attributes, progress);
    } catch (const WrongTemplateError &) {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (const TmuError &e) {
        throw AttributesReadError(e.text());
    } catch (const std::bad_alloc &) {
        throw AttributesReadError(QStringLiteral("The workbook is too large to read."));
    } catch (const std::exception &e) {
        throw AttributesReadError(QString::fromUtf8(e.what()));
    }
}

} // namespace tmu
