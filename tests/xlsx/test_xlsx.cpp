/*
 * Tests an .xlsx reader and writer from the outside: workbooks are written or assembled by hand in
 * a temporary folder, read back, and compared as rows of cell values, as looks or as raw XML. Two
 * ways of doing the same work are often held against each other: the library writer against the
 * streaming one, the quick sheet scan against the full XML reader, and one pass over a sheet
 * against pieces that are joined. Refusals count as results too, so many tests expect an XlsxError
 * and check part of its text. Data tables feed values to the test of the same base name, and small
 * helpers keep the building and reading in one place. A written workbook has to be closed before
 * it is read.
 */
#include "xlsx/sheet_helpers.h"
#include "xlsx/xlsx_reader.h"
#include "xlsx/xlsx_writer.h"

#include "xlsx_test_util.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tmu;
using namespace xlsx_test;

// QtTest carries table values in QVariant, so addColumn and QFETCH need CellValue known to the
// meta-type system. The macro has to stand outside any namespace, before the first use of the type
// in a table.
Q_DECLARE_METATYPE(tmu::CellValue)

namespace tmu {
// Lets QCOMPARE print whole rows.
char *toString(const std::vector<CellValue> &row)
{
    // QCOMPARE finds this overload by argument-dependent lookup: the vector itself belongs to std,
    // but its element type belongs to tmu, which brings that namespace into the search. Moved
    // elsewhere it would no longer be found, and a failure would not show the rows.
    QStringList parts;
    for (const CellValue &c : row)
        parts << c.debug_text();
    // The caller owns the returned text and frees it with delete[], as QtTest does and as
    // compare_readers does with its array pointer; qstrdup allocates to match. A pointer into the
    // temporary byte array would dangle on return.
    return qstrdup(("[" + parts.join(QStringLiteral(", ")) + "]").toUtf8().constData());
}
} // namespace tmu

namespace {

// Expected times are built in UTC, so that the tests give the same answer whatever time zone or
// summer time the machine uses. Left-out parts are zero, which makes utc(2024, 3, 5) midnight.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Gives an error cell, which is a kind of its own and not a text that happens to read "#N/A".
CellValue err(const char *code)
{
    return CellValue::error(QString::fromLatin1(code));
}

} // namespace

// QtTest creates one object and runs its private slots in the order in which they are declared, so
// the tests share one temporary folder. A test that reuses a file name replaces the earlier file.
// The helpers stand under plain private, not private slots, or QtTest would try to run them as
// tests.
class TestXlsx : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and is deleted with its contents at the end.
    // writer_failures lists this whole folder for left-over build files, so a file left here by an
    // earlier test would also show up there.
    QTemporaryDir tmp_;
    QString path(const QString &name) const { return tmp_.filePath(name); }
    // Opening for writing empties an existing file, so nothing of a longer predecessor stays
    // behind. The destructor of f flushes and closes on return, which means the bytes are on disk
    // before the caller opens the path.
    QString save(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        // A fixture that is cut short could make a test for damaged files pass for the wrong
        // reason, so a failed or short write ends the program at once.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return f.fileName();
    }
    // Row 2 of a one-sheet hand-made workbook.
    std::vector<CellValue> row2_of(const Book &book)
    {
        // Reading starts below the header row, so the first row returned is row 2. The same file
        // name is used on each call: one call's workbook is gone after the next, but the rows are
        // returned by value.
        const SheetRows rows = read_active_sheet(save(QStringLiteral("hand.xlsx"), book_bytes(book)));
        // A sheet without data rows gives an empty vector, which then fails the caller's
        // comparison; front() on no rows would be undefined.
        return rows.rows.empty() ? std::vector<CellValue>() : rows.rows.front();
    }

private slots:
    // A slot whose name ends in _data is not a test itself. QtTest runs it first to fill a table,
    // then runs its namesake once for each row, so the two names have to be changed together.
    void xl_str_data();
    void xl_str();
    void round_trip_kinds();
    void used_range();
    void active_sheet_is_read();
    void header_and_row_styles();
    void equal_styles_share_a_format();
    void custom_style_look();
    void number_kinds_data();
    void number_kinds();
    void dates_data();
    void dates();
    void written_dates_read_back();
    void strings_and_formulas();
    void unreadable_files_data();
    void unreadable_files();
    void streaming_writer_matches_the_library();
    void streamed_sheet_of_many_rows_reads_back();
    void quick_scan_matches_full_reader_data();
    void quick_scan_matches_full_reader();
    void quick_scan_matches_on_fixtures();
    void part_size_cap();
    void stated_sizes_are_not_trusted_data();
    void stated_sizes_are_not_trusted();
    void writer_failures();
    void libreoffice_fixture_data();
    void libreoffice_fixture();
    void special_paths_are_refused_data();
    void special_paths_are_refused();
    void escapes_data();
    void escapes();
    void literal_escapes_survive_both_writers();
    void far_cells_stay_sparse();
    void cells_out_of_order_data();
    void cells_out_of_order();
    void cells_written_alike_keep_their_own_values();
    void shared_strings_compact_and_capped();
    void split_scan_matches_one_pass_data();
    void split_scan_matches_one_pass();
    void split_scan_of_a_large_sheet();
    void cell_types_data();
    void cell_types();
    void number_formats_of_cells_only();
    void date_system_from_the_main_workbook_pr();
    void binary_workbooks_and_backslash_names();
};

// Pins how a cell value becomes plain text: whole doubles lose their point, texts are trimmed,
// booleans come out as True and False, and dates carry both day and time.
void TestXlsx::xl_str_data()
{
    QTest::addColumn<CellValue>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole double") << CellValue(525917.0) << "525917";
    QTest::newRow("negative whole double") << CellValue(-3.0) << "-3";
    // Printing a double's sign bit would give "-0", which would then differ as text from an
    // ordinary zero.
    QTest::newRow("negative zero") << CellValue(-0.0) << "0";
    // This is a whole number beyond the range of a 64-bit integer, about 9.2e18, so it cannot be
    // formatted by casting it to one.
    QTest::newRow("huge whole double") << CellValue(1e20) << "100000000000000000000";
    QTest::newRow("integer") << CellValue(qint64(42)) << "42";
    // The amount is 2^53 + 1, the first whole number that a double cannot hold. Sent through a
    // double it would come out ending in 992, so integers need a path of their own.
    QTest::newRow("big integer") << CellValue(qint64(-9007199254740993)) << "-9007199254740993";
    QTest::newRow("fraction") << CellValue(12.5) << "12.5";
    QTest::newRow("shortest") << CellValue(0.1) << "0.1";
    // This is the double that 0.1 + 0.2 gives. Sixteen significant digits would print 0.3, which
    // reads back as a different double, while 0.1 above needs a single digit.
    QTest::newRow("shortest needs 17 digits") << CellValue(0.30000000000000004) << "0.30000000000000004";
    // From here down the exponent form is used, with at least two digits in the exponent; 0.0001
    // two rows further on is still written plainly.
    QTest::newRow("small") << CellValue(0.00001) << "1e-05";
    QTest::newRow("small with digits") << CellValue(-1.5e-7) << "-1.5e-07";
    QTest::newRow("just above exponent") << CellValue(0.0001) << "0.0001";
    QTest::newRow("text trimmed") << CellValue(" A ") << "A";
    QTest::newRow("only blanks") << CellValue("  \t ") << "";
    QTest::newRow("empty") << CellValue() << "";
    QTest::newRow("true") << CellValue(true) << "True";
    QTest::newRow("false") << CellValue(false) << "False";
    QTest::newRow("date") << CellValue(utc(2024, 3, 5)) << "2024-03-05 00:00:00";
    // The year is filled up to four digits, so that 987 becomes 0987.
    QTest::newRow("date and time") << CellValue(utc(987, 12, 31, 7, 8, 9)) << "0987-12-31 07:08:09";
    QTest::newRow("error") << err("#N/A") << "#N/A";
    QTest::newRow("not a number") << CellValue(std::numeric_limits<double>::quiet_NaN()) << "nan";
}

void TestXlsx::xl_str()
{
    QFETCH(CellValue, value);
    QFETCH(QString, text);
    QCOMPARE(detail::xl_str(value), text);
}

void TestXlsx::round_trip_kinds()
{
    const QString file = path(QStringLiteral("kinds.xlsx"));
    {
        // The inner block ends the workbook's life before the file is read. It is close() that
        // puts the file in place; leaving the block alone would write nothing, as writer_failures
        // shows.
        XlsxWorkbook wb(file);
        XlsxSheet ws = wb.worksheet(QStringLiteral("Data"));
        detail::xl_hdr(ws, { "A", "B", "C", "D", "E", "F", "G", "H" }, {});
        detail::xl_row(ws, 2,
            { "  P-001  ", qint64(525917), 12.5, CellValue(), true, false, utc(2024, 3, 5, 13, 30),
                QString::fromUtf8("Straße \xF0\x9F\x8F\xAD") },
            true);
        // Control characters are escaped in the file and must come back.
        detail::xl_row(ws, 3, { QStringLiteral("a\x01z\tq\nr"), -7, 2.5e-7, 1e300 }, false);
        wb.close();
    }
    const SheetRows rows = read_active_sheet(file);
    QCOMPARE(rows.sheet_name, QStringLiteral("Data"));
    // Row 1 is taken as the header and left out, so index 0 of the result stands for sheet row 2.
    QCOMPARE(rows.first_row, 2);
    QCOMPARE(rows.column_count, 8);
    QCOMPARE(rows.rows.size(), std::size_t(2));
    // The blanks around P-001 survive the round trip: trimming belongs to xl_str and not to the
    // reader. Integers and fractions are expected in separate kinds, 525917 as an integer and 12.5
    // as a double.
    const std::vector<CellValue> row2 { "  P-001  ", qint64(525917), 12.5, CellValue(), true, false,
        utc(2024, 3, 5, 13, 30), QString::fromUtf8("Straße \xF0\x9F\x8F\xAD") };
    QCOMPARE(rows.rows[0], row2);
    // Row 3 was written with four cells, but it comes back filled up with empty values to the
    // sheet's eight columns.
    const std::vector<CellValue> row3 { QStringLiteral("a\x01z\tq\nr"), qint64(-7), 2.5e-7, 1e300,
        CellValue(), CellValue(), CellValue(), CellValue() };
    QCOMPARE(rows.rows[1], row3);
}

void TestXlsx::used_range()
{
    // The header row is widest; a data row is missing in the middle, and a
    // styled blank cell after the last value does not count as used.
    const QString file = path(QStringLiteral("range.xlsx"));
    {
        XlsxWorkbook wb(file);
        XlsxSheet ws = wb.worksheet(QStringLiteral("S"));
        // The list of widths may be shorter than the list of headers; here the last three columns
        // get none.
        detail::xl_hdr(ws, { "A", "B", "C", "D", "E" }, { 10, 10 });
        ws.write(2, 1, "x");
        ws.write(4, 3, "y");
        // Row 5 holds nothing but a styled blank, so the data ends at row 4. The next line does
        // the same for the width: I6 would make nine columns if it counted.
        ws.write(5, 2, CellValue(), xl_row_style(true, false));
        ws.write(6, 9, CellValue(), xl_row_style(true, false));
        wb.close();
    }
    const SheetRows rows = read_active_sheet(file);
    // The width comes from the header cells A1 to E1, although row 1 itself is not among the rows
    // returned. The widest data cell is in column 3.
    QCOMPARE(rows.column_count, 5);
    QCOMPARE(rows.rows.size(), std::size_t(3)); // rows 2 to 4
    for (const auto row : rows.rows)
        QCOMPARE(row.size(), std::size_t(5));
    QCOMPARE(rows.rows[0][0], CellValue("x"));
    QCOMPARE(rows.rows[2][2], CellValue("y"));
    QVERIFY(std::all_of(
        rows.rows[1].begin(), rows.rows[1].end(), [](const CellValue &c) { return c.is_empty(); }));
    // Rows 2 and 4 hold values. The empty row 3 is part of the extent, which keeps the sheet's
    // numbering, but it is left out of this list.
    QCOMPARE(rows.rows.filled_rows().size(), std::size_t(2));

    // Only a header: no rows at all.
    const QString header_only = path(QStringLiteral("header_only.xlsx"));
    {
        XlsxWorkbook wb(header_only);
        detail::xl_hdr(wb.worksheet(QStringLiteral("S")), { "A", "B" }, {});
        wb.close();
    }
    // The header still sets the column count, so a caller can tell a sheet with headers and no
    // data from a sheet with nothing in it.
    const SheetRows none = read_active_sheet(header_only);
    QCOMPARE(none.column_count, 2);
    QVERIFY(none.rows.empty());
}

