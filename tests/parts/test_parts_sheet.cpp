// The parts sheet: workbooks written by other programs, the template, the import rules and the
// command-line tool.
#include "../xlsx/xlsx_test_util.h"
#include "support/project_fixture.h"
#include "support/records_builder.h"

#include "exchange/parts_sheet.h"
#include "model/data_store.h"
#include "model/project_file.h"
#include "xlsx/sheet_helpers.h"
#include "xlsx/xlsx_reader.h"
#include "xlsx/xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace tmu;

// The data tables pass CellValue through QVariant in addColumn and QFETCH, which needs the type
// known to Qt's meta-type system. The macro has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(tmu::CellValue)

namespace {

// TMU_TEST_DATA has to expand to a string literal, as it is joined with "/parts/" at compile time.
// The closing slash lets tests append a bare file name.
const QString kData = QStringLiteral(TMU_TEST_DATA "/parts/");

// Expected dates are fixed to UTC, so comparing them does not depend on the time zone of the
// machine that runs the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// number|revision|description|family|client|model code|quoted by
QString line(const NumeroParte &p)
{
    // Empty fields keep their bars, so a part with nothing but a number reads "P-1||||||". The id,
    // route and areas are not in this text, so a test that cares about them must check them
    // separately.
    return QStringList { p.numero, p.revision, p.descripcion, p.familia, p.cliente, p.codigo_modelo,
        p.cotizador }
        .join(u'|');
}

// Keeps the order of the store, so comparing these lists also checks that an updated part stays in
// its place and a new one goes to the end.
QStringList lines(const DataStore &store)
{
    QStringList out;
    for (const auto &p : store.partes())
        out << line(p);
    return out;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparisons
// therefore mean something only where the expected content is known to be non-empty.
QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives the fields after the description non-empty values, so that an import which clears or
// overwrites them shows up in line(). Each call makes a new id.
NumeroParte part(const QString &numero, const QString &revision, const QString &descripcion = QString())
{
    NumeroParte p = test::part(make_id(), numero, revision, descripcion);
    p.familia = QStringLiteral("Fam");
    p.cliente = QStringLiteral("Cli");
    p.codigo_modelo = QStringLiteral("MC");
    p.cotizador = QStringLiteral("Q");
    return p;
}

using Row = std::vector<CellValue>;

// The import as the view and tmu-cli run it: the sheet read, then applied by the document.
PartsImportResult import_file(DataStore &store, const QString &file)
{
    return test::doc_of(store).import_parts(read_parts_sheet(file));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot of the same name. The tests share one temporary directory but build their
// own store, so none relies on parts left by another.
class TestPartsSheet : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files stay on disk from one test to the next and are
    // deleted together at the end. A test that needs a fresh file must use its own name or replace
    // the old one.
    QTemporaryDir tmp_;
    QString path(const QString &name) const { return tmp_.filePath(name); }

    // Removes what an earlier test or data row left under the same name, writes an empty project
    // there and opens it. The file must exist before the DataStore is built on it.
    std::unique_ptr<DataStore> new_store(const QString &name = QStringLiteral("p.tmu"))
    {
        QFile::remove(path(name));
        DataStore::_write_empty_project_file(path(name));
        return std::make_unique<DataStore>(path(name));
    }

    // A one-sheet workbook: a header row, then rows from row 2.
    QString book(const QString &name, const std::vector<Row> &rows)
    {
        // Sheet rows and columns count from 1 while the vectors count from 0, so rows[0][0] lands
        // in A2 and rows[1][2] in C3. A row shorter than seven values leaves its remaining cells
        // unwritten, which is how tests get absent cells.
        XlsxWorkbook wb(path(name));
        const XlsxSheet ws = wb.worksheet(QStringLiteral("Sheet1"));
        detail::xl_hdr(ws, parts_sheet_headers(), {});
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                ws.write(int(r) + 2, int(c) + 1, rows[r][c]);
        // The workbook is closed before the path is returned, because callers open the file for
        // reading straight away.
        wb.close();
        return path(name);
    }

private slots:
    void fixture_cells_data();
    void fixture_cells();
    void fixture_import_data();
    void fixture_import();
    void cell_texts_data();
    void cell_texts();
    void template_reads_back();
    void template_in_libreoffice();
    void update_or_create_by_folded_key();
    void empty_cells_clear_fields();
    void duplicate_rows_in_one_file();
    void warnings_capped_in_summary();
    void active_sheet_whatever_its_name();
    void unreadable_workbook_changes_nothing();
    void failed_autosave_keeps_rows_in_memory();
    void cli_template();
    void cli_import();
    void cli_unreadable_workbook();
    void cli_import_refuses_what_it_may_not_write_data();
    void cli_import_refuses_what_it_may_not_write();
    void escaped_keys_import_once();
    void replaced_characters_named_data();
    void replaced_characters_named();
    void far_cell_import();
};

// Cells as the reader hands them over, from workbooks other programs wrote.
void TestPartsSheet::fixture_cells_data()
{
    // Row and column are the sheet's own numbers counted from 1, so 3 and 1 mean cell A3.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<CellValue>("expected");

    const QString lo = QStringLiteral("libreoffice_parts.xlsx");
    // A part number typed as digits arrives as an integer, not as text. Turning it into the key
    // "525917" is left to the import.
    QTest::newRow("lo number-only part number") << lo << 2 << 1 << CellValue(qint64(525917));
    QTest::newRow("lo absent cell") << lo << 2 << 2 << CellValue();
    QTest::newRow("lo whole number stays integer") << lo << 2 << 6 << CellValue(qint64(12));
    // The reader keeps the blanks. Trimming happens in the import, where this same cell becomes
    // part "p-001" in fixture_import.
    QTest::newRow("lo shared string keeps blanks") << lo << 3 << 1 << CellValue("  p-001 ");
    QTest::newRow("lo string formula result") << lo << 3 << 3 << CellValue("Plate");
    // A date without a time comes back as a date-time at midnight, which the import then writes as
    // "2024-03-05 00:00:00".
    QTest::newRow("lo date") << lo << 3 << 4 << CellValue(utc(2024, 3, 5));
    QTest::newRow("lo fraction") << lo << 3 << 5 << CellValue(12.5);
    QTest::newRow("lo boolean") << lo << 3 << 6 << CellValue(true);
    QTest::newRow("lo blanks only") << lo << 3 << 7 << CellValue("   ");
    // An empty row in the middle still takes up its index, so row 5 stays at index 3 and row
    // numbers in warnings match the sheet.
    QTest::newRow("lo empty row") << lo << 4 << 1 << CellValue();
    QTest::newRow("lo sparse row") << lo << 5 << 5 << CellValue("Client only");
    QTest::newRow("lo rich text runs joined") << lo << 7 << 1 << CellValue("Straße");
    QTest::newRow("lo number formula result") << lo << 7 << 3 << CellValue(qint64(21));
    // Row 8 has formatting but no value, so it must not count as a data row. Its index is 6 and
    // the file yields six rows, which puts it just past the end.
    QTest::newRow("lo styled trailing cell") << lo << 8 << 1 << CellValue();

    const QString xw = QStringLiteral("xlsxwriter_parts.xlsx");
    QTest::newRow("xw number-only part number") << xw << 2 << 1 << CellValue(qint64(525917));
    QTest::newRow("xw inline string") << xw << 2 << 3 << CellValue("Inline description");
    QTest::newRow("xw formula with saved result") << xw << 2 << 4 << CellValue(qint64(42));
    QTest::newRow("xw inline string with blanks") << xw << 2 << 5 << CellValue("  Northwind  ");
    QTest::newRow("xw date-time") << xw << 3 << 4 << CellValue(utc(2024, 3, 5, 14, 30));
    // A formula saved without a result reads as empty, since the reader does not calculate. The
    // file resaved by LibreOffice holds "ACME" in the same cell, as the last data row here shows.
    QTest::newRow("xw formula without saved result") << xw << 3 << 5 << CellValue();
    QTest::newRow("xw negative integer") << xw << 3 << 6 << CellValue(qint64(-3));
    QTest::newRow("xw sparse row") << xw << 5 << 7 << CellValue("Quoter only");

    const QString re = QStringLiteral("libreoffice_resaved.xlsx");
    QTest::newRow("resaved shared string") << re << 2 << 3 << CellValue("Inline description");
    QTest::newRow("resaved recalculated formula") << re << 3 << 5 << CellValue("ACME");
}

void TestPartsSheet::fixture_cells()
{
    QFETCH(QString, file);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(CellValue, expected);
    const SheetRows rows = read_parts_sheet(kData + file);
    // The parts sheet is read from row 2, below the headers, and has seven columns whatever the
    // width of the workbook's own data.
    QCOMPARE(rows.first_row, 2);
    QCOMPARE(rows.column_count, 7);
    // Rows past the last value (a styled trailing cell makes none) read as empty.
    QVERIFY(row - 2 < int(rows.rows.size()) || expected.is_empty());
    // Row 2 is index 0 and column 1 is index 0, so cell C3 is looked up as rows[1][2].
    QCOMPARE(rows.rows[std::size_t(row - 2)][std::size_t(col - 1)], expected);
    // Values stand in rows 2 to 7, which makes 7 - 2 + 1 = 6 rows. A seventh would mean that the
    // styled cell in row 8 was counted.
    if (file == QLatin1String("libreoffice_parts.xlsx"))
        QCOMPARE(rows.rows.size(), std::size_t(6));
}

// The same workbooks imported into an empty project, then over it again.
void TestPartsSheet::fixture_import_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("parts");

    // Rows 2, 3, 5 and 7 each make a part. Row 4 is empty and passes without a word, while row 6
    // has something in it but no part number and so earns the warning.
    QTest::newRow("libreoffice, active first sheet")
        << QStringList { QStringLiteral("libreoffice_parts.xlsx") } << QStringLiteral("Instructions")
        << QStringLiteral("Import complete:\n  • 4 new part(s)\n  • 0 updated part(s)\n\nWarnings:\n"
                          "Row 6: PART NUMBER empty, skipped.")
        << QStringList { QStringLiteral("525917||Bracket|Brackets|ACME|12|Ann"),
               QStringLiteral("p-001|a|Plate|2024-03-05 00:00:00|12.5|True|"),
               QStringLiteral("SP-5||||Client only||"), QStringLiteral("Straße||21||||") };
    // The client of XW-2 is empty because its formula has no saved result in this file. The last
    // row of the table changes just that field.
    const QStringList xw_parts { QStringLiteral("525917||Inline description|42|Northwind|12.5|True"),
        QStringLiteral("XW-2|b|Dated|2024-03-05 14:30:00||-3|"), QStringLiteral("XW-5||||||Quoter only") };
    QTest::newRow("libxlsxwriter, active second sheet")
        << QStringList { QStringLiteral("xlsxwriter_parts.xlsx") } << QStringLiteral("ERP Export")
        << QStringLiteral("Import complete:\n  • 3 new part(s)\n  • 0 updated part(s)\n\nWarnings:\n"
                          "Row 6: PART NUMBER empty, skipped.")
        << xw_parts;
    QStringList resaved = xw_parts;
    resaved[1] = QStringLiteral("XW-2|b|Dated|2024-03-05 14:30:00|ACME|-3|");
    // The second import must find all three parts by their keys and only update them. The one
    // difference in content is the client, now "ACME" because LibreOffice calculated the formula
    // when it saved.
    QTest::newRow("resaved by libreoffice updates the same parts")
        << QStringList { QStringLiteral("xlsxwriter_parts.xlsx"), QStringLiteral("libreoffice_resaved.xlsx") }
        << QStringLiteral("ERP Export")
        << QStringLiteral("Import complete:\n  • 0 new part(s)\n  • 3 updated part(s)\n\nWarnings:\n"
                          "Row 6: PART NUMBER empty, skipped.")
        << resaved;
}

void TestPartsSheet::fixture_import()
{
    QFETCH(QStringList, files);
    QFETCH(QString, sheet);
    QFETCH(QString, summary);
    QFETCH(QStringList, parts);
    auto store = new_store();
    PartsImportResult result;
    // Each pass replaces the result, so the summary checked below is that of the last file alone,
    // while the parts are what all the files together left.
    for (const QString &f : files)
        result = import_file(*store, kData + f);
    QCOMPARE(read_parts_sheet(kData + files.last()).sheet_name, sheet);
    QCOMPARE(parts_import_summary(result), summary);
    QCOMPARE(lines(*store), parts);
    // Autosaved: the file on disk holds the same parts.
    QCOMPARE(lines(DataStore(store->db_path(), true)), parts);
}

void TestPartsSheet::cell_texts_data()
{
    // The same value is tested in three ways: whether its cell counts as filled, its text as a
    // key, and its text as an ordinary field. The last two differ for zero, false and whole
    // doubles.
    QTest::addColumn<CellValue>("value");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("plain");

    QTest::newRow("empty") << CellValue() << false << QString() << QString();
    QTest::newRow("empty text") << CellValue("") << false << QString() << QString();
    // Being filled and having text are separate questions. Three blanks count as filled, yet both
    // texts are empty once trimmed.
    QTest::newRow("blanks count as filled") << CellValue("   ") << true << QString() << QString();
    QTest::newRow("text trimmed") << CellValue(" A ") << true << QStringLiteral("A") << QStringLiteral("A");
    // Zero keeps its digit as a key, so a part may be numbered 0, but as an ordinary field it
    // turns into empty text.
    QTest::newRow("integer zero") << CellValue(qint64(0)) << false << QStringLiteral("0") << QString();
    QTest::newRow("double zero") << CellValue(0.0) << false << QStringLiteral("0") << QString();
    QTest::newRow("integer") << CellValue(qint64(12)) << true << QStringLiteral("12") << QStringLiteral("12");
    // A whole double loses its fraction as a key, so 525917.0 finds part "525917". An ordinary
    // field keeps it and reads "12.0".
    QTest::newRow("whole double") << CellValue(12.0) << true << QStringLiteral("12")
                                  << QStringLiteral("12.0");
    QTest::newRow("part number as double")
        << CellValue(525917.0) << true << QStringLiteral("525917") << QStringLiteral("525917.0");
    QTest::newRow("fraction") << CellValue(12.5) << true << QStringLiteral("12.5") << QStringLiteral("12.5");
    // Very small numbers use an exponent of at least two digits, hence "1e-05" and not "1e-5".
    QTest::newRow("tiny") << CellValue(0.00001) << true << QStringLiteral("1e-05") << QStringLiteral("1e-05");
    QTest::newRow("negative whole double")
        << CellValue(-3.0) << true << QStringLiteral("-3") << QStringLiteral("-3.0");
    // False follows the same rule as zero: it is not filled and is empty as an ordinary field, yet
    // has a text as a key.
    QTest::newRow("false") << CellValue(false) << false << QStringLiteral("False") << QString();
    QTest::newRow("true") << CellValue(true) << true << QStringLiteral("True") << QStringLiteral("True");
    QTest::newRow("date") << CellValue(utc(2024, 3, 5, 7, 8, 9)) << true
                          << QStringLiteral("2024-03-05 07:08:09") << QStringLiteral("2024-03-05 07:08:09");
    // An error cell is not dropped or refused; its code is taken over as ordinary text.
    QTest::newRow("error") << CellValue::error(QStringLiteral("#N/A")) << true << QStringLiteral("#N/A")
                           << QStringLiteral("#N/A");
}

void TestPartsSheet::cell_texts()
{
    QFETCH(CellValue, value);
    QFETCH(bool, filled);
    QFETCH(QString, key);
    QFETCH(QString, plain);
    QCOMPARE(parts_cell_filled(value), filled);
    QCOMPARE(parts_key_text(value), key);
    QCOMPARE(parts_plain_text(value), plain);
}

void TestPartsSheet::template_reads_back()
{
    const QString file = path(QStringLiteral("template_parts.xlsx"));
    write_parts_template(file);
    const XlsxReader reader(file);
    QCOMPARE(reader.sheet_names(),
        (QStringList { QStringLiteral("Part Numbers"), QStringLiteral("Instructions") }));
    QCOMPARE(reader.active_sheet(), 0);

    // Sheets count from 0 and rows from 1, so this reads the first sheet from its header row on.
    // Exactly one row proves that the template has no sample data that an import would pick up.
    const SheetRows header = reader.read_sheet(0, 1);
    QCOMPARE(header.rows.size(), std::size_t(1));
    QStringList texts;
    for (const auto &c : header.rows[0])
        texts << c.text();
    QCOMPARE(texts, parts_sheet_headers());

    // The second sheet has one row per column of the parts sheet, with the header in column 1 and
    // its explanation in column 2. The loop keeps both sheets in the same order.
    const SheetRows help = reader.read_sheet(1, 1);
    QCOMPARE(help.rows.size(), std::size_t(7));
    QCOMPARE(help.column_count, 2);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(help.rows[std::size_t(i)][0].text(), parts_sheet_headers()[i]);
    QVERIFY(help.rows[0][1].text().startsWith(
        QStringLiteral("Part number. Together with REVISION it must be unique — ")));
    QCOMPARE(
        help.rows[6][1].text(), QStringLiteral("Name of the person who quoted this part (can be empty)."));

    // The unchanged template imports nothing.
    auto store = new_store();
    // The part goes straight into the records, which leaves data_version at 0. The check at the
    // end can therefore be put down to the import alone.
    test::records(*store).partes.push_back(part(QStringLiteral("P-1"), QString()));
    const PartsImportResult r = import_file(*store, file);
    QCOMPARE(parts_import_summary(r),
        QStringLiteral("Import complete:\n  • 0 new part(s)\n  • 0 updated part(s)"));
    QCOMPARE(store->partes().size(), std::size_t(1));
    QCOMPARE(store->data_version(), qint64(0)); // nothing changed, nothing written
}

// A second reader: LibreOffice must open the template and see the headers as written.
void TestPartsSheet::template_in_libreoffice()
{
    // The result is empty when the program is not on the search path. The test is then skipped
    // rather than failed, so machines without LibreOffice can still run the suite.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed");
    const QString file = path(QStringLiteral("lo_template.xlsx"));
    write_parts_template(file);
    const QString out = path(QStringLiteral("lo_out"));
    QProcess p;
    // The lambda is called on the spot to copy the system environment and change a single
    // variable. LibreOffice then keeps its settings below the temporary directory and does not
    // touch those of the user.
    p.setProcessEnvironment([&] {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), tmp_.path()); // a profile of its own
        return env;
    }());
    p.start(soffice,
        { QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
            QStringLiteral("--outdir"), out, file });
    // Allows two minutes in place of Qt's default of 30 seconds, since the office program may have
    // to set up its new profile first.
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    // The converter names its output after the input file, and CSV holds a single sheet. The
    // comparison therefore also shows that the parts sheet comes first, with no text from the
    // instructions.
    const QByteArray csv = read_bytes(out + QStringLiteral("/lo_template.csv"));
    QCOMPARE(
        csv.trimmed(), QByteArray("PART NUMBER,REVISION,DESCRIPTION,FAMILY,CLIENT,MODEL CODE,QUOTED BY"));
}

