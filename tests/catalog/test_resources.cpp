/*
 * Exercises the resources view from an empty list to deletion, with each step done through the
 * widgets and checked in the store and the file. Names must be unique apart from letter case and
 * outer blanks, and a refused save must leave both the dialog and the records as they were.
 * Deleting a resource also takes it out of the processes and parts that refer to it, in one
 * change. The last tests cover a failing disk and a record that changes while its dialog is open.
 */
#include "catalog_fixture.h"
#include "support/project_fixture.h"

#include "support/scripted_prompts.h"
#include "ui/views/resources_view.h"

#include <QLabel>

using namespace tmu;
using namespace catalog;

namespace {

// Owns a project and the resources view on it; the view is declared last so that it is destroyed
// before the store it uses.
struct Screen {
    Project project;
    std::unique_ptr<ResourcesView> view;

    void open()
    {
        // The commit comes before the view is built, so records added by a test are already saved
        // and shown when it begins to click.
        project.commit();
        view = std::make_unique<ResourcesView>(nullptr, tmu::test::doc_of(*project.store));
        view->resize(900, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    ResourceDialog *dialog() { return open_dialog<ResourceDialog>(view.get()); }
    ResourceDialog *open_add()
    {
        click(view->findChild<QPushButton *>(QStringLiteral("header_button")));
        return dialog();
    }
    ResourceDialog *open_edit(int row)
    {
        // This table has its buttons in column 2, after the name and the description.
        click(cell_button(view->table(), row, 2, "edit_button"));
        return dialog();
    }
    void save(ResourceDialog *d) { click(named_button(d, "save_button")); }
};

} // namespace

class ResourcesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so that every one begins with the same
    // prompt hook.
    void init() { install_ui_hook(nullptr, true); }
    void empty_catalog();
    void add_resource();
    void edit_resource();
    void refused_names_data();
    void refused_names();
    void delete_questions_data();
    void delete_questions();
    void delete_cascade();
    void delete_answered_no();
    void failed_autosave_keeps_the_edit();
    void change_from_elsewhere_reaches_the_open_dialog_data();
    void change_from_elsewhere_reaches_the_open_dialog();
};

void ResourcesTest::empty_catalog()
{
    Screen s;
    s.open();
    QCOMPARE(s.view->table()->row_count(), 0);
    QCOMPARE(s.view->count_label()->text(), QStringLiteral("0 resource(s)"));
    QCOMPARE(s.view->findChild<QLabel *>(QStringLiteral("title"))->text(),
        QString::fromUtf8("\U0001F3ED   RESOURCES"));
}

void ResourcesTest::add_resource()
{
    ScriptedPrompts sp;
    Screen s;
    // A resource already present shows that the new one is appended: it must turn up at index 1 in
    // the file and in row 1 of the table.
    s.project.add_recurso(QStringLiteral("Assembly"), QStringLiteral("line 1"));
    s.open();
    ResourceDialog *d = s.open_add();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Resource"));
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("New Resource"));
    QCOMPARE(d->name_entry()->placeholderText(), QStringLiteral("e.g. Fabrication"));
    type_into(d->name_entry(), QStringLiteral("  Fabrication "));
    type_into(d->description_entry(), QStringLiteral("   "));
    const qint64 v = s.project.store->data_version();
    s.save(d);
    QVERIFY(!s.dialog());
    // The whole save, name and description together, counts as a single change.
    QCOMPARE(s.project.store->data_version(), v + 1);
    const auto disk = s.project.on_disk().recursos;
    QCOMPARE(disk.size(), size_t(2));
    QCOMPARE(disk[1].nombre, QStringLiteral("Fabrication"));
    QCOMPARE(disk[1].descripcion, QString()); // blanks only: stored empty
    QCOMPARE(disk[1].id.size(), 36);
    QCOMPARE(s.view->table()->row_count(), 2);
    QCOMPARE(s.view->table()->cell_text(1, 0), QStringLiteral("Fabrication"));
    QCOMPARE(s.view->count_label()->text(), QStringLiteral("2 resource(s)"));
    QCOMPARE(sp.records().size(), size_t(0));
}