void TestXlsx::active_sheet_is_read()
{
    const QString file = path(QStringLiteral("sheets.xlsx"));
    {
        XlsxWorkbook wb(file);
        wb.worksheet(QStringLiteral("Part Numbers")).write(2, 1, "first");
        XlsxSheet second = wb.worksheet(QStringLiteral("Instructions"));
        second.write(2, 1, "second");
        wb.worksheet(QStringLiteral("Third")).write(2, 1, "third");
        // Asking for a name that exists gives that sheet again and adds none; the list of three
        // names further down would show a fourth.
        QCOMPARE(wb.worksheet(QStringLiteral("Instructions")).name(), QStringLiteral("Instructions"));
        second.activate();
        wb.close();
    }
    const XlsxReader reader(file);
    QCOMPARE(reader.sheet_names(), QStringList({ "Part Numbers", "Instructions", "Third" }));
    // Sheet indexes count from 0 in file order, so 1 is the second tab.
    QCOMPARE(reader.active_sheet(), 1);
    const SheetRows rows = read_active_sheet(file);
    QCOMPARE(rows.sheet_name, QStringLiteral("Instructions"));
    QCOMPARE(rows.rows.at(0).at(0), CellValue("second"));
    // An explicit index is independent of the active tab. Without a first row given, reading
    // starts at row 2, as it does for the active sheet.
    QCOMPARE(reader.read_sheet(2).rows.at(0).at(0), CellValue("third"));

    // Hand-made: the active tab of a workbook we did not write.
    Book book;
    book.sheets = { { "One", "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>" },
        { "Two", "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>" } };
    book.active = 1;
    QCOMPARE(row2_of(book), std::vector<CellValue>({ qint64(2) }));
    book.active = 7; // out of range: the first sheet
    QCOMPARE(row2_of(book), std::vector<CellValue>({ qint64(1) }));
}

void TestXlsx::header_and_row_styles()
{
    const QString file = path(QStringLiteral("styles.xlsx"));
    const QStringList headers { "PART NUMBER", "REVISION", "DESCRIPTION", "FAMILY", "CLIENT", "MODEL CODE",
        "QUOTED BY" };
    {
        XlsxWorkbook wb(file);
        XlsxSheet ws = wb.worksheet(QStringLiteral("Part Numbers"));
        detail::xl_hdr(ws, headers, { 16, 12, 36, 16, 20, 16, 18 });
        detail::xl_row(ws, 2, { "P-1", CellValue(), 3.5 }, true);
        detail::xl_row(ws, 3, { "P-2" }, false);
        wb.close();
    }
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    for (int col = 1; col <= 7; ++col) {
        // Turns a column number into its letter: 1 gives A1 and 7 gives G1. This works for single
        // letters, up to column 26.
        const QString ref = QChar(u'A' + col - 1) + QStringLiteral("1");
        const Look h = look_of(file, sheet, ref);
        QVERIFY2(h.present, qPrintable(ref));
        // Styles are given as six hex digits, and the file holds eight: the leading FF is the
        // alpha value for an opaque colour.
        QCOMPARE(h.fill, QStringLiteral("FF0369A1"));
        QCOMPARE(h.font_name, QStringLiteral("Calibri"));
        QCOMPARE(h.font_size, 11.0);
        QVERIFY(h.bold);
        QCOMPARE(h.font_color, QStringLiteral("FFFFFFFF"));
        QCOMPARE(h.halign, QStringLiteral("center"));
        QCOMPARE(h.valign, QStringLiteral("center"));
        QCOMPARE(h.border, QString());
    }
    // The header style belongs to the written cells and does not run on past the last header.
    QVERIFY(!look_of(file, sheet, QStringLiteral("H1")).present);

    const QByteArray xml = unzip_part(file, sheet);
    QCOMPARE(element_attr(xml, "row", "r", "1", "ht"), QStringLiteral("22"));
    QCOMPARE(element_attr(xml, "row", "r", "2", "ht"), QStringLiteral("18"));
    QCOMPARE(element_attr(xml, "row", "r", "3", "ht"), QStringLiteral("18"));
    // Widths carry the spreadsheet's cell padding, so the program shows 16 for 16.
    const double widths[] = { 16, 12, 36, 16, 20, 16, 18 };
    // A width of 16 is stored as 16.7109375. The added part is a whole number of 128ths, so a
    // double holds these sums exactly and the comparison does not depend on rounding.
    for (int col = 1; col <= 7; ++col)
        QCOMPARE(element_attr(xml, "col", "min", QString::number(col), "width").toDouble(),
            widths[col - 1] + 0.7109375);

    // Data rows: every written cell, the empty one included; column A left.
    const Look a2 = look_of(file, sheet, QStringLiteral("A2"));
    QCOMPARE(a2.fill, QStringLiteral("FFE0F2FE"));
    QCOMPARE(a2.halign, QStringLiteral("left"));
    QCOMPARE(a2.valign, QStringLiteral("center"));
    QVERIFY(!a2.bold);
    for (const char *ref : { "B2", "C2" }) {
        const Look l = look_of(file, sheet, QString::fromLatin1(ref));
        QVERIFY2(l.present, ref);
        QCOMPARE(l.fill, QStringLiteral("FFE0F2FE"));
        QCOMPARE(l.halign, QStringLiteral("center"));
        QCOMPARE(l.valign, QStringLiteral("center"));
    }
    // Three values were passed for row 2, so D2 does not exist at all; an empty value inside the
    // list, such as B2, still becomes a styled cell.
    QVERIFY(!look_of(file, sheet, QStringLiteral("D2")).present);
    // The last argument of xl_row picks between two fills. The other one is an explicit white, not
    // the absence of a fill.
    QCOMPARE(look_of(file, sheet, QStringLiteral("A3")).fill, QStringLiteral("FFFFFFFF"));
    QVERIFY(!look_of(file, sheet, QStringLiteral("B3")).present);

    // Headers read back in row 1.
    const SheetRows top = XlsxReader(file).read_sheet(0, 1);
    QCOMPARE(top.rows.at(0).at(0), CellValue("PART NUMBER"));
    QCOMPARE(top.rows.at(0).at(6), CellValue("QUOTED BY"));
}

void TestXlsx::equal_styles_share_a_format()
{
    const QString file = path(QStringLiteral("shared.xlsx"));
    {
        XlsxWorkbook wb(file);
        XlsxSheet ws = wb.worksheet(QStringLiteral("S"));
        detail::xl_hdr(ws, { "A", "B", "C" }, {});
        // The loop writes 594 styled cells in 198 rows, and the parity of the row number switches
        // between the two fills. A format per cell would give hundreds of entries in the file
        // where six are expected.
        for (int r = 2; r < 200; ++r)
            detail::xl_row(ws, r, { "x", 1, 2.5 }, r % 2 == 0);
        wb.close();
    }
    // Default, header, and left/centre for each of the two fills.
    QCOMPARE(cell_format_count(file), 6);
}

void TestXlsx::custom_style_look()
{
    const QString file = path(QStringLiteral("custom.xlsx"));
    CellStyle s;
    s.fill = QStringLiteral("F1F5F9");
    s.font_name = QStringLiteral("Calibri");
    s.font_size = 10;
    s.italic = true;
    s.font_color = QStringLiteral("64748B");
    s.border_color = QStringLiteral("BAE6FD");
    s.valign = VAlign::Center;
    {
        XlsxWorkbook wb(file);
        wb.worksheet(QStringLiteral("S")).write(1, 1, "x", s);
        wb.close();
    }
    const Look l = look_of(file, QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("A1"));
    QCOMPARE(l.fill, QStringLiteral("FFF1F5F9"));
    QCOMPARE(l.font_size, 10.0);
    // Bold was not asked for, so this also catches a writer that confuses the two font flags.
    QVERIFY(l.italic && !l.bold);
    QCOMPARE(l.font_color, QStringLiteral("FF64748B"));
    QCOMPARE(l.border, QStringLiteral("thin"));
    QCOMPARE(l.border_color, QStringLiteral("FFBAE6FD"));
    QCOMPARE(l.valign, QStringLiteral("center"));

    // This workbook is not closed, so no file comes of it. The refusal has to come from write()
    // itself, where the caller still knows which cell is at fault, and not later from close().
    XlsxWorkbook wb(path(QStringLiteral("bad_colour.xlsx")));
    s.fill = QStringLiteral("blue");
    QVERIFY_THROWS_EXCEPTION(XlsxError, wb.worksheet(QStringLiteral("S")).write(1, 1, "x", s));
    // Six characters long, and a lenient conversion to a number would accept the plus sign, so the
    // check has to look at the digits one by one. "blue" above fails on its length as well as on
    // its letters.
    s.fill = QStringLiteral("+12345");
    QVERIFY_THROWS_EXCEPTION(XlsxError, wb.worksheet(QStringLiteral("S")).write(1, 1, "x", s));
}

// The notation decides the expected kind and not the value: "12" is an integer, whereas "12.0" and
// "1E3" are doubles although they are whole.
void TestXlsx::number_kinds_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<CellValue>("value");
    QTest::newRow("digits") << QByteArray("12") << CellValue(qint64(12));
    QTest::newRow("point") << QByteArray("12.0") << CellValue(12.0);
    QTest::newRow("signs") << QByteArray("-7") << CellValue(qint64(-7));
    QTest::newRow("plus") << QByteArray("+3") << CellValue(qint64(3));
    QTest::newRow("exponent") << QByteArray("1E3") << CellValue(1000.0);
    QTest::newRow("leading point") << QByteArray(".5") << CellValue(0.5);
    QTest::newRow("17 digits") << QByteArray("0.30000000000000004") << CellValue(0.30000000000000004);
    // Twenty nines do not fit a 64-bit integer, so the value falls back to a double, where the
    // nearest one is exactly 1e20.
    QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << CellValue(1e20);
    QTest::newRow("blanks around") << QByteArray(" 42 ") << CellValue(qint64(42));
    // A cell with an empty value element counts as empty; it is neither zero nor a reason to
    // refuse the sheet.
    QTest::newRow("empty") << QByteArray("") << CellValue();
}

void TestXlsx::number_kinds()
{
    QFETCH(QByteArray, stored);
    QFETCH(CellValue, value);
    Book book;
    // B2 keeps the row when A2 holds nothing.
    book.sheets
        = { { "S", "<row r=\"2\"><c r=\"A2\"><v>" + stored + "</v></c><c r=\"B2\"><v>1</v></c></row>" } };
    QCOMPARE(row2_of(book), std::vector<CellValue>({ value, qint64(1) }));
}

