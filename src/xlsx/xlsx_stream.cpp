/*
 * Builds an .xlsx workbook from cells handed over one at a time, without holding the sheets' rows
 * in memory. A cell becomes XML text in its sheet's open row; closing the row moves it to a
 * pending buffer, and about every MiB the buffer goes to a Packer, whose thread deflates it into
 * the sheet's temporary file. Within a sheet, rows must therefore come in ascending order and
 * cells left to right. Styles are numbered as they first appear and column widths are collected,
 * since both are written at the end. save() ends the threads, then writes the zip archive, copying
 * the compressed rows in as they are.
 */
#include "xlsx_stream.h"

#include "cell_ref.h"
#include "xstring.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace tmu::xlsx_detail {

namespace {

    const char k_main_ns[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const char k_rel_ns[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // Size in bytes, 1 MiB, that a sheet's pending rows must reach before flush() passes them on
    // without being told to send everything.
    constexpr std::size_t k_flush_at = 1 << 20;

    // Appends text in a form that fits both element content and a double-quoted attribute, which
    // is why the quote is escaped too. Sheet names, font names and number formats go through here
    // as well as cell texts.
    void append_escaped(std::string &out, const QString &text)
    {
        // Most texts are plain printable ASCII: taken as they are, without a conversion.
        const qsizetype n = text.size();
        const QChar *q = text.constData();
        bool plain = true;
        // Tab and line breaks also end the quick path; the loop below then copies them unchanged.
        for (qsizetype i = 0; i < n && plain; ++i) {
            const char16_t c = q[i].unicode();
            plain = c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"';
        }
        if (plain) {
            const std::size_t at = out.size();
            out.resize(at + std::size_t(n));
            for (qsizetype i = 0; i < n; ++i)
                out[at + std::size_t(i)] = char(q[i].unicode());
            return;
        }
        // Working on single UTF-8 bytes is enough: the bytes of a multi-byte character are all
        // 0x80 or above, so none can be mistaken for markup or a control character.
        const QByteArray utf8 = text.toUtf8();
        for (const char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    // Control characters have no XML form; the reader decodes this escape.
                    char buf[8];
                    // Seven characters and the terminating zero fill buf exactly: the byte 0x01
                    // gives _x0001_.
                    std::snprintf(buf, sizeof buf, "_x%04X_", c);
                    out += buf;
                } else {
                    out += ch;
                }
            }
        }
    }

    // "B3" for (3, 2).
    void append_cell_ref(std::string &out, int row, int col)
    {
        // Letters are written backwards from buf + 8 and digits forwards from the same point, so
        // the two parts meet without a gap. Columns count from 1 and there is no zero digit, hence
        // the c - 1: column 28 gives B (27 % 26 = 1), then c = 27 / 26 = 1 gives A, so "AB". An
        // int column needs at most 7 letters, which fits the 8 bytes in front.
        char buf[24];
        char *p = buf + 8;
        char *letters = p;
        for (int c = col; c > 0; c = (c - 1) / 26)
            *--letters = char('A' + (c - 1) % 26);
        const auto r = std::to_chars(p, buf + sizeof buf, row);
        out.append(letters, r.ptr);
    }

    void append_int(std::string &out, int v)
    {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }

