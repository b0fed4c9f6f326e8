/*
 * Drives the dialog that reorders the TMU cards of a process dialog through its real buttons, and
 * compares what both dialogs and the project then hold. Setup stores one process with the TMUs A,
 * B and C and opens a process dialog on it. A move acts on the cards at once, while the store
 * changes when the process dialog is saved. Because a move replaces the rows, the tests call
 * settle() and look the rows up again before they read or click them.
 */
#include "fixture.h"
#include "support/project_fixture.h"

#include "support/scripted_prompts.h"
#include "ui/views/process_dialog.h"
#include "ui/views/tmu_sequence_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace tmu;

namespace {

// A copy of what one row shows, so it can still be compared after the widgets it was read from
// have been replaced by the next move.
struct Row {
    QString label;
    bool up;
    bool down;
};

// Returns the visible rows in the order findChildren gives them, which the tests take as the order
// from top to bottom.
std::vector<Row> rows_of(TmuSequenceDialog *dlg)
{
    std::vector<Row> out;
    // The rows still waiting for deletion are hidden.
    for (QFrame *row : dlg->findChildren<QFrame *>(QStringLiteral("sequence_row")))
        if (!row->isHidden())
            out.push_back({ row->findChild<QLabel *>(QStringLiteral("sequence_label"))->text(),
                row->findChild<QPushButton *>(QStringLiteral("up_button"))->isEnabled(),
                row->findChild<QPushButton *>(QStringLiteral("down_button"))->isEnabled() });
    return out;
}

// Here index counts visible rows from 0: the counter goes up only when the row is not hidden,
// since && stops before i++ otherwise. The result is null when there are fewer rows, and a button
// found is of use only until the next move.
QPushButton *button_of_row(TmuSequenceDialog *dlg, int index, const char *name)
{
    int i = 0;
    for (QFrame *row : dlg->findChildren<QFrame *>(QStringLiteral("sequence_row")))
        if (!row->isHidden() && i++ == index)
            return row->findChild<QPushButton *>(QLatin1String(name));
    return nullptr;
}

// Joins header and name with one blank, without trimming: a third card named with two blanks reads
// "TMU 3" followed by three blanks.
QStringList headers(ProcessDialog *dlg)
{
    QStringList out;
    for (const auto &c : dlg->cards())
        out << c->header->text() + QLatin1Char(' ') + c->nombre->text();
    return out;
}

} // namespace

class TestTmuSequenceDialog : public QObject {
    Q_OBJECT

    struct Setup {
        Project project;
        QString a1 = make_id(), va = make_id(), vb = make_id(), vc = make_id();
        Setup()
        {
            test::records(project.store()).areas = { area(a1, QStringLiteral("Bending"),
                { tmu_def(va, "A", { "1" }), tmu_def(vb, "B", { "2" }), tmu_def(vc, "C", { "3" }) }) };
            project.commit();
        }
        // The lambda keeps the pointer, so the caller's counter must outlive the dialog. It counts
        // saves; a cancelled dialog leaves it at 0.
        ProcessDialog *open(int *done)
        {
            auto *dlg = new ProcessDialog(
                nullptr, tmu::test::doc_of(project.store()), project.store().get_area(a1));
            QObject::connect(dlg, &ModalForm::saved, [done] { ++*done; });
            dlg->show();
            return dlg;
        }
        // Reads the store and not the cards, so it shows the old order until the process dialog is
        // saved.
        QStringList saved_order()
        {
            QStringList out;
            for (const VarDef &v : project.store().get_area(a1)->variables)
                out << v.nombre;
            return out;
        }
    };

private slots:
    void needs_two_cards()
    {
        // The button is pressed once with no card and once with one, so two information prompts
        // are expected and no sequence dialog may exist.
        Project project;
        ScriptedPrompts sp;
        auto *dlg = new ProcessDialog(nullptr, tmu::test::doc_of(project.store()), nullptr);
        dlg->show();
        click(dlg->sequence_button());
        click(dlg->add_tmu_button());
        click(dlg->sequence_button());
        QCOMPARE(sp.count(PromptKind::Info), 2);
        QCOMPARE(sp.last().title, QStringLiteral("TMU Sequence"));
        QCOMPARE(sp.last().text, QStringLiteral("Add at least two TMUs before reordering their sequence."));
        QVERIFY(!dlg->findChild<TmuSequenceDialog *>());
        delete dlg;
    }

