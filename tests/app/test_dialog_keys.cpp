#include "support/test_registry.h"

#include "document/document.h"
#include "model/data_store.h"
#include "support/project_fixture.h"
#include "support/scripted_prompts.h"
#include "ui/kit/appearance.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/attribute_dialog.h"
#include "ui/views/factors_view.h"
#include "ui/views/part_form_dialog.h"
#include "ui/views/parts_view.h"
#include "ui/views/process_dialog.h"
#include "ui/views/processes_view.h"
#include "ui/views/resources_view.h"
#include "ui/views/tmu_sequence_dialog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tmu;

namespace {

// A small project with one of everything a dialog or a delete question shows: two resources, a
// process with two TMUs (one with variants) and one without, a part routed through the first
// process with counts, two factors.
struct Env {
    Env()
    {
        DataStore &s = file.s();
        test::records(s).recursos = { { "r1", "Line A", "" }, { "r2", "Line B", "" } };
        VarDef screw;
        screw.id = "v1";
        screw.nombre = "Screw";
        screw.unidad = "pcs";
        screw.variantes = { "M4", "M6" };
        VarDef setup;
        setup.id = "v2";
        setup.nombre = "Setup";
        setup.variantes = { "once" };
        setup.is_setup = true;
        test::records(s).areas
            = { { "a1", "Bending", { screw, setup }, { "r1", "r2" } }, { "a2", "Packing", {}, {} } };
        NumeroParte p;
        p.id = "p1";
        p.numero = "P-001";
        ParteAreaAtrib slot;
        slot.activa = true;
        VariantCounts counts;
        counts.set("M4", 3.0);
        slot.vars.set("v1", counts);
        AreaSlots by_resource;
        by_resource.set("r1", slot);
        p.areas.set("a1", by_resource);
        test::records(s).partes = { p };
        test::records(s).factores
            = { { "f1", "PFD", "", Num(10.0), {} }, { "f2", "Delay", "", Num(5.0), { "a1" } } };
        file.commit();
    }

    // The dialogs a case opened go before the records they show, even when the case failed
    // half-way: none may outlive it, modal as they are.
    ~Env()
    {
        QList<QPointer<QWidget>> dialogs;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(w))
                dialogs << w;
        for (const QPointer<QWidget> &w : dialogs)
            delete w.data();
        held.clear();
        settle();
    }