void TestPartsSheet::update_or_create_by_folded_key()
{
    auto store = new_store();
    NumeroParte routed = part(QStringLiteral("p-001"), QStringLiteral("A"), QStringLiteral("old"));
    // The sheet has no columns for areas or route, so this part carries both to show that an
    // update leaves them alone.
    test::slot(routed, QStringLiteral("area"), NO_RESOURCE_KEY,
        { { QStringLiteral("tmu"), QStringLiteral("v"), 4.0 } });
    routed.ruta = QStringLiteral("kept route");
    test::records(*store).partes.push_back(routed);
    test::records(*store).partes.push_back(part(QStringLiteral("525917"), QString()));
    test::records(*store).partes.push_back(part(QStringLiteral("Straße"), QString()));
    const ParteAreas routed_areas = routed.areas;

    // " P-001 " with "a" is trimmed and folded onto p-001 with A. The double 525917.0 becomes the
    // key "525917", and STRASSE matches Straße because folding turns ß into ss. P-001 with
    // revision B matches nothing, as the revision is part of the key, so it is created.
    const QString file = book(QStringLiteral("keys.xlsx"),
        {
            { " P-001 ", "a", "New P" },
            { 525917.0, CellValue(), "By number" },
            { "STRASSE", "", "Folded" },
            { "P-001", "B", "Other revision" },
        });
    const PartsImportResult r = import_file(*store, file);
    QCOMPARE(r.nuevos, 1);
    QCOMPARE(r.actualizados, 3);
    QVERIFY(r.warnings.isEmpty());
    // A matched part keeps its own spelling of number and revision, so the first line still reads
    // "p-001|A" although the sheet says " P-001 " and "a". The other fields take the sheet's
    // values, and the absent ones end up empty. A new part takes the sheet's spelling.
    QCOMPARE(lines(*store),
        (QStringList { QStringLiteral("p-001|A|New P||||"), QStringLiteral("525917||By number||||"),
            QStringLiteral("Straße||Folded||||"), QStringLiteral("P-001|B|Other revision||||") }));
    QVERIFY(store->partes()[0].areas == routed_areas);
    QCOMPARE(store->partes()[0].ruta, QStringLiteral("kept route"));
    // The id must survive an update, as it is what identifies the part apart from its number and
    // revision.
    QCOMPARE(store->partes()[0].id, routed.id);
    const NumeroParte &created = store->partes()[3];
    // A UUID written with hyphens and no braces has 32 digits and 4 hyphens, 36 characters in all.
    QCOMPARE(created.id.size(), 36);
    QVERIFY(created.ruta.isEmpty() && created.areas.empty());
}

