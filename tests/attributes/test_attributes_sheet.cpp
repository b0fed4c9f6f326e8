// The attributes workbook: template writing, import rules and warnings, tmu-cli.
#include "attr_fixture.h"
#include "support/project_fixture.h"

#include "../xlsx/xlsx_test_util.h"

#include "exchange/attributes_sheet.h"
#include "exchange/import_checks.h"
#include "exchange/parts_sheet.h"
#include "model/data_store.h"
#include "xlsx/xlsx_reader.h"
#include "xlsx/xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

// Checks the trip of TMU counts through an Excel workbook: the store is written out as a template,
// the sheet is read back as rows, and the rows are applied to the project with warnings for those
// that do not fit. Every test starts from the fixture project saved in a fresh temporary folder,
// so expected numbers such as ten template rows follow from that fixture. Tests go through files,
// through rows built in memory or through the command line program. Refused or fruitless imports
// are checked in memory and also against the bytes of the project file, since a successful import
// saves by itself.
Q_DECLARE_METATYPE(tmu::CellValue)

using namespace tmu;
using attr_fixture::count_of;

namespace {

// TMU_TEST_DATA must be a string literal supplied by the build, because it is joined to the next
// literal at compile time. The result is a path to a ready-made workbook, which tests read in
// place and do not copy to the temporary folder.
QString data(const char *name)
{
    return QStringLiteral(TMU_TEST_DATA "/attributes/") + QString::fromLatin1(name);
}

// A file that cannot be opened gives an empty array, the same as a file of no bytes. Tests take
// the bytes before and after an action and compare them to show that nothing was saved in between.
QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a text cell from UTF-8, which the dash in the instruction texts needs. t("") is a cell
// holding empty text, while CellValue() is a cell with no value; the quantity tests cover both.
CellValue t(const char *s)
{
    return CellValue(QString::fromUtf8(s));
}

// The imports as the views and tmu-cli run them: the sheet read, then applied by the document.
AttributesImportResult import_file(DataStore &store, const QString &path)
{
    return test::doc_of(store).import_attributes_file(path);
}
// Skips the workbook reader, so a test decides the exact type of every cell, such as a boolean, an
// error or empty text. The caller must set first_row itself, because warnings count their row
// numbers from it.
AttributesImportResult import_rows(DataStore &store, const SheetRows &rows)
{
    return test::doc_of(store).import_attributes(rows);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test of its own: it fills the table from which the slot of the same name fetches its
// values, one run per table row.
class TestAttributesSheet : public QObject {
    Q_OBJECT
private slots:
    // Called by Qt Test before each test function, and again before each data row, so no test sees
    // counts that another one imported.
    void init();

    void template_rows_read_back();
    void template_styles_and_instructions();
    void nothing_to_export_writes_no_file();
    void template_write_failure_throws();
    void unchanged_template_imports_every_row();
    void large_template_progress_and_stop();

    void import_rules_over_libreoffice_sheet();
    void twenty_bad_rows_show_fifteen();
    void unreadable_workbook_changes_nothing_data();
    void unreadable_workbook_changes_nothing();
    void other_workbooks_refused_data();
    void other_workbooks_refused();
    void replaced_character_noted();
    void nothing_updated_means_no_autosave();
    void rows_differing_in_one_key();
    void counts_keep_their_places();
    void quantity_cells_data();
    void quantity_cells();
    void count_text_data();
    void count_text();

    void escaped_names_round_trip();
    void far_cell_import();

    void cli_template_and_import();
    void cli_failures();

private:
    // Declared before the store so that it is destroyed after it: the folder with the project file
    // outlives the store that works on that file.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<DataStore> store_;
    QString project_path_;
};

void TestAttributesSheet::init()
{
    // Replacing the old QTemporaryDir deletes its folder with everything the previous test left
    // there. The path and the store are then set anew, in this order, since each is built from the
    // one before.
    dir_ = std::make_unique<QTemporaryDir>();
    project_path_ = dir_->filePath(QStringLiteral("project.tmu"));
    // make_store also saves the project at once, so the file exists before the test starts. The
    // tests that compare bytes on disk or start the command line program depend on that.
    store_ = attr_fixture::make_store(project_path_);
}

void TestAttributesSheet::template_rows_read_back()
{
    const QString out = dir_->filePath(QStringLiteral("t.xlsx"));
    // The return value counts data rows without the header. P-001 gives 3 for Welding/Assembly, 3
    // for Welding/Paint and 2 for Packing, and 525917 gives 2 for Packing, which makes 10.
    QCOMPARE(write_attributes_template(*store_, out), qint64(10));

    XlsxReader reader(out);
    QCOMPARE(reader.sheet_names(), QStringList({ "Attributes", "Instructions" }));
    QCOMPARE(reader.active_sheet(), 0);
    // Reading starts at row 1 here, so the header is part of the result and 10 data rows give 11.
    // The import reads from below the header instead.
    const SheetRows rows = reader.read_sheet(0, 1);
    QCOMPARE(rows.column_count, 9);
    QCOMPARE(int(rows.rows.size()), 11);
    const std::vector<CellValue> header { t("PART NUMBER"), t("REVISION"), t("DESCRIPTION"), t("PROCESS"),
        t("RESOURCE"), t("TMU"), t("UNIT"), t("VARIANT"), t("QUANTITY") };
    QCOMPARE(rows.rows[0], header);

    // Part, process, slot and TMU order; TMUs without variants, inactive slots and the
    // process without TMUs give no rows; uncaptured variants get an empty QUANTITY.
    const CellValue none;
    // Whole counts come back as integer cells although the project holds doubles: 3 is expected as
    // qint64(3), while 2.5 stays a double. Packing variant A of P-001 has a captured count of 0
    // and is still expected blank, so the template does not tell a zero from a count never
    // entered.
    const std::vector<std::vector<CellValue>> expected {
        { t("P-001"), none, t("Bracket ABC"), t("Welding"), t("Assembly"), t("Weld spot"), t("pts"),
            t("Small"), CellValue(qint64(3)) },
        { t("P-001"), none, t("Bracket ABC"), t("Welding"), t("Assembly"), t("Weld spot"), t("pts"),
            t("Large"), CellValue(2.5) },
        { t("P-001"), none, t("Bracket ABC"), t("Welding"), t("Assembly"), t("Inspect"), none, t("Visual"),
            none },
        { t("P-001"), none, t("Bracket ABC"), t("Welding"), t("Paint"), t("Weld spot"), t("pts"), t("Small"),
            CellValue(qint64(1)) },
        { t("P-001"), none, t("Bracket ABC"), t("Welding"), t("Paint"), t("Weld spot"), t("pts"), t("Large"),
            none },
        { t("P-001"), none, t("Bracket ABC"), t("Welding"), t("Paint"), t("Inspect"), none, t("Visual"),
            none },
        { t("P-001"), none, t("Bracket ABC"), t("Packing"), t("(No Resource)"), t("Box"), none, t("A"),
            none },
        { t("P-001"), none, t("Bracket ABC"), t("Packing"), t("(No Resource)"), t("Box"), none, t("B"),
            none },
        { t("525917"), none, t("Numeric"), t("Packing"), t("(No Resource)"), t("Box"), none, t("A"), none },
        { t("525917"), none, t("Numeric"), t("Packing"), t("(No Resource)"), t("Box"), none, t("B"), none },
    };
    // Index i + 1 steps over the header in row 0 of the sheet.
    for (int i = 0; i < int(expected.size()); ++i)
        QCOMPARE(rows.rows[std::size_t(i + 1)], expected[std::size_t(i)]);
}

void TestAttributesSheet::large_template_progress_and_stop()
{
    // 20,000 rows: the sheet unpacks to several pieces of reading.
    std::vector<NumeroParte> many;
    // The four fixture parts yield 10 template rows together, so 2000 copies of them yield 20,000.
    // Each part is taken by value because its id and number are changed before it is stored.
    for (int k = 0; k < 2000; ++k)
        for (NumeroParte p : store_->partes()) {
            // The suffix keeps ids and part numbers distinct among the copies: p1 becomes p1-0,
            // p1-1 and so on, and P-001 becomes P-001-0, P-001-1 in the same way.
            p.id += QStringLiteral("-%1").arg(k);
            p.numero += QStringLiteral("-%1").arg(k);
            many.push_back(std::move(p));
        }
    // Replaces the parts in memory without saving. That is enough, because the template is written
    // from the store and not from the project file.
    test::records(*store_).partes = std::move(many);
    std::vector<std::pair<qint64, qint64>> told;
    // Notes every report and returns true, which lets the work go on; returning false is how a
    // caller asks for a stop.
    const Progress record = [&](qint64 done, qint64 total) {
        told.emplace_back(done, total);
        return true;
    };
    // The progress only grows, keeps its total and ends there.
    const auto verify_told = [&](int at_least) {
        // The minimum number of reports shows that progress is told along the way and not just at
        // the end. It must hold before the code below uses the first and last entries.
        QVERIFY2(int(told.size()) >= at_least, qPrintable(QString::number(told.size())));
        for (std::size_t i = 1; i < told.size(); ++i) {
            QCOMPARE(told[i].second, told[0].second);
            QVERIFY(told[i].first >= told[i - 1].first);
        }
        QCOMPARE(told.back().first, told.back().second);
    };
    const QString out = dir_->filePath(QStringLiteral("large.xlsx"));
    QCOMPARE(write_attributes_template(*store_, out, record), qint64(20000));
    verify_told(4);
    QCOMPARE(told.back().second, qint64(20000));
    // Reading reports against a total of its own, so the writing reports must go first; otherwise
    // the check that the total stays the same would compare two different jobs.
    told.clear();
    // The result is 20,000 and not 20,001 rows because read_active_sheet leaves out the header.
    QCOMPARE(read_active_sheet(out, record).rows.size(), std::size_t(20000));
    verify_told(3);

    // Stopped part way: Cancelled, not a failure to read; a stopped template leaves no file.
    int calls = 0;
    // The first call gives 1 < 2 and goes on, the second gives 2 < 2 and stops. The work is thus
    // under way when it is cancelled.
    const Progress stop_second = [&](qint64, qint64) { return ++calls < 2; };
    QVERIFY_THROWS_EXCEPTION(Cancelled, read_active_sheet(out, stop_second));
    // Without this reset the count would go on from 2, and the template would be stopped at its
    // first report instead of its second.
    calls = 0;
    const QString stopped = dir_->filePath(QStringLiteral("stopped.xlsx"));
    QVERIFY_THROWS_EXCEPTION(Cancelled, write_attributes_template(*store_, stopped, stop_second));
    QVERIFY(!QFile::exists(stopped));
    // QDir::Hidden is needed to list names that begin with a dot. The filter keeps any name
    // containing .tmp_, so an empty list means that the stopped write left no temporary file
    // behind either.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp_")),
        QStringList());
}

void TestAttributesSheet::template_styles_and_instructions()
{
    using namespace xlsx_test;
    const QString out = dir_->filePath(QStringLiteral("t.xlsx"));
    write_attributes_template(*store_, out);
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");

    QCOMPARE(look_of(out, sheet, QStringLiteral("A1")).fill, QStringLiteral("FF0369A1"));
    // Columns A, C, F and H are aligned left; the others up to G are centred. Column I, the
    // quantity, has its own look and is checked separately.
    const char *left_cols = "ACFH";
    // Row 3 stands for the data rows, here P-001 with Weld spot Large. Its cells A to H share one
    // grey italic look, which sets them apart from the quantity to be filled in.
    for (char c = 'A'; c <= 'H'; ++c) {
        const Look l = look_of(out, sheet, QString(QChar(c)) + QStringLiteral("3"));
        QVERIFY2(l.present, &c);
        QCOMPARE(l.fill, QStringLiteral("FFF1F5F9"));
        QCOMPARE(l.font_name, QStringLiteral("Calibri"));
        QCOMPARE(l.font_size, 10.0);
        QVERIFY(l.italic);
        QVERIFY(!l.bold);
        QCOMPARE(l.font_color, QStringLiteral("FF64748B"));
        QCOMPARE(l.halign, std::strchr(left_cols, c) ? QStringLiteral("left") : QStringLiteral("center"));
        QCOMPARE(l.valign, QStringLiteral("center"));
        QCOMPARE(l.border, QStringLiteral("thin"));
        QCOMPARE(l.border_color, QStringLiteral("FFBAE6FD"));
    }
    // I2 holds 3, and I4 belongs to Inspect Visual, which has no count. The blank cell must still
    // be present in the file with its style, so that the place to type in looks the same as a
    // filled one.
    for (const char *ref : { "I2", "I4" }) { // a number and an empty zero
        const Look q = look_of(out, sheet, QString::fromLatin1(ref));
        QVERIFY2(q.present, ref);
        QCOMPARE(q.fill, QString());
        QCOMPARE(q.font_name, QStringLiteral("Calibri"));
        QCOMPARE(q.font_size, 11.0);
        QVERIFY(q.bold);
        QVERIFY(!q.italic);
        QCOMPARE(q.halign, QStringLiteral("center"));
        QCOMPARE(q.border, QStringLiteral("thin"));
        QCOMPARE(q.border_color, QStringLiteral("FFBAE6FD"));
    }
    const QByteArray xml = unzip_part(out, sheet);
    QCOMPARE(element_attr(xml, "row", "r", "1", "ht"), QStringLiteral("22"));
    QCOMPARE(element_attr(xml, "row", "r", "2", "ht"), QStringLiteral("18"));
    // Row 11 is the last one, the header plus ten data rows, so the height is checked at both ends
    // of the data.
    QCOMPARE(element_attr(xml, "row", "r", "11", "ht"), QStringLiteral("18"));
    const double widths[] = { 16, 10, 28, 18, 18, 22, 12, 22, 12 };
    for (int col = 1; col <= 9; ++col)
        QCOMPARE(element_attr(xml, "col", "min", QString::number(col), "width").toDouble(),
            widths[col - 1] + 0.7109375);

    // Instructions: header names in bold, nine rows, two column widths.
    XlsxReader reader(out);
    // This sheet has no header row: row 1 already explains PART NUMBER. The nine rows follow the
    // nine columns of the data sheet, so index 4 is RESOURCE and index 8 is QUANTITY.
    const SheetRows ins = reader.read_sheet(1, 1);
    QCOMPARE(int(ins.rows.size()), 9);
    QCOMPARE(ins.rows[0][0], t("PART NUMBER"));
    QCOMPARE(ins.rows[0][1], t("Part number identifier \u2014 do not modify."));
    QCOMPARE(ins.rows[4][0], t("RESOURCE"));
    QCOMPARE(ins.rows[4][1],
        t("Resource (business line) this row's quantity belongs to \u2014 do not modify. A process assigned "
          "to "
          "more than one Resource has one row per Resource, each with its own quantity."));
    QCOMPARE(ins.rows[8][1], t("Enter the quantity for this variant (0 or blank = not used)."));
    const QString ins_sheet = QStringLiteral("xl/worksheets/sheet2.xml");
    // A9 and B9 are the last row, QUANTITY. The name is bold and its explanation is not.
    QVERIFY(look_of(out, ins_sheet, QStringLiteral("A9")).bold);
    QVERIFY(!look_of(out, ins_sheet, QStringLiteral("B9")).bold);
    const QByteArray ixml = unzip_part(out, ins_sheet);
    QCOMPARE(element_attr(ixml, "col", "min", "1", "width").toDouble(), 16 + 0.7109375);
    QCOMPARE(element_attr(ixml, "col", "min", "2", "width").toDouble(), 65 + 0.7109375);
}

void TestAttributesSheet::nothing_to_export_writes_no_file()
{
    // Active slots whose TMUs have no variants, and inactive slots, give no rows.
    Proyecto p = attr_fixture::project();
    // Turns the fixture round: the slot of Empty, a process without TMUs, stays active and all
    // others become inactive. An active slot therefore exists, yet there is still nothing to list.
    for (NumeroParte &parte : p.partes)
        for (auto &area : parte.areas)
            for (auto &s : area.second)
                s.second.activa = area.first == QLatin1String("a-empty");
    test::records(*store_) = p;
    const QString out = dir_->filePath(QStringLiteral("none.xlsx"));
    // A result of 0 is the sign for nothing to export. It is not an exception, and the caller is
    // expected to show the text checked below.
    QCOMPARE(write_attributes_template(*store_, out), qint64(0));
    QVERIFY(!QFile::exists(out));
    QCOMPARE(attributes_nothing_to_export_text(),
        QStringLiteral("No parts with active routing and variants were found.\nSet up routing for a part in "
                       "'Part Numbers & Routing' first."));
}

void TestAttributesSheet::template_write_failure_throws()
{
    // The folder in this path does not exist and the writer does not create it, so writing fails
    // with XlsxError instead of returning a count.
    const QString out = dir_->filePath(QStringLiteral("missing-folder/t.xlsx"));
    QVERIFY_THROWS_EXCEPTION(XlsxError, write_attributes_template(*store_, out));
}

void TestAttributesSheet::unchanged_template_imports_every_row()
{
    const QString out = dir_->filePath(QStringLiteral("t.xlsx"));
    write_attributes_template(*store_, out);
    // A copy of the whole project, not a reference, so the import cannot change what the result is
    // compared with.
    const Proyecto before = store_->proyecto();
    const qint64 version = store_->data_version();

    const AttributesImportResult res = import_file(*store_, out);
    // Rows count as updated even when they hold the value already stored, so all ten count here
    // although the quantities were not edited.
    QCOMPARE(res.updated, 10);
    QVERIFY(res.warnings.isEmpty());
    QCOMPARE(res.message(), QStringLiteral("Import complete: 10 variant(s) updated."));
    // The version goes up by one for the whole import, not by one for each of the ten rows.
    QCOMPARE(store_->data_version(), version + 1);
    // Captured values come back as they were; blank cells become explicit zeros.
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-asm", "t-spot", "Large"), 2.5);
    // The fixture has no count for this variant, so count_of would have given -999 before the
    // import. The 0.0 shows that a blank cell is stored as a zero.
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-asm", "t-insp", "Visual"), 0.0);
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-pnt", "t-spot", "Small"), 1.0);
    QCOMPARE(count_of(*store_, "p3", "a-pack", NO_RESOURCE_KEY, "t-box", "B"), 0.0);
    QCOMPARE(store_->proyecto().partes[1], before.partes[1]); // inactive slot untouched
}

void TestAttributesSheet::import_rules_over_libreoffice_sheet()
{
    const qint64 version = store_->data_version();
    // The warnings show how strictly each field is matched. Part numbers ignore letter case and
    // outer blanks, but the process must match in case, so 'welding' is refused. A TMU must exist
    // in the process, while a variant need not. The revision is part of the key: P-002 exists as
    // revision B and is not found with a blank one.
    const AttributesImportResult res = import_file(*store_, data("import_rules.xlsx"));

    const QStringList expected {
        "Row 4: invalid QUANTITY 'abc', skipped.",
        "Row 5: process 'welding' not found, skipped.",
        "Row 7: process 'Welding' / resource 'Nowhere' not active for 'P-002', skipped.",
        "Row 10: part 'P-999' (revision 'X') not found, skipped.",
        "Row 11: TMU 'NoTMU' not found in process 'Welding', skipped.",
        "Row 13: missing key field, skipped.",
        "Row 17: part 'P-002' (revision '(blank)') not found, skipped.",
        "Row 19: invalid QUANTITY 'nan', skipped.",
        "Row 20: process 'Welding' / resource '(No Resource)' not active for 'P-001', skipped.",
    };
    QCOMPARE(res.warnings, expected);
    // This counts rows, not variants. The checks below find seven variants set by the sheet, and
    // one of them is named by two rows, which gives 8.
    QCOMPARE(res.updated, 8);
    QCOMPARE(store_->data_version(), version + 1); // one autosave for the whole sheet

    // A second store opened on the same path reads what the import saved, so every check below
    // holds for the file as well as for the store in memory.
    const DataStore reread(project_path_, true);
    // The cast gives both list entries the type const DataStore *. Without it the two pointer
    // types differ and the loop's list type cannot be deduced.
    for (const DataStore *s : { static_cast<const DataStore *>(store_.get()), &reread }) {
        // Rows 2 and 9 name the same variant: the later one wins.
        QCOMPARE(count_of(*s, "p1", "a-weld", "r-asm", "t-spot", "Small"), 7.0);
        // "p-001 " finds P-001; "1,5" is 1.5.
        QCOMPARE(count_of(*s, "p1", "a-weld", "r-pnt", "t-spot", "Large"), 1.5);
        // An unknown resource text and "(No Resource)" both mean the slot without resource.
        QCOMPARE(count_of(*s, "p1", "a-pack", NO_RESOURCE_KEY, "t-box", "A"), 2.0);
        // A negative quantity is accepted and stored as it is; the import sets no lower limit.
        QCOMPARE(count_of(*s, "p1", "a-pack", NO_RESOURCE_KEY, "t-box", "B"), -2.0);
        // A numeric part number cell finds "525917".
        QCOMPARE(count_of(*s, "p3", "a-pack", NO_RESOURCE_KEY, "t-box", "B"), 2.5);
        // A variant that is not among the TMU's variants is stored as typed.
        QCOMPARE(count_of(*s, "p1", "a-weld", "r-asm", "t-spot", "Huge"), 3.0);
        // No count existed here before, so 0.0 means a row stored a zero. A skipped row would have
        // left count_of at -999.
        QCOMPARE(count_of(*s, "p1", "a-weld", "r-asm", "t-insp", "Visual"), 0.0);
        // Counts that no row names stay.
        QCOMPARE(count_of(*s, "p1", "a-weld", "r-asm", "t-spot", "Large"), 2.5);
        // Bad rows changed nothing.
        QCOMPARE(count_of(*s, "p2", "a-weld", "r-asm", "t-spot", "Small"), 5.0);
        QCOMPARE(count_of(*s, "p1", "a-weld", "r-pnt", "t-spot", "Small"), 1.0);
    }
}

void TestAttributesSheet::twenty_bad_rows_show_fifteen()
{
    // All twenty warnings stay in the result. The limit of fifteen applies when message() builds
    // the text for the user.
    const AttributesImportResult res = import_file(*store_, data("twenty_bad.xlsx"));
    QCOMPARE(res.warnings.size(), 20);
    QCOMPARE(res.updated, 1); // the good row after them still counts
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-asm", "t-spot", "Small"), 9.0);

    QStringList shown;
    // Bad part i stands in row i + 1, below the header: i = 1 gives row 2 and P-B01, i = 15 gives
    // row 16 and P-B15. The number is padded to two digits with a zero. The full message is
    // compared, so it ends after the fifteenth warning with no line about the other five.
    for (int i = 1; i <= 15; ++i)
        shown << QStringLiteral("Row %1: part 'P-B%2' (revision '(blank)') not found, skipped.")
                     .arg(i + 1)
                     .arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(res.message(),
        QStringLiteral("Import complete: 1 variant(s) updated.\n\nWarnings:\n")
            + shown.join(QLatin1Char('\n')));
}

void TestAttributesSheet::unreadable_workbook_changes_nothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // written first when not null
    // A null array means that no file is written, so this path really does not exist.
    QTest::newRow("missing") << QStringLiteral("nope.xlsx") << QByteArray();
    QTest::newRow("text") << QStringLiteral("text.xlsx") << QByteArray("PART NUMBER;REVISION\n");
    // QByteArray("") is empty but not null, so a file of zero bytes is created. With QByteArray()
    // this row would repeat the missing file case.
    QTest::newRow("empty") << QStringLiteral("empty.xlsx") << QByteArray("");
    QTest::newRow("old xls") << data("twenty_bad.xls") << QByteArray();
}