    DataStore &s() { return file.s(); }
    // Shows w as a window of its own and keeps it for the case.
    template <class W> W *show(W *w)
    {
        held.emplace_back(w);
        w->resize(1100, 700);
        w->show();
        settle();
        return w;
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    test::ProjectFile file;
    Document &doc = file.doc();
    std::vector<std::unique_ptr<QWidget>> held;
};

using MakeDialog = std::function<QDialog *(Env &)>;
using PressDelete = std::function<QPushButton *(Env &)>;
using CountItems = std::function<int(Env &)>;

QDialog *open(QDialog *dlg)
{
    dlg->show();
    dlg->activateWindow();
    if (!QTest::qWaitForWindowActive(dlg))
        qWarning("dialog not active");
    Env::settle();
    return dlg;
}

ProcessDialog *process_dialog(Env &e, const char *id)
{
    return static_cast<ProcessDialog *>(
        open(new ProcessDialog(nullptr, e.doc, id ? e.s().get_area(id) : nullptr)));
}

QPushButton *first_cell_button(QWidget *view, const char *name)
{
    Env::settle();
    for (auto *b : view->findChildren<QPushButton *>(QLatin1String(name)))
        if (b->isVisible())
            return b;
    return nullptr;
}

// The dialogs and screens of the cases, over Env's records.
QDialog *new_resource(Env &e)
{
    return open(new ResourceDialog(nullptr, e.doc, nullptr));
}
QDialog *edit_resource(Env &e)
{
    return open(new ResourceDialog(nullptr, e.doc, &e.s().recursos()[0]));
}
QDialog *edit_factor(Env &e)
{
    return open(new FactorDialog(nullptr, e.doc, &e.s().factores()[0]));
}
QDialog *edit_scoped_factor(Env &e)
{
    return open(new FactorDialog(nullptr, e.doc, &e.s().factores()[1]));
}
QDialog *new_process(Env &e)
{
    return process_dialog(e, nullptr);
}
QDialog *edit_process(Env &e)
{
    return process_dialog(e, "a1");
}
QDialog *edit_process_grown(Env &e)
{
    ProcessDialog *dlg = process_dialog(e, "a1");
    dlg->_on_click_add_tmu();
    dlg->_add_variante(dlg->cards()[0].get(), "M8");
    Env::settle();
    return dlg;
}
QDialog *edit_process_reordered(Env &e)
{
    ProcessDialog *dlg = process_dialog(e, "a1");
    std::swap(dlg->cards()[0], dlg->cards()[1]);
    dlg->_renumber_cards();
    Env::settle();
    return dlg;
}
QDialog *tmu_sequence(Env &e)
{
    process_dialog(e, "a1")->_open_sequence_dialog();
    Env::settle();
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}
QDialog *new_part(Env &e)
{
    return open(new PartFormDialog(nullptr, e.doc, nullptr));
}
QDialog *edit_part(Env &e)
{
    return open(new PartFormDialog(nullptr, e.doc, &e.s().partes()[0]));
}
// A route too long for the table, scrolled down and then up a little: the rows it makes for the
// part above are made after the rows below them.
QDialog *edit_part_long_route(Env &e)
{
    for (int i = 0; i < 60; ++i)
        test::records(e.s()).areas.push_back(
            { QStringLiteral("x%1").arg(i), QStringLiteral("Step %1").arg(i), {}, { "r1" } });
    auto *dlg = static_cast<PartFormDialog *>(edit_part(e));
    ScrollTable *t = dlg->route_table();
    for (int row : { 30, 20 }) {
        t->v_scrollbar()->setValue(row * (ScrollTable::ROW_H + 2 * ScrollTable::ROW_P));
        t->_reconcile();
        Env::settle();
    }
    return dlg;
}
QDialog *attributes(Env &e)
{
    return open(new AttributeDialog(nullptr, e.doc, &e.s().partes()[0]));
}

QPushButton *part_delete(Env &e)
{
    return first_cell_button(e.show(new PartsView(nullptr, e.doc)), "delete_button");
}
QPushButton *all_parts_delete(Env &e)
{
    return e.show(new PartsView(nullptr, e.doc))->delete_all_button();
}
QPushButton *resource_delete(Env &e)
{
    return first_cell_button(e.show(new ResourcesView(nullptr, e.doc)), "delete_button");
}
QPushButton *process_delete(Env &e)
{
    return first_cell_button(e.show(new ProcessesView(nullptr, e.doc)), "delete_button");
}
QPushButton *factor_delete(Env &e)
{
    return first_cell_button(e.show(new FactorsView(nullptr, e.doc)), "delete_button");
}
QPushButton *card_delete(Env &e)
{
    return process_dialog(e, "a1")->cards()[1]->delete_button;
}

int parts(Env &e)
{
    return int(e.s().partes().size());
}
int resources(Env &e)
{
    return int(e.s().recursos().size());
}
int processes(Env &e)
{
    return int(e.s().areas().size());
}
int factors(Env &e)
{
    return int(e.s().factores().size());
}
int cards(Env &)
{
    auto *dlg = qobject_cast<ProcessDialog *>(QApplication::activeModalWidget());
    return dlg ? int(dlg->cards().size()) : -1;
}

// Where w sits in root, level by level: the outermost scrolled list in root, the next one in that
// list's contents, ... and last w in the innermost contents, each with the list at its start. A
// list's contents are read where the list sits, however long they are.
struct Level {
    const QWidget *key; // a scroll area, or w itself
    QRect at;
};
std::vector<Level> placement(const QWidget *w, const QWidget *root)
{
    std::vector<Level> levels;
    const QWidget *key = w;
    QPoint at;
    for (const QWidget *c = w; c && c != root; c = c->parentWidget()) {
        const QWidget *p = c->parentWidget();
        const auto *area = p ? qobject_cast<const QAbstractScrollArea *>(p->parentWidget()) : nullptr;
        if (area && area->viewport() == p) {
            levels.push_back({ key, QRect(at, key->size()) });
            key = area;
            at = QPoint();
            c = p; // on from the area itself
            continue;
        }
        at += c->pos();
    }
    levels.push_back({ key, QRect(at, key->size()) });
    std::reverse(levels.begin(), levels.end());
    return levels;
}

QRect layout_rect(const QWidget *w, const QWidget *root)
{
    return placement(w, root).back().at;
}

// Wholly inside every widget around it: nothing clips it.
bool on_screen(const QWidget *w, const QWidget *root)
{
    if (!w->isVisible())
        return false;
    QRect r(QPoint(0, 0), w->size());
    for (const QWidget *c = w; c != root; c = c->parentWidget()) {
        r.translate(c->pos());
        if (!c->parentWidget()->rect().contains(r))
            return false;
    }
    return true;
}

// b comes after a in reading order: further right on the same row, or on a lower row.
bool rect_after(const QRect &a, const QRect &b)
{
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    if (overlap * 2 >= std::min(a.height(), b.height()))
        return b.left() > a.left();
    return b.center().y() > a.center().y();
}

// The same for two controls, compared where they part: in the same list, or the lists (or the
// control and the list) that hold them.
bool reads_after(const std::vector<Level> &pa, const std::vector<Level> &pb)
{
    std::size_t i = 0;
    while (i + 1 < pa.size() && i + 1 < pb.size() && pa[i].key == pb[i].key)
        ++i;
    return rect_after(pa[i].at, pb[i].at);
}

QImage look(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that changed clearly between two looks of one widget.
int clear_changes(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)) });
            n += d > 60;
        }
    return n;
}