    // Expects a finite value; write_number() sorts out the others. 42.0 becomes 42, 0.1 stays 0.1
    // and -0.0 becomes 0. The 1e15 limit also keeps the cast to long long in range.
    void append_number(std::string &out, double v)
    {
        char buf[40];
        // Whole numbers without a point, as spreadsheet programs write them; others in
        // the shortest form that reads back the same.
        const auto r = (std::fabs(v) < 1e15 && v == std::trunc(v))
            ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v))
            : std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }

    // Shortest form for sizes and widths, without the whole-number case of append_number(): 100000
    // would come out here as 1e+05, 15 as 15.
    void append_double(std::string &out, double v)
    {
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }

    // The stored width of a column, padding included, as spreadsheet programs keep it.
    double stored_width(double width)
    {
        // Turns a width in characters into whole pixels, then back into characters rounded down to
        // 1/256. For 10: 70 + 5 = 75 pixels, 75 / 7 * 256 = 2742.86, cut to 2742, so 10.7109375.
        // Both pixel formulas give 12 at a width of 1, so there is no jump between them. Zero and
        // negative widths give 0.
        if (width <= 0)
            return 0;
        const int pixels = width < 1 ? int(width * 12 + 0.5) : int(width * 7 + 0.5) + 5;
        return std::floor(double(pixels) / 7.0 * 256.0) / 256.0;
    }

    // Puts the opaque alpha FF in front of the six digits and makes them upper case: ff8000
    // becomes FFFF8000. Throws on anything else, an empty text included, so callers test for "no
    // colour" first.
    std::string argb(const QString &rgb)
    {
        const auto is_hex = [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c.toUpper() >= u'A' && c.toUpper() <= u'F');
        };
        if (rgb.size() != 6 || !std::all_of(rgb.begin(), rgb.end(), is_hex))
            throw XlsxError(QStringLiteral("\"%1\" is not a colour of the form RRGGBB.").arg(rgb));
        return "FF" + rgb.toUpper().toStdString();
    }

    // Attribute value for the alignment, or nullptr for None, on which styles_xml() leaves the
    // attribute out. valign_name() works the same way.
    const char *halign_name(HAlign a)
    {
        switch (a) {
        case HAlign::Left:
            return "left";
        case HAlign::Center:
            return "center";
        case HAlign::Right:
            return "right";
        case HAlign::None:
            break;
        }
        return nullptr;
    }

    const char *valign_name(VAlign a)
    {
        switch (a) {
        case VAlign::Top:
            return "top";
        case VAlign::Center:
            return "center";
        case VAlign::Bottom:
            return "bottom";
        case VAlign::None:
            break;
        }
        return nullptr;
    }

    // Raw deflate of a short text, at the fast level, ending as flush says.
    std::string deflated(const std::string &text, int flush)
    {
        // Negative window bits give raw deflate without the zlib header and trailer, the form zip
        // entries hold.
        z_stream z {};
        if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        // The whole text goes through a single deflate() call, so the buffer must take everything
        // at once; the extra 64 bytes leave room for what a sync flush adds.
        std::string out(deflateBound(&z, uLong(text.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
        z.avail_in = uInt(text.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        const int r = deflate(&z, flush);
        // Room left in the buffer shows that the output was not cut short. With Z_FINISH the
        // stream must also have reached its end, or the entry would lack its last block.
        const bool whole = z.avail_in == 0 && z.avail_out > 0 && (flush != Z_FINISH || r == Z_STREAM_END);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        if (!whole)
            throw std::bad_alloc();
        return out;
    }

    uLong crc_of(const std::string &text)
    {
        // Checksum of the unpacked text, the kind a zip entry stores; the inner call yields zlib's
        // starting value.
        return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(text.data()), uInt(text.size()));
    }

    // Owns a minizip archive being written. Entries come one after another: begin(), write(),
    // end() for plain data, or begin_packed(), write(), end_packed() for data already deflated.
    // Failures after opening throw, while a failed opening shows in ok(), to be asked before
    // anything else.
    class Zip {
    public:
        explicit Zip(const QString &path)
            : zf_(zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE))
        {
        }
        ~Zip()
        {
            // Reached with an open archive when an exception ends save() early; the handle is
            // released and the result dropped, as a destructor must not throw.
            if (zf_)
                zipClose(zf_, nullptr);
        }
        bool ok() const { return zf_ != nullptr; }

        static zip_fileinfo file_info()
        {
            zip_fileinfo info {};
            const QDateTime now = QDateTime::currentDateTime();
            info.tmz_date.tm_year = uInt(now.date().year());
            // Months count from 0 here but from 1 in QDate, so January is stored as 0.
            info.tmz_date.tm_mon = uInt(now.date().month() - 1);
            info.tmz_date.tm_mday = uInt(now.date().day());
            info.tmz_date.tm_hour = uInt(now.time().hour());
            info.tmz_date.tm_min = uInt(now.time().minute());
            info.tmz_date.tm_sec = uInt(now.time().second());
            return info;
        }

        void begin(const char *name)
        {
            // The closing 1 in the call turns on zip64 for the entry. It has to be chosen now,
            // before the size is known, and without it an entry could not pass 4 GiB.
            zip_fileinfo info = file_info();
            // Fast compression: the big sheet is mostly repeated markup.
            if (zipOpenNewFileInZip64(zf_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1)
                != ZIP_OK)
                fail();
        }
        void write(const char *data, std::size_t n)
        {
            while (n > 0) {
                // minizip takes the length as an unsigned int, so larger data goes in slices of at
                // most 1 GiB.
                const unsigned chunk = unsigned(std::min<std::size_t>(n, 1u << 30));
                if (zipWriteInFileInZip(zf_, data, chunk) != ZIP_OK)
                    fail();
                data += chunk;
                n -= chunk;
            }
        }
        void write(const std::string &s) { write(s.data(), s.size()); }
        void end()
        {
            if (zipCloseFileInZip(zf_) != ZIP_OK)
                fail();
        }
        // An entry whose data comes already compressed, with its unpacked size and checksum.
        void begin_packed(const char *name)
        {
            // Of the three closing 1s the middle one asks for raw mode: minizip stores the bytes
            // as they come and works out neither checksum nor unpacked size, which is why
            // end_packed() must be given both.
            zip_fileinfo info = file_info();
            if (zipOpenNewFileInZip2_64(
                    zf_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1, 1)
                != ZIP_OK)
                fail();
        }
        void end_packed(quint64 size, uLong crc)
        {
            if (zipCloseFileInZipRaw64(zf_, size, crc) != ZIP_OK)
                fail();
        }
        void entry(const char *name, const std::string &content)
        {
            begin(name);
            write(content);
            end();
        }
        void finish()
        {
            const int r = zipClose(zf_, nullptr);
            // Cleared before the result is looked at, since fail() throws and the destructor would
            // otherwise close the same handle a second time.
            zf_ = nullptr;
            if (r != ZIP_OK)
                fail();
        }

    private:
        [[noreturn]] static void fail()
        {
            throw XlsxError(QStringLiteral("The workbook could not be written to the disk."));
        }
        zipFile zf_;
    };

} // namespace

// Compresses a sheet's rows on a thread of its own while the next ones are made, into the
// sheet's private file: raw deflate at the fast level the other entries use, ending on a
// byte boundary (sync flush), so that the head of the sheet, compressed later, can go in
// front of it. Keeps the checksum in pieces of at most 1 GiB, which zlib can join.
class StreamBook::Packer {
public:
    // Keeps the bare file pointer, so the file must stay alive and open until the thread has
    // ended.
    Packer(QTemporaryFile *file, const QString &sheet)
        : file_(file)
        , sheet_(sheet)
    {
        if (deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        // Started last, when the deflate state is ready and the members declared after worker_,
        // such as the mutex and the queue, have been built; run() uses them at once.
        worker_ = std::thread([this] { run(); });
    }
    ~Packer()
    {
        {
            const std::lock_guard<std::mutex> lock(m_);
            // The thread still works off the queue before it ends. After finish() it is no longer
            // joinable and just the deflate state is left to free, which must wait for the join
            // because the thread uses it.
            closing_ = true;
        }
        cv_.notify_all();
        if (worker_.joinable())
            worker_.join();
        deflateEnd(&z_);
    }

    // Hands over rows; waits while several are still being compressed.
    void push(std::string &&rows)
    {
        std::unique_lock<std::mutex> lock(m_);
        // Holding back the caller at four waiting batches limits memory when rows are made faster
        // than they compress. The test of failed_ is needed because a failed thread takes nothing
        // more from the queue, and the wait would never end.
        cv_.wait(lock, [&] { return queue_.size() < 4 || failed_; });
        if (failed_)
            throw XlsxError(error_);
        queue_.push_back(std::move(rows));
        cv_.notify_all();
    }

    // Compresses what is left; size() and crc_after() then tell what it all unpacks to.
    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_);
            closing_ = true;
        }
        cv_.notify_all();
        // After the join no other thread touches the results, so failed_, size_ and pieces_ are
        // read without the lock from here on. To be called once: a thread cannot be joined twice.
        worker_.join();
        if (failed_)
            throw XlsxError(error_);
    }
    quint64 size() const { return size_; }
    // The checksum of head followed by everything compressed here.
    uLong crc_after(uLong head_crc) const
    {
        uLong crc = head_crc;
        // crc32_combine() needs the two checksums and the length of the second part, not the data,
        // so the pieces must be added in the order they were written.
        for (const auto &[piece_crc, length] : pieces_)
            crc = crc32_combine(crc, piece_crc, z_off_t(length));
        return crc;
    }