void ResourcesTest::edit_resource()
{
    ScriptedPrompts sp;
    Screen s;
    const QString id = s.project.add_recurso(QStringLiteral("fabrication"), QStringLiteral("old"));
    s.project.add_recurso(QStringLiteral("Paint"));
    s.open();
    ResourceDialog *d = s.open_edit(0);
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Edit Resource"));
    QCOMPARE(d->name_entry()->text(), QStringLiteral("fabrication"));
    QCOMPARE(d->description_entry()->text(), QStringLiteral("old"));
    // Its own name in another letter case is no duplicate.
    type_into(d->name_entry(), QStringLiteral("FABRICATION"));
    type_into(d->description_entry(), QStringLiteral(" cut & bend "));
    s.save(d);
    QVERIFY(!s.dialog());
    const auto disk = s.project.on_disk().recursos;
    // The id must survive a rename, because processes and parts refer to a resource by id and not
    // by name.
    QCOMPARE(disk[0].id, id);
    QCOMPARE(disk[0].nombre, QStringLiteral("FABRICATION"));
    QCOMPARE(disk[0].descripcion, QStringLiteral("cut & bend"));
    QCOMPARE(s.view->table()->cell_text(0, 1), QStringLiteral("cut & bend"));
    QCOMPARE(sp.records().size(), size_t(0));
}

void ResourcesTest::refused_names_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString required = QStringLiteral("Enter a name for this resource before saving.");
    // The message quotes the name as stored, not as typed, so the user can find the resource that
    // is in the way.
    auto dup = [](const QString &name) {
        return QStringLiteral("A resource named \"%1\" already exists.\nResource names must be unique.")
            .arg(name);
    };
    // Stored: " fabrication " (blanks kept as stored) and "Straße".
    QTest::newRow("empty") << false << QString() << "Resource Name Required" << required;
    QTest::newRow("blanks") << false << QStringLiteral("   ") << "Resource Name Required" << required;
    // Case and outer blanks are ignored in the comparison, so "Fabrication" meets the stored "
    // fabrication ", and the message shows that name with its blanks.
    QTest::newRow("other case, stored with blanks")
        << false << QStringLiteral("Fabrication") << "Duplicate Resource Name"
        << dup(QStringLiteral(" fabrication "));
    // Case folding turns "ß" into "ss", so "STRASSE" and "Straße" are the same name. Plain
    // lowercasing would keep them apart.
    QTest::newRow("full case folding") << false << QStringLiteral("STRASSE") << "Duplicate Resource Name"
                                       << dup(QString::fromUtf8("Straße"));
    // Row 2, Paint, is edited here, so leaving out the dialog's own record must not let it take
    // the name of another one.
    QTest::newRow("editing onto another")
        << true << QStringLiteral("strasse") << "Duplicate Resource Name" << dup(QString::fromUtf8("Straße"));
}