void TestAttributesSheet::unreadable_workbook_changes_nothing()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    // An absolute path, such as that of the .xls test file, is used as it is; a bare name is
    // placed in the temporary folder.
    const QString path = QFileInfo(file).isAbsolute() ? file : dir_->filePath(file);
    // The QFile lives just within this block. Its destructor closes the file, so the content is on
    // disk before the import opens it.
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QByteArray on_disk = file_bytes(project_path_);
    const Proyecto before = store_->proyecto();
    const qint64 version = store_->data_version();
    // QFAIL leaves the test function when the import does not throw. The comparisons after the try
    // block are therefore reached through the expected exception alone; one of another type is not
    // caught here and fails the test.
    try {
        import_file(*store_, path);
        QFAIL("no failure");
    } catch (const AttributesReadError &e) {
        QVERIFY2(!e.details().isEmpty(), "no details");
        QCOMPARE(e.text(),
            QStringLiteral("This Excel file could not be read. It may be open in another program, or "
                           "not be a valid .xlsx file.\n\nDetails: ")
                + e.details());
    }
    // Three views of the same promise: the project in memory is equal, the version did not move,
    // and the file was not written again.
    QCOMPARE(store_->proyecto(), before);
    QCOMPARE(store_->data_version(), version);
    QCOMPARE(file_bytes(project_path_), on_disk);
}