// A cell holds a date as a plain number, so its format alone makes it one. Rows with an empty code
// name a built-in format by its number, and rows with a code of their own carry 0 as the number.
void TestXlsx::dates_data()
{
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<int>("num_fmt_id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<CellValue>("value");
    QTest::newRow("built-in 14") << false << 14 << QString() << QByteArray("45356")
                                 << CellValue(utc(2024, 3, 5));
    QTest::newRow("built-in 22 with time")
        << false << 22 << QString() << QByteArray("45356.75") << CellValue(utc(2024, 3, 5, 18));
    // Format 47 is treated as a date here, not as a length of time: 1.5 is noon on 1 January 1900.
    // The same number under "[h]" further down gives noon on 31 December 1899, a day earlier.
    QTest::newRow("built-in 47") << false << 47 << QString() << QByteArray("1.5")
                                 << CellValue(utc(1900, 1, 1, 12));
    // The 1900 system counts a 29 February 1900 that did not exist, as serial 60. Up to 59 a
    // serial is added to 31 December 1899, so 1 is 1 January and 59 is 28 February; from 61 on it
    // is added to 30 December 1899, which makes 61 the first of March.
    QTest::newRow("serial 1") << false << 14 << QString() << QByteArray("1") << CellValue(utc(1900, 1, 1));
    QTest::newRow("serial 59") << false << 14 << QString() << QByteArray("59") << CellValue(utc(1900, 2, 28));
    QTest::newRow("serial 61") << false << 14 << QString() << QByteArray("61") << CellValue(utc(1900, 3, 1));
    // The fraction is one second given to twelve decimals, which is about 999.99999 milliseconds.
    // Cutting off instead of rounding would give 0.999 seconds.
    QTest::newRow("to the millisecond") << false << 22 << QString() << QByteArray("45356.000011574074")
                                        << CellValue(utc(2024, 3, 5, 0, 0, 1));
    // The 1904 system starts at 0 for 1 January 1904 and has no phantom day. It runs 1462 days
    // behind the other one: 43894 here and 45356 above are the same 5 March 2024.
    QTest::newRow("1904 zero") << true << 14 << QString() << QByteArray("0") << CellValue(utc(1904, 1, 1));
    QTest::newRow("1904 day") << true << 14 << QString() << QByteArray("43894") << CellValue(utc(2024, 3, 5));
    QTest::newRow("custom ymd") << false << 0 << QStringLiteral("yyyy-mm-dd") << QByteArray("45356")
                                << CellValue(utc(2024, 3, 5));
    QTest::newRow("custom upper case")
        << false << 0 << QStringLiteral("DD/MM/YYYY") << QByteArray("45356") << CellValue(utc(2024, 3, 5));
    // The bracket holds a locale and not a part of the date; the h and the m after it are what
    // make this a time. A quarter of a day without a whole day is counted from 30 December 1899.
    QTest::newRow("custom with locale") << false << 0 << QStringLiteral("[$-409]h:mm AM/PM")
                                        << QByteArray("0.25") << CellValue(utc(1899, 12, 30, 6));
    QTest::newRow("built-in 2 is a number")
        << false << 2 << QString() << QByteArray("45356") << CellValue(qint64(45356));
    // Colour names, quoted words and characters after a backslash contain letters such as d, y and
    // s. Looking for those letters without first taking such parts out would turn amounts into
    // dates.
    QTest::newRow("colour only") << false << 0 << QStringLiteral("[Red]0.00") << QByteArray("12.5")
                                 << CellValue(12.5);
    QTest::newRow("quoted letters") << false << 0 << QStringLiteral("0 \"days\"") << QByteArray("3")
                                    << CellValue(qint64(3));
    QTest::newRow("escaped letters") << false << 0 << QStringLiteral("0\\d") << QByteArray("3")
                                     << CellValue(qint64(3));
    QTest::newRow("exponent") << false << 0 << QStringLiteral("0.00E+00") << QByteArray("1200")
                              << CellValue(qint64(1200));
    // These numbers come without a format code in the file, so they can be told to be dates by the
    // number alone. Format 37 after the loop lies between two of them and is still a plain number.
    for (const int id : { 27, 31, 36, 50, 55, 58 })
        QTest::addRow("East Asian built-in %d", id)
            << false << id << QString() << QByteArray("45356") << CellValue(utc(2024, 3, 5));
    QTest::newRow("built-in 37 is a number")
        << false << 37 << QString() << QByteArray("45356") << CellValue(qint64(45356));
    // Lengths of time count plainly from day 0: no phantom 29 February in between.
    QTest::newRow("[h]:mm below 60 days")
        << false << 0 << QStringLiteral("[h]:mm") << QByteArray("59.5") << CellValue(utc(1900, 2, 27, 12));
    QTest::newRow("[h]:mm at 60 days")
        << false << 0 << QStringLiteral("[h]:mm") << QByteArray("60.5") << CellValue(utc(1900, 2, 28, 12));
    QTest::newRow("[h] alone") << false << 0 << QStringLiteral("[h]") << QByteArray("1.5")
                               << CellValue(utc(1899, 12, 31, 12));
    QTest::newRow("[ss] alone") << false << 0 << QStringLiteral("[ss]") << QByteArray("0.5")
                                << CellValue(utc(1899, 12, 30, 12));
    QTest::newRow("built-in 46") << false << 46 << QString() << QByteArray("2.25")
                                 << CellValue(utc(1900, 1, 1, 6));
    // The year 1904 had a real 29 February, so 61 days after 1 January is 2 March.
    QTest::newRow("[mm]:ss in 1904") << true << 0 << QStringLiteral("[mm]:ss") << QByteArray("61")
                                     << CellValue(utc(1904, 3, 2));
}

void TestXlsx::dates()
{
    QFETCH(bool, date1904);
    QFETCH(int, num_fmt_id);
    QFETCH(QString, code);
    QFETCH(QByteArray, stored);
    QFETCH(CellValue, value);
    Book book;
    book.date1904 = date1904;
    book.styles = styles_with_format(num_fmt_id, code);
    // A1 uses the same style in row 1, which is never read.
    book.sheets = { { "S",
        "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>oops</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>"
            + stored + "</v></c></row>" } };
    QCOMPARE(row2_of(book), std::vector<CellValue>({ value }));
}

void TestXlsx::written_dates_read_back()
{
    const QString file = path(QStringLiteral("dates.xlsx"));
    // The dates stand on both sides of the phantom day: 28 February at noon has to be stored as
    // 59.5 and 1 March as 61. The last one checks that half a second survives beside a large day
    // number.
    const std::vector<CellValue> dates { utc(1900, 1, 1), utc(1900, 2, 28, 12), utc(1900, 3, 1),
        utc(2024, 3, 5, 23, 59, 59), utc(9999, 12, 31, 0, 0, 0, 500) };
    {
        XlsxWorkbook wb(file);
        detail::xl_row(wb.worksheet(QStringLiteral("S")), 2, dates, false);
        wb.close();
    }
    // The file holds numbers, so the values come back as dates only if the writer also gave the
    // cells a date format; none was asked for here.
    QCOMPARE(read_active_sheet(file).rows.at(0), dates);
}

void TestXlsx::strings_and_formulas()
{
    Book book;
    // Entry 1 consists of two runs that have to be joined, with the blank at its end kept and the
    // phonetic guide left out. Entry 2 holds an escape that stands for a carriage return.
    book.shared_strings = "<si><t>plain</t></si>"
                          "<si><r><t>rich </t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">text </t></r>"
                          "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si>"
                          "<si><t>line_x000D_break</t></si>";
    book.sheets = {
        { "S",
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
            "<row r=\"2\">"
            "<c r=\"A2\" t=\"s\"><v>1</v></c>"
            "<c r=\"B2\" t=\"inlineStr\"><is><t>inline</t></is></c>"
            "<c r=\"C2\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>runs</t></r></is></c>"
            "<c r=\"D2\"><f>1+1</f><v>2</v></c>"
            "<c r=\"E2\"><f>A9</f></c>"
            "<c r=\"F2\" t=\"str\"><f>A1&amp;\"x\"</f><v>plainx</v></c>"
            "<c r=\"G2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
            "<c r=\"H2\" t=\"b\"><v>1</v></c>"
            "<c r=\"I2\" t=\"s\"><v>2</v></c>"
            "</row>"
            // Cells and rows without references follow on from the previous ones.
            "<row><c><v>5</v></c><c t=\"b\"><v>0</v></c></row>"
            "<row r=\"5\"><c r=\"C5\" t=\"d\"><v>2024-03-05T10:20:30</v></c></row>" },
    };
    const SheetRows rows = read_active_sheet(save(QStringLiteral("strings.xlsx"), book_bytes(book)));
    // Cells A2 to I2 make nine columns. E2 has a formula without a stored result and comes out
    // empty, because formulas are not worked out here.
    QCOMPARE(rows.column_count, 9);
    // Rows 2 to 5. The row without a number follows row 2 and so becomes row 3, row 4 is missing
    // and comes back empty, and C5 is found at index 2 of the last row.
    QCOMPARE(rows.rows.size(), std::size_t(4));
    const std::vector<CellValue> row2 { "rich text ", "inline", "inruns", qint64(2), CellValue(), "plainx",
        err("#DIV/0!"), true, "line\rbreak" };
    QCOMPARE(rows.rows[0], row2);
    QCOMPARE(rows.rows[1][0], CellValue(qint64(5)));
    QCOMPARE(rows.rows[1][1], CellValue(false));
    QVERIFY(rows.rows[2][0].is_empty());
    QCOMPARE(rows.rows[3][2], CellValue(utc(2024, 3, 5, 10, 20, 30)));
}

void TestXlsx::unreadable_files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A part of the expected message. The test looks for it inside the whole text, so the wording
    // around it may change freely.
    QTest::addColumn<QString>("reason");

    Book good;
    good.sheets = { { "S", "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>" } };
    const QByteArray good_bytes = book_bytes(good);

    QTest::newRow("empty file") << QByteArray("") << "not an .xlsx workbook";
    QTest::newRow("text file") << QByteArray("PART,REV\n1,A\n") << "not an .xlsx workbook";
    // The eight signature bytes are followed by zeros up to 512 bytes. Nothing behind them is
    // usable, so the file has to be recognised by its beginning alone, and the message can name
    // the format instead of calling the file damaged.
    QTest::newRow("old xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0')
                             << "old-format Excel workbook (.xls)";
    // An archive keeps its directory at the end, so the first half has valid data at the front and
    // no list of parts.
    QTest::newRow("truncated zip") << good_bytes.left(good_bytes.size() / 2) << "damaged";
    QTest::newRow("zip of something else")
        << zip_bytes({ { "content.xml", "<office/>" } }) << "not an .xlsx workbook";

    // A copy of the good workbook in which just the sheet is swapped from case to case, so a
    // refusal can be put down to that sheet.
    Book bad = good;
    bad.sheets = { { "S", "<row r=\"2\"><c r=\"A2\"><v>1</v></row>" } };
    QTest::newRow("damaged sheet xml") << book_bytes(bad) << "damaged";
    // The workbook has no shared strings, so index 3 points past the end of the table.
    bad.sheets = { { "S", "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>3</v></c></row>" } };
    QTest::newRow("shared string out of range") << book_bytes(bad) << "shared string";
    // A decimal comma is not accepted as a number. The message has to name the cell and the text
    // found, which is what a user needs to mend the file.
    bad.sheets = { { "S", "<row r=\"2\"><c r=\"A2\"><v>12,5</v></c></row>" } };
    QTest::newRow("not a number") << book_bytes(bad) << "A2 holds \"12,5\"";
    bad.sheets = { { "S", "<row r=\"2\"><c r=\"2A\"><v>1</v></c></row>" } };
    QTest::newRow("bad cell name") << book_bytes(bad) << "\"2A\"";
    // The XML reader would take minutes over one element of this many attributes.
    QByteArray many = "<row r=\"2\"><c r=\"A2\"";
    for (int i = 0; i < 50000; ++i)
        many += " a" + QByteArray::number(i) + "=\"1\"";
    // The CDATA section makes the quick scan leave the sheet to the full reader, so the limit on
    // attributes has to hold on the way there as well.
    bad.sheets = { { "S", many + "><v>1</v></c></row><![CDATA[x]]>" } };
    QTest::newRow("an element of very many attributes") << book_bytes(bad) << "more than 1000 attributes";
    // The count is taken beside the quick scan; it still comes before what the scan refuses.
    bad.sheets = { { "S", "<row r=\"2\"><c r=\"2A\"><v>1</v></c></row>" + many + "><v>1</v></c></row>" } };
    QTest::newRow("very many attributes after a bad cell") << book_bytes(bad) << "more than 1000 attributes";
    bad.sheets.clear();
    QTest::newRow("no sheets") << book_bytes(bad) << "no sheets";

    // The workbook names a sheet part that the archive lacks.
    QByteArray without_sheet;
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("g.xlsx");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(good_bytes);
        // The file has to be closed before unzip_part opens it by name, or buffered bytes might
        // still be missing from it.
        f.close();
        // Copies the four parts that describe the workbook and leaves out the sheet. The
        // relationships still point to it, so the gap shows when the sheet is looked up.
        Parts kept;
        for (const char *name :
            { "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels" })
            kept.append({ QString::fromLatin1(name), unzip_part(p, QString::fromLatin1(name)) });
        without_sheet = zip_bytes(kept);
    }
    QTest::newRow("missing sheet part")
        << without_sheet << "xl/worksheets/sheet1.xml of the sheet \"S\" is missing";
}

static SheetRows read_with(const QString &path, bool quick)
{
    // Reads from row 1, unlike read_active_sheet, so that the header row is compared too. The
    // empty braces take the default value for the arguments in between.
    XlsxReadOptions options;
    options.fast_sheet_scan = quick;
    const XlsxReader reader(path, {}, {}, options);
    return reader.read_sheet(reader.active_sheet(), 1);
}

