// The comparison window: its tables, the filters of the parts table and the exports of what shows.
#include "support/compare_fixture.h"
#include "support/scripted_prompts.h"

#include "model/data_store.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/compare_window.h"
#include "xlsx/xlsx_reader.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace tmu;
using namespace tmu::test;

namespace {

// Screw M6 moves P-2 (Plates) by half and P-1 (Frames) by a tenth; Paint extra moves P-3 (Frames)
// by half.
ProjectComparison three_moved()
{
    Proyecto after = compare_base();
    after.tiempos_ciclo[1].labor_directo = Num(0.03);
    after.factores[1].porcentaje = Num(50.0);
    return compare_projects(DataStore(compare_base()), DataStore(std::move(after)));
}

// The part column of the parts table: a part's total row, then its route slots' rows (no part).
QStringList part_column(ScrollTable *t)
{
    QStringList out;
    for (int r = 0; r < t->row_count(); ++r)
        out << t->cell_text(r, 0);
    return out;
}

} // namespace

class TestCompareWindow : public QObject {
    Q_OBJECT
private slots:
    void filters_by_family_and_least_change()
    {
        CompareWindow w(nullptr, three_moved(), "a.tmu", "b.tmu", QString());
        QCOMPARE(w.records_table()->row_count(), 2);
        QCOMPARE(w.records_table()->cell_text(0, 1), QStringLiteral("Weld / Screw / M6"));
        QCOMPARE(w.records_table()->cell_text(0, 5), QStringLiteral("2: P-2  (Rev B), P-1"));
        QCOMPARE(
            part_column(w.parts_table()), (QStringList { "P-2  (Rev B)", "", "", "P-3", "", "P-1", "" }));
        QCOMPARE(w.parts_table()->cell_text(0, 2), QStringLiteral("TOTAL"));
        QCOMPARE(w.parts_table()->cell_text(0, 5), QStringLiteral("+50.00 %"));
        QCOMPARE(w.count_label()->text(), QStringLiteral("3 of 3 part(s) shown"));

        w.family_filter()->setCurrentText("Frames");
        QCOMPARE(part_column(w.parts_table()), (QStringList { "P-3", "", "P-1", "" }));
        QCOMPARE(w.count_label()->text(), QStringLiteral("2 of 3 part(s) shown"));
        // A comma is the decimal point; the least change counts the part's largest figure.
        QTest::keyClicks(w.min_change(), "10,5");
        QCOMPARE(part_column(w.parts_table()), (QStringList { "P-3", "" }));
        w.family_filter()->setCurrentText(CompareWindow::all_families);
        QCOMPARE(part_column(w.parts_table()), (QStringList { "P-2  (Rev B)", "", "", "P-3", "" }));
        // Not a number: nothing is hidden, and the count says why.
        w.min_change()->setText("ten");
        QCOMPARE(w.shown_parts().size(), std::size_t(3));
        QCOMPARE(w.count_label()->text(), QStringLiteral("Type the least change as a number of per cent."));
    }

    // The exports write what the filters show: the parts shown, the records naming only those.
    void exports_what_shows()
    {
        QTemporaryDir dir;
        ScriptedPrompts sp;
        CompareWindow w(nullptr, three_moved(), "a.tmu", "b.tmu", dir.path());
        w.family_filter()->setCurrentText("Frames");
        w.min_change()->setText("20");
        const QString book = dir.filePath("c.xlsx"), pdf = dir.filePath("c.pdf");
        sp.answer_file(book).answer_file(pdf);
        w._xl_export();
        QCOMPARE(sp.last().title, QStringLiteral("Export Complete"));
        w._pdf_export();
        QCOMPARE(sp.last().title, QStringLiteral("Export Complete"));
        TMU_VERIFY_PROMPTS(sp);

        XlsxReader reader(book);
        const SheetRows records = reader.read_sheet(0, 2);
        QCOMPARE(records.rows.size(), std::size_t(2));
        QCOMPARE(records.rows[0][5].text(), QString()); // Screw M6 moved only parts not shown
        QCOMPARE(records.rows[1][5].text(), QStringLiteral("P-3"));
        const SheetRows parts = reader.read_sheet(1, 2);
        QCOMPARE(parts.rows.size(), std::size_t(2)); // P-3 and its slot
        QCOMPARE(parts.rows[0][0].text(), QStringLiteral("P-3"));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5) == "%PDF-");
    }

    void same_projects_say_so()
    {
        const ProjectComparison same = compare_projects(DataStore(compare_base()), DataStore(compare_base()));
        CompareWindow w(nullptr, same, "a.tmu", "a.tmu", QString());
        QCOMPARE(w.note_label()->text(), QStringLiteral("The two projects are the same: nothing differs."));
        QCOMPARE(w.records_table()->row_count(), 1);
        QCOMPARE(w.records_table()->cell_text(0, 1), w.note_label()->text());
        QCOMPARE(w.parts_table()->cell_text(0, 2), w.note_label()->text());
    }
};

QTEST_MAIN(TestCompareWindow)
#include "test_compare_window.moc"