// The columns of our other workbooks mean something else: taken by position they would set
// wrong counts or parts. Sheet names the user chose say nothing, and let the import go ahead.
void TestAttributesSheet::other_workbooks_refused_data()
{
    QTest::addColumn<QString>("import"); // "attributes" or "parts"
    QTest::addColumn<QStringList>("sheets"); // of a hand-made workbook; none: the parts template
    QTest::addColumn<QString>("found"); // what the refusal calls the workbook; "" when it goes ahead
    QTest::newRow("parts template to attributes")
        << "attributes" << QStringList() << "the part numbers template";
    QTest::newRow("summary to attributes")
        << "attributes" << QStringList { "Summary Table" } << "an exported summary table";
    // The sheet name is compared without regard to letter case, so PART NUMBERS is still
    // recognised as the parts template.
    QTest::newRow("sheet name in other letter case")
        << "attributes" << QStringList { "PART NUMBERS", "Instructions" } << "the part numbers template";
    QTest::newRow("attributes template to parts")
        << "parts" << QStringList { "Attributes", "Instructions" } << "the attributes template";
    QTest::newRow("summary to parts")
        << "parts" << QStringList { "Summary Table" } << "an exported summary table";
    // The workbook has the data sheets of both templates, among them the one this import looks
    // for, so it is not refused.
    QTest::newRow("both data sheets") << "attributes" << QStringList { "Part Numbers", "Attributes" } << "";
    QTest::newRow("the user's own names") << "parts" << QStringList { "Sheet1", "Instructions" } << "";
}