void TestPartsSheet::empty_cells_clear_fields()
{
    auto store = new_store();
    test::records(*store).partes.push_back(part(QStringLiteral("P-1"), QString(), QStringLiteral("desc")));
    // Zero and false clear like empty cells; only column A is written in the second file.
    import_file(*store,
        book(QStringLiteral("zeros.xlsx"), { { "P-1", "", 0.0, qint64(0), false, "", CellValue() } }));
    QCOMPARE(lines(*store), QStringList { QStringLiteral("P-1||||||") });
    // The first import emptied every field, so a full part is put back. Otherwise the second
    // import would have nothing to clear and would pass whatever it did.
    test::records(*store).partes[0] = part(QStringLiteral("P-1"), QString(), QStringLiteral("desc"));
    import_file(*store, book(QStringLiteral("bare.xlsx"), { { "P-1" } }));
    QCOMPARE(lines(*store), QStringList { QStringLiteral("P-1||||||") });
}

void TestPartsSheet::duplicate_rows_in_one_file()
{
    auto store = new_store();
    test::records(*store).partes.push_back(part(QStringLiteral("E-1"), QString(), QStringLiteral("old")));
    // Import and undo have to go through the same Document, since the undo step is looked up in it
    // further down.
    Document &doc = test::doc_of(*store);
    // The last row of a part wins, for a part the project has as for one the sheet creates.
    const PartsImportResult r = doc.import_parts(read_parts_sheet(book(QStringLiteral("dup.xlsx"),
        { { "X-1", "r", "first", "F1" }, { "E-1", "", "one" }, { "x-1 ", "R", "second" },
            { "e-1", "", "two", "F2" } })));
    // The counts are of rows, not parts. The first X-1 row creates the part and the second updates
    // it, and both E-1 rows update, which gives 1 new and 3 updated for two parts.
    QCOMPARE(r.nuevos, 1);
    QCOMPARE(r.actualizados, 3);
    // A later row replaces the earlier one as a whole instead of filling its gaps: X-1 loses
    // family F1 because the row with "second" has none. The number and revision keep the spelling
    // of the row that created the part.
    QCOMPARE(lines(*store),
        (QStringList { QStringLiteral("E-1||two|F2|||"), QStringLiteral("X-1|r|second||||") }));
    // One step takes it all back.
    QCOMPARE(doc.undo(), QStringLiteral("Import Part Numbers"));
    QCOMPARE(lines(*store), QStringList { QStringLiteral("E-1||old|Fam|Cli|MC|Q") });
    // With one undo done nothing is left to take back, so the whole sheet was recorded as a single
    // step and not one per row.
    QVERIFY(!doc.can_undo());
}