void ResourcesTest::refused_names()
{
    QFETCH(bool, editing);
    QFETCH(QString, typed);
    QFETCH(QString, title);
    QFETCH(QString, text);
    ScriptedPrompts sp;
    Screen s;
    s.project.add_recurso(QStringLiteral(" fabrication "));
    s.project.add_recurso(QString::fromUtf8("Straße"));
    s.project.add_recurso(QStringLiteral("Paint"));
    s.open();
    const QByteArray before = s.project.bytes();
    // A copy of the records as they were, so a change made in memory is caught even if it never
    // reached the file.
    const Proyecto records = s.project.store->proyecto();
    ResourceDialog *d = editing ? s.open_edit(2) : s.open_add();
    QVERIFY(d);
    type_into(d->name_entry(), typed);
    type_into(d->description_entry(), QStringLiteral("kept as typed"));
    s.save(d);
    // One prompt for each refused save; the entries and the open dialog are checked below to show
    // that nothing typed is lost.
    QCOMPARE(sp.records().size(), size_t(1)); // the first failure only
    QCOMPARE(sp.last().kind, PromptKind::Error);
    QCOMPARE(sp.last().title, title);
    QCOMPARE(sp.last().text, text);
    QCOMPARE(sp.last().parent.data(), static_cast<QWidget *>(d));
    QCOMPARE(s.dialog(), d);
    QCOMPARE(d->name_entry()->text(), typed);
    QCOMPARE(d->description_entry()->text(), QStringLiteral("kept as typed"));
    QVERIFY(s.project.store->proyecto() == records);
    QCOMPARE(s.project.bytes(), before);
}

// The rows name table positions: row 0 is R1, used by two processes, and row 1 is R2, used by
// none.
void ResourcesTest::delete_questions_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("question");
    QTest::newRow("unused") << 1 << QStringLiteral("Delete this resource?");
    QTest::newRow("assigned")
        << 0
        << QStringLiteral("Delete this resource?\n\nIt is currently assigned to: BENDING, WELDING.\n"
                          "It will be removed from those processes too.");
}

void ResourcesTest::delete_questions()
{
    QFETCH(int, row);
    QFETCH(QString, question);
    ScriptedPrompts sp;
    sp.answer_no();
    Screen s;
    const QString r1 = s.project.add_recurso(QStringLiteral("R1"));
    s.project.add_recurso(QStringLiteral("R2"));
    s.project.add_area(QStringLiteral("BENDING"), { r1 });
    // PAINT stands between the two processes that use R1 and has no resources, so the question
    // must pick out the users and not list every process.
    s.project.add_area(QStringLiteral("PAINT"));
    s.project.add_area(QStringLiteral("WELDING"), { r1 });
    s.open();
    click(cell_button(s.view->table(), row, 2, "delete_button"));
    TMU_VERIFY_PROMPTS(sp);
    QCOMPARE(sp.last().kind, PromptKind::YesNo);
    QCOMPARE(sp.last().icon, PromptIcon::Warning);
    QCOMPARE(sp.last().title, QStringLiteral("Delete Resource"));
    QCOMPARE(sp.last().text, question);
}