void TestAttributesSheet::other_workbooks_refused()
{
    QFETCH(QString, import);
    QFETCH(QStringList, sheets);
    QFETCH(QString, found);
    const QString file = dir_->filePath(QStringLiteral("other.xlsx"));
    // An empty list stands for the real parts template, which ties the refusal to the sheet name
    // that write_parts_template gives. The other cases use a small handmade book with one cell in
    // A2 on each sheet.
    if (sheets.isEmpty()) {
        write_parts_template(file);
    } else {
        xlsx_test::Book book;
        for (const QString &name : sheets)
            book.sheets.append(
                { name, "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>X-1</t></is></c></row>" });
        xlsx_test::save_book(file, book);
    }
    const QByteArray on_disk = file_bytes(project_path_);
    const Proyecto before = store_->proyecto();
    try {
        // Both imports can throw WrongTemplateError. The parts sheet is read first and its rows
        // are then handed to the document, while the attributes import does both in one call.
        if (import == "attributes")
            import_file(*store_, file);
        else
            test::doc_of(*store_).import_parts(read_parts_sheet(file));
        // Reached when nothing was thrown, which is right just for the cases with an empty found.
        // The handler below checks the opposite, so each case must end in the way its table row
        // says.
        QVERIFY2(found.isEmpty(), "no refusal");
    } catch (const WrongTemplateError &e) {
        QVERIFY2(!found.isEmpty(), qPrintable(e.text()));
        QVERIFY2(e.text().startsWith("This workbook is " + found + " (sheet \""), qPrintable(e.text()));
        QVERIFY2(e.text().contains("Nothing was imported."), qPrintable(e.text()));
        QCOMPARE(store_->proyecto(), before);
        QCOMPARE(file_bytes(project_path_), on_disk);
    }
}