private:
    // Body of the thread. The lock is held just to take a batch, never while compressing, so
    // push() can queue rows meanwhile. Exceptions must not leave a thread function, as that would
    // end the program; they are kept as text and thrown again by push() or finish() on the
    // caller's thread.
    void run()
    {
        try {
            for (;;) {
                std::string rows;
                {
                    std::unique_lock<std::mutex> lock(m_);
                    cv_.wait(lock, [&] { return !queue_.empty() || closing_; });
                    // An empty queue after the wait means that closing_ is set, so every batch has
                    // been compressed and just the sync flush remains.
                    if (queue_.empty()) {
                        lock.unlock();
                        compress(nullptr, 0, Z_SYNC_FLUSH);
                        return;
                    }
                    rows = std::move(queue_.front());
                    queue_.pop_front();
                }
                // Wakes a push() waiting for room in the queue.
                cv_.notify_all();
                count(rows.data(), rows.size());
                compress(rows.data(), rows.size(), Z_NO_FLUSH);
            }
        } catch (const XlsxError &e) {
            const std::lock_guard<std::mutex> lock(m_);
            failed_ = true;
            error_ = e.text();
        } catch (const std::exception &) {
            const std::lock_guard<std::mutex> lock(m_);
            failed_ = true;
            error_ = QStringLiteral("Could not write the temporary file of the sheet \"%1\".").arg(sheet_);
        }
        // Wakes a push() that waits for room, so that it sees failed_ and throws.
        cv_.notify_all();
    }

    // Adds unpacked bytes to the total and to the running checksum, opening a new piece when the
    // last is full: 2.5 GiB of rows give pieces of 1, 1 and 0.5 GiB. A length of 2^30 fits even a
    // z_off_t of 32 bits.
    void count(const char *p, std::size_t n)
    {
        constexpr std::uint64_t piece = std::uint64_t(1) << 30;
        size_ += n;
        while (n > 0) {
            if (pieces_.empty() || pieces_.back().second == piece)
                pieces_.push_back({ crc32(0, nullptr, 0), 0 });
            auto &[crc, length] = pieces_.back();
            const std::size_t take = std::size_t(std::min<std::uint64_t>(n, piece - length));
            crc = crc32(crc, reinterpret_cast<const Bytef *>(p), uInt(take));
            length += take;
            p += take;
            n -= take;
        }
    }

    // Feeds n bytes to the stream and writes whatever comes out to the file. Deflate may keep
    // input back between calls, so the file is complete only after the closing sync flush.
    void compress(const char *p, std::size_t n, int flush)
    {
        char out[1 << 17];
        // Tested at the end so that a call with no data, as run() makes for the last flush, still
        // reaches deflate() once.
        do {
            const std::size_t take = std::min<std::size_t>(n, 1u << 30);
            z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p));
            z_.avail_in = uInt(take);
            p += take;
            n -= take;
            // The flush belongs to the last slice; earlier ones are followed by more input.
            const int mode = n == 0 ? flush : Z_NO_FLUSH;
            // A full output buffer means there may be more to fetch, so deflate() is called again
            // until it leaves space. That extra call may find nothing to do and return
            // Z_BUF_ERROR, which is harmless; hence the check for Z_STREAM_ERROR alone.
            do {
                z_.next_out = reinterpret_cast<Bytef *>(out);
                z_.avail_out = sizeof out;
                if (deflate(&z_, mode) == Z_STREAM_ERROR)
                    throw std::bad_alloc();
                const qint64 made = qint64(sizeof out - z_.avail_out);
                if (made > 0 && file_->write(out, made) != made)
                    throw XlsxError(
                        QStringLiteral("Could not write the temporary file of the sheet \"%1\": %2")
                            .arg(sheet_, file_->errorString()));
            } while (z_.avail_out == 0);
        } while (n > 0);
    }

    // Not owned; it belongs to the Sheet.
    QTemporaryFile *file_;
    QString sheet_;
    z_stream z_ {};
    // Unpacked bytes so far. Like pieces_ it is changed by the thread without the lock, so it may
    // be read only after finish().
    quint64 size_ = 0;
    std::vector<std::pair<uLong, std::uint64_t>> pieces_; // checksum and length of each piece
    std::thread worker_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    // No more rows will come. This and failed_, error_ and queue_ are guarded by m_ while the
    // thread runs.
    bool closing_ = false;
    bool failed_ = false;
    QString error_;
};

