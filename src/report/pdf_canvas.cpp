#include "pdf_canvas.h"

#include "model/errors.h"
#include "model/text.h"
#include "style/palette.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QTextLayout>
#include <QTextOption>

#include <cstring>

namespace tmu::report_detail {

QColor pal(const char *key)
{
    // Looked up for every cell: keep the few colours a report uses.
    static thread_local std::vector<std::pair<const char *, QColor>> cache;
    for (const auto &[k, c] : cache)
        if (k == key || std::strcmp(k, key) == 0)
            return c;
    cache.emplace_back(key, C(QString::fromLatin1(key)));
    return cache.back().second;
}

QRectF landscape_area(PaperSize paper)
{
    const QSizeF land = QPageLayout(QPageSize(paper == PaperSize::Letter ? QPageSize::Letter : QPageSize::A4),
        QPageLayout::Landscape, {}, QPageLayout::Point)
                            .fullRect(QPageLayout::Point)
                            .size();
    return QRectF(kMargin, kMargin, land.width() - 2 * kMargin, land.height() - 2 * kMargin);
}

QString page_text(int n, int m)
{
    return QStringLiteral("Page %1 of %2").arg(n).arg(m);
}

PdfCanvas::PdfCanvas(const QString &path, PaperSize paper, const QString &title)
    : file_(path)
    , paper_(paper)
{
    writer_ = std::make_unique<QPdfWriter>(file_.device());
    writer_->setResolution(72);
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("Norvanta TMU Software"));
    // A family with wide coverage; the font system falls back per glyph for CJK and the rest.
    const QStringList families = QFontDatabase::families();
    for (const QString &f : { QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
             QStringLiteral("Liberation Sans"), QStringLiteral("Arial") })
        if (families.contains(f)) {
            family_ = f;
            break;
        }
}

PdfCanvas::~PdfCanvas()
{
    if (painter_.isActive())
        painter_.end(); // the private file is then removed with file_
}

QPageLayout PdfCanvas::layout(QPageLayout::Orientation o) const
{
    const QPageSize size(paper_ == PaperSize::Letter ? QPageSize::Letter : QPageSize::A4);
    return QPageLayout(size, o, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

void PdfCanvas::new_page(QPageLayout::Orientation orientation)
{
    // A layout change applies to the page started next.
    writer_->setPageLayout(layout(orientation));
    if (pages_ == 0) {
        if (!painter_.begin(writer_.get()))
            throw WriteError(
                QStringLiteral("Could not start the PDF \"%1\".").arg(shown_path(file_.target())));
    } else {
        writer_->newPage();
    }
    ++pages_;
    const QSizeF s = layout(orientation).fullRect(QPageLayout::Point).size();
    area_ = QRectF(kMargin, kMargin, s.width() - 2 * kMargin, s.height() - 2 * kMargin);
}

void PdfCanvas::finish()
{
    if (pages_ == 0)
        new_page(QPageLayout::Portrait);
    painter_.end();
    writer_.reset();
    file_.commit();
}

static int font_key(double size, bool bold)
{
    return int(size * 100) * 2 + (bold ? 1 : 0);
}

const PdfCanvas::FontEntry &PdfCanvas::entry(const QFont &f) const
{
    const int key = font_key(f.pointSizeF(), f.bold());
    for (const auto &[k, e] : fonts_)
        if (k == key)
            return e;
    FontEntry e { f, std::make_unique<QFontMetricsF>(f, writer_.get()), 0, {} };
    e.max_width = e.metrics->maxWidth();
    e.latin.fill(-1);
    fonts_.emplace_back(key, std::move(e));
    return fonts_.back().second;
}

QFont PdfCanvas::font(double size, bool bold) const
{
    const int key = font_key(size, bold);
    for (const auto &[k, e] : fonts_)
        if (k == key)
            return e.font;
    QFont f(family_);
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setKerning(false);
    return entry(f).font;
}

double PdfCanvas::FontEntry::advance(const QString &t) const
{
    // Most cells are figures and Latin words: their width is the sum of the glyphs' advances
    // (kerning is off), kept per character; other scripts are shaped.
    double w = 0;
    for (const QChar ch : t) {
        const char16_t u = ch.unicode();
        if (u >= 0x250)
            return metrics->horizontalAdvance(t);
        double &a = latin[u];
        if (a < 0)
            a = metrics->horizontalAdvance(ch);
        w += a;
    }
    return w;
}

double PdfCanvas::width(const QFont &f, const QString &text) const
{
    return entry(f).advance(text);
}

void PdfCanvas::text(const QRectF &r, const QString &t, const QFont &f, const QColor &color, Align align)
{
    if (t.isEmpty())
        return;
    const FontEntry &fe = entry(f);
    // A cell is one line: line breaks and tabs typed into a name print as blanks.
    QString flat;
    const QString *tp = &t;
    for (const QChar ch : t)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t')) {
            flat = t;
            flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            flat.replace(QLatin1Char('\t'), QLatin1Char(' '));
            tp = &flat;
            break;
        }
    const QString &t1 = *tp;
    // Short texts fit without measuring them (the widest glyph times their length).
    const bool fits = double(t1.size()) * fe.max_width <= r.width() || fe.advance(t1) <= r.width();
    const QString shown = fits ? t1 : fe.metrics->elidedText(t1, Qt::ElideRight, r.width());
    if (painter_.font() != fe.font)
        painter_.setFont(fe.font);
    if (painter_.pen().color() != color || painter_.pen().widthF() != 0)
        painter_.setPen(QPen(color, 0));
    // Drawn at a baseline rather than laid out in the rectangle: the same bidirectional ordering,
    // a fraction of the work, and a report draws hundreds of thousands of cells.
    const double w = align == Align::Left ? 0 : fe.advance(shown);
    const double x = align == Align::Left ? r.left()
        : align == Align::Right           ? r.right() - w
                                          : r.center().x() - w / 2;
    const double base = r.center().y() + (fe.metrics->ascent() - fe.metrics->descent()) / 2;
    painter_.drawText(QPointF(x, base), shown);
}

QStringList PdfCanvas::wrap(const QString &t, const QFont &f, double w, int max_lines) const
{
    QStringList lines;
    if (t.isEmpty() || max_lines <= 0)
        return lines;
    QString flat = t;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QTextLayout tl(flat, f, writer_.get());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tl.setTextOption(opt);
    tl.beginLayout();
    for (;;) {
        QTextLine line = tl.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(w);
        if (lines.size() == max_lines - 1) {
            // The rest goes on the last line, elided.
            lines << entry(f).metrics->elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, w);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    tl.endLayout();
    return lines;
}

void PdfCanvas::fill(const QRectF &r, const QColor &c)
{
    painter_.fillRect(r, c);
}

void PdfCanvas::frame(const QRectF &r, const QColor &c, double width)
{
    painter_.setPen(QPen(c, width));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(r);
}

void PdfCanvas::line(QPointF a, QPointF b, const QColor &c, double width)
{
    painter_.setPen(QPen(c, width));
    painter_.drawLine(a, b);
}

} // namespace tmu::report_detail