// A lone surrogate escape in a cell reads as U+FFFD; the summary says where.
void TestAttributesSheet::replaced_character_noted()
{
    xlsx_test::Book hand;
    hand.sheets = { { "Attributes",
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>P-001</t></is></c>"
        "<c r=\"D2\" t=\"inlineStr\"><is><t>Welding</t></is></c>"
        "<c r=\"E2\" t=\"inlineStr\"><is><t>Assembly</t></is></c>"
        "<c r=\"F2\" t=\"inlineStr\"><is><t>Weld spot</t></is></c>"
        "<c r=\"H2\" t=\"inlineStr\"><is><t>Big_xDC00_</t></is></c><c r=\"I2\"><v>2</v></c></row>" } };
    const AttributesImportResult res
        = import_file(*store_, xlsx_test::save_book(dir_->filePath(QStringLiteral("lone.xlsx")), hand));
    // The repaired name is not among the declared variants of Weld spot, but variants are stored
    // as typed, so the row still counts. The replacement gives a note and not a warning.
    QCOMPARE(res.updated, 1);
    QCOMPARE(res.message(),
        QStringLiteral("Import complete: 1 variant(s) updated.\n\nNote: the text in row 2 (VARIANT) held an "
                       "unreadable character (a lone surrogate), imported as \"\uFFFD\"."));
}