StreamBook::StreamBook()
{
    // The default style takes number 0, the one a cell has when it names none; cell_start() relies
    // on this to leave the attribute out.
    styles_.push_back(CellStyle {});
    style_ids_.insert(CellStyle {}, 0);
}

StreamBook::~StreamBook() = default;

int StreamBook::add_sheet(const QString &name)
{
    // The temporary file is opened at once, so a full or unwritable temp directory shows here and
    // not in the middle of the rows. The returned index, counted from 0, is what the writing
    // methods take.
    Sheet s;
    s.name = name;
    s.rows = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tmu_sheet_XXXXXX.xml"));
    if (!s.rows->open())
        throw XlsxError(QStringLiteral("Could not make a temporary file for the sheet \"%1\": %2")
                            .arg(name, s.rows->errorString()));
    sheets_.push_back(std::move(s));
    return int(sheets_.size()) - 1;
}

StreamBook::Sheet &StreamBook::sheet(int index)
{
    // at() throws std::out_of_range for an index that add_sheet() did not return.
    return sheets_.at(std::size_t(index));
}

// Number of a style, given out on first use. It is also the style's position in styles_, and
// styles_xml() writes them in that order, so numbers must never be moved or reused.
int StreamBook::style_index(const CellStyle &style)
{
    // A sheet uses a few styles over and over: compared with the last ones before hashing.
    for (const auto &[known, id] : recent_styles_)
        if (known == style)
            return id;
    const auto it = style_ids_.constFind(style);
    if (it != style_ids_.constEnd()) {
        remember_style(style, it.value());
        return it.value();
    }
    // Colours are checked when they first come, as the other writer does.
    if (!style.fill.isEmpty())
        argb(style.fill);
    if (!style.font_color.isEmpty())
        argb(style.font_color);
    if (!style.border_color.isEmpty())
        argb(style.border_color);
    // The colours have passed by now. Checking before storing means a refused style gets no number
    // and styles_xml() does not trip over it at the end.
    const int id = int(styles_.size());
    styles_.push_back(style);
    style_ids_.insert(style, id);
    remember_style(style, id);
    return id;
}

