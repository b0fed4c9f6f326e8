// The standards and summary views' PDF buttons: the file asked through the prompts, the boxes
// of success and failure, and nothing written when the user cancels.
#include "fixture.h"
#include "model/text.h"
#include "support/store_access.h"

#include "support/scripted_prompts.h"
#include "ui/views/standards_view.h"
#include "ui/views/summary_view.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace tmu;
using namespace analysis_test;

namespace {

// Runs the pdftotext program with "-" as its output, so the text arrives on standard output rather
// than in a file. simplified() folds line breaks and runs of spaces into single spaces, so a
// phrase can be looked for however the page wraps it. If the program cannot be started, the result
// is empty and the callers' first contains() check fails.
QString pdf_text(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
        { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

// QTest calls the private slots in turn. A slot ending in _data fills the rows for the slot of the
// same name, which then runs once per row; nothingToExport has no such table and runs once.
class TestReportViews : public QObject {
    Q_OBJECT
private slots:
    void exportButtons_data();
    void exportButtons();
    void nothingToExport();
    void stoppedReportKeepsTheOlderFile_data();
    void stoppedReportKeepsTheOlderFile();
};

// Rows for both buttons: success, cancel and a folder that does not exist. The sheets column
// counts for the report rows alone, since the standards view is given no yes/no answer.
void TestReportViews::exportButtons_data()
{
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QString>("target"); // "" cancels the dialog
    QTest::addColumn<bool>("sheets");
    QTest::addColumn<QString>("box"); // the last box's title, "" for none
    QTest::newRow("sheet") << false << QStringLiteral("out.pdf") << false
                           << QStringLiteral("Export Complete");
    QTest::newRow("sheet cancelled") << false << QString() << false << QString();
    // Nothing creates the folder "gone" inside the store's directory, so the path is well formed
    // but cannot be written to.
    QTest::newRow("sheet into a missing folder")
        << false << QStringLiteral("gone/out.pdf") << false << QStringLiteral("Export Failed");
    QTest::newRow("report") << true << QStringLiteral("out.pdf") << false
                            << QStringLiteral("Export Complete");
    QTest::newRow("report with sheets")
        << true << QStringLiteral("out.pdf") << true << QStringLiteral("Export Complete");
    QTest::newRow("report cancelled") << true << QString() << true << QString();
    QTest::newRow("report into a missing folder")
        << true << QStringLiteral("gone/out.pdf") << false << QStringLiteral("Export Failed");
}

// Clicks the real button with the prompts' answers laid out beforehand, then follows one of three
// ways out: no box after a cancel, an error box, or an information box with a PDF to read back.
void TestReportViews::exportButtons()
{
    QFETCH(bool, summary);
    QFETCH(QString, target);
    QFETCH(bool, sheets);
    QFETCH(QString, box);
    StoreFile f;
    fill_summary_project(f.s());
    test::autosave(f.s());
    // filePath() of an empty name gives the folder itself, which is not an empty path and so would
    // not count as a cancel. The empty string is therefore passed on as it is.
    const QString path = target.isEmpty() ? QString() : f.dir.filePath(target);
    ScriptedPrompts sp;
    // The answers are queued in the order the view asks: first whether to add the sheets, then the
    // file.
    if (summary)
        sheets ? sp.answer_yes() : sp.answer_no();
    sp.answer_file(path);

    std::unique_ptr<QWidget> view;
    QString status;
    if (summary) {
        view = std::make_unique<SummaryView>(nullptr, tmu::test::doc_of(f.s()));
    } else {
        auto *v = new StandardsView(nullptr, tmu::test::doc_of(f.s()));
        view.reset(v);
        // Taken before the click, to be looked for in the printed sheet at the end.
        status = v->status_label()->text();
    }
    auto *button = view->findChild<QPushButton *>(
        summary ? QStringLiteral("report_button") : QStringLiteral("print_button"));
    QVERIFY(button);
    QCOMPARE(
        button->text(), summary ? QStringLiteral("Export Report…") : QStringLiteral("Print Standard Sheet…"));
    QTest::mouseClick(button, Qt::LeftButton);
    TMU_VERIFY_PROMPTS(sp);

    const PromptRecord *dialog = nullptr;
    for (const auto &r : sp.records())
        if (r.kind == PromptKind::SaveFile)
            dialog = &r;
    QVERIFY(dialog);
    QCOMPARE(dialog->file.default_suffix, QStringLiteral("pdf"));
    QCOMPARE(dialog->file.file_name,
        summary ? QStringLiteral("project_report.pdf") : QStringLiteral("P-001_standard.pdf"));

    // With the file prompt as the last record, no box can have followed it, and the folder must
    // hold no PDF under any name.
    if (box.isEmpty()) {
        QCOMPARE(sp.last().kind, PromptKind::SaveFile);
        QCOMPARE(QDir(f.dir.path()).entryList({ QStringLiteral("*.pdf") }), QStringList());
        return;
    }
    QCOMPARE(sp.last().title, box);
    // The box opens with a general sentence and gives the cause after a blank line, so both parts
    // are checked, as is that no file was left at the path.
    if (box == QLatin1String("Export Failed")) {
        QCOMPARE(sp.last().kind, PromptKind::Error);
        QVERIFY(sp.last().text.startsWith(QStringLiteral("The file could not be saved.")));
        QVERIFY(sp.last().text.contains(QStringLiteral("\n\nDetails: Could not save")));
        QVERIFY(sp.last().text.contains(QStringLiteral("does not exist")));
        QVERIFY(!QFile::exists(path));
        return;
    }
    QCOMPARE(sp.last().kind, PromptKind::Info);
    QCOMPARE(sp.last().text,
        (summary ? QStringLiteral("Project report exported to:\n")
                 : QStringLiteral("Standard sheet exported to:\n"))
            + shown_path(path));
    if (summary) {
        // The report went through the progress prompt to its end.
        QCOMPARE(sp.progress_records().size(), std::size_t(1));
        const ProgressRecord &p = sp.progress_records().front();
        QCOMPARE(p.title, QStringLiteral("Export Report"));
        QCOMPARE(p.label, QStringLiteral("Writing the project report…"));
        QVERIFY(p.reached_end() && p.ended && p.updates > 2);
    }
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // A PDF file starts with this signature, so this check needs no outside program and runs on
    // every platform.
    QCOMPARE(written.read(5), QByteArray("%PDF-"));
#ifdef Q_OS_WIN
    // QSKIP leaves the function here, so on Windows the checks on prompts, progress and signature
    // have already run and just the text is left unread.
    QSKIP("reading a PDF back needs poppler's pdftotext, which Windows cannot run");
#endif
    const QString text = pdf_text(path);
    if (summary) {
        QVERIFY(text.contains(QStringLiteral("PROJECT REPORT")));
        // Compared with the flag rather than merely verified: answering no must keep the sheets
        // out, just as yes must bring them in.
        QCOMPARE(text.contains(QStringLiteral("LABOR STANDARD SHEET")), sheets);
    } else {
        // The sheet of the part the view shows, with the view's own status line.
        QVERIFY(text.contains(QStringLiteral("project.tmu")));
        // pdf_text() has folded its white space, so the status line has to be folded the same way
        // to match.
        QVERIFY2(text.contains(status.simplified()), qPrintable(status));
    }
}

// With no parts in the store, each view stops at one box. No answers are scripted, and the total
// of two records shows that neither view went on to ask for a file.
void TestReportViews::nothingToExport()
{
    StoreFile f;
    ScriptedPrompts sp;
    StandardsView standards(nullptr, tmu::test::doc_of(f.s()));
    standards._print_sheet();
    QCOMPARE(sp.last().title, QStringLiteral("Nothing to Print"));
    SummaryView summary(nullptr, tmu::test::doc_of(f.s()));
    summary._pdf_export();
    QCOMPARE(sp.last().title, QStringLiteral("Nothing to Export"));
    QCOMPARE(sp.records().size(), std::size_t(2));
    TMU_VERIFY_PROMPTS(sp);
}

void TestReportViews::stoppedReportKeepsTheOlderFile_data()
{
    QTest::addColumn<int>("at"); // the update that stops it; 0 when the writing says it is done
    QTest::newRow("at the start") << 1;
    QTest::newRow("part way") << 5;
    QTest::newRow("every page drawn") << 0;
}

// A cancelled report must leave the file already at that path byte for byte as it was, and no
// temporary file beside it.
void TestReportViews::stoppedReportKeepsTheOlderFile()
{
    QFETCH(int, at);
    StoreFile f;
    fill_summary_project(f.s());
    test::autosave(f.s());
    const QString path = f.dir.filePath(QStringLiteral("out.pdf"));
    {
        // The inner block closes the file before the export starts, which flushes the text to disk
        // and releases the handle.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older report");
    }
    ScriptedPrompts sp;
    sp.answer_yes().answer_file(path).cancel_progress(at);
    SummaryView view(nullptr, tmu::test::doc_of(f.s()));
    view._pdf_export();
    TMU_VERIFY_PROMPTS(sp);
    QVERIFY(sp.progress_records().front().cancelled);
    QCOMPARE(sp.last().kind, PromptKind::SaveFile); // no box after a Cancel
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("older report"));
    // Hidden entries are listed too, because a temporary name may begin with a dot, which a plain
    // listing leaves out on Unix.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp_")),
        QStringList());
}

// QTEST_MAIN supplies the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestReportViews)
#include "test_report_views.moc"