void ResourcesTest::delete_cascade()
{
    ScriptedPrompts sp;
    sp.answer_yes();
    Screen s;
    Project &p = s.project;
    const QString r1 = p.add_recurso(QStringLiteral("R1"));
    const QString r2 = p.add_recurso(QStringLiteral("R2"));
    const QString r3 = p.add_recurso(QStringLiteral("R3"));
    // R1 is placed between the other two, so taking it out must close the gap without changing the
    // order of R2 and R3.
    const QString bend = p.add_area(QStringLiteral("BENDING"), { r2, r1, r3 });
    const QString weld = p.add_area(QStringLiteral("WELDING"), { r1 });
    const QString paint = p.add_area(QStringLiteral("PAINT"), { r2 });
    NumeroParte part = test::part(make_id(), QStringLiteral("P-100"));
    ParteAreaAtrib captured;
    captured.activa = true;
    captured.vars[QStringLiteral("tmu")][QStringLiteral("A")] = 4.0;
    // The part has quantities for R1 in two processes: in BENDING beside other resources, and in
    // WELDING as the only one.
    part.areas[bend][r2] = captured;
    part.areas[bend][r1] = captured;
    part.areas[bend][r3] = captured;
    part.areas[weld][r1] = captured;
    part.areas[paint][r2] = captured;
    test::records(*p.store).partes.push_back(part);
    // The second part starts as a copy but keeps only a quantity for R2, so it never mentions R1
    // and must come through the deletion unchanged.
    NumeroParte other = part;
    other.id = make_id();
    other.numero = QStringLiteral("P-200");
    other.areas = {};
    other.areas[paint][r2] = captured;
    test::records(*p.store).partes.push_back(other);
    // This cycle time refers to the process BENDING and to no resource, so it must still be there
    // afterwards.
    test::records(*p.store).tiempos_ciclo.push_back(
        TiempoCiclo { make_id(), bend, QStringLiteral("tmu"), QStringLiteral("Cut"), QStringLiteral("A") });
    s.open();
    const qint64 v = p.store->data_version();
    click(cell_button(s.view->table(), 0, 2, "delete_button"));
    TMU_VERIFY_PROMPTS(sp);
    // Resource, processes and parts change together and the version rises by one, so no version
    // exists in which only some of the references are gone.
    QCOMPARE(p.store->data_version(), v + 1);

    const Proyecto disk = p.on_disk();
    // With memory and file found equal here, the detailed checks below on the file's records hold
    // for the store as well.
    QVERIFY(disk == p.store->proyecto());
    QCOMPARE(disk.recursos.size(), size_t(2));
    QCOMPARE(disk.recursos[0].id, r2);
    QCOMPARE(disk.areas[0].recurso_ids, (QStringList { r2, r3 })); // order of the others kept
    // WELDING had only R1. The process itself stays, with an empty list of resources.
    QCOMPARE(disk.areas[1].recurso_ids, QStringList());
    QCOMPARE(disk.areas[2].recurso_ids, QStringList { r2 });
    const NumeroParte &after = disk.partes[0];
    QCOMPARE(after.areas.get(bend)->keys(), (std::vector<QString> { r2, r3 }));
    QVERIFY(*after.areas.get(bend)->get(r2) == captured); // quantities under others untouched
    QVERIFY(after.areas.contains(weld)); // the process mapping stays, empty
    QVERIFY(after.areas.get(weld)->empty());
    QCOMPARE(after.areas.get(paint)->keys(), std::vector<QString> { r2 });
    QVERIFY(disk.partes[1] == other);
    QCOMPARE(disk.tiempos_ciclo.size(), size_t(1));
    QCOMPARE(s.view->table()->row_count(), 2);
    QCOMPARE(s.view->count_label()->text(), QStringLiteral("2 resource(s)"));
}

void ResourcesTest::delete_answered_no()
{
    ScriptedPrompts sp;
    sp.answer_no();
    Screen s;
    const QString r1 = s.project.add_recurso(QStringLiteral("R1"));
    s.project.add_area(QStringLiteral("BENDING"), { r1 });
    s.open();
    const QByteArray before = s.project.bytes();
    const Proyecto records = s.project.store->proyecto();
    // Records, version and file are compared separately: a write that changed nothing would leave
    // the records equal and still raise the version.
    const qint64 v = s.project.store->data_version();
    click(cell_button(s.view->table(), 0, 2, "delete_button"));
    TMU_VERIFY_PROMPTS(sp);
    QVERIFY(s.project.store->proyecto() == records);
    QCOMPARE(s.project.store->data_version(), v);
    QCOMPARE(s.project.bytes(), before);
}