// Keeps the last eight styles looked up outside this list. Once it is full the slots are
// overwritten in turn; a hit in the list does not move an entry, so a style in constant use may
// drop out and come back through the hash.
void StreamBook::remember_style(const CellStyle &style, int id)
{
    constexpr std::size_t keep = 8;
    if (recent_styles_.size() < keep)
        recent_styles_.emplace_back(style, id);
    else
        recent_styles_[next_recent_++ % keep] = { style, id };
}

// Wraps the collected cells in their row element and moves it to pending. The row tag is written
// this late because set_row_height() may still come after the row's cells. An open_row of 0 means
// no row is open, a negative height that none was given; a row with a height and no cells is
// written as an empty element.
void StreamBook::close_row(Sheet &s)
{
    if (s.open_row == 0)
        return;
    s.pending += "<row r=\"";
    s.pending += std::to_string(s.open_row);
    s.pending += '"';
    if (s.open_height >= 0) {
        s.pending += " ht=\"";
        append_double(s.pending, s.open_height);
        s.pending += "\" customHeight=\"1\"";
    }
    if (s.open_cells.empty()) {
        s.pending += "/>";
    } else {
        s.pending += '>';
        s.pending += s.open_cells;
        s.pending += "</row>";
    }
    s.open_cells.clear();
    // The order checks compare with open_row, so callers that go on set it to the next row right
    // away. last_col returns to 0 to let column 1 through again.
    s.open_row = 0;
    s.open_height = -1;
    s.last_col = 0;
    flush(s, false);
}

void StreamBook::flush(Sheet &s, bool all)
{
    // Small amounts stay in pending unless all is set, as save() does for the remainder.
    if (s.pending.empty() || (!all && s.pending.size() < k_flush_at))
        return;
    // The packer and its thread come with the first batch, so a sheet without rows has none;
    // save() tests for that.
    if (!s.packer)
        s.packer = std::make_unique<Packer>(s.rows.get(), s.name);
    std::string rows;
    // The swap leaves pending with this fresh buffer, 1 MiB and a sixteenth more, so it seldom has
    // to grow before the next flush.
    rows.reserve(k_flush_at + (k_flush_at >> 4));
    rows.swap(s.pending);
    s.packer->push(std::move(rows));
}

void StreamBook::set_row_height(int index, int row, double points)
{
    // Rows count from 1. The current row may get a height before, between or after its cells, the
    // last one counting; a later row closes the current one, after which earlier rows are refused.
    Sheet &s = sheet(index);
    if (row < s.open_row || (row == s.open_row && s.open_row == 0))
        throw XlsxError(
            QStringLiteral("Row %1 of the sheet \"%2\" comes after a later row.").arg(row).arg(s.name));
    if (row > s.open_row) {
        close_row(s);
        s.open_row = row;
    }
    s.open_height = points;
}

void StreamBook::set_column_width(int index, int col, double width)
{
    // May be called at any time before save(), whatever rows are written, because the head of the
    // sheet is made there. Columns count from 1.
    sheet(index).widths.emplace_back(col, width);
}