// Both readers give the same rows, or both refuse the sheet; answers whether it was read.
static bool compare_readers(const QString &path)
{
    // Turns a refusal into false and leaves the rows in out otherwise. Other exceptions are not
    // caught, so a reader that fails in some different way ends the test.
    const auto read = [&](bool quick, SheetRows *out) {
        try {
            *out = read_with(path, quick);
            return true;
        } catch (const XlsxError &) {
            return false;
        }
    };
    SheetRows quick, full;
    const bool quick_ok = read(true, &quick);
    const bool full_ok = read(false, &full);
    // What is compared is whether both readers refuse, not the reasons they give; these may
    // differ.
    if (quick_ok != full_ok) {
        // qFail records the failure but does not leave the function, hence the explicit return.
        // The result false therefore has two meanings, a shared refusal and a disagreement, and a
        // caller tells them apart with currentTestFailed().
        QTest::qFail(
            quick_ok ? "only the quick scanner read it" : "only the XML reader read it", __FILE__, __LINE__);
        return false;
    }
    if (!quick_ok)
        return false;
    if (quick.column_count != full.column_count || quick.rows.size() != full.rows.size()) {
        QTest::qFail("the readers see different extents", __FILE__, __LINE__);
        return false;
    }
    for (std::size_t r = 0; r < quick.rows.size(); ++r)
        if (!(quick.rows[r] == full.rows[r])) {
            // Both rows go into one arg() call, which fills their places in a single pass. With
            // two calls in a row, a cell text containing "%1" or the like could be filled in by
            // mistake.
            QTest::qFail(
                qPrintable(
                    QStringLiteral("row %1 differs: %2 / %3")
                        .arg(r)
                        .arg(QString::fromUtf8(QScopedArrayPointer<char>(toString(quick.rows[r])).data()),
                            QString::fromUtf8(QScopedArrayPointer<char>(toString(full.rows[r])).data()))),
                __FILE__, __LINE__);
            return false;
        }
    return true;
}

void TestXlsx::quick_scan_matches_full_reader_data()
{
    // Holds rows in XML, put into an otherwise sound workbook. The second column says whether the
    // sheet can be read, as agreement alone would also be reached by two readers that refuse
    // everything.
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<bool>("readable");
    QTest::newRow("prefixed names") << QByteArray(
        "<x:row xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" r=\"2\">"
        "<x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>pre</x:t></x:is></x:c><x:c "
        "r=\"B2\"><x:v>7</x:v></x:c></x:row>")
                                    << true;
    QTest::newRow("entities and comments")
        << QByteArray("<!-- note --><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a &amp; b &lt;c&gt; "
                      "&#233;&#x20AC;</t></is></c>"
                      "<c r=\"B2\"><v> 12 </v></c></row>")
        << true;
    QTest::newRow("runs and phonetic guide")
        << QByteArray("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Bo</t></r><r><t "
                      "xml:space=\"preserve\">ld "
                      "</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c></row>")
        << true;
    QTest::newRow("empty cells and formulas") << QByteArray(
        "<row r=\"2\"><c r=\"A2\" s=\"0\"/><c r=\"B2\"><f>1+1</f><v>2</v></c><c "
        "r=\"C2\"><f>1+1</f></c></row>") << true;
    QTest::newRow("unnumbered rows and cells")
        << QByteArray("<row><c><v>1</v></c><c><v>2.5</v></c></row><row><c t=\"b\"><v>1</v></c></row>")
        << true;
    QTest::newRow("single quotes") << QByteArray("<row r='2'><c r='A2' t='str'><v>q</v></c></row>") << true;
    QTest::newRow("control escape") << QByteArray(
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a_x0009_b</t></is></c></row>")
                                    << true;
    QTest::newRow("CDATA, left to the full reader")
        << QByteArray("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t><![CDATA[x<y]]></t></is></c></row>")
        << true;
    // Puts a piece of raw XML in the place of a cell's text, so the rows below can state just the
    // bytes that matter.
    const auto cell = [](const QByteArray &inner) {
        return "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + inner + "</t></is></c></row>";
    };
    // XML turns both CR LF and a lone CR into a single LF. A scanner that works on raw bytes has
    // to do the same, or the texts would differ from those of the full reader.
    QTest::newRow("CR LF and lone CR in text") << cell("a\r\nb\rc\nd") << true;
    // A line end inside an attribute becomes a blank, so the type reads "s tr" and not "str".
    // Dropping the line end would make a valid type out of it.
    QTest::newRow("line ends in an attribute") << QByteArray(
        "<row r=\"2\"><c r=\"A2\" t=\"s\r\ntr\"><v>x</v></c><c r=\"B2\" s=\"\t1\"><v>1</v></c></row>")
                                               << false;
    // The byte C3 announces a second byte, and a bracket cannot be one. The cases after it are
    // well-formed bytes for characters that XML does not allow: half of a surrogate pair, a
    // control character and U+FFFE.
    QTest::newRow("bad UTF-8") << cell("a\xC3(") << false;
    QTest::newRow("encoded surrogate") << cell("\xED\xA0\x80") << false;
    QTest::newRow("control character") << cell("a\x01") << false;
    QTest::newRow("not a character") << cell("\xEF\xBF\xBE") << false;
    QTest::newRow("bad character reference") << cell("&#1;") << false;
    QTest::newRow("unknown entity") << cell("&bogus;") << false;
    // XML itself knows five named entities, and nbsp is not one of them. The text here is not part
    // of any cell, yet it has to be checked all the same, because the full reader refuses the
    // whole document over it.
    QTest::newRow("entity in skipped text")
        << QByteArray("<row r=\"2\">&nbsp;<c r=\"A2\"><v>1</v></c></row>") << false;
    QTest::newRow("end of CDATA in text") << cell("a]]>b") << false;
    QTest::newRow("duplicate attribute")
        << QByteArray("<row r=\"2\"><c r=\"A2\" r=\"B2\"><v>1</v></c></row>") << false;
    // No cell depends on the spans attribute, but giving it twice is still an error in XML. The
    // scanner cannot confine this check to the attributes it uses.
    QTest::newRow("duplicate attribute elsewhere")
        << QByteArray("<row r=\"2\" spans=\"1\" spans=\"2\"><c r=\"A2\"><v>1</v></c></row>") << false;
    QTest::newRow("undeclared element prefix")
        << QByteArray("<row r=\"2\"><y:c r=\"A2\"><y:v>1</y:v></y:c></row>") << false;
    QTest::newRow("undeclared attribute prefix")
        << QByteArray("<row r=\"2\"><c r=\"A2\" y:z=\"1\"><v>1</v></c></row>") << false;
    // The counterpart of the two cases before it: once the prefix is declared on the row, the
    // unknown attribute on the cell is permitted and ignored.
    QTest::newRow("declared prefix") << QByteArray(
        "<row r=\"2\" xmlns:y=\"urn:y\"><c r=\"A2\" y:z=\"1\"><v>1</v></c></row>")
                                     << true;
    QTest::newRow("attributes run together")
        << QByteArray("<row r=\"2\"><c r=\"A2\"t=\"b\"><v>1</v></c></row>") << false;
    QTest::newRow("less-than in an attribute")
        << QByteArray("<row r=\"2\"><c r=\"A2\" z=\"<\"><v>1</v></c></row>") << false;
    QTest::newRow("double hyphen in a comment")
        << QByteArray("<!-- a -- b --><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>") << false;
    // Found by fuzzing: the quick scanner lost a U+FEFF that starts a value.
    QTest::newRow("byte-order mark starting a reference")
        << QByteArray("<row r=\"2\"><c r=\"\xEF\xBB\xBF\"/><c r=\"A2\"><v>1</v></c></row>") << false;
    QTest::newRow("byte-order mark starting a text") << cell("\xEF\xBB\xBFx") << true;
    // XML names are case-sensitive, so the closing C does not end the element that was opened as
    // c.
    QTest::newRow("mismatched end tag") << QByteArray("<row r=\"2\"><c r=\"A2\"><v>1</v></C></row>") << false;
}

// The quick scanner must read every sheet exactly as the full XML reader does.
void TestXlsx::quick_scan_matches_full_reader()
{
    QFETCH(QByteArray, sheet);
    QFETCH(bool, readable);
    Book book;
    book.sheets = { { "S", sheet } };
    const QString file = save(QStringLiteral("scan.xlsx"), book_bytes(book));
    const bool read = compare_readers(file);
    // A disagreement has already been recorded with its reason. Going on would add a second,
    // misleading message, because compare_readers returns false in that case too.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read, readable);
    // Two readers that both lose the rows would agree with each other; this makes sure that there
    // was something to compare.
    if (read)
        QVERIFY(!read_with(file, true).rows.empty());
}

void TestXlsx::quick_scan_matches_on_fixtures()
{
    int n = 0;
    // TMU_TEST_DATA is a path given as a string literal by the build. The search goes into
    // subfolders, so a new workbook put there is picked up by itself.
    QDirIterator it(QStringLiteral(TMU_TEST_DATA), { QStringLiteral("*.xlsx") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // A fixture has to be readable, not merely treated alike: a refusal shared by both readers
        // fails here.
        QVERIFY2(compare_readers(file), qPrintable(file));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(file));
        ++n;
    }
    // A wrong path or an empty folder would run the loop not once and pass without having compared
    // a thing.
    QVERIFY(n >= 5);
}

// The streaming writer used for very large sheets must give the same workbook, as a
// reader and a second program see it, as the library writer does.
void TestXlsx::streaming_writer_matches_the_library()
{
    CellStyle boxed;
    boxed.fill = QStringLiteral("F1F5F9");
    boxed.font_name = QStringLiteral("Calibri");
    boxed.font_size = 10;
    boxed.italic = true;
    boxed.font_color = QStringLiteral("64748B");
    boxed.halign = HAlign::Left;
    boxed.valign = VAlign::Center;
    boxed.border_color = QStringLiteral("BAE6FD");
    CellStyle wrapped;
    wrapped.wrap = true;
    wrapped.halign = HAlign::Right;
    CellStyle dated;
    dated.num_format = QStringLiteral("yyyy-mm-dd");
    // Makes the same calls on both writers, so differences in the files come from the writers
    // alone. Rows go in from top to bottom and cells from left to right, since the streaming
    // writer cannot go back to a row it has passed.
    const auto fill_book = [&](XlsxWorkbook &wb) {
        XlsxSheet a = wb.worksheet(QStringLiteral("Data & more"));
        detail::xl_hdr(a, { "TEXT", "NUMBER", "OTHER" }, { 16, 10.5, 0.5 });
        a.set_row_height(2, 18);
        // Covers the characters that XML needs escaped, blanks at both ends that a reader may drop
        // unless told otherwise, and characters of more than one byte.
        a.write_string(2, 1, QStringLiteral(" padded <&> \"q\" é 🏭 "), boxed);
        a.write_number(2, 2, 12.0, boxed);
        a.write_blank(2, 3, boxed);
        a.write_string(3, 1, QStringLiteral("tab\there\x01ctl"), wrapped);
        // The sum needs 17 digits to be exact. A writer that keeps 15 stores 0.3, which is why
        // doubles are compared loosely further down and other values strictly.
        a.write_number(3, 2, 0.1 + 0.2);
        a.write_number(3, 3, 1e-05);
        a.write(4, 1, CellValue(true));
        a.write(4, 2, CellValue(QDateTime(QDate(2024, 3, 5), QTime(6, 0), QTimeZone::utc())), dated);
        a.write_string(4, 3, QString());
        XlsxSheet b = wb.worksheet(QStringLiteral("Second"));
        b.set_column_width(2, 30);
        b.write_string(1, 2, QStringLiteral("second sheet"));
        b.activate();
        // Closing belongs to the steps shared by both writers; the files are opened by the readers
        // further down.
        wb.close();
    };
    const QString lib = path(QStringLiteral("lib.xlsx")), streamed = path(QStringLiteral("streamed.xlsx"));
    {
        XlsxWorkbook wb(lib);
        fill_book(wb);
    }
    {
        XlsxWriteOptions opts;
        // Selects the streaming writer. The other workbook is made with default options and uses
        // the library.
        opts.constant_memory = true;
        XlsxWorkbook wb(streamed, opts);
        fill_book(wb);
    }
    const XlsxReader rl(lib), rs(streamed);
    QCOMPARE(rs.sheet_names(), rl.sheet_names());
    QCOMPARE(rs.active_sheet(), rl.active_sheet());
    for (int i = 0; i < 2; ++i) {
        const SheetRows a = rl.read_sheet(i, 1), b = rs.read_sheet(i, 1);
        // The sizes are checked before the loops, which index the second result by the extent of
        // the first.
        QCOMPARE(b.column_count, a.column_count);
        QCOMPARE(b.rows.size(), a.rows.size());
        for (std::size_t r = 0; r < a.rows.size(); ++r)
            for (std::size_t c = 0; c < a.rows[r].size(); ++c) {
                const CellValue &x = a.rows[r][c], &y = b.rows[r][c];
                // The library keeps 15 significant digits; ours the shortest exact form.
                if (x.kind() == CellValue::Kind::Double && y.kind() == CellValue::Kind::Double)
                    QVERIFY(qFuzzyCompare(x.number(), y.number()));
                else
                    QCOMPARE(y, x);
            }
    }
    // Takes in header cells, boxed text, number and blank, wrapped text, and cells without a style
    // or with a number format only, so missing looks are compared as well as present ones.
    for (const char *ref : { "A1", "C1", "A2", "B2", "C2", "A3", "B3", "B4" }) {
        const Look x = look_of(lib, QStringLiteral("xl/worksheets/sheet1.xml"), QString::fromLatin1(ref));
        const Look y
            = look_of(streamed, QStringLiteral("xl/worksheets/sheet1.xml"), QString::fromLatin1(ref));
        QCOMPARE(y.present, x.present);
        QCOMPARE(y.fill, x.fill);
        // One writer may name the default font where the other leaves it out. An empty name
        // therefore counts as Calibri on both sides.
        QCOMPARE(y.font_name.isEmpty() ? QStringLiteral("Calibri") : y.font_name,
            x.font_name.isEmpty() ? QStringLiteral("Calibri") : x.font_name);
        QCOMPARE(y.bold, x.bold);
        QCOMPARE(y.italic, x.italic);
        QCOMPARE(y.font_color, x.font_color);
        QCOMPARE(y.halign, x.halign);
        QCOMPARE(y.valign, x.valign);
        QCOMPARE(y.border, x.border);
        QCOMPARE(y.border_color, x.border_color);
    }
    const QByteArray xl = unzip_part(lib, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QByteArray xs = unzip_part(streamed, QStringLiteral("xl/worksheets/sheet1.xml"));
    // Widths and heights are compared as numbers, because the two writers may spell the same value
    // differently.
    for (const char *col : { "1", "2", "3" })
        QCOMPARE(element_attr(xs, "col", "min", col, "width").toDouble(),
            element_attr(xl, "col", "min", col, "width").toDouble());
    for (const char *row : { "1", "2" })
        QCOMPARE(element_attr(xs, "row", "r", row, "ht").toDouble(),
            element_attr(xl, "row", "r", row, "ht").toDouble());
    // Rows out of order cannot be streamed.
    XlsxWriteOptions opts;
    opts.constant_memory = true;
    XlsxWorkbook wb(path(QStringLiteral("order.xlsx")), opts);
    XlsxSheet s = wb.worksheet(QStringLiteral("S"));
    s.write_string(3, 1, QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(XlsxError, s.write_string(2, 1, QStringLiteral("y")));
    // Row 3 is still open at this point, but its first cell is already out, so writing the same
    // place again is refused like a step back.
    QVERIFY_THROWS_EXCEPTION(XlsxError, s.write_string(3, 1, QStringLiteral("y")));
}

// Rows are compressed on their own thread, a megabyte at a time, while more are made; the
// head of the sheet goes in front of them at the end. Every row must come back, in order.
void TestXlsx::streamed_sheet_of_many_rows_reads_back()
{
    const QString file = path(QStringLiteral("many.xlsx"));
    // Large enough for the rows to fill several blocks, so block borders fall somewhere inside
    // them.
    constexpr int n = 60000; // about 7 MB of sheet XML
    {
        XlsxWriteOptions opts;
        opts.constant_memory = true;
        XlsxWorkbook wb(file, opts);
        XlsxSheet s = wb.worksheet(QStringLiteral("Rows"));
        s.write_string(1, 1, QStringLiteral("NAME"));
        for (int r = 2; r <= n; ++r) {
            s.write_string(r, 1, QStringLiteral("part %1 \u00e9").arg(r));
            s.write_number(r, 2, r + 0.5);
            s.write_number(r, 3, r);
        }
        s.set_column_width(1, 20); // known only at the end, and written before the rows
        wb.close();
    }
    // Guards the test itself: if the rows became shorter, they might fit into too few blocks to
    // show a mistake in their order.
    QVERIFY(unzip_part(file, QStringLiteral("xl/worksheets/sheet1.xml")).size() > 6'000'000);
    // The width of 20 is stored with the cell padding added, hence a comparison with "more than"
    // instead of equality.
    QVERIFY(
        element_attr(unzip_part(file, QStringLiteral("xl/worksheets/sheet1.xml")), "col", "min", "1", "width")
            .toDouble()
        > 20);
    const SheetRows rows = read_active_sheet(file);
    // Rows 2 to 60000 make 59999; row 1 holds the header.
    QCOMPARE(rows.rows.size(), std::size_t(n - 1));
    for (int r = 2; r <= n; ++r) {
        // Sheet row r is found at index r - 2. The number in the third column was written without
        // a point, so it is expected back as an integer, while r + 0.5 stays a double.
        const SheetRow row = rows.rows[std::size_t(r - 2)];
        if (row[0] != CellValue(QStringLiteral("part %1 \u00e9").arg(r)) || row[1] != CellValue(r + 0.5)
            || row[2] != CellValue(qint64(r)))
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(r)));
    }
}

void TestXlsx::unreadable_files()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString file = save(QStringLiteral("bad.xlsx"), bytes);
    // The failure has to be an XlsxError whose text gives the reason. Some other exception would
    // pass this handler by and fail the test.
    try {
        read_active_sheet(file);
        QFAIL("read without a failure");
    } catch (const XlsxError &e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
}

void TestXlsx::part_size_cap()
{
    Book book;
    QByteArray rows;
    for (int r = 2; r < 2000; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
            + "\"><v>1</v></c></row>";
    book.sheets = { { "S", rows } };
    const QString file = save(QStringLiteral("big.xlsx"), book_bytes(book));
    // Rows 2 to 1999. Reading the same file without a limit first shows that the refusal below
    // comes from the limit and not from the file.
    QCOMPARE(XlsxReader(file).read_sheet(0).rows.size(), std::size_t(1998));
    XlsxReadLimits limits;
    // The sheet's XML takes some 45 bytes a row, close to 90000 in total, and so is well beyond
    // this. Packed it is much smaller, which is why the limit has to look at the unpacked size.
    limits.max_part_bytes = 10000;
    try {
        XlsxReader(file, limits).read_sheet(0);
        QFAIL("read past the cap");
    } catch (const XlsxError &e) {
        QVERIFY2(e.text().contains("too large"), qPrintable(e.text()));
    }
    // So is the number of parts.
    XlsxReadLimits few_parts;
    // A workbook needs at least its content types, two relationship parts, the workbook and a
    // sheet, so three is too few. Here the constructor has to refuse; no sheet is asked for.
    few_parts.max_parts = 3;
    try {
        XlsxReader reader(file, few_parts);
        QFAIL("read past the cap");
    } catch (const XlsxError &e) {
        QVERIFY2(e.text().contains("more than 3 parts"), qPrintable(e.text()));
    }
}

namespace {
// Rewrites the unpacked size that the archive's directory states for a part.
QByteArray with_stated_size(QByteArray zip, const QByteArray &part, quint32 size)
{
    // Walks the entries of the archive's central directory by their signature. The archive is
    // passed by value, so the caller's bytes stay as they are.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        // Reads a little-endian number of two bytes, counted from the current entry. The casts to
        // uchar matter: a plain char of 0x80 or more may be negative, and its sign bits would
        // spoil the result.
        const auto u16
            = [&](qsizetype o) { return quint16(uchar(zip[at + o]) | uchar(zip[at + o + 1]) << 8); };
        // In a directory entry the name starts at byte 46 and its length stands at byte 28.
        // Comparing the full length keeps a name that is a mere beginning of another from
        // matching.
        if (zip.mid(at + 46, u16(28)) != part)
            continue;
        // The unpacked size takes four bytes from offset 24, lowest first: 100 becomes 64 00 00 00
        // in hex. The header in front of the packed data is left alone, so the directory alone
        // tells the false size.
        for (int i = 0; i < 4; ++i)
            zip[at + 24 + i] = char((size >> (8 * i)) & 0xFF);
        return zip;
    }
    qFatal("part not in archive");
}
} // namespace

void TestXlsx::stated_sizes_are_not_trusted_data()
{
    QTest::addColumn<quint32>("stated");
    QTest::addColumn<QString>("reason");
    // The sheet unpacks to more than 100 bytes, so the data contradicts the directory and the file
    // counts as damaged.
    QTest::newRow("understated") << quint32(100) << "damaged";
    // Just under 4 GB. The value stays below 0xFFFFFFFF, which in a ZIP directory does not mean a
    // size but points to a 64-bit field elsewhere.
    QTest::newRow("overstated") << quint32(0xFFFFFFF0) << "too large";
}

void TestXlsx::stated_sizes_are_not_trusted()
{
    QFETCH(quint32, stated);
    QFETCH(QString, reason);
    Book book;
    book.sheets = { { "S", "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>" } };
    const QString file = save(QStringLiteral("stated.xlsx"),
        with_stated_size(book_bytes(book), "xl/worksheets/sheet1.xml", stated));
    try {
        read_active_sheet(file);
        QFAIL("read without a failure");
    } catch (const XlsxError &e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
}

void TestXlsx::writer_failures()
{
    const QString missing = path(QStringLiteral("no such folder/out.xlsx"));
    {
        // Neither the constructor nor write() complains about the missing folder; the path is
        // looked at when close() puts the file there.
        XlsxWorkbook wb(missing);
        wb.worksheet(QStringLiteral("S")).write(1, 1, "x");
        try {
            wb.close();
            QFAIL("closed without a failure");
        } catch (const XlsxError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("does not exist")), qPrintable(e.text()));
            // The path appears in the message the way the platform writes it, with backslashes on
            // Windows, so the expected text is converted too.
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(missing)), qPrintable(e.text()));
        }
    }
    // A folder in the way of the file stands in for a file held by another program.
    const QString blocked = path(QStringLiteral("blocked.xlsx"));
    QVERIFY(QDir().mkpath(blocked));
    {
        XlsxWorkbook wb(blocked);
        wb.worksheet(QStringLiteral("S"));
        QVERIFY_THROWS_EXCEPTION(XlsxError, wb.close());
    }
    // The failed save must leave the folder standing and not clear it away to make room.
    QVERIFY(QFileInfo(blocked).isDir());
