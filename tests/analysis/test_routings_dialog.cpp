// File > Export Routings: the dialog opens on the project's remembered choice, keeps the new one as
// one undoable edit, exports, and says which parts had no route.
#include "fixture.h"
#include "support/project_fixture.h"
#include "support/scripted_prompts.h"

#include "document/document.h"
#include "model/text.h"
#include "ui/views/routings_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace tmu;
using namespace analysis_test;

namespace {

// Finds a widget by type and object name at any depth below the dialog. A missing one ends the
// whole run with its name, so callers may dereference the result without a check. Renaming a
// widget in the dialog means renaming it here.
template <class W> W *child(QWidget &d, const char *name)
{
    W *w = d.findChild<W *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// The first record after the heading, with its carriage return still on it. A file that cannot be
// opened or has no second line gives an empty array, which then fails the caller's comparison.
QByteArray second_line(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().split('\n').value(1);
}

} // namespace

// The dialogs are made on the heap because a successful export closes and deletes them. Tests that
// end with the dialog still open delete it themselves.
class TestRoutingsDialog : public QObject {
    Q_OBJECT
private slots:
    void opens_on_the_remembered_choice_and_keeps_the_new_one()
    {
        StoreFile f;
        fill_summary_project(f.s());
        RutasErp kept;
        kept.perfil = "sap";
        kept.planta = "PL01";
        kept.centros["r-asm"] = "WC-A";
        kept.centros["r-gone"] = "WC-OLD"; // a resource no longer there keeps its code
        f.records().rutas_erp = kept;
        f.commit();
        Document &doc = test::doc_of(f.s());

        auto *d = new RoutingsDialog(nullptr, doc);
        QCOMPARE(child<QComboBox>(*d, "profile_combo")->currentIndex(), 2);
        QCOMPARE(child<QLineEdit>(*d, "plant_entry")->text(), QString("PL01"));
        // The dialog is never shown in this test, so visibility is asked relative to the dialog
        // and not to the screen.
        QVERIFY(child<QLineEdit>(*d, "plant_entry")->isVisibleTo(d));
        QTableWidget *table = child<QTableWidget>(*d, "centres_table");
        // The forgotten resource r-gone gets no row, although its code is still kept and checked
        // below.
        QCOMPARE(table->rowCount(), 3); // Assembly, Paint, (No Resource)
        QCOMPARE(table->item(0, 0)->text(), QString("Assembly"));
        QCOMPARE(table->item(0, 1)->text(), QString("WC-A"));
        QCOMPARE(table->item(2, 0)->text(), QString("(No Resource)"));

        child<QComboBox>(*d, "unit_combo")->setCurrentIndex(3); // TMU
        child<QSpinBox>(*d, "decimals_spin")->setValue(0);
        table->item(1, 1)->setText(" WC-P ");
        ScriptedPrompts sp;
        const QString out = f.dir.filePath("r.txt");
        // The answer has to be in place before the click, because the file prompt comes up while
        // the click is being handled.
        sp.answer_file(out);
        // Turns null when the dialog is deleted, which is how the test sees that it has closed.
        QPointer<RoutingsDialog> open(d);
        child<QPushButton>(*d, "save_button")->click();

        QCOMPARE(sp.records().size(), std::size_t(2));
        QCOMPARE(sp.records()[0].kind, PromptKind::SaveFile);
        QCOMPARE(sp.records()[0].file.file_name, QString("routings.txt"));
        QCOMPARE(sp.records()[0].file.default_suffix, QString("txt"));
        QCOMPARE(sp.last().title, QString("Export Complete"));
        QCOMPARE(sp.last().text,
            "5 operation(s) of 3 part(s) were written to:\n" + shown_path(out)
                + "\n\n1 part(s) have no route and got no operation:\nP-003.");
        QCOMPARE(
            second_line(out), QByteArray("PL01\tP-001\t0010\tWC-A\tPP01\tBending\t1\t0\tTMU\t1000\tTMU\r"));
        // Lets the event loop run once so that a deletion put off by the dialog takes place.
        QTest::qWait(0);
        QVERIFY(!open); // closed once exported

        RutasErp now = kept;
        now.unidad = "tmu";
        now.decimales = 0;
        // The codes expected after saving: the typed one with its blanks trimmed, no entry for the
        // row left blank, and r-gone carried over although the table does not show it.
        now.centros.clear();
        now.centros["r-asm"] = "WC-A";
        now.centros["r-pnt"] = "WC-P";
        now.centros["r-gone"] = "WC-OLD";
        QCOMPARE(f.reread().rutas_erp, std::optional<RutasErp>(now));
        QCOMPARE(doc.undo_name(), QString("Change Routing Export Settings"));
        // One undo brings back unit, decimals and codes together, so they were stored as a single
        // edit.
        doc.undo();
        QCOMPARE(f.reread().rutas_erp, std::optional<RutasErp>(kept));
        TMU_VERIFY_PROMPTS(sp);
    }