void ResourcesTest::failed_autosave_keeps_the_edit()
{
    ScriptedPrompts sp;
    Screen s;
    s.project.add_recurso(QStringLiteral("Paint"));
    s.open();
    ResourceDialog *d = s.open_add();
    QVERIFY(d);
    type_into(d->name_entry(), QStringLiteral("Fabrication"));
    // Broken only now, after the view and the dialog are open, so the failure falls on the save
    // and on nothing before it.
    s.project.break_autosave();
    s.save(d);
    // Told once in the program's words; the record is in memory and undoable, the view shows it.
    QCOMPARE(sp.count(PromptKind::Error), 1);
    QCOMPARE(sp.last().title, QStringLiteral("Could Not Save Change"));
    // Only the fixed opening is compared, since the details after it depend on the error reported
    // for the failed write.
    QVERIFY(
        sp.last().text.startsWith(QStringLiteral("This change could not be saved to disk.\n\nDetails: ")));
    QCOMPARE(s.project.store->recursos().size(), size_t(2));
    QCOMPARE(s.project.store->recursos()[1].nombre, QStringLiteral("Fabrication"));
    QVERIFY(!s.dialog());
    QCOMPARE(s.view->table()->row_count(), 2);
    // The next edit once the disk is back writes it too.
    s.project.mend_autosave();
    ResourceDialog *again = s.open_add();
    type_into(again->name_entry(), QStringLiteral("Paint 2"));
    s.save(again);
    QCOMPARE(sp.count(PromptKind::Error), 1);
    // Paint, Fabrication and Paint 2: the record whose save had failed goes to disk with the next
    // one that succeeds.
    QCOMPARE(s.project.on_disk().recursos.size(), size_t(3));
}

// A change that reaches the record of an open dialog from elsewhere (as a team project's will):
// a changed record is said once, before a Save could replace it; a deleted one closes the dialog
// with nothing saved.
void ResourcesTest::change_from_elsewhere_reaches_the_open_dialog_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("changed twice") << false;
    QTest::newRow("deleted") << true;
}

void ResourcesTest::change_from_elsewhere_reaches_the_open_dialog()
{
    QFETCH(bool, deleted);
    ScriptedPrompts sp;
    Screen s;
    const QString id = s.project.add_recurso(QStringLiteral("Paint"));
    s.project.add_recurso(QStringLiteral("Weld"));
    s.open();
    ResourceDialog *d = s.open_edit(0);
    QVERIFY(d);
    // The same call supplied the view's document in open(), so a change made here reaches the view
    // and its dialog without passing through their buttons.
    Document &doc = tmu::test::doc_of(*s.project.store);
    if (deleted) {
        // Deleting through the document asks no question, so the single prompt recorded is the
        // notice about the open dialog.
        QVERIFY(doc.delete_resource(id).ok());
        settle();
        QCOMPARE(sp.records().size(), size_t(1));
        QCOMPARE(sp.last().kind, PromptKind::Info);
        QCOMPARE(sp.last().title, QStringLiteral("Deleted Elsewhere"));
        QCOMPARE(sp.last().text,
            QStringLiteral("Resource \"Paint\" was deleted while this dialog was open.\nNothing was saved."));
        QVERIFY(!s.dialog());
        // Weld alone is left: closing the dialog must not write Paint back.
        QCOMPARE(s.project.on_disk().recursos.size(), size_t(1));
        return;
    }
    QVERIFY(doc.upsert_resource(id, QStringLiteral("Paint shop"), QString()).ok());
    // Two changes come before the events are settled, and the user must still be warned just once.
    // The dialog stays open.
    QVERIFY(doc.upsert_resource(id, QStringLiteral("Paint line"), QString()).ok());
    settle();
    QCOMPARE(sp.records().size(), size_t(1));
    QCOMPARE(sp.last().kind, PromptKind::Warning);
    QCOMPARE(sp.last().title, QStringLiteral("Changed Elsewhere"));
    QCOMPARE(s.dialog(), d);
    // Another record's change is not this dialog's business.
    QVERIFY(
        doc.upsert_resource(s.project.store->recursos()[1].id, QStringLiteral("Welding"), QString()).ok());
    settle();
    QCOMPARE(sp.records().size(), size_t(1));
    // The user saw it and saves: the dialog's text goes in, and its own Save is told nothing.
    s.save(d);
    QVERIFY(!s.dialog());
    QCOMPARE(sp.records().size(), size_t(1));
    QCOMPARE(s.project.on_disk().recursos[0].nombre, QStringLiteral("Paint"));
}

QTEST_MAIN(ResourcesTest)
#include "test_resources.moc"