#ifdef Q_OS_UNIX
    // Nor does a pipe get replaced by a file.
    const QString pipe = path(QStringLiteral("pipe_out.xlsx"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Both writers have to refuse a pipe, whichever one built the workbook.
    for (const bool streamed : { false, true }) {
        XlsxWriteOptions opts;
        opts.constant_memory = streamed;
        XlsxWorkbook wb(pipe, opts);
        wb.worksheet(QStringLiteral("S")).write(1, 1, "x");
        try {
            wb.close();
            QFAIL("saved over a pipe");
        } catch (const XlsxError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("not a file")), qPrintable(e.text()));
        }
        QVERIFY(!QFileInfo(pipe).isFile());
    }
#endif
    // A workbook saved over an older one replaces it whole; neither case leaves its
    // private build file behind.
    const QString older = path(QStringLiteral("older.xlsx"));
    {
        XlsxWorkbook wb(older);
        wb.worksheet(QStringLiteral("S")).write(1, 1, "old");
        wb.close();
    }
    {
        XlsxWorkbook wb(older);
        wb.worksheet(QStringLiteral("S")).write(1, 1, "new");
        wb.close();
    }
    // Row 1 is read explicitly, as the workbook has no header and the default would skip its only
    // row.
    QCOMPARE(XlsxReader(older).read_sheet(0, 1).rows.at(0).at(0).text(), QStringLiteral("new"));
    // The names begin with a dot, which hides them on Unix; without QDir::Hidden the list would be
    // empty even with files left behind.
    QVERIFY(QDir(tmp_.path()).entryList({ ".tmp_*" }, QDir::Files | QDir::Hidden).isEmpty());
    // Given up before close(): nothing is written.
    const QString abandoned = path(QStringLiteral("abandoned.xlsx"));
    {
        XlsxWorkbook wb(abandoned);
        wb.worksheet(QStringLiteral("S")).write(1, 1, "x");
    }
    QVERIFY(!QFile::exists(abandoned));

    // Kept open and not closed, since the point is that sheet names, positions and texts are
    // refused at the call that passes them.
    XlsxWorkbook wb(path(QStringLiteral("names.xlsx")));
    QVERIFY_THROWS_EXCEPTION(XlsxError, wb.worksheet(QStringLiteral("a/b")));
    // One character more than the 31 that a sheet name may have in Excel.
    QVERIFY_THROWS_EXCEPTION(XlsxError, wb.worksheet(QString(32, u'x')));
    // Rows count from 1, so 0 is outside the sheet. The line after it goes past the 32767
    // characters that a cell can hold.
    QVERIFY_THROWS_EXCEPTION(XlsxError, wb.worksheet(QStringLiteral("S")).write(0, 1, "x"));
    QVERIFY_THROWS_EXCEPTION(XlsxError, wb.worksheet(QStringLiteral("S")).write(1, 1, QString(40000, u'x')));
}