// Checks the order, moves on to a new row if needed and writes the start of the cell element
// without its closing bracket, so the caller must go on with the rest of the tag. Type is the
// cell's t attribute, or nullptr for a number or a blank. For B3 with style 2 and no type the
// attributes are r="B3" s="2".
void StreamBook::cell_start(Sheet &s, int row, int col, const CellStyle &style, const char *type)
{
    // The same cell cannot be written twice: within a row each column must be greater than the
    // last.
    if (row < s.open_row || (row == s.open_row && col <= s.last_col))
        throw XlsxError(QStringLiteral("Cell %1 of the sheet \"%2\" comes after a later cell.")
                            .arg(cell_name(row, col), s.name));
    if (row > s.open_row) {
        close_row(s);
        s.open_row = row;
    }
    s.last_col = col;
    std::string &out = s.open_cells;
    out += "<c r=\"";
    append_cell_ref(out, row, col);
    out += '"';
    const int id = style_index(style);
    if (id != 0) {
        out += " s=\"";
        append_int(out, id);
        out += '"';
    }
    if (type) {
        out += " t=\"";
        out += type;
        out += '"';
    }
}

void StreamBook::write_string(int index, int row, int col, const QString &text, const CellStyle &style)
{
    // Counted in UTF-16 units, as QString does, so a character outside the basic plane counts as
    // two.
    if (text.size() > 32767)
        throw XlsxError(
            QStringLiteral("The text for cell %1 is longer than a cell holds.").arg(cell_name(row, col)));
    if (text.isEmpty()) {
        // An empty text is a blank cell, as the other writer stores it.
        write_blank(index, row, col, style);
        return;
    }
    Sheet &s = sheet(index);
    // The text sits in the cell itself and not in a shared table, which would have to be kept in
    // memory until the end.
    cell_start(s, row, col, style, "inlineStr");
    std::string &out = s.open_cells;
    // Without the attribute, programs reading the file may drop blanks at either end of the text.
    const bool keep_blanks = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    out += keep_blanks ? "><is><t xml:space=\"preserve\">" : "><is><t>";
    // The order matters: append_escaped() adds its own _xHHHH_ forms for control characters, and
    // these must not go through the literal escaping afterwards.
    append_escaped(out, escape_literal_xescapes(text));
    out += "</t></is></c>";
}

void StreamBook::write_number(int index, int row, int col, double value, const CellStyle &style)
{
    Sheet &s = sheet(index);
    if (!std::isfinite(value)) {
        // The format has no token for NaN or infinity.
        write_blank(index, row, col, style);
        return;
    }
    cell_start(s, row, col, style, nullptr);
    s.open_cells += "><v>";
    append_number(s.open_cells, value);
    s.open_cells += "</v></c>";
}

void StreamBook::write_blank(int index, int row, int col, const CellStyle &style)
{
    // Returns before the order check and leaves last_col alone, so such a call has no effect on
    // what may follow.
    if (style.is_default())
        return; // a blank without a style is no cell at all
    Sheet &s = sheet(index);
    cell_start(s, row, col, style, nullptr);
    s.open_cells += "/>";
}

void StreamBook::write_bool(int index, int row, int col, bool value, const CellStyle &style)
{
    Sheet &s = sheet(index);
    cell_start(s, row, col, style, "b");
    s.open_cells += value ? "><v>1</v></c>" : "><v>0</v></c>";
}