    void moves_reorder_the_process_dialog_cards()
    {
        Setup s;
        ScriptedPrompts sp;
        sp.answer_yes(); // the variant typed over below
        int done = 0;
        ProcessDialog *dlg = s.open(&done);
        // Typed text survives the re-stacking.
        retype(dlg->cards()[0]->variantes[0], QStringLiteral("typed"));
        // A name of blanks only is listed as "(unnamed TMU)" in the sequence dialog, while the
        // card keeps the blanks as typed.
        retype(dlg->cards()[2]->nombre, QStringLiteral("  "));
        click(dlg->sequence_button());
        QPointer<TmuSequenceDialog> seq = dlg->findChild<TmuSequenceDialog *>();
        QVERIFY(seq);
        QCOMPARE(seq->windowTitle(), QStringLiteral("TMU Sequence"));
        QCOMPARE(seq->findChild<QLabel *>(QStringLiteral("title"))->text(),
            QStringLiteral("Reorder TMU Sequence"));

        std::vector<Row> rows = rows_of(seq);
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].label, QStringLiteral("1.  A"));
        QCOMPARE(rows[2].label, QStringLiteral("3.  (unnamed TMU)"));
        QVERIFY(!rows[0].up && rows[0].down);
        QVERIFY(rows[1].up && rows[1].down);
        QVERIFY(rows[2].up && !rows[2].down);

        click(button_of_row(seq, 0, "down_button"));
        settle();
        rows = rows_of(seq);
        QCOMPARE(rows[0].label, QStringLiteral("1.  B"));
        QCOMPARE(rows[1].label, QStringLiteral("2.  A"));
        QCOMPARE(headers(dlg), (QStringList { "TMU 1 B", "TMU 2 A", "TMU 3   " }));
        click(button_of_row(seq, 2, "up_button"));
        settle();
        QCOMPARE(headers(dlg), (QStringList { "TMU 1 B", "TMU 2   ", "TMU 3 A" }));
        // Out of range moves do nothing.
        seq->_move(0, -1);
        // The buttons for these two moves are disabled, so _move is called directly to reach its
        // range check.
        seq->_move(2, +1);
        QCOMPARE(headers(dlg), (QStringList { "TMU 1 B", "TMU 2   ", "TMU 3 A" }));

        click(seq->findChild<QPushButton *>(QStringLiteral("done_button")));
        settle();
        QVERIFY(seq.isNull());
        // The cards already stand as B, blank, A, but nothing has been saved yet.
        QCOMPARE(s.saved_order(), (QStringList { "A", "B", "C" }));

        // The blank-named card still holds its variant, so it must be named before saving.
        retype(dlg->cards()[1]->nombre, QStringLiteral("C"));
        click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
        QCOMPARE(done, 1);
        QCOMPARE(s.saved_order(), (QStringList { "B", "C", "A" }));
        const Area &a = *s.project.store().get_area(s.a1);
        // A was moved to the end, and its id and edited variant must have come with it: a move
        // carries the whole card, not just its name.
        QCOMPARE(a.variables[2].id, s.va);
        QCOMPARE(a.variables[2].variantes, QStringList { "typed" });
        QCOMPARE(s.project.reread(), s.project.store().proyecto());
        settle();
    }

    // The rows are made anew on every move: the focus goes with the TMU moved, so pressing the
    // same key again moves it on, down to the bottom and then up with the other button.
    void keyboard_moves_keep_the_focus_on_the_moved_row()
    {
        Setup s;
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = s.open(&done);
        click(dlg->sequence_button());
        QPointer<TmuSequenceDialog> seq = dlg->findChild<TmuSequenceDialog *>();
        seq->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the key
        // presses below need this wait.
        QVERIFY(QTest::qWaitForWindowActive(seq));
        button_of_row(seq, 0, "down_button")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        // A went from row 0 to row 1, and its new Down button has the focus, so the second Space
        // moves A again and not B.
        QCOMPARE(QApplication::focusWidget(), button_of_row(seq, 1, "down_button"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        QCOMPARE(headers(dlg), (QStringList { "TMU 1 B", "TMU 2 C", "TMU 3 A" }));
        // At the bottom its Down is off: the focus is on its Up.
        QCOMPARE(QApplication::focusWidget(), button_of_row(seq, 2, "up_button"));
        seq->close();
        settle();
    }

    void cancelling_the_process_dialog_keeps_the_order()
    {
        Setup s;
        const QByteArray before = s.project.bytes();
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = s.open(&done);
        click(dlg->sequence_button());
        TmuSequenceDialog *seq = dlg->findChild<TmuSequenceDialog *>();
        click(button_of_row(seq, 1, "down_button"));
        // Closing the window, unlike cancelling the process dialog, keeps the move: the cards
        // below read A, C, B.
        seq->close();
        settle();
        QCOMPARE(headers(dlg), (QStringList { "TMU 1 A", "TMU 2 C", "TMU 3 B" }));
        click(dlg->findChild<QPushButton *>(QStringLiteral("cancel_button")));
        settle();
        QVERIFY(dlg.isNull());
        QCOMPARE(done, 0);
        QCOMPARE(s.saved_order(), (QStringList { "A", "B", "C" }));
        QCOMPARE(s.project.bytes(), before);
    }
};

TMU_REGISTER_TEST(TestTmuSequenceDialog)
#include "test_tmu_sequence_dialog.moc"