QString describe(const QWidget *w, const QWidget *root)
{
    QString text;
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (auto *e = qobject_cast<const QLineEdit *>(w))
        text = e->text();
    const QRect r = layout_rect(w, root);
    return QStringLiteral("%1 '%2' \"%3\" at %4,%5")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text)
        .arg(r.x())
        .arg(r.y());
}

// A minimum ring: a couple of pixels' edge around a good part of the control.
int ring_minimum(const QWidget *w)
{
    return std::min(w->width(), w->height()) + w->width() / 2;
}

} // namespace

Q_DECLARE_METATYPE(MakeDialog)
Q_DECLARE_METATYPE(PressDelete)
Q_DECLARE_METATYPE(CountItems)

// The keyboard in the dialogs and on the delete buttons, with the program's own look applied.
class TestDialogKeys : public QObject {
    Q_OBJECT

private:
    QString old_style_;
    QPalette old_palette_;

private slots:
    void initTestCase()
    {
        old_style_ = QApplication::style()->name();
        old_palette_ = QApplication::palette();
        apply_appearance(*qApp);
    }
    void cleanupTestCase()
    {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(old_style_));
        QApplication::setPalette(old_palette_);
    }

    void tab_follows_the_screen_data()
    {
        QTest::addColumn<MakeDialog>("make");
        QTest::newRow("new resource") << MakeDialog(new_resource);
        QTest::newRow("edit factor") << MakeDialog(edit_scoped_factor);
        QTest::newRow("new process") << MakeDialog(new_process);
        QTest::newRow("edit process") << MakeDialog(edit_process);
        QTest::newRow("edit process, TMU and variant added") << MakeDialog(edit_process_grown);
        QTest::newRow("edit process, TMUs reordered") << MakeDialog(edit_process_reordered);
        QTest::newRow("TMU sequence") << MakeDialog(tmu_sequence);
        QTest::newRow("new part") << MakeDialog(new_part);
        QTest::newRow("edit part") << MakeDialog(edit_part);
        QTest::newRow("edit part, long route scrolled up") << MakeDialog(edit_part_long_route);
        QTest::newRow("attributes") << MakeDialog(attributes);
    }
    // Tab from the first field to the last control and round again: every stop a control the user
    // can see, in reading order, each with a ring that shows it has the focus.
    void tab_follows_the_screen()
    {
        QFETCH(MakeDialog, make);
        Env e;
        ScriptedPrompts sp;
        QPointer<QDialog> dlg = make(e);
        QVERIFY(dlg);
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first && dlg->isAncestorOf(first));
        // Checked as Tab reaches each stop: a table drops rows that scroll away.
        QStringList walk;
        std::vector<Level> previous;
        QPointer<QWidget> last;
        for (QWidget *at = first; walk.size() < 300;) {
            walk << describe(at, dlg);
            const QString where = walk.join(QLatin1Char('\n'));
            const bool control = qobject_cast<QLineEdit *>(at) || qobject_cast<QComboBox *>(at)
                || qobject_cast<QAbstractButton *>(at);
            QVERIFY2(control, qPrintable(QStringLiteral("invisible stop at the end of\n") + where));
            QVERIFY2(at->isEnabled(), qPrintable(where));
            const std::vector<Level> place = placement(at, dlg);
            QVERIFY2(previous.empty() || reads_after(previous, place),
                qPrintable(QStringLiteral("out of reading order at the end of\n") + where));
            previous = place;
            last = at;
            QTest::keyClick(at, Qt::Key_Tab);
            Env::settle(); // as between two key presses: a table renders, the stops are ordered
            at = QApplication::focusWidget();
            QVERIFY2(at, qPrintable(where));
            if (at == first)
                break;
        }
        const QString chain = walk.join(QLatin1Char('\n'));
        QVERIFY2(walk.size() > 2 && walk.size() < 300, qPrintable(chain));
        // Round again: each stop comes into view when Tab reaches it, and looks different with the
        // focus. Stops are known by what and where they are: a table makes its rows anew as Tab
        // scrolls it.
        first->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < walk.size(); ++i) {
            QWidget *w = QApplication::focusWidget();
            QVERIFY2(w && describe(w, dlg) == walk[i],
                qPrintable(QStringLiteral("Tab went to %1, not %2")
                               .arg(w ? describe(w, dlg) : QStringLiteral("nothing"), walk[i])));
            const QString where = walk[i] + QStringLiteral(" in\n") + chain;
            QVERIFY2(on_screen(w, dlg), qPrintable(QStringLiteral("out of view: ") + where));
            const QImage with = look(w);
            (w == first ? last.data() : first)->setFocus(Qt::TabFocusReason);
            const int ring = clear_changes(with, look(w));
            QVERIFY2(ring >= ring_minimum(w),
                qPrintable(QStringLiteral("no focus ring (%1 px): ").arg(ring) + where));
            w->setFocus(Qt::TabFocusReason);
            QTest::keyClick(w, Qt::Key_Tab);
            Env::settle();
        }
        QCOMPARE(QApplication::focusWidget(), first);
    }

    void return_in_an_entry_saves_data()
    {
        QTest::addColumn<MakeDialog>("make");
        QTest::addColumn<QString>("entry"); // object name of the field typed in; "" for Cancel
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("edit"); // the name the recorded edit starts with, "" for none
        QTest::newRow("resource name") << MakeDialog(edit_resource) << "name_entry"
                                       << "Line C"
                                       << "Edit Resource";
        QTest::newRow("factor percentage") << MakeDialog(edit_factor) << "percentage_entry"
                                           << "12.5"
                                           << "Edit Factor";
        QTest::newRow("process name") << MakeDialog(edit_process) << "process_name"
                                      << "Folding"
                                      << "Edit Process";
        QTest::newRow("TMU name") << MakeDialog(edit_process) << "tmu_name"
                                  << "Bolt"
                                  << "Edit Process";
        QTest::newRow("part description") << MakeDialog(edit_part) << "descripcion"
                                          << "Bracket"
                                          << "Edit Part Number";
        QTest::newRow("count") << MakeDialog(attributes) << "count_entry"
                               << "7"
                               << "Edit Attributes";
        QTest::newRow("Return on a focused Cancel cancels") << MakeDialog(edit_resource) << ""
                                                            << ""
                                                            << "";
    }
    void return_in_an_entry_saves()
    {
        QFETCH(MakeDialog, make);
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QString, edit);
        Env e;
        ScriptedPrompts sp;
        QPointer<QDialog> dlg = make(e);
        QVERIFY(dlg);
        QWidget *target = nullptr;
        if (entry.isEmpty()) {
            target = dlg->findChild<QPushButton *>("cancel_button");
            target->setFocus(Qt::TabFocusReason);
        } else {
            auto *field = dlg->findChild<QLineEdit *>(entry);
            QVERIFY(field);
            field->setFocus(Qt::TabFocusReason);
            field->selectAll();
            QTest::keyClicks(field, text);
            target = field;
        }
        QTest::keyClick(target, Qt::Key_Return);
        Env::settle();
        QVERIFY(dlg.isNull()); // saved and closed, or cancelled
        if (edit.isEmpty())
            QVERIFY2(!e.doc.can_undo(), qPrintable(e.doc.undo_name()));
        else
            QVERIFY2(e.doc.undo_name().startsWith(edit), qPrintable(e.doc.undo_name()));
        TMU_VERIFY_PROMPTS(sp);
    }

    void delete_questions_default_to_keep_data()
    {
        QTest::addColumn<PressDelete>("focus_delete"); // builds the screen, returns its Delete
        QTest::addColumn<CountItems>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("part") << PressDelete(part_delete) << CountItems(parts) << "Delete Part Number";
        QTest::newRow("all parts") << PressDelete(all_parts_delete) << CountItems(parts)
                                   << "Delete ALL Part Numbers";
        QTest::newRow("resource") << PressDelete(resource_delete) << CountItems(resources)
                                  << "Delete Resource";
        QTest::newRow("process") << PressDelete(process_delete) << CountItems(processes) << "Delete Process";
        QTest::newRow("factor") << PressDelete(factor_delete) << CountItems(factors)
                                << "Delete Adjustment Factor";
        QTest::newRow("TMU card") << PressDelete(card_delete) << CountItems(cards) << "Delete TMU";
    }
    // The red buttons take the focus with a ring, Space on one asks, and the question's default
    // button, which Return presses, keeps the data.
    void delete_questions_default_to_keep()
    {
        QFETCH(PressDelete, focus_delete);
        QFETCH(CountItems, count);
        QFETCH(QString, title);
        Env e;
        ScriptedPrompts sp;
        const QByteArray before = e.file.bytes();
        QPushButton *del = focus_delete(e);
        QVERIFY(del && del->isVisible());
        const int items = count(e);
        const QImage plain = look(del);
        del->setFocus(Qt::TabFocusReason);
        QVERIFY(del->hasFocus());
        const int ring = clear_changes(plain, look(del));
        QVERIFY2(ring >= ring_minimum(del), qPrintable(QString::number(ring)));

        sp.answer_default();
        QTest::keyClick(del, Qt::Key_Space);
        Env::settle();
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().title, title);
        QCOMPARE(sp.last().kind, PromptKind::YesNo);
        QVERIFY(sp.last().default_answer);
        QCOMPARE(*sp.last().default_answer, Choice::No);
        QCOMPARE(count(e), items);
        QVERIFY(!e.doc.can_undo());
        QCOMPARE(e.file.bytes(), before);
        TMU_VERIFY_PROMPTS(sp);
    }
};

TMU_REGISTER_TEST(TestDialogKeys)
#include "test_dialog_keys.moc"