void TestPartsSheet::warnings_capped_in_summary()
{
    // The twelve rows without a number land in rows 2 to 13 and the good one in row 14, so a long
    // run of warnings must not stop the import before the end.
    std::vector<Row> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back({ CellValue(), CellValue(), QStringLiteral("orphan %1").arg(i) });
    rows.push_back({ "OK-1" });
    auto store = new_store();
    const PartsImportResult r = import_file(*store, book(QStringLiteral("warn.xlsx"), rows));
    // The result keeps all twelve warnings; the limit applies only to the text of the summary.
    QCOMPARE(r.warnings.size(), 12);
    QCOMPARE(r.warnings.last(), QStringLiteral("Row 13: PART NUMBER empty, skipped."));
    QStringList shown;
    // The summary shows the first ten warnings, rows 2 to 11. Those for rows 12 and 13 are left
    // out with no line to say so.
    for (int row = 2; row <= 11; ++row)
        shown << QStringLiteral("Row %1: PART NUMBER empty, skipped.").arg(row);
    QCOMPARE(parts_import_summary(r),
        QStringLiteral("Import complete:\n  • 1 new part(s)\n  • 0 updated part(s)"
                       "\n\nWarnings:\n")
            + shown.join(u'\n'));
}

void TestPartsSheet::active_sheet_whatever_its_name()
{
    const QString file = path(QStringLiteral("two.xlsx"));
    {
        // The names are swapped on purpose: the inactive sheet has the name the template gives to
        // the parts sheet. No headers are written either, so columns are taken by position and row
        // 1 is not checked.
        XlsxWorkbook wb(file);
        const XlsxSheet first = wb.worksheet(QStringLiteral("Part Numbers"));
        first.write(2, 1, CellValue("WRONG"));
        const XlsxSheet second = wb.worksheet(QStringLiteral("Instructions"));
        second.write(2, 1, CellValue("RIGHT"));
        second.activate();
        wb.close();
    }
    auto store = new_store();
    import_file(*store, file);
    QCOMPARE(lines(*store), QStringList { QStringLiteral("RIGHT||||||") });
}

