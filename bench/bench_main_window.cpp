// The real main window, offscreen, on the generated large project (2,000 parts): opening it to the
// first view, each of the eight view switches (first creation and a later visit), a labor edit with
// its autosave, an attribute count edit through its dialog, the autosave alone (the time the
// interface waits for it), the attributes template and import, and the undo of an import.
#include "app/main_window_probe.h"
#include "app/view_table.h"
#include "bench_main.h"
#include "document/document.h"
#include "exchange/attributes_sheet.h"
#include "model/data_store.h"
#include "model/project_file.h"
#include "project_generator.h"
#include "support/store_access.h"
#include "ui/kit/appearance.h"
#include "ui/kit/base_view.h"
#include "ui/kit/modal_form.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/attributes_view.h"
#include "ui/views/labor_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tmu;

namespace {

struct Project {
    QTemporaryDir dir;
    QString path;
    Project()
    {
        // Every folder of the program inside the temporary one: recent files, temporary documents.
        const QString root = dir.path();
        QDir().mkpath(root + QStringLiteral("/app"));
        QDir().mkpath(root + QStringLiteral("/tmp"));
        qputenv("APPDATA", (root + QStringLiteral("/appdata")).toUtf8());
        qputenv("TMU_APP_DIR", (root + QStringLiteral("/app")).toUtf8());
        qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
        qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
        path = dir.filePath(QStringLiteral("large.tmu"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(write_project_json(bench::generate_project()));
    }
};

Project &project()
{
    static Project p;
    return p;
}

// Runs the event loop until every table has rendered and nothing is queued.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void close_window(TMUApp *w)
{
    if (w && probe(w).store())
        test::mark_saved(*probe(w).store()); // nothing to ask on the way out
    delete w;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A window on the start screen, as after the program started.
TMUApp *start_window()
{
    auto *w = new TMUApp();
    w->start(QString());
    settle();
    return w;
}

TMUApp *opened_window()
{
    TMUApp *w = start_window();
    probe(w).load_and_enter(project().path, false);
    settle();
    return w;
}

// From the moment the file is chosen to the first view on screen.
void BM_OpenToFirstView(benchmark::State &state)
{
    project();
    for (auto _ : state) {
        state.PauseTiming();
        TMUApp *w = start_window();
        state.ResumeTiming();
        probe(w).load_and_enter(project().path, false);
        settle();
        state.PauseTiming();
        close_window(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstView)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One switch to the view of the given index: its creation on the first visit (arg 1 = 1), or a
// later visit (arg 1 = 0), which refreshes it.
void BM_ViewSwitch(benchmark::State &state)
{
    const ViewSpec &view_spec = VIEW_SPECS()[size_t(state.range(0))];
    const bool first = state.range(1) != 0;
    state.SetLabel(view_spec.key.toStdString() + (first ? " first" : " again"));
    const QString away = view_spec.key == QLatin1String("resources") ? QStringLiteral("factors")
                                                                     : QStringLiteral("resources");
    TMUApp *w = first ? nullptr : opened_window();
    if (w) {
        probe(w).show_view(view_spec.key);
        settle();
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (first) {
            close_window(w);
            w = opened_window();
            if (view_spec.key == QLatin1String("processes")) {
                // Created with the window: its first switch is a return to it.
                probe(w).show_view(away);
                settle();
            }
        } else {
            probe(w).show_view(away);
            settle();
        }
        state.ResumeTiming();
        probe(w).show_view(view_spec.key);
        settle();
    }
    close_window(w);
}
void switch_args(benchmark::internal::Benchmark *b)
{
    for (int i = 0; i < 8; ++i) {
        b->Args({ i, 1 });
        b->Args({ i, 0 });
    }
}
BENCHMARK(BM_ViewSwitch)->Apply(switch_args)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The autosave after an edit, alone: writing the whole project file.
void BM_Autosave(benchmark::State &state)
{
    TMUApp *w = opened_window();
    for (auto _ : state)
        test::autosave(*probe(w).store());
    close_window(w);
}
BENCHMARK(BM_Autosave)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A labor value typed in the labor calculation view and committed (the entry loses the focus):
// the record, the autosave and the recomputed cells of that row.
void BM_LaborEdit(benchmark::State &state)
{
    TMUApp *w = opened_window();
    probe(w).show_view(QStringLiteral("labor"));
    settle();
    auto *view = qobject_cast<LaborView *>(probe(w).view(QStringLiteral("labor")));
    if (!view || view->rows().empty() || !view->rows().front()->entry) {
        state.SkipWithError("no labor entry");
        close_window(w);
        return;
    }
    QLineEdit *entry = view->rows().front()->entry;
    int n = 0;
    for (auto _ : state) {
        entry->setText(QString::number(1.5 + (n++ % 7) * 0.25));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(entry, &out);
        settle();
    }
    close_window(w);
}
BENCHMARK(BM_LaborEdit)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A count changed in the attribute dialog of the first part and saved: the dialog's Save, its
// autosave and the attributes view's refresh. Opening the dialog is not timed.
void BM_AttributeCountEdit(benchmark::State &state)
{
    TMUApp *w = opened_window();
    probe(w).show_view(QStringLiteral("attributes"));
    settle();
    BaseView *view = probe(w).view(QStringLiteral("attributes"));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScrollTable *table = view->findChild<ScrollTable *>();
        QPushButton *edit = nullptr;
        for (int r : table->built_rows())
            for (int c = 0; c < table->column_count() && !edit; ++c)
                if (QFrame *f = table->cell_frame(r, c))
                    edit = f->findChild<QPushButton *>(QStringLiteral("edit_button"));
        if (!edit) {
            state.SkipWithError("no edit button");
            break;
        }
        edit->click();
        settle();
        QPointer<ModalForm> dlg;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<ModalForm *>(top); f && f->isVisible())
                dlg = f;
        QLineEdit *count = nullptr;
        if (dlg)
            for (QLineEdit *e : dlg->findChildren<QLineEdit *>())
                if (e->isVisible() && !e->isReadOnly()
                    && e->objectName() != QLatin1String("qt_spinbox_lineedit")
                    && !qobject_cast<QComboBox *>(e->parentWidget())) {
                    count = e;
                    break;
                }
        QPushButton *save = dlg ? dlg->findChild<QPushButton *>(QStringLiteral("save_button")) : nullptr;
        if (!count || !save) {
            state.SkipWithError("no count entry in the dialog");
            break;
        }
        count->setText(QString::number(2 + (n++ % 5)));
        state.ResumeTiming();
        save->click();
        settle();
    }
    close_window(w);
}
BENCHMARK(BM_AttributeCountEdit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Answers every file dialog with one path and every box silently, remembering the last title.
class FilePrompts : public Prompts {
public:
    QString path;
    QString last_title;
    void error(QWidget *, const QString &title, const QString &) override { last_title = title; }
    void info(QWidget *, const QString &title, const QString &) override { last_title = title; }
    void warning(QWidget *, const QString &title, const QString &) override { last_title = title; }
    bool ask_yes_no(QWidget *, const QString &, const QString &, PromptIcon, Choice) override { return true; }
    Choice ask_yes_no_cancel(QWidget *, const QString &, const QString &, PromptIcon, Choice) override
    {
        return Choice::Yes;
    }
    QString open_file(QWidget *, const FileDialogOptions &) override { return path; }
    QString save_file(QWidget *, const FileDialogOptions &) override { return path; }
    // The program's own progress dialog: its cost is part of what is measured.
    std::unique_ptr<ProgressPrompt> progress(
        QWidget *parent, const QString &title, const QString &label) override
    {
        return DefaultPrompts().progress(parent, title, label);
    }
};

// The attributes template written from the view (arg 0), or that template imported back (arg 1):
// every count goes through the import and the view is rebuilt.
void BM_AttributesSheet(benchmark::State &state)
{
    const bool import = state.range(0) != 0;
    state.SetLabel(import ? "import" : "template");
    TMUApp *w = opened_window();
    probe(w).show_view(QStringLiteral("attributes"));
    settle();
    auto *view = qobject_cast<AttributesView *>(probe(w).view(QStringLiteral("attributes")));
    FilePrompts answers;
    answers.path = QDir(project().dir.path()).filePath(QStringLiteral("attributes.xlsx"));
    Prompts *before = set_prompts(&answers);
    if (import)
        view->_xl_download();
    for (auto _ : state) {
        if (import)
            view->_xl_import();
        else
            view->_xl_download();
        settle();
    }
    set_prompts(before);
    close_window(w);
}
BENCHMARK(BM_AttributesSheet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// An attributes import that changed every count (about 400,000) undone with the attributes view
// shown: the undo, its autosave and the view brought up to date. The redo that puts the import
// back for the next round is not timed.
void BM_UndoAttributesImport(benchmark::State &state)
{
    TMUApp *w = opened_window();
    probe(w).show_view(QStringLiteral("attributes"));
    settle();
    SheetRows rows;
    for_each_attribute_template_row(*probe(w).store(), [&](const AttributeTemplateRow &t) {
        const Recurso *r = probe(w).store()->get_recurso(*t.recurso_key);
        rows.rows.push_back({ CellValue(t.parte->numero), CellValue(t.parte->revision), CellValue(QString()),
            CellValue(t.area->nombre), CellValue(r ? r->nombre : QString()), CellValue(t.tmu->nombre),
            CellValue(QString()), CellValue(*t.variante), CellValue(t.count + 1) });
    });
    state.counters["counts"] = double(rows.rows.size());
    probe(w).doc()->import_attributes(rows);
    settle();
    for (auto _ : state) {
        probe(w).do_undo();
        settle();
        state.PauseTiming();
        probe(w).do_redo();
        settle();
        state.ResumeTiming();
    }
    close_window(w);
}
BENCHMARK(BM_UndoAttributesImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_appearance(app);
    return bench::run_benchmarks(argc, argv);
}
