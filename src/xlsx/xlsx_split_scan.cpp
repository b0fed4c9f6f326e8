#include "xlsx_reader_impl.h"

#include "model/parallel.h"

#include <exception>

namespace tmu {

using xlsx_detail::is_space;

// How many pieces a quick scan of this part is split into; 1 for one pass.
int XlsxReader::Impl::split_pieces(const QByteArray &data) const
{
    if (!options.fast_sheet_scan || data.size() < options.split_scan_bytes)
        return 1;
    if (!options.split_scan_cuts.empty())
        return int(options.split_scan_cuts.size()) + 1;
    if (options.split_scan_pieces > 0)
        return options.split_scan_pieces;
    return worker_threads(4);
}

// The quick scan of a large part in pieces on threads of their own, cut at row tags.
// Every piece but the first starts in the state the scanner has at the first row, which
// is the state at every row of a plain sheet; the piece before it must reach the cut in
// that same state, or the pieces prove nothing. The pieces' outcomes then count in file
// order, as one pass meets them: a refusal, or the value cap over the values before it,
// or something only the full reader handles. Doubt answers leave it to one pass. The
// attribute count (counted) is heard before any outcome.
XlsxReader::Impl::Scan XlsxReader::Impl::split_scan(const QString &part, const QByteArray &data,
    int pieces_wanted, Cells *cells, const std::function<void()> &counted) const
{
    const char *const begin = data.constData();
    const char *const end = begin + data.size();
    const auto row_tag_from = [&](const char *from) -> const char * {
        while (from < end) {
            const qsizetype i = QByteArrayView(from, end - from).indexOf(QByteArrayView("<row"));
            if (i < 0)
                return nullptr;
            const char *at = from + i;
            if (at + 4 < end && is_space(at[4]))
                return at;
            from = at + 4;
        }
        return nullptr;
    };
    const char *const first = row_tag_from(begin);
    if (!first)
        return Scan::Doubt;
    SheetScanner head(data);
    if (!head.start())
        return Scan::Doubt;
    head.stop_at(first);
    SheetScanner::Tag tag;
    int got;
    while ((got = head.next(tag)) == 1) { }
    if (got != 2)
        return Scan::Doubt;
    const SheetScanner::State at_rows = head.state();
    if (at_rows.open.empty() || at_rows.root_closed)
        return Scan::Doubt;

    std::vector<qint64> targets = options.split_scan_cuts;
    if (targets.empty()) {
        const qint64 from = first - begin;
        for (int k = 1; k < pieces_wanted; ++k)
            targets.push_back(from + (data.size() - from) * k / pieces_wanted);
    }
    std::sort(targets.begin(), targets.end());
    std::vector<const char *> cuts;
    for (const qint64 t : targets) {
        const char *at = row_tag_from(std::max(first, begin + std::clamp<qint64>(t, 0, data.size())));
        if (at && (cuts.empty() || at > cuts.back()))
            cuts.push_back(at);
    }
    if (cuts.empty())
        return Scan::Doubt;

    struct Piece {
        ScanRange range;
        Cells cells;
        Scan scan = Scan::Doubt;
        std::exception_ptr refused; // the sheet refused, with the text for the user
    };
    std::vector<Piece> pieces;
    pieces.reserve(cuts.size() + 1);
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        ScanRange range;
        range.begin = k == 0 ? nullptr : cuts[k - 1];
        range.stop = k < cuts.size() ? cuts[k] : nullptr;
        range.start = &at_rows;
        const qint64 bytes = (range.stop ? range.stop : end) - (range.begin ? range.begin : begin);
        pieces.push_back(Piece { std::move(range), Cells(this, cells->sheet_name, cells->first_row, bytes),
            Scan::Doubt, nullptr });
    }
    const auto run = [&](Piece &p) noexcept {
        try {
            p.scan = fast_scan_cells(part, data, p.cells, &p.range);
        } catch (const XlsxError &) {
            p.refused = std::current_exception();
        } catch (...) {
            p.scan = Scan::Doubt; // out of memory or the like: one pass decides
        }
    };
    // A piece to a thread; where no thread is to be had, the rest are read here.
    run_in_parallel(pieces.size(), int(pieces.size()), [&](std::size_t k) { run(pieces[k]); });
    counted();
    scan_pieces = int(pieces.size());

    qint64 total = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece &p = pieces[k];
        if (!p.refused && p.scan == Scan::Doubt)
            return Scan::Doubt;
        if (total + p.cells.stored > limits.max_cells)
            p.cells.too_many(); // one pass stops at the value over the cap, before the rest
        if (p.refused)
            std::rethrow_exception(p.refused);
        if (p.scan == Scan::NotHandled)
            return Scan::NotHandled;
        if (k + 1 < pieces.size() && (!p.range.at_stop || !(p.range.end == at_rows)))
            return Scan::Doubt;
        total += p.cells.stored;
    }
    *cells = std::move(pieces[0].cells);
    for (std::size_t k = 1; k < pieces.size(); ++k)
        cells->take(std::move(pieces[k].cells));
    return Scan::Read;
}

} // namespace tmu