void TestPartsSheet::unreadable_workbook_changes_nothing()
{
    auto store = new_store();
    test::records(*store).partes.push_back(part(QStringLiteral("P-1"), QString()));
    // P-1 is saved first so that the file has content to compare with, and so that the version
    // read below already includes this save.
    test::autosave(*store);
    const QByteArray before = read_bytes(store->db_path());
    const QString bad = path(QStringLiteral("old.xls"));
    {
        // The inner block closes the file before the import opens it, which makes sure the bytes
        // have reached the disk.
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(500, '\0'));
    }
    const qint64 version = store->data_version();
    // Two kinds of failure are tried, a file that is not an xlsx workbook and a path with no file
    // at all. Both must raise XlsxError with a text that can be shown.
    for (const QString &file : { bad, path(QStringLiteral("missing.xlsx")) }) {
        try {
            import_file(*store, file);
            // QFAIL records the failure and returns from the test rather than throwing, so the
            // catch below does not swallow it.
            QFAIL("import succeeded");
        } catch (const XlsxError &e) {
            QVERIFY(!e.text().isEmpty());
        }
    }
    QCOMPARE(store->data_version(), version);
    QCOMPARE(store->partes().size(), std::size_t(1));
    QCOMPARE(read_bytes(store->db_path()), before);
}