void TestAttributesSheet::nothing_updated_means_no_autosave()
{
    const QString out = dir_->filePath(QStringLiteral("bad.xlsx"));
    {
        // The block ends the life of the writer, after close(), before the import opens the same
        // file.
        XlsxWorkbook book(out);
        const XlsxSheet ws = book.worksheet(QStringLiteral("Sheet1"));
        ws.write_string(1, 1, QStringLiteral("PART NUMBER"));
        // Process, TMU and variant are filled in as well, in columns 4, 6 and 8. Without them the
        // row would be refused for a missing key field before its part was looked up.
        ws.write_string(2, 1, QStringLiteral("P-404"));
        ws.write_string(2, 4, QStringLiteral("Welding"));
        ws.write_string(2, 6, QStringLiteral("Weld spot"));
        ws.write_string(2, 8, QStringLiteral("Small"));
        book.close();
    }
    const QByteArray on_disk = file_bytes(project_path_);
    const qint64 version = store_->data_version();
    const AttributesImportResult res = import_file(*store_, out);
    QCOMPARE(res.updated, 0);
    QCOMPARE(res.message(),
        QStringLiteral("Import complete: 0 variant(s) updated.\n\nWarnings:\nRow 2: part 'P-404' "
                       "(revision '(blank)') not found, skipped."));
    // With no row applied there is no new version and no save, even though the import itself ended
    // normally with a message.
    QCOMPARE(store_->data_version(), version);
    QCOMPARE(file_bytes(project_path_), on_disk);
}

void TestAttributesSheet::quantity_cells_data()
{
    // A column of this type needs CellValue to be known to Qt's meta type system, which is why it
    // is declared with Q_DECLARE_METATYPE near the top.
    QTest::addColumn<CellValue>("qty");
    QTest::addColumn<double>("stored"); // -999: the row was skipped
    QTest::addColumn<QString>("warning");
    // The quoted value is the cell as text: a single blank stays a blank between the quotes, and
    // the boolean shows as True.
    const QString bad = QStringLiteral("Row 2: invalid QUANTITY '%1', skipped.");
    QTest::newRow("integer") << CellValue(qint64(4)) << 4.0 << QString();
    QTest::newRow("double") << CellValue(0.25) << 0.25 << QString();
    QTest::newRow("zero") << CellValue(qint64(0)) << 0.0 << QString();
    // No value and empty text both mean zero, whereas a cell with just a blank in it is refused
    // further down. Blanks around a number are allowed.
    QTest::newRow("empty") << CellValue() << 0.0 << QString();
    QTest::newRow("empty text") << t("") << 0.0 << QString();
    QTest::newRow("comma") << t("1,5") << 1.5 << QString();
    QTest::newRow("blanks around") << t(" 2 ") << 2.0 << QString();
    QTest::newRow("negative text") << t("-3.5") << -3.5 << QString();
    QTest::newRow("exponent") << t("1e2") << 100.0 << QString();
    QTest::newRow("junk") << t("abc") << -999.0 << bad.arg("abc");
    QTest::newRow("two commas") << t("1,2,3") << -999.0 << bad.arg("1,2,3");
    QTest::newRow("blank text") << t(" ") << -999.0 << bad.arg(" ");
    QTest::newRow("infinity") << t("inf") << -999.0 << bad.arg("inf");
    QTest::newRow("true") << CellValue(true) << -999.0 << bad.arg("True");
    QTest::newRow("error cell") << CellValue::error("#DIV/0!") << -999.0 << bad.arg("#DIV/0!");
}

void TestAttributesSheet::quantity_cells()
{
    QFETCH(CellValue, qty);
    QFETCH(double, stored);
    QFETCH(QString, warning);
    SheetRows rows;
    rows.first_row = 2;
    rows.column_count = 9;
    // Inspect Visual has no count in the fixture. After a skipped row count_of therefore returns
    // its default of -999, the value used in the table, and this cannot be confused with a stored
    // zero.
    rows.rows.push_back({ t("P-001"), CellValue(), CellValue(), t("Welding"), t("Assembly"), t("Inspect"),
        CellValue(), t("Visual"), qty });
    const AttributesImportResult res = import_rows(*store_, rows);
    QCOMPARE(res.warnings, warning.isEmpty() ? QStringList() : QStringList { warning });
    QCOMPARE(res.updated, warning.isEmpty() ? 1 : 0);
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-asm", "t-insp", "Visual"), stored);
}