void TestXlsx::libreoffice_fixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("date1904");
    QTest::newRow("1900 dates") << "libreoffice_1900.xlsx" << false;
    QTest::newRow("1904 dates") << "libreoffice_1904.xlsx" << true;
}

void TestXlsx::libreoffice_fixture()
{
    QFETCH(QString, file);
    QFETCH(bool, date1904);
    const QString fixture = QStringLiteral(TMU_TEST_DATA "/xlsx/") + file;
    const XlsxReader reader(fixture);
    QCOMPARE(reader.uses_1904_dates(), date1904);
    QCOMPARE(reader.sheet_names(), QStringList({ "Data", "Readme" }));
    const SheetRows rows = read_active_sheet(fixture);
    QCOMPARE(rows.sheet_name, QStringLiteral("Data"));
    QCOMPARE(rows.column_count, 7);
    QCOMPARE(rows.rows.size(), std::size_t(3));
    // Both fixtures are held against these same values, so the two date systems have to lead to
    // equal dates. 28 February 1900 is a hard case in either: it lies just before the phantom day
    // of one system and before day 0 of the other.
    const std::vector<CellValue> row2 { "  P-001 ", qint64(525917), 12.5, true, utc(2024, 3, 5),
        utc(1900, 2, 28, 13, 30), qint64(1051834) };
    QCOMPARE(rows.rows[0], row2);
    // The blank row between the two others is kept and filled with seven empty values, so the rows
    // after it stay at their places.
    QCOMPARE(rows.rows[1], std::vector<CellValue>(7));
    const std::vector<CellValue> row4 { QString::fromUtf8("Straße"), CellValue(), CellValue(), CellValue(),
        CellValue(), CellValue(), err("#DIV/0!") };
    QCOMPARE(rows.rows[2], row4);
    // The reader hands over the text with its blanks; xl_str is the step that takes them off.
    QCOMPARE(detail::xl_str(rows.rows[0][0]), QStringLiteral("P-001"));
}

void TestXlsx::special_paths_are_refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << tmp_.path() << "is a folder";
#ifdef Q_OS_UNIX
    const QString fifo = path(QStringLiteral("pipe.xlsx"));
    // The pipe is made once and then reused, because mkfifo fails on a name that exists.
    if (!QFile::exists(fifo) && ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        qFatal("no fifo");
    // Opening a pipe for reading waits for a writer: this would hang.
    QTest::newRow("pipe") << fifo << "not a regular file";
    // Reading this device does not come to an end, so it has to be refused for what it is and not
    // after a count of its bytes.
    QTest::newRow("device") << "/dev/zero"
                            << "not a regular file";
#endif
}

void TestXlsx::special_paths_are_refused()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    try {
        read_active_sheet(file);
        QFAIL("read without a failure");
    } catch (const XlsxError &e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
        // The message has to name the path as well, so that a user who picked several files knows
        // which one is meant.
        QVERIFY2(e.text().contains(QDir::toNativeSeparators(file)), qPrintable(e.text()));
    }
    // Too big a file is refused before anything is unpacked.
    Book book;
    book.sheets = { { "S", "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>" } };
    XlsxReadLimits limits;
    // No workbook archive with its several parts fits into 100 bytes. The last line of the test
    // reads the same file under default limits, to show that the file itself is sound.
    limits.max_file_bytes = 100;
    const QString small = save(QStringLiteral("small.xlsx"), book_bytes(book));
    QVERIFY_THROWS_EXCEPTION(XlsxError, XlsxReader(small, limits));
    QCOMPARE(XlsxReader(small).read_sheet(0).rows.size(), std::size_t(1));
}

void TestXlsx::escapes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("replaced"); // the reader says it put U+FFFD for a lone surrogate
    // The text is split into two literals because a hex escape in C++ takes as many digits as
    // follow: "\x01b" would be one character, 0x1B.
    QTest::newRow("control character") << QByteArray("a_x0001_b")
                                       << QStringLiteral("a\x01"
                                                         "b")
                                       << false;
    QTest::newRow("lower-case hex") << QByteArray("_x00e9_") << QStringLiteral("\u00e9") << false;
    // The escape for the underscore is decoded to "_", which gives "W_x0041_1". The result now
    // looks like an escape, but must not be decoded a second time, or it would end as "WA1".
    QTest::newRow("escaped underscore")
        << QByteArray("W_x005F_x0041_1") << QStringLiteral("W_x0041_1") << false;
    QTest::newRow("lone high surrogate") << QByteArray("P_xD800_1") << QStringLiteral("P\uFFFD1") << true;
    QTest::newRow("lone low surrogate") << QByteArray("_xDC00_") << QStringLiteral("\uFFFD") << true;
    QTest::newRow("two high surrogates")
        << QByteArray("_xD800__xD800_") << QStringLiteral("\uFFFD\uFFFD") << true;
    // Two escapes that form a surrogate pair make one character outside the basic range and count
    // as sound; just halves without a partner are replaced.
    QTest::newRow("escaped pair") << QByteArray("_xD83C__xDFED_") << QString::fromUtf8("\xF0\x9F\x8F\xAD")
                                  << false;
    // A U+FFFD that the file itself contains is passed on unchanged and is not reported as a
    // replacement made by the reader.
    QTest::newRow("replacement character as such")
        << QByteArray("\xEF\xBF\xBD") << QStringLiteral("\uFFFD") << false;
    // "0x12" is four characters long, and a number conversion with base 16 may accept it with its
    // prefix. An escape needs exactly four hex digits, so both texts stay as they are.
    QTest::newRow("not hex") << QByteArray("_x0x12_ _x12_") << QStringLiteral("_x0x12_ _x12_") << false;
}

void TestXlsx::escapes()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QFETCH(bool, replaced);
    Book book;
    book.shared_strings = "<si><t>" + stored + "</t></si>";
    book.sheets = { { "S",
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>" + stored
            + "</t></is></c><c r=\"C2\" t=\"str\"><v>" + stored + "</v></c></row>" } };
    // The same text is stored in three ways, as a shared, an inline and a formula text, and has to
    // be decoded alike in each.
    QCOMPARE(row2_of(book), std::vector<CellValue>({ text, text, text }));

    // Each kind of text cell reports a replacement, by the quick scan and by the full reader.
    const QByteArray cells[] = { "<c r=\"A2\" t=\"s\"><v>0</v></c>",
        "<c r=\"A2\" t=\"inlineStr\"><is><t>" + stored + "</t></is></c>",
        "<c r=\"A2\" t=\"str\"><v>" + stored + "</v></c>" };
    for (const QByteArray &cell : cells) {
        Book one;
        // The shared table is added just for the cell that uses it. In the two other cases a
        // report of replaced characters can then come from the cell alone.
        if (cell.contains("t=\"s\""))
            one.shared_strings = book.shared_strings;
        one.sheets = { { "S", "<row r=\"2\">" + cell + "</row>" } };
        const QString file = save(QStringLiteral("one.xlsx"), book_bytes(one));
        for (const bool fast : { true, false }) {
            XlsxReadOptions options;
            options.fast_sheet_scan = fast;
            const SheetRows rows = XlsxReader(file, {}, {}, options).read_sheet(0);
            QCOMPARE(rows.rows.front(), std::vector<CellValue>({ text }));
            QVERIFY2(rows.replaced_characters == replaced, cell.constData());
        }
    }
}

// A text holding what looks like an escape is written so that it reads back as written.
void TestXlsx::literal_escapes_survive_both_writers()
{
    // The first three hold a complete escape and would change on reading unless the writer escapes
    // their underscores. The fourth has too few digits in one place and no closing underscore in
    // the other, and the tab is an ordinary character in XML.
    const QStringList texts { "W_x0041_1", "_x005F_", "a_xd800_b_x0009_", "_x12_ _x0041", "tab\there" };
    for (const bool streamed : { false, true }) {
        const QString file = path(streamed ? QStringLiteral("esc_s.xlsx") : QStringLiteral("esc_l.xlsx"));
        XlsxWriteOptions opts;
        opts.constant_memory = streamed;
        {
            XlsxWorkbook wb(file, opts);
            const XlsxSheet ws = wb.worksheet(QStringLiteral("S"));
            for (int i = 0; i < texts.size(); ++i)
                ws.write_string(i + 1, 1, texts[i]);
            wb.close();
        }
        // The texts start in row 1, so reading has to start there too.
        const SheetRows rows = XlsxReader(file).read_sheet(0, 1);
        QCOMPARE(rows.rows.size(), std::size_t(texts.size()));
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(rows.rows[std::size_t(i)][0].text(), texts[i]);
    }
}

// Memory follows the cells holding values, however far apart they are.
void TestXlsx::far_cells_stay_sparse()
{
    Book book;
    book.sheets = { { "S",
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>H</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"XFC2\" s=\"0\"/></row>"
        "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>far</t></is></c></row>" } };
    const QString file = save(QStringLiteral("far.xlsx"), book_bytes(book));
    // The extent covers some 17 thousand million places, yet the file is tiny. Storage that
    // followed the extent would run out of memory here.
    QVERIFY(QFileInfo(file).size() < 2000);
    const SheetRows rows = read_active_sheet(file);
    QCOMPARE(rows.column_count, 16384);
    // Rows 2 to 1048576, the last row a sheet can have.
    QCOMPARE(rows.rows.size(), std::size_t(1048575));
    // The two values are A2 and XFD1048576. The header is not read, and XFC2 has a style but no
    // value.
    QCOMPARE(rows.rows.value_count(), std::size_t(2));
    QCOMPARE(rows.rows.filled_rows().size(), std::size_t(2));
    QCOMPARE(rows.rows[0][0], CellValue(qint64(1)));
    QCOMPARE(rows.rows.back()[16383], CellValue("far"));
    // Row views count from 0 at the first row read, so sheet row 1048576 has index 1048574.
    QCOMPARE(rows.rows.back().index(), 1048574);
    // A place without a stored value can still be asked for and gives an empty one.
    QVERIFY(rows.rows[500000][7].is_empty());

    // Styled cells without values, far away, add nothing.
    book.sheets = { { "S",
        "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\" s=\"1\"/>"
        "<c r=\"XFD1048576\"><v></v></c></row>" } };
    const SheetRows styled = read_active_sheet(save(QStringLiteral("styled.xlsx"), book_bytes(book)));
    // An empty value element counts like none at all, so neither of the two cells in the far
    // corner stretches the extent.
    QCOMPARE(styled.column_count, 1);
    QCOMPARE(styled.rows.size(), std::size_t(1));

    // The number of values is capped.
    XlsxReadLimits limits;
    limits.max_cells = 1;
    try {
        // From row 1 on the first file holds three values, H, 1 and far, so a limit of one is
        // passed.
        XlsxReader(file, limits).read_sheet(0, 1);
        QFAIL("read past the cap");
    } catch (const XlsxError &e) {
        QVERIFY2(e.text().contains("too large"), qPrintable(e.text()));
    }
}

void TestXlsx::cells_out_of_order_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QString>("rows"); // from row 1, "/" between rows, "," between cells
    // Row 1 gives "1,,3", the missing row 2 gives three empty places, and row 3 gives ",4,". Rows
    // are filled up to the widest one, so the commas show the extent as well as the values.
    QTest::newRow("in order") << QByteArray(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c></row><row r=\"3\"><c "
        "r=\"B3\"><v>4</v></c></row>")
                              << "1,,3/,,/,4,";
    // The two leading rows are in order and can be taken straight in; the return to row 1 then
    // forces sorting of what has already been stored.
    QTest::newRow("rows reversed after an ordered start") << QByteArray(
        "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
        "<row r=\"1\"><c r=\"B1\"><v>1</v></c></row>") << ",1/2,/3,";
    QTest::newRow("cells reversed in a row") << QByteArray(
        "<row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"B1\"><v>2</v></c><c "
        "r=\"A1\"><v>1</v></c></row>") << "1,2,3";
    QTest::newRow("a cell twice: the later wins") << QByteArray(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>5</v></c><c "
        "r=\"B1\"><v>6</v></c></row>") << "5,6";
    // Row 1 is given twice, and the second time it replaces a value from the first: B1 goes from 1
    // to 3 while A1 keeps its 2.
    QTest::newRow("a cell twice out of order")
        << QByteArray("<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row><row "
                      "r=\"1\"><c r=\"B1\"><v>3</v></c></row>")
        << "2,3";
}