void TestPartsSheet::failed_autosave_keeps_rows_in_memory()
{
    auto store = new_store();
    test::redirect_autosave(
        *store, store->db_path() + QStringLiteral("/under-a-file.tmu")); // its folder cannot exist
    // The rows are applied before the project is saved, so when saving fails the error reaches the
    // caller but the imported part stays in the store.
    QVERIFY_THROWS_EXCEPTION(
        WriteError, import_file(*store, book(QStringLiteral("one.xlsx"), { { "N-1" } })));
    QCOMPARE(lines(*store), QStringList { QStringLiteral("N-1||||||") });
}

void TestPartsSheet::cli_template()
{
    const QString file = path(QStringLiteral("cli_template.xlsx"));
    QProcess p;
    p.start(QStringLiteral(TMU_CLI_PATH), { QStringLiteral("parts-template"), file });
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(XlsxReader(file).sheet_names(),
        (QStringList { QStringLiteral("Part Numbers"), QStringLiteral("Instructions") }));

    // The same QProcess may be started again once the previous run has finished. The folder "nope"
    // does not exist, so the template cannot be written, and the command must report that on
    // standard error and with exit code 1.
    p.start(QStringLiteral(TMU_CLI_PATH),
        { QStringLiteral("parts-template"), path(QStringLiteral("nope/t.xlsx")) });
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!p.readAllStandardError().trimmed().isEmpty());
}

void TestPartsSheet::cli_import()
{
    auto store = new_store(QStringLiteral("cli.tmu"));
    test::records(*store).partes.push_back(part(QStringLiteral("525917"), QString()));
    // The tool runs as a separate process and sees only the file, so the part has to be saved
    // before it starts.
    test::autosave(*store);
    QProcess p;
    p.start(QStringLiteral(TMU_CLI_PATH),
        { QStringLiteral("parts-import"), store->db_path(),
            kData + QStringLiteral("xlsxwriter_parts.xlsx") });
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    // Standard output is the same summary the program builds, followed by one line break. Part
    // 525917 was already in the project, so of the sheet's three parts only two are new.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
        QStringLiteral("Import complete:\n  • 2 new part(s)\n  • 1 updated part(s)\n\nWarnings:\n"
                       "Row 6: PART NUMBER empty, skipped.\n"));
    // The store in this process still holds what it had before the command ran, so the result is
    // read from the file through a new DataStore.
    QCOMPARE(lines(DataStore(store->db_path(), true)),
        (QStringList { QStringLiteral("525917||Inline description|42|Northwind|12.5|True"),
            QStringLiteral("XW-2|b|Dated|2024-03-05 14:30:00||-3|"),
            QStringLiteral("XW-5||||||Quoter only") }));
    // The file is written as the application's autosave writes it.
    QCOMPARE(read_bytes(store->db_path()), write_project_json(DataStore(store->db_path(), true).proyecto()));
    QVERIFY2(!QFile::exists(path(QStringLiteral(".cli.tmu.lock"))), "the lock goes with the command");
}

// The imports and resave write the project, so they refuse one that is read-only or open in the
// program.
void TestPartsSheet::cli_import_refuses_what_it_may_not_write_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("locked"); // else read-only
    QTest::addColumn<QString>("says");
    QTest::newRow("parts, read-only file") << "parts-import" << false << "is read-only.";
    QTest::newRow("parts, open elsewhere") << "parts-import" << true << "is in use: ana on ws-9 has it open.";
    QTest::newRow("attributes, open elsewhere")
        << "attributes-import" << true << "is in use: ana on ws-9 has it open.";
    QTest::newRow("resave onto it, read-only file") << "resave" << false << "is read-only.";
    // For this command the text is checked one sentence further, up to the promise that nothing
    // was changed.
    QTest::newRow("resave onto it, open elsewhere")
        << "resave" << true << "is in use: ana on ws-9 has it open. Nothing was changed.";
}

