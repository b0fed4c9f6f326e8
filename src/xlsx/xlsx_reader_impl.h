#pragma once

// What the pieces of XlsxReader share: its state, the names they read and the cells a
// scan fills. Each piece defines its members in a file of its own (named beside them).

#include "sheet_scanner.h"
#include "xlsx_reader.h"
#include "xstring.h"

#include <QFile>
#include <QHash>

#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QXmlStreamReader;

namespace tmu {

namespace xlsx_detail {

    struct Relationship {
        QString type;
        QString target; // part name inside the archive, without a leading "/"
    };

    struct SheetEntry {
        QString name;
        QString rel_id;
    };

    inline bool type_is(const QString &type, QLatin1StringView suffix)
    {
        return type.endsWith(QLatin1Char('/') + suffix, Qt::CaseInsensitive);
    }

    // What a number format makes of a number: itself, a date (or time of day), or a
    // length of time.
    enum class Shown : unsigned char { Number, Date, Duration };

    struct ZipCloser {
        void operator()(void *zf) const
        {
            if (zf)
                unzClose(zf);
        }
    };

} // namespace xlsx_detail

struct XlsxReader::Impl {
    using Relationship = xlsx_detail::Relationship;
    using SheetEntry = xlsx_detail::SheetEntry;
    using SheetScanner = xlsx_detail::SheetScanner;
    using Shown = xlsx_detail::Shown;
    using ZipCloser = xlsx_detail::ZipCloser;

    XlsxReadLimits limits;
    XlsxReadOptions options;
    std::unique_ptr<QFile> file; // when opened by path
    QIODevice *device = nullptr;
    zlib_filefunc64_def io {};
    std::unique_ptr<void, ZipCloser> zip;
    QHash<QString, unz64_file_pos> entries; // folded part name -> entry

    QString workbook_part;
    std::vector<SheetEntry> sheets;
    QHash<QString, Relationship> workbook_rels;
    int active = 0;
    bool date1904 = false;
    // Shared strings, end to end in one buffer: string i ends at sst_ends[i].
    QString sst_chars;
    std::vector<quint32> sst_ends;
    std::vector<Shown> xf_shown;
    mutable int scan_pieces = 0; // see XlsxReader::scan_pieces
    // A lone surrogate escape became U+FFFD: in a shared text, in a text of the sheet being read
    // (set from the scanning threads too).
    bool shared_replaced = false;
    mutable std::atomic<bool> sheet_replaced { false };

    QString unescaped_cell_text(const QString &s) const
    {
        bool replaced = false;
        QString out = xlsx_detail::unescape_xstring(s, &replaced);
        if (replaced)
            sheet_replaced.store(true, std::memory_order_relaxed);
        return out;
    }

    // Reading the shared texts, the styles and the active sheet, in bytes: each part as it is
    // unpacked, and the sheet once more when its cells are read.
    Progress progress;
    qint64 progress_total = 0;
    mutable qint64 progress_done = 0;

    void tell_progress(qint64 more) const
    {
        progress_done += more;
        report_progress(progress, std::min(progress_done, progress_total), progress_total);
    }

    // The package (xlsx_package.cpp): the zip archive, its parts and relationships, and the
    // workbook part.
    qint64 stated_size(const QString &part) const;

    [[noreturn]] void damaged(const QString &part, const QString &why) const
    {
        throw XlsxError(QStringLiteral("The workbook is damaged: %1 (in %2).").arg(why, part));
    }

    static QString entry_key(QString name)
    {
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        return name.toLower();
    }

    bool has_part(const QString &part) const { return entries.contains(entry_key(part)); }

    void index_entries();
    [[noreturn]] void too_large(const QString &part) const;
    QByteArray read_part(const QString &part, bool check = true, bool counted = false) const;
    void check_attribute_counts(const QString &part, const QByteArray &data) const;
    [[noreturn]] void xml_failed(const QString &part, const QXmlStreamReader &xml) const;
    QHash<QString, Relationship> read_rels(const QString &source_part) const;
    void open_path(const QString &path);
    void open_device(QIODevice *dev);
    void parse_workbook(const QByteArray &data);

    // The shared texts (xlsx_shared_strings.cpp).
    static QString read_string_item(QXmlStreamReader &xml, bool *replaced);

