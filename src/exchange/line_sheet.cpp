/*
 * Turns the computed figures of one line into a workbook of three sheets and proposes a file name
 * for it. All numbers come from a single line_figures result taken before the workbook is opened,
 * so the sheets agree with one another. An unbalanced line is still written: its station figures
 * are left empty and its tasks are listed without a station. Each sheet is filled from top to
 * bottom, with a row counter that starts below the header.
 */
#include "line_sheet.h"

#include "summary_sheet.h"

#include "balance/line_figures.h"
#include "model/data_store.h"
#include "xlsx/sheet_helpers.h"
#include "xlsx/xlsx_writer.h"

#include <QRegularExpression>

#include <cmath>

namespace tmu {

namespace {

    // A figure rounded as the summary rounds; a zero stays a zero (an idle or a delay of none is a
    // figure here), and what a sheet cannot hold stays empty.
    CellValue figure(double v)
    {
        // Holds a value only after summary_cell_number has returned true, so it must not be read
        // on the other path.
        double r;
        if (summary_cell_number(v, &r))
            return r;
        // Comparing with 0 separates a real zero, written as a number, from a value that has to
        // leave the cell empty. A NaN is not equal to 0 and so gives an empty cell here.
        return v == 0 ? CellValue(0.0) : CellValue();
    }

