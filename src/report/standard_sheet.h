#pragma once

#include "pdf_canvas.h"

#include "model/part_standard.h"

#include <QString>

#include <vector>

namespace tmu {
class DataStore;
struct NumeroParte;
} // namespace tmu

namespace tmu::report_detail {

// The standard sheet of one part, laid out for a canvas: first the pages are planned (so the
// page count is known before anything is drawn), then drawn onto the canvas.
class StandardSheet {
public:
    StandardSheet(const DataStore &store, const NumeroParte &parte, const ReportOptions &options,
        const PdfCanvas &canvas);

    int page_count() const { return int(pages_.size()); }
    // Draws every page, numbered from first_page of total_pages.
    void draw(PdfCanvas &canvas, int first_page, int total_pages) const;

    enum class Kind { Slot, NoRoute, Total, Process, Line, NoLines, Factor, Before, Result };
    struct Row {
        Kind kind;
        int group = -1; // Slot rows: the resource group
        QString cells[6];
        bool same_tmu = false; // Line rows: the TMU of the line above, named once per page
    };

private:
    enum class ItemType { Title, Head, Row, Chart, Signatures };
    struct Item {
        ItemType type;
        int table; // 0: standard by resource, 1: detail by process
        int row; // Row items: index into rows_; Title items: 0 or 1
        double h;
        bool keep_next = false;
    };
    struct Placed {
        int item;
        double y;
    };

    void build_rows(const DataStore &store);
    void paginate();
    void draw_header(PdfCanvas &c, bool first, double &y) const;
    void draw_item(PdfCanvas &c, const std::vector<Placed> &page, std::size_t at) const;
    void draw_chart(PdfCanvas &c, double y) const;
    void draw_signatures(PdfCanvas &c, double y) const;

    const NumeroParte &parte_;
    const ReportOptions &options_;
    QRectF area_;
    QString label_;
    QStringList description_lines_;
    double first_header_h_ = 0, next_header_h_ = 0;
    PartStandard ps_;
    struct Bar {
        QString label;
        double value; // hours per piece
    };
    std::vector<Bar> bars_;
    int bars_left_out_ = 0;
    std::vector<Row> rows_;
    std::vector<Item> items_;
    std::vector<std::vector<Placed>> pages_;
    int processes_in_project_ = 0;
    QStringList head_lines_[2][6]; // the tables' header texts as wrapped in their columns
};

} // namespace tmu::report_detail
