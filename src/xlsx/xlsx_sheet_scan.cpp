#include "xlsx_reader_impl.h"

#include "cell_ref.h"

namespace tmu {

using xlsx_detail::same;
using xlsx_detail::SheetScanner;

namespace {

    // What a cell's value depends on, as written: its type and style attributes and all
    // between its tags. Cells written alike read alike, so each column keeps the last few
    // it read and takes their values again instead of decoding every cell anew.
    struct CellMemo {
        QByteArrayView type, style, content;
        bool has_type = false;
        bool has_style = false;
        // Without a prefixed name the content checks the same wherever it stands, so an
        // equal one need not be checked again.
        bool position_free = false;
        CellValue value;
    };
    constexpr int k_memo_columns = 256;
    constexpr int k_memo_ways = 4;
    struct ColumnMemo {
        std::array<CellMemo, k_memo_ways> way;
        int used = 0;
        int next = 0;
    };

    // A cell type as written, without a copy for the usual ones.
    QString type_text(SheetScanner::Span s, bool present)
    {
        static const QString k_types[]
            = { QString(), QStringLiteral("inlineStr"), QStringLiteral("s"), QStringLiteral("n"),
                  QStringLiteral("str"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("d") };
        static const QByteArrayView k_raw[] = { "", "inlineStr", "s", "n", "str", "b", "e", "d" };
        if (!present)
            return k_types[0];
        for (std::size_t i = 1; i < std::size(k_raw); ++i)
            if (s.view() == k_raw[i])
                return k_types[i];
        return SheetScanner::decoded(s, true);
    }

    // 1 to 9 ASCII digits as written, which every reading of the text takes alike.
    bool plain_number(SheetScanner::Span s, int *out)
    {
        const qsizetype n = s.e - s.b;
        if (n < 1 || n > 9)
            return false;
        int v = 0;
        for (const char *p = s.b; p < s.e; ++p) {
            if (*p < '0' || *p > '9')
                return false;
            v = v * 10 + (*p - '0');
        }
        *out = v;
        return true;
    }

    // A cell reference as written in letters, digits and "$" only.
    bool plain_ref(SheetScanner::Span s)
    {
        for (const char *p = s.b; p < s.e; ++p) {
            const char c = *p;
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$'))
                return false;
        }
        return true;
    }

} // namespace

// The cells of a worksheet through the quick scanner, or of a piece of it.
// sink(row, col, value_of) hears of each cell holding a <v> or an <is>; value_of()
// gives its value or throws for a bad one.
XlsxReader::Impl::Scan XlsxReader::Impl::fast_scan_cells(
    const QString &part, const QByteArray &data, Cells &sink, ScanRange *range) const
{
    using Span = SheetScanner::Span;
    SheetScanner sc(data);
    bool piece_start = false;
    if (range && range->begin) {
        sc.resume(range->begin, *range->start);
        piece_start = true;
    } else if (!sc.start()) {
        return Scan::NotHandled;
    }
    if (range && range->stop)
        sc.stop_at(range->stop);
    // Up to the stop the scanner reads as one pass would: what fails there is what one
    // pass meets too. Failing at the stop says only that the cut was not a row's own tag.
    const auto failed = [&] { return sc.stopped() ? Scan::Doubt : Scan::NotHandled; };
    int row = 0;
    int col = 0;
    std::vector<ColumnMemo> memo;
    std::vector<Span> pieces;
    for (;;) {
        SheetScanner::Tag t;
        const int got = sc.next(t);
        if (got == 0)
            return Scan::Read;
        if (got == 2) {
            range->at_stop = true;
            range->end = sc.state();
            return Scan::Read;
        }
        if (got < 0)
            return failed();
        if (piece_start) {
            // A piece begins with a numbered row, or the row number before it would count.
            piece_start = false;
            Span r;
            if (t.closing || !same(t.qname, "row") || sc.tag_start() != range->begin || !sc.raw_attr("r", &r)
                || r.b == r.e)
                return Scan::Doubt;
        }
        if (t.closing)
            continue;
        if (same(t.name, "row")) {
            Span r;
            int n = 0;
            if (!sc.raw_attr("r", &r) || r.b == r.e) {
                ++row;
            } else if (plain_number(r, &n)) {
                if (n < 1 || n > xlsx_detail::max_rows)
                    damaged(
                        part, QStringLiteral("a row is numbered \"%1\"").arg(QLatin1StringView(r.view())));
                row = n;
            } else {
                const QString ref = SheetScanner::decoded(r, true);
                bool ok = false;
                n = ref.toInt(&ok);
                if (!ok || n < 1 || n > xlsx_detail::max_rows)
                    damaged(part, QStringLiteral("a row is numbered \"%1\"").arg(ref));
                row = n;
            }
            col = 0;
            continue;
        }
        if (!same(t.name, "c"))
            continue;
        Span ref, type, style;
        const bool has_ref = sc.raw_attr("r", &ref);
        const bool has_type = sc.raw_attr("t", &type);
        const bool has_style = sc.raw_attr("s", &style);
        if (!has_ref || ref.b == ref.e) {
            ++col;
            if (row < 1)
                row = 1;
            if (col > xlsx_detail::max_cols)
                damaged(part, QStringLiteral("row %1 has more cells than a sheet allows").arg(row));
        } else if (plain_ref(ref)
                ? !xlsx_detail::parse_cell_ref(QLatin1StringView(ref.view()), &row, &col)
                : !xlsx_detail::parse_cell_ref(SheetScanner::decoded(ref, true), &row, &col)) {
            damaged(part, QStringLiteral("a cell is named \"%1\"").arg(SheetScanner::decoded(ref, true)));
        }
        if (t.empty)
            continue; // neither <v> nor <is>

        // A cell read before in this column, written the same way?
        const char *const content = sc.pos();
        ColumnMemo *column = nullptr;
        CellMemo *seen = nullptr;
        if (col <= k_memo_columns) {
            if (memo.empty())
                memo.resize(k_memo_columns);
            column = &memo[std::size_t(col - 1)];
            const qsizetype left = sc.end() - content;
            for (int w = 0; w < column->used && !seen; ++w) {
                CellMemo &m = column->way[std::size_t(w)];
                const qsizetype n = m.content.size();
                if (m.has_type == has_type && m.has_style == has_style && m.type == type.view()
                    && m.style == style.view() && left >= n + 2 && content[n] == '<' && content[n + 1] == '/'
                    && std::memcmp(content, m.content.data(), std::size_t(n)) == 0)
                    seen = &m;
            }
        }
        if (seen && seen->position_free) {
            sc.pass_checked(content + seen->content.size());
            SheetScanner::Tag close;
            if (sc.next(close) != 1 || !close.closing)
                return failed();
        } else {
            bool has_v = false, has_inline = false;
            Span v;
            pieces.clear();
            const char *content_end = nullptr;
            for (;;) {
                SheetScanner::Tag child;
                if (sc.next(child) != 1)
                    return failed();
                if (child.closing) {
                    content_end = sc.tag_start();
                    break; // </c>
                }
                if (same(child.name, "v")) {
                    has_v = true;
                    v = Span {}; // <v/> reads as no text at all
                    if (!child.empty && !sc.raw_text_until_close(&v))
                        return failed();
                } else if (same(child.name, "is")) {
                    has_inline = true;
                    pieces.clear();
                    if (!child.empty && !sc.raw_string_item(&pieces))
                        return failed();
                } else if (!sc.skip(child)) {
                    return failed();
                }
            }
            if (!seen) {
                if (!has_v && !has_inline)
                    continue;
                const auto value_of = [&]() -> CellValue {
                    const QString type_s = type_text(type, has_type);
                    int style_n = -1;
                    if (has_style && !plain_number(style, &style_n))
                        style_n = SheetScanner::decoded(style, true).toInt();
                    const QString v_text = has_v ? SheetScanner::decoded(v, false) : QString();
                    const QString inline_text
                        = has_inline ? unescaped_cell_text(SheetScanner::decoded_item(pieces)) : QString();
                    CellValue value
                        = cell_value(part, row, col, type_s, style_n, has_v, v_text, has_inline, inline_text);
                    if (column) {
                        CellMemo &m = column->way[std::size_t(column->next)];
                        column->next = (column->next + 1) % k_memo_ways;
                        column->used = std::min(column->used + 1, k_memo_ways);
                        const QByteArrayView written(content, content_end - content);
                        m = CellMemo { type.view(), style.view(), written, has_type, has_style,
                            !written.contains(':'), value };
                    }
                    return value;
                };
                sink(row, col, value_of);
                continue;
            }
        }
        sink(row, col, [seen]() -> CellValue { return seen->value; });
    }
}

} // namespace tmu