// Builds the style sheet part. Each style becomes one xf that points by position into the lists of
// fonts, fills and borders. Entry 0 of a list is the default, so 0 also means "nothing set" and
// leaves out the matching apply attribute.
std::string StreamBook::styles_xml() const
{
    // Fonts, fills and borders are kept one per distinct style; the lists are short.
    std::vector<std::string> fonts, fills, borders, numfmts;
    fonts.push_back("<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
                    "<scheme val=\"minor\"/></font>");
    // The file format reserves the first two fills for these patterns, so the first solid fill
    // gets number 2.
    fills.push_back("<fill><patternFill patternType=\"none\"/></fill>");
    fills.push_back("<fill><patternFill patternType=\"gray125\"/></fill>");
    borders.push_back("<border><left/><right/><top/><bottom/><diagonal/></border>");
    // Position of an item in the list, added at the end if new. A bold style and a bold style with
    // a fill thus share font 1.
    auto index_of = [](std::vector<std::string> &list, const std::string &item) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == item)
                return int(i);
        list.push_back(item);
        return int(list.size()) - 1;
    };
    std::string xfs;
    for (const CellStyle &st : styles_) {
        int font = 0, fill = 0, border = 0, numfmt = 0;
        if (!st.font_name.isEmpty() || st.font_size > 0 || st.bold || st.italic || !st.font_color.isEmpty()) {
            std::string f = "<font>";
            if (st.bold)
                f += "<b/>";
            if (st.italic)
                f += "<i/>";
            f += "<sz val=\"";
            append_double(f, st.font_size > 0 ? st.font_size : 11);
            f += "\"/>";
            f += st.font_color.isEmpty() ? "<color theme=\"1\"/>"
                                         : "<color rgb=\"" + argb(st.font_color) + "\"/>";
            f += "<name val=\"";
            append_escaped(f, st.font_name.isEmpty() ? QStringLiteral("Calibri") : st.font_name);
            f += "\"/><family val=\"2\"/></font>";
            font = index_of(fonts, f);
        }
        if (!st.fill.isEmpty())
            fill = index_of(fills,
                "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + argb(st.fill)
                    + "\"/><bgColor indexed=\"64\"/></patternFill></fill>");
        if (!st.border_color.isEmpty()) {
            const std::string c = "<color rgb=\"" + argb(st.border_color) + "\"/>";
            border = index_of(borders,
                "<border><left style=\"thin\">" + c + "</left><right style=\"thin\">" + c
                    + "</right><top style=\"thin\">" + c + "</top><bottom style=\"thin\">" + c
                    + "</bottom><diagonal/></border>");
        }
        if (!st.num_format.isEmpty()) {
            std::string code;
            append_escaped(code, st.num_format);
            // Numbers below 164 are left to built-in formats. The first distinct code gets 164,
            // the second 165, and the numFmts loop below counts the same way.
            numfmt = 164 + index_of(numfmts, code);
        }
        xfs += "<xf numFmtId=\"" + std::to_string(numfmt) + "\" fontId=\"" + std::to_string(font)
            + "\" fillId=\"" + std::to_string(fill) + "\" borderId=\"" + std::to_string(border)
            + "\" xfId=\"0\"";
        if (numfmt)
            xfs += " applyNumberFormat=\"1\"";
        if (font)
            xfs += " applyFont=\"1\"";
        if (fill)
            xfs += " applyFill=\"1\"";
        if (border)
            xfs += " applyBorder=\"1\"";
        const char *h = halign_name(st.halign);
        const char *v = valign_name(st.valign);
        if (h || v || st.wrap) {
            xfs += " applyAlignment=\"1\"><alignment";
            if (h)
                xfs += std::string(" horizontal=\"") + h + "\"";
            if (v)
                xfs += std::string(" vertical=\"") + v + "\"";
            if (st.wrap)
                xfs += " wrapText=\"1\"";
            xfs += "/></xf>";
        } else {
            xfs += "/>";
        }
    }
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<styleSheet xmlns=\"";
    x += k_main_ns;
    x += "\">";
    // The schema fixes the order of these elements, number formats first; the list is left out
    // when there are no custom ones.
    if (!numfmts.empty()) {
        x += "<numFmts count=\"" + std::to_string(numfmts.size()) + "\">";
        for (std::size_t i = 0; i < numfmts.size(); ++i)
            x += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + numfmts[i] + "\"/>";
        x += "</numFmts>";
    }
    auto list = [&](const char *tag, const std::vector<std::string> &items) {
        x += std::string("<") + tag + " count=\"" + std::to_string(items.size()) + "\">";
        for (const auto &i : items)
            x += i;
        x += std::string("</") + tag + ">";
    };
    list("fonts", fonts);
    list("fills", fills);
    list("borders", borders);
    x += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>";
    // The s attribute of a cell is a position in this list, hence one xf per entry of styles_,
    // unused ones included.
    x += "<cellXfs count=\"" + std::to_string(styles_.size()) + "\">" + xfs + "</cellXfs>";
    x += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    x += "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
    return x;
}

