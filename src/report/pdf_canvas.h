#pragma once

#include "report.h"

#include "model/replacing_file.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QStringList>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace tmu::report_detail {

// Page units are points (1/72 inch).
constexpr double kMargin = 36.0;

enum class Align { Left, Center, Right };

// One PDF being written: pages go to the private file as they are finished, so memory stays
// bounded however many pages there are.
class PdfCanvas {
public:
    PdfCanvas(const QString &path, PaperSize paper, const QString &title);
    ~PdfCanvas();

    // Starts the next page (the first one too) in that orientation.
    void new_page(QPageLayout::Orientation orientation);
    // The page's printable area (inside the margins) of the current page.
    QRectF area() const { return area_; }
    int pages() const { return pages_; }
    QPainter &p() { return painter_; }

    // Ends the document and renames it over the target; throws WriteError.
    void finish();

    QFont font(double size, bool bold = false) const;
    // Width of text in the font, on this device.
    double width(const QFont &f, const QString &text) const;

    // One line of text inside r, elided at its end when it does not fit; right-to-left text
    // keeps its own direction.
    void text(
        const QRectF &r, const QString &text, const QFont &f, const QColor &color, Align align = Align::Left);
    // Text broken into lines of width w, at most max_lines (the last one elided).
    QStringList wrap(const QString &text, const QFont &f, double w, int max_lines) const;

    void fill(const QRectF &r, const QColor &c);
    void frame(const QRectF &r, const QColor &c, double width = 0.5);
    void line(QPointF a, QPointF b, const QColor &c, double width = 0.5);

private:
    QPageLayout layout(QPageLayout::Orientation o) const;

    ReplacingFile file_;
    PaperSize paper_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    QRectF area_;
    int pages_ = 0;
    QString family_;
    // Fonts and their metrics by size and weight: looking a font up is slow, and a sheet uses a few.
    struct FontEntry {
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
        double max_width;
        mutable std::array<double, 0x250> latin; // advances by code point, -1 until measured
        double advance(const QString &t) const;
    };
    mutable std::vector<std::pair<int, FontEntry>> fonts_;
    const FontEntry &entry(const QFont &f) const;
};

// The options with the project's name and the time of printing filled in where not given.
ReportOptions with_defaults(const DataStore &store, const ReportOptions &o);

// The printable area (inside the margins) of a landscape page of that paper, in points.
QRectF landscape_area(PaperSize paper);

// Palette colour by key.
QColor pal(const char *key);
// "Page N of M".
QString page_text(int n, int m);

} // namespace tmu::report_detail