    // Nothing is asked, kept or written when the SAP layout has no plant or the file dialog is
    // cancelled; the same choice exported again makes no second step.
    void nothing_kept_without_an_export_data()
    {
        QTest::addColumn<bool>("sap_without_plant");
        QTest::newRow("no plant") << true;
        QTest::newRow("file dialog cancelled") << false;
    }
    void nothing_kept_without_an_export()
    {
        QFETCH(bool, sap_without_plant);
        StoreFile f;
        fill_summary_project(f.s());
        f.commit();
        // Taken after the commit and before the dialog exists, so any write by opening or
        // exporting would show as a difference.
        const QByteArray before = f.bytes();
        Document &doc = test::doc_of(f.s());
        auto *d = new RoutingsDialog(nullptr, doc);
        QVERIFY(!child<QPushButton>(*d, "forget_button")->isEnabled());
        QVERIFY(!child<QLineEdit>(*d, "plant_entry")->isVisibleTo(d));
        ScriptedPrompts sp;
        if (sap_without_plant)
            child<QComboBox>(*d, "profile_combo")->setCurrentIndex(2);
        else
            sp.answer_file(QString());
        d->_export();
        // One prompt in either case: the missing plant is reported before a file name is asked
        // for, and a cancelled file dialog is followed by no message.
        QCOMPARE(sp.records().size(), std::size_t(1));
        if (sap_without_plant) {
            QCOMPARE(sp.last().kind, PromptKind::Error);
            QCOMPARE(sp.last().text, QString("The SAP layout needs the plant the routings are for."));
        } else {
            QCOMPARE(sp.last().kind, PromptKind::SaveFile);
        }
        QVERIFY(!doc.can_undo());
        QCOMPARE(f.bytes(), before);
        delete d;
        TMU_VERIFY_PROMPTS(sp);
    }

    void forget_settings_is_undoable()
    {
        StoreFile f;
        fill_summary_project(f.s());
        f.commit();
        const QByteArray without = f.bytes();
        // Settings that all have their default values still count as remembered, so the button is
        // enabled.
        f.records().rutas_erp = RutasErp {};
        f.commit();
        Document &doc = test::doc_of(f.s());
        auto *d = new RoutingsDialog(nullptr, doc);
        QPushButton *forget = child<QPushButton>(*d, "forget_button");
        QVERIFY(forget->isEnabled());
        ScriptedPrompts sp;
        forget->click();
        QCOMPARE(sp.last().title, QString("Settings Forgotten"));
        QVERIFY(!forget->isEnabled());
        // Forgetting removes the record altogether instead of resetting it to defaults: the file
        // is byte for byte what it was before any settings were stored.
        QCOMPARE(f.bytes(), without);
        QCOMPARE(doc.undo_name(), QString("Forget Routing Export Settings"));
        delete d;
        TMU_VERIFY_PROMPTS(sp);
    }

    // Another change of the choice while the dialog is open (another engineer's, in a team
    // project) is told once and closes nothing, a removal neither; the dialog's own edits are not
    // told as one.
    void a_change_from_elsewhere_is_told_once()
    {
        StoreFile f;
        fill_summary_project(f.s());
        f.records().rutas_erp = RutasErp {};
        f.commit();
        Document &doc = test::doc_of(f.s());
        auto *d = new RoutingsDialog(nullptr, doc);
        QPointer<RoutingsDialog> open(d);
        d->show();
        QPushButton *forget = child<QPushButton>(*d, "forget_button");
        ScriptedPrompts sp;
        forget->click();
        // Gives a notice that is delivered through the event loop the chance to appear, so that
        // its absence on the next line means something.
        QTest::qWait(0);
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().title, QString("Settings Forgotten"));

        RutasErp other;
        other.unidad = "hours";
        // Setting the choice on the document directly, past the dialog, plays the part of the
        // other engineer.
        QVERIFY(doc.set_routing_settings(other).ok());
        QTest::qWait(0);
        QVERIFY(forget->isEnabled());
        other.base = 100;
        QVERIFY(doc.set_routing_settings(other).ok());
        // Two more changes, the last one a removal, add no second warning, but the forget button
        // still follows the current state.
        QVERIFY(doc.set_routing_settings(std::nullopt).ok());
        QTest::qWait(0);
        QVERIFY(open);
        QVERIFY(!forget->isEnabled());
        QCOMPARE(sp.records().size(), std::size_t(2));
        QCOMPARE(sp.last().kind, PromptKind::Warning);
        QCOMPARE(sp.last().title, QString("Changed Elsewhere"));
        QCOMPARE(sp.last().text,
            QString(
                "The remembered routing export choice was changed while this dialog was open.\nSaving now "
                "replaces that change with what this dialog holds."));

        const QString out = f.dir.filePath("r.csv");
        sp.answer_file(out);
        child<QPushButton>(*d, "save_button")->click();
        QTest::qWait(0);
        QVERIFY(!open);
        // Forgotten, warned, file name, export complete: the dialog's own save raises no warning
        // about itself.
        QCOMPARE(sp.records().size(), std::size_t(4));
        QCOMPARE(sp.last().title, QString("Export Complete"));
        // What gets stored is the default choice the dialog opened with. The base of 100 set
        // elsewhere was not taken over, and the removal is replaced, as the warning said.
        QCOMPARE(f.reread().rutas_erp, std::optional<RutasErp>(RutasErp {}));
        TMU_VERIFY_PROMPTS(sp);
    }
};

// Widgets need a QApplication, so unlike the tests of the export itself this one uses the full
// main macro.
QTEST_MAIN(TestRoutingsDialog)
#include "test_routings_dialog.moc"