// Files list cells in order and the reader takes them straight in; anything else is sorted,
// the later of two cells in one place winning, by both readers.
void TestXlsx::cells_out_of_order()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QString, rows);
    Book book;
    book.sheets = { { "S", sheet } };
    const QString file = save(QStringLiteral("order.xlsx"), book_bytes(book));
    for (const bool quick : { true, false }) {
        QStringList seen;
        // The loop binds to a data member of the returned result, which keeps the whole result
        // alive until the loop ends. Fetching the rows through a function that returns a reference
        // would not guarantee this.
        for (const SheetRow row : read_with(file, quick).rows) {
            QStringList cells;
            for (const CellValue &c : row)
                cells << (c.is_empty() ? QString() : QString::number(c.integer()));
            seen << cells.join(QLatin1Char(','));
        }
        QCOMPARE(seen.join(QLatin1Char('/')), rows);
    }
}

// A column remembers the cells it read and takes their values again for cells written the
// same way: a different type, style or anything more in the cell must still be read anew.
void TestXlsx::cells_written_alike_keep_their_own_values()
{
    Book book;
    book.styles = styles_with_format(14); // cell format 1 shows dates
    book.shared_strings = "<si><t>zero</t></si><si><t>one</t></si>";
    // These pieces follow the cell's reference: the rest of the attributes, the closing bracket
    // and the content. Most contain the same "<v>1</v>", so a reader that goes by the value alone
    // would repeat the wrong result from the row above.
    const char *const cells[] = {
        "t=\"s\"><v>1</v>",
        "><v>1</v>",
        "s=\"1\"><v>1</v>",
        "t=\"s\"><v>1</v>",
        "><v>1</v><v>2</v>",
        "><v>1</v>",
        "t=\"b\"><v>1</v>",
        "t=\"inlineStr\"><is><t>1</t></is>",
        "t=\"s\"><v>1</v> ",
        "t=\"s\"><v>1</v><!-- -->",
    };
    QByteArray sheet;
    int r = 2;
    for (const char *c : cells) {
        const QByteArray n = QByteArray::number(r++);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" " + c + "</c></row>";
    }
    book.sheets = { { "S", sheet } };
    const QString file = save(QStringLiteral("alike.xlsx"), book_bytes(book));
    // The same 1 stands for the shared text "one", the number 1, the first day of 1900, true, or
    // the text "1". With two value elements the later one counts, giving 2, and a blank or comment
    // after the value changes nothing.
    const std::vector<CellValue> want { CellValue("one"), CellValue(qint64(1)), CellValue(utc(1900, 1, 1)),
        CellValue("one"), CellValue(qint64(2)), CellValue(qint64(1)), CellValue(true), CellValue("1"),
        CellValue("one"), CellValue("one") };
    for (const bool quick : { true, false }) {
        XlsxReadOptions options;
        options.fast_sheet_scan = quick;
        const XlsxReader reader(file, {}, {}, options);
        const SheetRows rows = reader.read_sheet(0, 2);
        QCOMPARE(rows.rows.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            QCOMPARE(rows.rows[i][0], want[i]);
    }

    // A prefix declared on one row only: the same cell on the next row is damaged.
    book.sheets = { { "S",
        "<row r=\"2\" xmlns:y=\"urn:y\"><c r=\"A2\"><v y:z=\"1\">5</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v y:z=\"1\">5</v></c></row>" } };
    const QString prefixed = save(QStringLiteral("prefix.xlsx"), book_bytes(book));
    // Both readers have to refuse, because y is unknown on row 3. Had just one refused, the helper
    // would have recorded a failure of its own, so its result false cannot hide a disagreement
    // here.
    QVERIFY(!compare_readers(prefixed));
}

void TestXlsx::shared_strings_compact_and_capped()
{
    // A small file of many shared texts, the last one used by a cell.
    Book book;
    QByteArray sst;
    const int n = 200000;
    // An entry takes 17 bytes, so this is enough room for the loop without the array growing again
    // and again.
    sst.reserve(n * 18);
    for (int i = 0; i < n - 1; ++i)
        sst += "<si><t>x</t></si>";
    // The last entry is made of two runs, so finding "last" shows both that the index reaches the
    // end and that runs are joined in a large table.
    sst += "<si><r><t>la</t></r><r><t>st</t></r></si>";
    book.shared_strings = sst;
    book.sheets = { { "S",
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>" + QByteArray::number(n - 1)
            + "</v></c><c r=\"B2\" t=\"s\"><v>0</v></c></row>" } };
    const QString file = save(QStringLiteral("sst.xlsx"), book_bytes(book));
    QVERIFY(QFileInfo(file).size() < 100000);
    QCOMPARE(read_active_sheet(file).rows.at(0), std::vector<CellValue>({ "last", "x" }));
    for (const bool quick : { true, false }) {
        XlsxReadOptions options;
        options.fast_sheet_scan = quick;
        QCOMPARE(XlsxReader(file, {}, {}, options).read_sheet(0).rows.at(0)[0], CellValue("last"));
        for (int cap = 0; cap < 2; ++cap) {
            XlsxReadLimits capped;
            // The table has 200000 entries, one more than allowed here. The other limit counts
            // characters: 199999 times "x" and the four of "last" make 200003, which is just over
            // 200000.
            if (cap == 0)
                capped.max_shared_strings = n - 1;
            else
                capped.max_shared_chars = n;
            try {
                // The refusal comes from the constructor: the shared texts are read when the
                // workbook is opened, before a sheet is asked for.
                XlsxReader reader(file, capped, {}, options);
                QFAIL("read past the cap");
            } catch (const XlsxError &e) {
                QVERIFY2(e.text().contains("too large") && e.text().contains("shared texts"),
                    qPrintable(e.text()));
            }
        }
    }
}

// The rows of a sheet as text, with each cell's column and kind, or the refusal's text; the
// number of pieces its quick scan was joined from goes to pieces.
static QString outcome(const QByteArray &zip, const XlsxReadLimits &limits, const XlsxReadOptions &options,
    int *pieces = nullptr)
{
    // The buffer works on an array that has to outlive it, and the reader keeps using the device
    // until the sheet is read. The order of these declarations takes care of that, as they are
    // destroyed in reverse.
    QByteArray bytes = zip;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    // Built outside the try block, so a workbook that cannot even be opened does not pass for a
    // refused sheet.
    const XlsxReader reader(&device, limits, {}, options);
    QString out;
    try {
        const SheetRows rows = reader.read_sheet(0, 2);
        out = QStringLiteral("%1 columns, %2 rows").arg(rows.column_count).arg(rows.rows.size());
        // Rows with values are listed with their index, so a row that moved by one place changes
        // the text even if its cells are right.
        for (const SheetRow row : rows.rows.filled_rows()) {
            out += QStringLiteral("\n%1:").arg(row.index());
            for (const SheetCell &c : row.cells())
                out += QStringLiteral(" %1=%2").arg(c.col).arg(c.value.debug_text());
        }
    } catch (const XlsxError &e) {
        out = QStringLiteral("refused: ") + e.text();
    }
    // Asked for after the read, and after a refusal as well, since pieces may have been joined
    // before the error was met.
    if (pieces)
        *pieces = reader.scan_pieces();
    return out;
}

void TestXlsx::split_scan_matches_one_pass_data()
{
    QTest::addColumn<QByteArray>("sheet"); // content of <sheetData>
    QTest::addColumn<int>("max_cells"); // 0: the default
    // The table does not state whether a sheet is read or refused, as that comes from the single
    // pass. This column guards against a test in which the scan falls back to one pass for each
    // cut and so proves nothing.
    QTest::addColumn<bool>("joined"); // some cut gives pieces that are joined

    const auto row = [](int r, const QByteArray &cells) {
        return "<row r=\"" + QByteArray::number(r) + "\">" + cells + "</row>";
    };
    // Makes rows with one number each, in column A and equal to the row: values(2, 3) gives 2 in
    // A2 and 3 in A3. A mix-up of rows then shows in the values.
    const auto values = [&](int from, int to) {
        QByteArray out;
        for (int r = from; r <= to; ++r)
            out += row(r, "<c r=\"A" + QByteArray::number(r) + "\"><v>" + QByteArray::number(r) + "</v></c>");
        return out;
    };
    // The percent sign stands for the row number and is replaced where the cells are used.
    const QByteArray dated = "<c r=\"A%\" t=\"s\"><v>1</v></c><c r=\"B%\"><v>12</v></c>"
                             "<c r=\"C%\" s=\"1\"><v>45000.5</v></c>";
    QTest::newRow("kinds, styles, dates, empty rows")
        << row(1, "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"E1\" t=\"b\"><v>x</v></c>")
            + row(2, QByteArray(dated).replace('%', "2")) + "<row r=\"3\"/><row r=\"4\" spans=\"1:3\"></row>"
            + row(5,
                "<c r=\"A5\" t=\"inlineStr\"><is><t>in &amp; line</t></is></c><c r=\"B5\" "
                "t=\"str\"><v>f</v></c>"
                "<c r=\"D5\" t=\"e\"><v>#N/A</v></c>")
            + row(6, QByteArray(dated).replace('%', "6"))
            + row(7,
                "<c r=\"A7\" t=\"s\"><v>2</v></c><c r=\"B7\" s=\"1\"><v>12</v></c><c "
                "r=\"C7\"><v>45000.5</v></c>")
            + row(9, "<c r=\"A9\" t=\"d\"><v>2024-02-29T10:00:00</v></c><c r=\"B9\"><v>1.5e3</v></c>")
        << 0 << true;
    QTest::newRow("out of order, a place written twice") << row(4, "<c r=\"B4\"><v>1</v></c>")
            + row(2, "<c r=\"A2\"><v>2</v></c>") + row(4, "<c r=\"B4\"><v>3</v></c><c r=\"A4\"><v>4</v></c>")
            + row(3, "<c r=\"C3\"><v>5</v></c>") << 0 << true;
    QTest::newRow("a row written again")
        << row(2, "<c r=\"A2\"><v>1</v></c>") + row(2, "<c r=\"B2\"><v>2</v></c>")
            + row(2, "<c r=\"B2\"><v>3</v></c>") + row(3, "<c r=\"A3\"><v>4</v></c>")
        << 0 << true;
    QTest::newRow("a row going on in order") << row(2, "<c r=\"A2\"><v>1</v></c>")
            + row(2, "<c r=\"B2\"><v>2</v></c><c r=\"C2\"><v>3</v></c>") + row(3, "<c r=\"A3\"><v>4</v></c>")
                                             << 0 << true;
    QTest::newRow("unnumbered rows and cells")
        << row(2, "<c><v>1</v></c><c><v>2</v></c>") + "<row spans=\"1:1\"><c><v>3</v></c></row>"
            + "<row><c r=\"C4\"><v>4</v></c><c><v>5</v></c></row>" + row(7, "<c><v>6</v></c>")
        << 0 << true;
    // A later piece may meet its bad value before the first piece has come to B4. The joined
    // result must still give the refusal that one pass gives.
    QTest::newRow("bad values early and late")
        << values(2, 3) + row(4, "<c r=\"B4\" t=\"b\"><v>maybe</v></c>") + values(5, 7)
            + row(8, "<c r=\"A8\" t=\"s\"><v>7</v></c>") + values(9, 10)
        << 0 << true;
    QTest::newRow("a bad value late")
        << values(2, 7) + row(8, "<c r=\"A8\" t=\"s\"><v>7</v></c>") << 0 << true;
    QTest::newRow("a bad row number late")
        << values(2, 6) + "<row r=\"0\"><c><v>1</v></c></row>" << 0 << true;
    QTest::newRow("a bad cell name late") << values(2, 6) + row(7, "<c r=\"A0\"><v>1</v></c>") << 0 << true;
    QTest::newRow("CDATA late, for the full reader") << values(2, 6)
            + row(7, "<c r=\"A7\" t=\"inlineStr\"><is><t><![CDATA[x]]></t></is></c>")
            + values(8, 9) << 0 << false;
    // Here a bad value comes before the CDATA section, and pieces are joined, unlike in the case
    // above where the sheet goes to the full reader.
    QTest::newRow("CDATA after a bad value") << values(2, 3) + row(4, "<c r=\"A4\" t=\"b\"><v>2</v></c>")
            + values(5, 6) + row(7, "<c r=\"A7\" t=\"inlineStr\"><is><t><![CDATA[x]]></t></is></c>")
                                             << 0 << true;
    // A cut inside the comment finds a row tag next that is not a row. The piece starting there
    // must not be used as if it were one.
    QTest::newRow("a row tag in a comment")
        << values(2, 4) + "<!-- <row r=\"9\"><c r=\"A9\"><v>9</v></c></row> -->" + values(5, 7) << 0 << true;
    QTest::newRow("a row tag in an instruction")
        << values(2, 4) + "<?keep <row r=\"9\"?>" + values(5, 7) << 0 << true;
    QTest::newRow("a row inside another element")
        << values(2, 3) + "<x>" + values(4, 5) + "</x>" + values(6, 7) << 0 << true;
    QTest::newRow("a row tag inside a cell")
        << values(2, 3) + row(4, "<c r=\"A4\"><v>1</v><row r=\"5\"/></c>") + values(6, 7) << 0 << true;
    // Read on with the wrong elements open, the pieces would close the root and be done.
    QTest::newRow("an element left open around rows") << values(2, 3) + "<x>" + values(4, 7) << 0 << false;
    QTest::newRow("text between rows") << values(2, 3) + " x " + values(4, 5) << 0 << true;
    QTest::newRow("a prefix declared on one row only")
        << values(2, 3) + "<row r=\"4\" xmlns:y=\"urn:y\"><c r=\"A4\" y:z=\"1\"><v>1</v></c></row>"
            + "<row r=\"5\"><c r=\"A5\" y:z=\"1\"><v>1</v></c></row>" + values(6, 7)
        << 0 << false;
    QTest::newRow("a second root") << values(2, 3) + "</sheetData></worksheet><worksheet><sheetData>"
            + values(4, 5) << 0 << false;
    // Ten values in rows 2 to 11. The cap holds for the sheet as a whole, so values have to be
    // added up over the pieces; a piece that looks at its own count alone would let eleven
    // through.
    const QByteArray ten = values(2, 11);
    QTest::newRow("as many values as the cap") << ten << 10 << true;
    QTest::newRow("one value over the cap") << ten << 9 << true;
    QTest::newRow("a bad value after the cap's last")
        << ten + row(12, "<c r=\"A12\" t=\"b\"><v>2</v></c>") << 10 << true;
    QTest::newRow("a bad value after the cap is passed")
        << ten + row(12, "<c r=\"A12\" t=\"b\"><v>2</v></c>") << 9 << true;
}

// Pieces of a sheet scanned apart and joined read exactly as one pass: the same rows, or the
// same refusal, wherever the cuts fall.
void TestXlsx::split_scan_matches_one_pass()
{
    QFETCH(QByteArray, sheet);
    QFETCH(int, max_cells);
    QFETCH(bool, joined);
    Book book;
    book.shared_strings = "<si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si>";
    book.styles = styles_with_format(14);
    // The whole sheet is given as text so that its length is known and cuts can be placed at exact
    // bytes, outside the rows as well.
    book.whole_first_sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + sheet + "</sheetData></worksheet>";
    book.sheets = { { "S", QByteArray() } };
    const QByteArray zip = book_bytes(book);
    XlsxReadLimits limits;
    if (max_cells > 0)
        limits.max_cells = max_cells;
    XlsxReadOptions one;
    // A threshold that no sheet reaches, which forces the single pass whose result is the
    // yardstick. The check on pieces below makes sure of it.
    one.split_scan_bytes = std::numeric_limits<qint64>::max();
    int pieces = -1;
    const QString want = outcome(zip, limits, one, &pieces);
    QVERIFY(pieces <= 1);

    XlsxReadOptions split = one;
    // With a threshold of 0 even these small sheets are split.
    split.split_scan_bytes = 0;
    const qint64 size = book.whole_first_sheet.size();
    // First comes one cut at each byte from 0 to the end, including the middle of tags, names and
    // entities. After that come many cuts at once, 5, 11 and 29 bytes apart, where most pieces
    // hold no complete row.
    std::vector<std::vector<qint64>> cut_sets;
    for (qint64 at = 0; at <= size; ++at)
        cut_sets.push_back({ at });
    for (const qint64 step : { 5, 11, 29 }) {
        std::vector<qint64> cuts;
        for (qint64 at = step; at < size; at += step)
            cuts.push_back(at);
        cut_sets.push_back(cuts);
    }
    int joins = 0;
    for (const std::vector<qint64> &cuts : cut_sets) {
        split.split_scan_cuts = cuts;
        const QString got = outcome(zip, limits, split, &pieces);
        // The text names the first cut and the number of cuts, enough to repeat a failing case. A
        // set of cuts is not empty, since the XML around the rows is already longer than the
        // widest step.
        QVERIFY2(got == want,
            qPrintable(QStringLiteral("cut at %1 (of %2 cuts):\n%3\n-- one pass:\n%4")
                           .arg(cuts.front())
                           .arg(cuts.size())
                           .arg(got, want)));
        if (pieces > 1)
            ++joins;
    }
    QCOMPARE(joins > 0, joined);
}

// Evenly cut, as the import of a large sheet is, with every kind of cell on many rows.
void TestXlsx::split_scan_of_a_large_sheet()
{
    Book book;
    book.shared_strings = "<si><t>zero</t></si><si><t>one</t></si>";
    book.styles = styles_with_format(14);
    QByteArray sheet;
    for (int r = 1; r <= 3000; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r % 2)
            + "</v></c><c r=\"B" + n + "\"><v>" + QByteArray::number(r % 7) + "</v></c>";
        // The last digit varies, so row 3 holds 45003 and row 6 holds 45001, both shown as dates.
        // Columns C and D are missing on most rows, which leaves gaps for the join to keep.
        if (r % 3 == 0)
            sheet += "<c r=\"C" + n + "\" s=\"1\"><v>4500" + QByteArray::number(r % 5) + "</v></c>";
        if (r % 5 == 0)
            sheet += "<c r=\"D" + n + "\" t=\"inlineStr\"><is><t>r" + n + "</t></is></c>";
        sheet += "</row>";
    }
    book.sheets = { { "S", sheet } };
    const QByteArray zip = book_bytes(book);
    XlsxReadOptions one;
    one.split_scan_bytes = std::numeric_limits<qint64>::max();
    const QString want = outcome(zip, {}, one);
    // Fixes the yardstick itself: columns A to D, and rows 2 to 3000 because reading starts at row
    // 2.
    QVERIFY(want.startsWith(QLatin1String("4 columns, 2999 rows")));
    // Zero leaves the number of pieces to the reader, which may depend on the machine, so that
    // case is checked against a range. A number asked for has to be met exactly.
    for (const int wanted : { 0, 2, 4 }) {
        XlsxReadOptions split;
        split.split_scan_bytes = 0;
        split.split_scan_pieces = wanted;
        int pieces = 0;
        QCOMPARE(outcome(zip, {}, split, &pieces), want);
        if (wanted > 0)
            QCOMPARE(pieces, wanted);
        else
            QVERIFY(pieces >= 1 && pieces <= 4);
    }
}