void TestPartsSheet::cli_import_refuses_what_it_may_not_write()
{
    QFETCH(QString, command);
    QFETCH(bool, locked);
    QFETCH(QString, says);
    auto store = new_store(QStringLiteral("busy.tmu"));
    test::records(*store).partes.push_back(part(QStringLiteral("P-1"), QString()));
    test::autosave(*store);
    // The lock lies beside the project and is named after it, with a dot in front and ".lock"
    // behind. Writing it by hand stands in for another running program.
    const QString lock = path(QStringLiteral(".busy.tmu.lock"));
    const QByteArray theirs = R"({"user":"ana","machine":"ws-9","pid":77,"since":"","process":""})";
    if (locked) {
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    } else {
        QVERIFY(QFile::setPermissions(store->db_path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    const QByteArray before = read_bytes(store->db_path());
    QProcess p;
    const QString source = path(QStringLiteral("source.tmu"));
    DataStore::_write_empty_project_file(source);
    // The busy project is the second argument of resave but the first of the import commands. In
    // either position it is the file that would be written.
    p.start(QStringLiteral(TMU_CLI_PATH),
        command == "resave" ? QStringList { command, source, store->db_path() }
                            : QStringList { command, store->db_path(), kData + "xlsxwriter_parts.xlsx" });
    QVERIFY(p.waitForFinished());
    // Write permission comes back before the first check, because a failed check leaves the
    // function at once. The next data row has to replace this same file.
    QFile::setPermissions(store->db_path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The message has to name the project by its full path in the platform's own notation,
    // followed by the reason from the table.
    QVERIFY2(err.contains(QDir::toNativeSeparators(store->db_path()) + u' ' + says), qPrintable(err));
    QCOMPARE(read_bytes(store->db_path()), before);
    if (locked) {
        // The refused command must leave the other program's lock exactly as it found it. The test
        // then removes it, because the next data row uses the same project name.
        QCOMPARE(read_bytes(lock), theirs);
        QFile::remove(lock);
    }
}

void TestPartsSheet::cli_unreadable_workbook()
{
    auto store = new_store(QStringLiteral("cli2.tmu"));
    test::records(*store).partes.push_back(part(QStringLiteral("P-1"), QString()));
    test::autosave(*store);
    const QByteArray before = read_bytes(store->db_path());
    const QString junk = path(QStringLiteral("junk.xlsx"));
    {
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    QProcess p;
    p.start(QStringLiteral(TMU_CLI_PATH), { QStringLiteral("parts-import"), store->db_path(), junk });
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 1);
    // No summary may appear when the workbook could not be read, so a script that reads standard
    // output does not take the run for a success.
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Called with an empty detail, the function gives just the fixed opening of the message. The
    // output must start with it and be longer, which shows that a reason follows.
    QVERIFY2(err.startsWith(could_not_read_file_text(QString())), qPrintable(err));
    QVERIFY(err.trimmed().size() > could_not_read_file_text(QString()).size());
    QCOMPARE(read_bytes(store->db_path()), before);

    // A project that does not load is not overwritten.
    const QString broken = path(QStringLiteral("broken.tmu"));
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ broken");
    }
    p.start(QStringLiteral(TMU_CLI_PATH),
        { QStringLiteral("parts-import"), broken, kData + QStringLiteral("xlsxwriter_parts.xlsx") });
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(read_bytes(broken), QByteArray("{ broken"));
}

// What the workbook holds is what the project keeps: re-importing, also after a reload,
// updates the parts the first import made instead of adding them again.
void TestPartsSheet::escaped_keys_import_once()
{
    // The XML is written by hand to control the escapes exactly. _xD800_ stands for half of a
    // surrogate pair and is read as U+FFFD, while _x005F_ stands for an underscore, so
    // W_x005F_x0041_1 is read as the literal text W_x0041_1.
    xlsx_test::Book hand;
    hand.sheets = { { "S",
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>P_xD800_1</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>W_x005F_x0041_1</t></is></c></row>" } };
    const QString handmade = xlsx_test::save_book(path(QStringLiteral("hand.xlsx")), hand);
    // Our own writer must keep a literal escape as it is, too.
    const QString ours = book(QStringLiteral("ours.xlsx"), { { "W_x0041_1" }, { "V_x005F_x" } });
    auto store = new_store(QStringLiteral("esc.tmu"));
    // The first file creates two parts. The second updates W_x0041_1 and creates V_x005F_x, so new
    // and updated add up to 2 each time while the project ends with three parts.
    for (const QString &file : { handmade, ours }) {
        const PartsImportResult first = import_file(*store, file);
        QCOMPARE(first.nuevos + first.actualizados, 2);
    }
    // A lone surrogate has no valid UTF-8 form. With U+FFFD already in memory, the key stays the
    // same after saving and loading.
    QCOMPARE(lines(*store),
        (QStringList { QStringLiteral("P\uFFFD1||||||"), QStringLiteral("W_x0041_1||||||"),
            QStringLiteral("V_x005F_x||||||") }));
    // Each round loads the project from disk again, so the keys are compared as they were saved
    // and not as the first import left them in memory.
    for (int round = 0; round < 2; ++round) {
        store = std::make_unique<DataStore>(path(QStringLiteral("esc.tmu")));
        for (const QString &file : { handmade, ours }) {
            const PartsImportResult again = import_file(*store, file);
            QCOMPARE(again.nuevos, 0);
            QCOMPARE(again.actualizados, 2);
        }
        QCOMPARE(store->partes().size(), std::size_t(3));
    }
}

// The summary names the cells where a lone surrogate was read as U+FFFD, and only those.
void TestPartsSheet::replaced_characters_named_data()
{
    QTest::addColumn<QByteArray>("shared"); // content of <sst>
    QTest::addColumn<QByteArray>("rows"); // content of <sheetData>
    QTest::addColumn<QString>("where"); // the note's cells; "" for no note
    // Builds one cell with its text inline. The text goes into the XML as it is, so the caller's
    // escapes reach the reader unchanged.
    const auto cell = [](const char *ref, const QByteArray &text) {
        return "<c r=\"" + QByteArray(ref) + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    QTest::newRow("none") << QByteArray() << "<row r=\"2\">" + cell("A2", "P-1") + "</row>"
                          << "";
    // This character was in the workbook from the start and replaced nothing, so it must not be
    // reported.
    QTest::newRow("U+FFFD the workbook held")
        << QByteArray() << "<row r=\"2\">" + cell("A2", "P-\xEF\xBF\xBD") + "</row>"
        << "";
    QTest::newRow("in a part number") << QByteArray() << "<row r=\"2\">" + cell("A2", "P_xD800_1") + "</row>"
                                      << "the text in row 2 (PART NUMBER)";
    // The shared text is stored once but used in G2 and A3. The note lists the cells that use it,
    // in row order, and not the single entry in the shared table.
    QTest::newRow("one shared text in two cells") << QByteArray("<si><t>x_xDFFF_</t></si>")
                                                  << "<row r=\"2\">" + cell("A2", "P-1")
            + "<c r=\"G2\" t=\"s\"><v>0</v></c></row><row r=\"3\"><c r=\"A3\" "
              "t=\"s\"><v>0</v></c></row>"
                                                  << "the texts in row 2 (QUOTED BY), row 3 (PART NUMBER)";
    // The cell points at entry 0, which is clean text. The damaged entry 1 is never shown in a
    // cell, so no note is due.
    QTest::newRow("a shared text no cell uses")
        << QByteArray("<si><t>P-1</t></si><si><t>x_xDFFF_</t></si>")
        << QByteArray("<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>") << "";
    // Every one of the seven columns has a damaged text. The note names the first five cells and
    // counts the rest, 7 - 5 = 2.
    QByteArray seven = "<row r=\"2\">";
    for (const char *ref : { "A2", "B2", "C2", "D2", "E2", "F2", "G2" })
        seven += cell(ref, "_xD800_");
    QTest::newRow("more than five cells")
        << QByteArray() << seven + "</row>"
        << "the texts in row 2 (PART NUMBER), row 2 (REVISION), row 2 (DESCRIPTION), row 2 (FAMILY), row 2 "
           "(CLIENT) and 2 more";
}

void TestPartsSheet::replaced_characters_named()
{
    QFETCH(QByteArray, shared);
    QFETCH(QByteArray, rows);
    QFETCH(QString, where);
    xlsx_test::Book hand;
    hand.shared_strings = shared;
    hand.sheets = { { "Part Numbers", rows } };
    auto store = new_store();
    const PartsImportResult r
        = import_file(*store, xlsx_test::save_book(path(QStringLiteral("lone.xlsx")), hand));
    const QString note = where.isEmpty()
        ? QString()
        : QStringLiteral("Note: %1 held an unreadable character (a lone surrogate), imported as \"\uFFFD\".")
              .arg(where);
    // For rows with no cells to name, this comparison does the work, since an empty note is found
    // in whatever summary the check below looks at.
    QCOMPARE(r.note, note);
    QVERIFY2(parts_import_summary(r).contains(note), qPrintable(parts_import_summary(r)));
}

// One value in the sheet's last cell: read and imported without a grid of the whole sheet.
void TestPartsSheet::far_cell_import()
{
    xlsx_test::Book hand;
    // XFD1048576 is the last cell an xlsx sheet can have: 16384 columns by 1048576 rows, about 17
    // billion cells, far too many to set aside memory for each.
    hand.sheets = { { "S",
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>N-1</t></is></c></row>"
        "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>far</t></is></c></row>" } };
    auto store = new_store();
    const PartsImportResult r
        = import_file(*store, xlsx_test::save_book(path(QStringLiteral("far.xlsx")), hand));
    QCOMPARE(r.nuevos, 1);
    // Column XFD lies beyond the seven columns of the parts sheet, yet its value makes the row
    // count as used and brings the warning. The empty rows in between bring none.
    QCOMPARE(r.warnings, QStringList { QStringLiteral("Row 1048576: PART NUMBER empty, skipped.") });
}

// This main function creates a QCoreApplication, so the tests run without a display. The moc
// output is included after it because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestPartsSheet)
#include "test_parts_sheet.moc"
