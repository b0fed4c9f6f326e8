#include "pdf_canvas.h"

#include "model/errors.h"
#include "ui/kit/palette.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QTextLayout>
#include <QTextOption>

namespace tmu::report_detail {

QColor pal(const char *key)
{
    return C(QString::fromLatin1(key));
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
            throw WriteError(QStringLiteral("Could not start the PDF \"%1\".").arg(file_.target()));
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

QFont PdfCanvas::font(double size, bool bold) const
{
    QFont f(family_);
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setKerning(false);
    return f;
}

double PdfCanvas::width(const QFont &f, const QString &text) const
{
    return QFontMetricsF(f, writer_.get()).horizontalAdvance(text);
}

void PdfCanvas::text(const QRectF &r, const QString &t, const QFont &f, const QColor &color, Align align)
{
    if (t.isEmpty())
        return;
    const QFontMetricsF fm(f, writer_.get());
    const QString shown
        = fm.horizontalAdvance(t) <= r.width() ? t : fm.elidedText(t, Qt::ElideRight, r.width());
    const Qt::Alignment h = align == Align::Left ? Qt::AlignLeft
        : align == Align::Right                  ? Qt::AlignRight
                                                 : Qt::AlignHCenter;
    painter_.setFont(f);
    painter_.setPen(color);
    // AlignLeft and AlignRight stay where they are for right-to-left text (no AlignAbsolute needed:
    // the layout direction is the document's, left to right).
    painter_.drawText(r, int(h | Qt::AlignVCenter | Qt::TextSingleLine), shown);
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
            const QFontMetricsF fm(f, writer_.get());
            lines << fm.elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, w);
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