void TestXlsx::cell_types_data()
{
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<CellValue>("value");
    // Type d holds a date as ISO text in place of a number. The lambda wraps such a text in a cell
    // at A2.
    const auto d = [](const char *text) { return QByteArray("<c r=\"A2\" t=\"d\"><v>") + text + "</v></c>"; };
    QTest::newRow("d date and time") << false << d("2024-03-05T10:20:30")
                                     << CellValue(utc(2024, 3, 5, 10, 20, 30));
    QTest::newRow("d with zone") << false << d("2024-03-05T10:20:30.250Z")
                                 << CellValue(utc(2024, 3, 5, 10, 20, 30, 250));
    QTest::newRow("d date only") << false << d("2024-03-05") << CellValue(utc(2024, 3, 5));
    // The same convention as a time-only number cell (0.4237...) and a duration.
    QTest::newRow("d time of day") << false << d("10:10:10") << CellValue(utc(1899, 12, 30, 10, 10, 10));
    QTest::newRow("d duration") << false << d("PT0H11M0.000S") << CellValue(utc(1899, 12, 30, 0, 11));
    // Sixty-one and a half days after 30 December 1899 is noon on 1 March 1900, the same reckoning
    // as for a number shown as "[h]".
    QTest::newRow("d duration of days") << false << d("P61DT12H") << CellValue(utc(1900, 3, 1, 12));
    QTest::newRow("d time of day, 1904") << true << d("06:00:00") << CellValue(utc(1904, 1, 1, 6));
    // A date text that cannot be read becomes an error value in its cell and leaves the rest of
    // the sheet readable, unlike a bad number, which refuses the sheet. A duration in months ends
    // the same way, as a month has no fixed length.
    QTest::newRow("d unreadable") << false << d("next Tuesday") << err("#VALUE!");
    QTest::newRow("d months") << false << d("P1M") << err("#VALUE!");
    QTest::newRow("d empty") << false << d("") << CellValue();
    QTest::newRow("s empty") << false << QByteArray("<c r=\"A2\" t=\"s\"><v></v></c>") << CellValue();
    QTest::newRow("s without v") << false << QByteArray("<c r=\"A2\" t=\"s\"/>") << CellValue();
}

void TestXlsx::cell_types()
{
    QFETCH(bool, date1904);
    QFETCH(QByteArray, cell);
    QFETCH(CellValue, value);
    Book book;
    book.date1904 = date1904;
    // Named by the relationships, absent from the archive: no shared texts at all.
    book.shared_strings = "";
    book.shared_strings_part_missing = true;
    // B2 gives the row a value, so it is returned even in the cases where A2 turns out empty.
    book.sheets = { { "S", "<row r=\"2\">" + cell + "<c r=\"B2\"><v>1</v></c></row>" } };
    QCOMPARE(row2_of(book), std::vector<CellValue>({ value, qint64(1) }));
}

void TestXlsx::number_formats_of_cells_only()
{
    // Format 164 is a plain number for cells; a conditional format's own 164 is a date.
    const QByteArray styles
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
          "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></numFmts>"
          "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
          "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></dxf></dxfs>"
          "</styleSheet>";
    Book book;
    book.styles = styles;
    book.sheets = { { "S", "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45356</v></c></row>" } };
    // If the second definition of 164 replaced the first, the cell would come back as 5 March 2024
    // instead of the number.
    QCOMPARE(row2_of(book), std::vector<CellValue>({ qint64(45356) }));
}

void TestXlsx::date_system_from_the_main_workbook_pr()
{
    // Recent spreadsheet programs add a workbookPr of their own namespace in an extension.
    Book book;
    book.date1904 = true;
    // The element in the extension shares its local name with the real one but says nothing about
    // dates. A reader that ignored the namespace could fall back to 1900, and 43894 would then be
    // 4 March 2020.
    book.workbook_tail = "<extLst><ext uri=\"{x}\" "
                         "xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\">"
                         "<x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst>";
    book.styles = styles_with_format(14);
    book.sheets = { { "S", "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>43894</v></c></row>" } };
    const QString file = save(QStringLiteral("mac.xlsx"), book_bytes(book));
    QVERIFY(XlsxReader(file).uses_1904_dates());
    QCOMPARE(read_active_sheet(file).rows.at(0)[0], CellValue(utc(2024, 3, 5)));
}

void TestXlsx::binary_workbooks_and_backslash_names()
{
    // The relationships name a main part ending in .bin. The workbook is to be recognised by that,
    // though the file itself is called .xlsx, and refused with a message saying what to do
    // instead.
    const QByteArray rels
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"xl/workbook.bin\"/></Relationships>";
    const QString xlsb = save(QStringLiteral("binary.xlsx"),
        zip_bytes({ { "[Content_Types].xml", "<Types/>" }, { "_rels/.rels", rels },
            { "xl/workbook.bin", "\x83\x01" } }));
    try {
        XlsxReader reader(xlsb);
        QFAIL("read a binary workbook");
    } catch (const XlsxError &e) {
        QVERIFY2(e.text().contains("binary workbooks are not supported") && e.text().contains(".xlsx"),
            qPrintable(e.text()));
    }

    Book book;
    book.shared_strings = "<si><t>shared</t></si>";
    book.sheets = { { "S", "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>" } };
    // Changes the names in the archive alone, "xl/workbook.xml" to "xl\workbook.xml" for instance.
    // The relationships inside the parts keep their slashes, so the reader has to treat both
    // spellings as one name.
    Parts parts = book_parts(book);
    for (auto &part : parts)
        part.first.replace(u'/', u'\\');
    const QString file = save(QStringLiteral("backslash.xlsx"), zip_bytes(parts));
    QCOMPARE(read_active_sheet(file).rows.at(0)[0], CellValue("shared"));
}

// Runs the tests with a core application, so no display is needed. The class is declared in a
// source file, which is why the generated moc file has to be included after it.
QTEST_GUILESS_MAIN(TestXlsx)
#include "test_xlsx.moc"