    qsizetype shared_count() const { return qsizetype(sst_ends.size()); }

    QString shared_string(qsizetype i) const
    {
        const quint32 b = i == 0 ? 0 : sst_ends[std::size_t(i - 1)];
        return sst_chars.mid(b, sst_ends[std::size_t(i)] - b);
    }

    void add_shared(const QString &part, const QString &s);
    bool fast_shared_strings(const QString &part, const QByteArray &data);
    void parse_shared_strings(const QString &part, const QByteArray &data);

    // The number formats of the cell styles (xlsx_styles.cpp).
    void parse_styles(const QString &part, const QByteArray &data);

    // A cell's value from its text, type and style (xlsx_cell_decode.cpp).
    QDateTime from_ms_at_base(qint64 ms) const;
    CellValue iso_cell(const QString &text) const;
    CellValue cell_value(const QString &part, int row, int col, const QString &type, int style, bool has_v,
        const QString &v, bool has_inline, const QString &inline_text) const;

    // How a quick scan ended: the cells all read; something only the full XML reader
    // handles (nothing has been reported then); or, for a piece of a part, a doubt that
    // it was read as one pass over the part would read it.
    enum class Scan { Read, NotHandled, Doubt };

    // A piece of a sheet part for fast_scan_cells: from the row tag at begin, in the
    // state a scanner had there, up to the tag at stop (null: the part's end).
    struct ScanRange {
        const char *begin = nullptr; // null: the part's start, with its declaration
        const char *stop = nullptr;
        const SheetScanner::State *start = nullptr;
        bool at_stop = false; // set when the scan reached stop
        SheetScanner::State end; // the scanner's state there
    };

    struct RawCell {
        int row;
        int col;
        CellValue value;
    };

    // The cells of a sheet, or of a piece of it, as a scan tells of them. Only cells holding
    // a value are kept, and only they set the sheet's extent. Files list rows and cells in
    // order, so cells go straight into the grid; the first one out of order (or a second one
    // in the same place) sends them all through a sort.
    struct Cells {
        const Impl *impl;
        const QString *sheet_name;
        int first_row;
        SheetGrid grid;
        std::vector<RawCell> loose; // all cells in file order, once one came out of order
        bool in_order = true;
        int last_row = 0;
        int last_col = 0;
        qint64 stored = 0;
        int max_row = 0;
        int max_col = 0;

        Cells(const Impl *i, const QString *name, int first, qint64 part_bytes);

        [[noreturn]] void too_many() const;

        template <class ValueOf> void operator()(int row, int col, const ValueOf &value_of)
        {
            if (row < first_row) {
                // Rows above the first one read only widen the sheet; a bad value there
                // is no reason to refuse it.
                bool counts = true;
                try {
                    counts = !value_of().is_empty();
                } catch (const XlsxError &) {
                }
                if (counts)
                    max_col = std::max(max_col, col);
                return;
            }
            CellValue value = value_of();
            if (value.is_empty())
                return;
            if (stored >= impl->limits.max_cells)
                too_many();
            ++stored;
            max_row = std::max(max_row, row);
            max_col = std::max(max_col, col);
            if (in_order && (row > last_row || (row == last_row && col > last_col))) {
                grid.append(row - first_row, col - 1, std::move(value));
                last_row = row;
                last_col = col;
                return;
            }
            make_loose();
            loose.push_back({ row, col, std::move(value) });
        }

        void make_loose();

        // Adds the cells of the piece that follows in the file, as if one pass had read on.
        void take(Cells &&later);

        SheetRows finish() &&;
    };

    // The quick scan (xlsx_sheet_scan.cpp), the full XML reader (xlsx_full_reader.cpp) and the
    // quick scan in pieces (xlsx_split_scan.cpp) of a sheet's cells.
    Scan fast_scan_cells(
        const QString &part, const QByteArray &data, Cells &sink, ScanRange *range = nullptr) const;
    void xml_scan_cells(const QString &part, const QByteArray &data, Cells &sink) const;
    int split_pieces(const QByteArray &data) const;
    Scan split_scan(const QString &part, const QByteArray &data, int pieces_wanted, Cells *cells,
        const std::function<void()> &counted) const;

    SheetRows read_sheet(int index, int first_row) const;
};

} // namespace tmu