void StreamBook::save(const QString &path)
{
    // A workbook must have at least one sheet.
    if (sheets_.empty())
        add_sheet(QStringLiteral("Sheet1"));
    // Finishes the sheets' temporary files before the target is opened, so a failure here leaves a
    // file already at path untouched. The order counts: the last row goes to pending, pending to
    // the packer, the packer is joined, and only then is the file's own buffer written out.
    for (Sheet &s : sheets_) {
        close_row(s);
        flush(s, true);
        if (s.packer)
            s.packer->finish();
        if (!s.rows->flush())
            throw XlsxError(
                QStringLiteral("Could not write the temporary file of the sheet \"%1\".").arg(s.name));
    }
    Zip zip(path);
    if (!zip.ok())
        throw XlsxError(QStringLiteral("The file could not be created."));
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

    std::string types = head
        + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
          "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
          "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    std::string book_rels
        = head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::string sheets_xml;
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        // The number counted from 1 ties together the part name, the relationship id and the sheet
        // id.
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        book_rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + k_rel_ns
            + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        sheets_xml += "<sheet name=\"";
        append_escaped(sheets_xml, sheets_[i].name);
        sheets_xml += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    }
    types += "</Types>";
    // The styles take the next free id: with three sheets rId1 to rId3 are used and this is rId4.
    book_rels += "<Relationship Id=\"rId" + std::to_string(sheets_.size() + 1) + "\" Type=\"" + k_rel_ns
        + "/styles\" Target=\"styles.xml\"/></Relationships>";

    zip.entry("[Content_Types].xml", types);
    zip.entry("_rels/.rels",
        head
            + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\""
            + k_rel_ns
            + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
    zip.entry("xl/_rels/workbook.xml.rels", book_rels);
    zip.entry("xl/workbook.xml",
        head + "<workbook xmlns=\"" + k_main_ns + "\" xmlns:r=\"" + k_rel_ns
            + "\"><bookViews><workbookView activeTab=\"" + std::to_string(active_)
            + "\"/></bookViews><sheets>" + sheets_xml + "</sheets></workbook>");
    zip.entry("xl/styles.xml", styles_xml());

    std::vector<char> buf(std::size_t(1) << 20);
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        Sheet &s = sheets_[i];
        const std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        std::string top = head + "<worksheet xmlns=\"" + k_main_ns + "\" xmlns:r=\"" + k_rel_ns
            + "\"><sheetViews><sheetView" + (int(i) == active_ ? " tabSelected=\"1\"" : "")
            + " workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        if (!s.widths.empty()) {
            // The last width given for a column counts.
            std::vector<std::pair<int, double>> widths;
            // Widths 3:10, 1:8, 3:12 become 1:8 and 3:12; the sort is needed because columns must
            // be listed in ascending order.
            for (const auto &w : s.widths) {
                auto it = std::find_if(
                    widths.begin(), widths.end(), [&](const auto &x) { return x.first == w.first; });
                if (it != widths.end())
                    it->second = w.second;
                else
                    widths.push_back(w);
            }
            std::sort(widths.begin(), widths.end());
            top += "<cols>";
            for (const auto &[col, width] : widths) {
                top += "<col min=\"" + std::to_string(col) + "\" max=\"" + std::to_string(col)
                    + "\" width=\"";
                append_double(top, stored_width(width));
                top += "\" customWidth=\"1\"/>";
            }
            top += "</cols>";
        }
        top += "<sheetData>";
        const std::string bottom = "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                                   "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
        // The rows are compressed already: the head and the end are compressed on their own
        // and put around them.
        zip.begin_packed(name.c_str());
        // The sync flush ends the head on a byte boundary without marking a last block, as the
        // packer does for the rows. The three parts therefore read as one deflate stream, which
        // ends with the Z_FINISH of the bottom. With no rows, head and bottom simply follow each
        // other.
        zip.write(deflated(top, Z_SYNC_FLUSH));
        // The packer left the file position at the end.
        if (!s.rows->seek(0))
            throw XlsxError(QStringLiteral("Could not read back the sheet \"%1\".").arg(s.name));
        for (;;) {
            const qint64 n = s.rows->read(buf.data(), qint64(buf.size()));
            if (n < 0)
                throw XlsxError(QStringLiteral("Could not read back the sheet \"%1\".").arg(s.name));
            if (n == 0)
                break;
            zip.write(buf.data(), std::size_t(n));
        }
        zip.write(deflated(bottom, Z_FINISH));
        // Checksum and size describe the unpacked sheet, so they are put together from head, rows
        // and bottom, in that order, without unpacking anything.
        uLong crc = crc_of(top);
        quint64 size = top.size() + bottom.size();
        if (s.packer) {
            crc = s.packer->crc_after(crc);
            size += s.packer->size();
        }
        crc = crc32_combine(crc, crc_of(bottom), z_off_t(bottom.size()));
        zip.end_packed(size, crc);
        // The packer goes before the file it points to. Letting go of both here frees the
        // temporary space sheet by sheet while the archive grows; the rows are gone afterwards, so
        // a book is saved once.
        s.packer.reset();
        s.rows.reset();
    }
    // Writes the archive's directory. Closing here and not in the destructor lets a failure reach
    // the caller.
    zip.finish();
}

} // namespace tmu::xlsx_detail