// Each row after the first differs from the one before in a single key: every one must be
// looked up for itself.
void TestAttributesSheet::rows_differing_in_one_key()
{
    SheetRows rows;
    rows.first_row = 2;
    rows.column_count = 9;
    const auto row = [&](const char *numero, const char *rev, const char *proceso, const char *recurso,
                         const char *tmu, const char *variante, double qty) {
        rows.rows.push_back({ t(numero), t(rev), CellValue(), t(proceso), t(recurso), t(tmu), CellValue(),
            t(variante), CellValue(qty) });
    };
    // The first row pushed is row 2 of the sheet, so the ten calls are rows 2 to 11 in the
    // warnings.
    row("P-001", "", "Welding", "Assembly", "Weld spot", "Small", 11);
    row("P-001", "", "Welding", "Paint", "Weld spot", "Small", 12);
    row("P-001", "", "Welding", "Paint", "Inspect", "Visual", 13);
    row("P-002", "B", "Welding", "Paint", "Inspect", "Visual", 14);
    row("P-001", "B", "Welding", "Paint", "Inspect", "Visual", 15);
    // Comes right after a row refused for its revision. If that failed lookup were kept, this row
    // would be refused too. It names the same variant as row 4, so 13 is replaced by 16.
    row("P-001", "", "Welding", "Paint", "Inspect", "Visual", 16);
    row("P-001", "", "Packing", "", "Box", "A", 17);
    row("P-001", "", "Packing", "", "Box", "B", 18);
    // Box does not belong to Welding, and Welding has no slot without a resource. The warning
    // names the slot, which shows that the slot is checked before the TMU.
    row("P-001", "", "Welding", "", "Box", "B", 19);
    row("525917", "", "Packing", "", "Box", "B", 20);
    const AttributesImportResult res = import_rows(*store_, rows);
    QCOMPARE(res.warnings,
        QStringList({ "Row 5: process 'Welding' / resource 'Paint' not active for 'P-002', skipped.",
            "Row 6: part 'P-001' (revision 'B') not found, skipped.",
            "Row 10: process 'Welding' / resource '(No Resource)' not active for 'P-001', skipped." }));
    // Ten rows less the three refused. Rows 4 and 7 set the same variant and both count.
    QCOMPARE(res.updated, 7);
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-asm", "t-spot", "Small"), 11.0);
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-pnt", "t-spot", "Small"), 12.0);
    QCOMPARE(count_of(*store_, "p1", "a-weld", "r-pnt", "t-insp", "Visual"), 16.0);
    QCOMPARE(count_of(*store_, "p1", "a-pack", NO_RESOURCE_KEY, "t-box", "A"), 17.0);
    QCOMPARE(count_of(*store_, "p1", "a-pack", NO_RESOURCE_KEY, "t-box", "B"), 18.0);
    QCOMPARE(count_of(*store_, "p3", "a-pack", NO_RESOURCE_KEY, "t-box", "B"), 20.0);
    // P-002 was named with Paint, where it has no slot. This makes sure that the count did not end
    // up in its Assembly slot.
    QCOMPARE(count_of(*store_, "p2", "a-weld", "r-asm", "t-insp", "Visual"), -999.0);
}

// A count the slot holds is set where it is; a new one goes after, in the order the sheet names it.
void TestAttributesSheet::counts_keep_their_places()
{
    SheetRows rows;
    rows.first_row = 2;
    rows.column_count = 9;
    // The slot starts with Weld spot Small 3 and Large 2.5. The rows name Inspect first and Small
    // last, on purpose, so that the order in the sheet differs from the order already stored.
    for (const auto &[tmu, variant, qty] : { std::tuple { "Inspect", "Visual", 1.0 },
             std::tuple { "Weld spot", "Medium", 2.0 }, std::tuple { "Weld spot", "Small", 4.0 } })
        rows.rows.push_back({ t("P-001"), CellValue(), CellValue(), t("Welding"), t("Assembly"), t(tmu),
            CellValue(), t(variant), CellValue(qty) });
    QCOMPARE(import_rows(*store_, rows).updated, 3);
    // Lists the counts in the order the containers hold them, without sorting, as that order is
    // what is tested. The two lookups are used without a null check, so P-001 must be the first
    // part and must have this slot.
    const auto order = [](const DataStore &s) {
        QStringList out;
        for (const auto &[tmu, counts] : s.partes()[0].areas.get("a-weld")->get("r-asm")->vars)
            for (const auto &[variant, n] : counts)
                out << tmu + u':' + variant + u'=' + attr_count_text(n);
        return out;
    };
    // Small keeps its first place with the new 4, Large is untouched, and Medium is added after
    // them. Weld spot stays ahead of Inspect, although the sheet named Inspect first.
    const QStringList expected { "t-spot:Small=4", "t-spot:Large=2.5", "t-spot:Medium=2", "t-insp:Visual=1" };
    QCOMPARE(order(*store_), expected);
    // The saved file must keep the same order as the store in memory.
    QCOMPARE(order(DataStore(project_path_, true)), expected);
}

void TestAttributesSheet::count_text_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 3.0 << "3";
    QTest::newRow("zero") << 0.0 << "0";
    // Minus zero must lose its sign, so that a count of nothing does not show as -0.
    QTest::newRow("minus zero") << -0.0 << "0";
    QTest::newRow("half") << 2.5 << "2.5";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("negative") << -4.0 << "-4";
    // Whole numbers are written with all their digits even at this size, while the small fraction
    // in the next row keeps its exponent form.
    QTest::newRow("large whole") << 1e16 << "10000000000000000";
    QTest::newRow("tiny") << 1e-05 << "1e-05";
}

