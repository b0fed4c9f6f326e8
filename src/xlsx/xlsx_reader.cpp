/*
 * Turns one worksheet of an opened workbook into rows and holds the thin public calls that forward
 * to the private Impl. A sheet index leads through its relationship to a part, whose bytes are
 * read once and shared by the attribute count and the cell scans. The scans go from pieces to one
 * pass to the full XML reader, each later one starting with new Cells. Reading writes to mutable
 * members of the reader, so calls to read_sheet on one reader must not overlap.
 */
#include "xlsx_reader_impl.h"

#include <QScopeGuard>

#include <exception>
#include <system_error>
#include <thread>

namespace tmu {

using xlsx_detail::SheetEntry;
using xlsx_detail::type_is;

SheetRows XlsxReader::Impl::read_sheet(int index, int first_row) const
{
    if (index < 0 || index >= int(sheets.size()))
        throw XlsxError(QStringLiteral("The workbook has no sheet number %1.").arg(index + 1));
    const SheetEntry &entry = sheets[std::size_t(index)];
    const auto rel = workbook_rels.constFind(entry.rel_id);
    if (rel == workbook_rels.constEnd())
        damaged(workbook_part, QStringLiteral("the sheet \"%1\" has no part").arg(entry.name));
    if (type_is(rel->type, QLatin1StringView("chartsheet")))
        throw XlsxError(QStringLiteral("The sheet \"%1\" is a chart and holds no cells.").arg(entry.name));
    const QString part = rel->target;
    // The flag belongs to the reader, so without this reset a finding from an earlier sheet would
    // show up in this one's result.
    sheet_replaced.store(false);
    const QByteArray data = read_part(part, false, true);
    if (data.isNull())
        damaged(workbook_part,
            QStringLiteral("the part %1 of the sheet \"%2\" is missing").arg(part, entry.name));
    // The attributes of a large sheet are counted beside the quick scan, on a thread of
    // their own; what the count finds comes before any result or refusal of the scan.
    std::exception_ptr count_failed;
    // An exception leaving a thread's function ends the program, so it is kept here and rethrown
    // by counted() on the calling thread.
    const auto count = [&] {
        try {
            check_attribute_counts(part, data);
        } catch (...) {
            count_failed = std::current_exception();
        }
    };
    std::thread counting;
    if (data.size() >= (256 << 10)) {
        try {
            counting = std::thread(count);
        } catch (const std::system_error &) {
            count(); // no thread to be had: counted first, as for every other part
        }
    } else {
        count(); // a small part: not worth a thread
    }
    // The join must come before count_failed is read, as the thread may still be writing it.
    // Calling this again after a join is harmless.
    const auto counted = [&] {
        if (counting.joinable())
            counting.join();
        if (count_failed)
            std::rethrow_exception(count_failed);
    };
    // Destroying a joinable std::thread terminates the program. Declared after data and
    // count_failed, this guard joins before either goes away.
    const auto joined = qScopeGuard([&] {
        if (counting.joinable())
            counting.join();
    });

    // The quick scanner reads what spreadsheet programs write; anything it does not
    // handle goes through the full XML reader, from the start.
    Cells cells(this, &entry.name, first_row, 0);
    Scan scan = Scan::NotHandled;
    try {
        if (options.fast_sheet_scan) {
            const int pieces = split_pieces(data);
            // With fewer than two pieces, Doubt simply leads into the single pass below.
            scan = pieces > 1 ? split_scan(part, data, pieces, &cells, counted) : Scan::Doubt;
            if (scan == Scan::Doubt) {
                scan_pieces = 1;
                cells = Cells(this, &entry.name, first_row, data.size());
                scan = fast_scan_cells(part, data, cells);
            }
        }
    } catch (...) {
        // If the count failed, this throws its error in place of the scan's.
        counted();
        throw;
    }
    counted();
    if (scan != Scan::Read) {
        scan_pieces = 0;
        cells = Cells(this, &entry.name, first_row, data.size());
        xml_scan_cells(part, data, cells);
    }
    SheetRows out = std::move(cells).finish();
    out.replaced_characters = shared_replaced || sheet_replaced.load();
    if (progress) {
        // Ends the progress exactly at the total, whatever was added before: with a total of 1000,
        // 999 plus 1.
        progress_done = progress_total - 1;
        tell_progress(1);
    }
    return out;
}

XlsxReader::XlsxReader(
    const QString &path, const XlsxReadLimits &limits, Progress progress, const XlsxReadOptions &options)
    : d(std::make_unique<Impl>())
{
    d->limits = limits;
    d->options = options;
    d->progress = std::move(progress);
    d->open_path(path);
}

XlsxReader::XlsxReader(
    QIODevice *device, const XlsxReadLimits &limits, Progress progress, const XlsxReadOptions &options)
    : d(std::make_unique<Impl>())
{
    d->limits = limits;
    d->options = options;
    d->progress = std::move(progress);
    d->open_device(device);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::sheet_names() const
{
    QStringList names;
    for (const SheetEntry &e : d->sheets)
        names.append(e.name);
    return names;
}

int XlsxReader::active_sheet() const
{
    return d->active;
}

bool XlsxReader::uses_1904_dates() const
{
    return d->date1904;
}

int XlsxReader::scan_pieces() const
{
    return d->scan_pieces;
}

SheetRows XlsxReader::read_sheet(int index, int first_row) const
{
    // Rows count from 1, so 0 or a negative first_row reads from row 1.
    return d->read_sheet(index, std::max(first_row, 1));
}

SheetRows read_active_sheet(const QString &path, const Progress &progress)
{
    const XlsxReader reader(path, {}, progress);
    return reader.read_sheet(reader.active_sheet(), 2);
}

} // namespace tmu