    CellValue whole(qint64 n)
    {
        return CellValue(n);
    }

} // namespace

LineWorkbookResult write_line_workbook(const DataStore &store, const Linea &line, const QString &path)
{
    const LineFigures f = line_figures(line, store);
    // No stations means the line has not been balanced. Figures that depend on stations are then
    // left out, as a 0 would read like a measured result.
    const bool balanced = !f.stations.empty();
    const CellValue none;

    XlsxWorkbook book(path);
    const XlsxSheet fig = book.worksheet(QStringLiteral("Line Figures"));
    detail::xl_hdr(
        fig, { QStringLiteral("FIGURE"), QStringLiteral("VALUE"), QStringLiteral("UNIT") }, { 30, 40, 14 });
    // Labels follow the order of the line's own part list. An id that matches no part in the store
    // adds nothing, and simplified() turns line breaks and runs of blanks into single spaces so
    // the list stays on one line.
    QStringList parts;
    for (const LineaParte &lp : line.partes)
        for (const NumeroParte &p : store.partes())
            if (p.id == lp.parte_id)
                parts << parte_key_label(p).simplified();
    // Ratios are multiplied by 100 to match their "%" unit, so an efficiency of 0.85 is written as
    // 85; working time goes from seconds to minutes, 27000 becoming 450.
    const std::vector<std::vector<CellValue>> figures {
        { QStringLiteral("Line"), line.nombre, none },
        { QStringLiteral("Parts"), parts.join(QStringLiteral(", ")), none },
        { QStringLiteral("Tasks"),
            line.tareas_ruta ? QStringLiteral("whole route slots") : QStringLiteral("TMU lines"), none },
        { QStringLiteral("Demand per day"), figure(line.demanda_dia), QStringLiteral("pcs") },
        { QStringLiteral("Working time per day"), figure(line.available_seconds() / 60),
            QStringLiteral("min") },
        { QStringLiteral("Takt time"), f.takt > 0 ? figure(f.takt) : none, QStringLiteral("s") },
        { QStringLiteral("Station limit"), f.station_limit > 0 ? whole(f.station_limit) : none,
            f.station_limit > 0 ? QStringLiteral("stations")
                                : QStringLiteral("none: the takt is the limit") },
        { QStringLiteral("Stations"), balanced ? whole(qint64(f.stations.size())) : none,
            balanced ? QStringLiteral("stations") : QStringLiteral("not balanced yet") },
        { QStringLiteral("Cycle"), balanced ? figure(f.cycle) : none, QStringLiteral("s") },
        { QStringLiteral("Pace (load and idle against it)"), balanced ? figure(f.pace) : none,
            QStringLiteral("s") },
        { QStringLiteral("Line efficiency"), balanced ? figure(f.efficiency * 100) : none,
            QStringLiteral("%") },
        { QStringLiteral("Balance delay"), balanced ? figure(f.balance_delay * 100) : none,
            QStringLiteral("%") },
        { QStringLiteral("Smoothness index"), balanced ? figure(f.smoothness) : none, QStringLiteral("s") },
        { QStringLiteral("Theoretical minimum"), f.takt > 0 ? whole(f.theoretical_min) : none,
            QStringLiteral("stations") },
        { QStringLiteral("Total work"), figure(f.work), QStringLiteral("s") },
        { QStringLiteral("Tasks on no station"), whole(qint64(f.unassigned.size())),
            QStringLiteral("tasks") },
    };
    // Row 1 is the header. The counter runs on into the entries for vanished items below, which
    // keeps the even and odd rows alternating without a break.
    int row = 2;
    for (const auto &values : figures) {
        detail::xl_row(fig, row, values, row % 2 == 0);
        ++row;
    }
    for (const QString &g : f.tasks.gone) {
        detail::xl_row(fig, row, { QStringLiteral("No longer in the project"), g, none }, row % 2 == 0);
        ++row;
    }

    const XlsxSheet st = book.worksheet(QStringLiteral("Stations"));
    detail::xl_hdr(st,
        { QStringLiteral("STATION"), QStringLiteral("TASKS"), QStringLiteral("TIME (s)"),
            QStringLiteral("LOAD (%)"), QStringLiteral("IDLE (s)"), QStringLiteral("ABOVE THE TAKT") },
        { 12, 10, 14, 14, 14, 16 });
    row = 2;
    // Stations are indexed from 0 but numbered from 1 in the sheet; the Tasks sheet adds 1 in the
    // same way, so the numbers match between the two.
    for (std::size_t s = 0; s < f.stations.size(); ++s, ++row) {
        const StationLoad &load = f.stations[s];
        detail::xl_row(st, row,
            { whole(qint64(s) + 1), whole(qint64(load.tasks.size())), figure(load.seconds),
                figure(load.load * 100), figure(load.idle),
                load.overloaded ? CellValue(QStringLiteral("yes")) : none },
            row % 2 == 0);
    }

    const XlsxSheet tk = book.worksheet(QStringLiteral("Tasks"));
    detail::xl_hdr(tk,
        { QStringLiteral("STATION"), QStringLiteral("TASK"), QStringLiteral("PROCESS"), QStringLiteral("TMU"),
            QStringLiteral("SLOT"), QStringLiteral("SECONDS") },
        { 12, 10, 28, 28, 24, 14 });
    row = 2;
    // Captures row by reference, so the two loops below share one counter and the unassigned tasks
    // follow directly after the assigned ones. t is a place in f.tasks.tasks, shown as t + 1: the
    // task number stays the same whatever station it is on.
    const auto task_row = [&](const CellValue &station, int t) {
        const LineTask &task = f.tasks.tasks[std::size_t(t)];
        detail::xl_row(tk, row,
            { station, whole(t + 1), task.process, task.tmu.isEmpty() ? none : CellValue(task.tmu), task.slot,
                figure(task.seconds) },
            row % 2 == 0);
        ++row;
    };
    for (std::size_t s = 0; s < f.stations.size(); ++s)
        for (int t : f.stations[s].tasks)
            task_row(whole(qint64(s) + 1), t);
    for (int t : f.unassigned)
        task_row(none, t);
    fig.activate();
    book.close();
    // The task count takes in assigned and unassigned tasks alike, but not the entries of
    // f.tasks.gone.
    return { int(f.stations.size()), int(f.tasks.tasks.size()) };
}

QString line_file_base(const Linea &line)
{
    // A run of characters that Windows forbids in file names becomes one underscore: "A/B: 2"
    // gives "A_B_ 2_line". The name is cut to 80 characters before the suffix is added, so "_line"
    // always survives, and a blank name gives "line_line".
    QString r = line.nombre.trimmed();
    r.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]+")), QStringLiteral("_"));
    return (r.isEmpty() ? QStringLiteral("line") : r.left(80)) + QStringLiteral("_line");
}

QString line_workbook_file_name(const Linea &line)
{
    return line_file_base(line) + QStringLiteral(".xlsx");
}

} // namespace tmu