void TestAttributesSheet::count_text()
{
    QFETCH(double, v);
    QFETCH(QString, text);
    QCOMPARE(attr_count_text(v), text);
}

void TestAttributesSheet::cli_template_and_import()
{
    const QString out = dir_->filePath(QStringLiteral("cli.xlsx"));
    QProcess p;
    // The program is a process of its own and knows the project just through the file that init()
    // saved.
    p.start(QStringLiteral(TMU_CLI_PATH), { "attributes-template", project_path_, out });
    // Waits up to 30 seconds. The exit code and the output are read after this, and the same
    // QProcess can then be started again.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), attributes_template_saved_text(out) + "\n");
    QVERIFY(QFile::exists(out));

    p.start(QStringLiteral(TMU_CLI_PATH), { "attributes-import", project_path_, data("import_rules.xlsx") });
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(
        text.startsWith("Import complete: 8 variant(s) updated.\n\nWarnings:\nRow 4: invalid QUANTITY 'abc', "
                        "skipped.\n"),
        qPrintable(text));
    // The child process changed the file, not the store held by this test, so the result is read
    // through a new store opened on the path.
    const DataStore after(project_path_, true);
    QCOMPARE(count_of(after, "p1", "a-weld", "r-asm", "t-spot", "Small"), 7.0);
}

void TestAttributesSheet::cli_failures()
{
    // Nothing to export: no file, the box text on standard error.
    Proyecto p = attr_fixture::project();
    // Without any routing no part gives a row, which leads the program to its nothing to export
    // answer.
    for (NumeroParte &parte : p.partes)
        parte.areas.clear();
    test::records(*store_) = p;
    // Needed because the program reads the file: without saving, it would still find the routed
    // parts from init() and write a template.
    test::autosave(*store_);
    const QString out = dir_->filePath(QStringLiteral("cli.xlsx"));
    QProcess proc;
    proc.start(QStringLiteral(TMU_CLI_PATH), { "attributes-template", project_path_, out });
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(proc.readAllStandardError()),
        attributes_nothing_to_export_title() + "\n" + attributes_nothing_to_export_text() + "\n");
    QVERIFY(!QFile::exists(out));

    // Unreadable sheet: the project file stays as it was.
    const QByteArray on_disk = file_bytes(project_path_);
    // The bytes to compare with were taken after the emptied project was saved. A project without
    // routing is enough here, since both imports below are refused for the workbook itself.
    proc.start(QStringLiteral(TMU_CLI_PATH), { "attributes-import", project_path_, data("twenty_bad.xls") });
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitCode(), 1);
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    // Standard error holds the title on the first line and the text after it, the same layout as
    // for the empty export. The details after it are not compared word for word.
    QVERIFY2(err.startsWith("Could Not Read File\nThis Excel file could not be read."), qPrintable(err));
    QVERIFY(err.contains("\n\nDetails: "));
    QCOMPARE(file_bytes(project_path_), on_disk);

    // The part numbers template: refused by name, the project as it was.
    const QString parts = dir_->filePath(QStringLiteral("parts.xlsx"));
    write_parts_template(parts);
    proc.start(QStringLiteral(TMU_CLI_PATH), { "attributes-import", project_path_, parts });
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitCode(), 1);
    const QString wrong = QString::fromUtf8(proc.readAllStandardError());
    QVERIFY2(
        wrong.startsWith("Wrong Template\nThis workbook is the part numbers template"), qPrintable(wrong));
    QCOMPARE(file_bytes(project_path_), on_disk);
}

// Names that look like escapes in the file come back as they are, so every row finds its part.
void TestAttributesSheet::escaped_names_round_trip()
{
    // In a workbook _x0041_ stands for the letter A and _x005F_ for an underscore. Written without
    // protection, W_x0041_1 would read back as WA1 and the eight rows of this part would find
    // nothing.
    test::records(*store_).partes[0].numero = QStringLiteral("W_x0041_1");
    test::records(*store_).partes[0].revision = QStringLiteral("_x005F_");
    const QString out = dir_->filePath(QStringLiteral("esc.xlsx"));
    QCOMPARE(write_attributes_template(*store_, out), qint64(10));
    const AttributesImportResult res = import_file(*store_, out);
    QVERIFY2(res.warnings.isEmpty(), qPrintable(res.warnings.join(u'\n')));
    // Ten again, as in the unchanged template: changing the number and revision does not change
    // how many rows the part gives.
    QCOMPARE(res.updated, 10);
}

void TestAttributesSheet::far_cell_import()
{
    xlsx_test::Book hand;
    // The second row holds one number in the last possible cell of an Excel sheet, far beyond the
    // nine columns of the template. The sheet name S belongs to no known template, so the import
    // goes ahead.
    hand.sheets = { { "S",
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>nobody</t></is></c></row>"
        "<row r=\"1048576\"><c r=\"XFD1048576\"><v>3</v></c></row>" } };
    const AttributesImportResult res
        = import_file(*store_, xlsx_test::save_book(dir_->filePath(QStringLiteral("far.xlsx")), hand));
    QCOMPARE(res.updated, 0);
    // The part nobody does not exist, yet the warning is about the missing key field, so that
    // check comes before the lookup. The empty rows between 2 and 1048576 give no warnings, and
    // the far row is reported under its true number.
    QCOMPARE(res.warnings,
        QStringList({ QStringLiteral("Row 2: missing key field, skipped."),
            QStringLiteral("Row 1048576: missing key field, skipped.") }));
}

// Runs the class with a core application and without a GUI. The moc output is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same translation
// unit.
QTEST_GUILESS_MAIN(TestAttributesSheet)
#include "test_attributes_sheet.moc"
