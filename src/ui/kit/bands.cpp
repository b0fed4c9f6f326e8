/*
 * Builds the coloured horizontal bands of windows and dialogs and keeps them in order in one
 * vertical layout per parent: top bands first, then content, then bottom bands. Two counters
 * stored as dynamic properties on the parent say how many bands stand at each end, so content and
 * bands may be added in either order and still land in the right zone. The band builders fill a
 * fixed-height frame and mostly push it onto that stack themselves. Two widgets here arrange
 * themselves by their current size: a toolbar that moves its trailing group to a second row, and a
 * label that breaks or cuts its text as it paints. Small buttons for table cells are placed by an
 * event filter instead of a layout.
 */
#include "bands.h"

#include "factories.h"
#include "scroll_table.h"
#include "style/palette.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

namespace {

    // Property names of the two counters. An unset property reads as 0 through toInt(), so a
    // parent needs no preparation.
    constexpr char k_tops[] = "_tmu_top_bands";
    constexpr char k_bottoms[] = "_tmu_bottom_bands";

    // The fill is the palette's Window colour, which a plain child frame paints only with
    // autoFillBackground on; without it the parent would show through.
    QFrame *band(QWidget *parent, int height, const char *fill)
    {
        auto *frame = new QFrame(parent);
        frame->setFrameShape(QFrame::NoFrame);
        frame->setFixedHeight(height);
        frame->setAutoFillBackground(true);
        QPalette p = frame->palette();
        p.setColor(QPalette::Window, C(QString::fromLatin1(fill)));
        frame->setPalette(p);
        return frame;
    }

    // Inserting at the count of top bands puts the new one below the earlier ones and above
    // content that is already there. When the parent has a layout of another kind, the widget
    // stays an unplaced child and the counter does not move.
    void push_top(QWidget *parent, QWidget *w)
    {
        QVBoxLayout *stack = band_stack(parent);
        if (!stack)
            return;
        const int tops = parent->property(k_tops).toInt();
        stack->insertWidget(tops, w);
        parent->setProperty(k_tops, tops + 1);
    }

    // Counts from the end, so each new bottom band goes above the earlier ones and the first one
    // pushed stays lowest. With a header, content and one footer, the index is 3 - 1 = 2, just
    // before that footer. A widget appended to the layout directly, past the footers, would upset
    // this count.
    void push_bottom(QWidget *parent, QWidget *w)
    {
        QVBoxLayout *stack = band_stack(parent);
        if (!stack)
            return;
        const int bottoms = parent->property(k_bottoms).toInt();
        stack->insertWidget(stack->count() - bottoms, w);
        parent->setProperty(k_bottoms, bottoms + 1);
    }

    // Keeps a child centred at a fraction of its cell's width and at half its height.
    class RelativePlacer : public QObject {
    public:
        // Owned by the child, so it goes when the button goes, and Qt then drops the event filter
        // too.
        RelativePlacer(QWidget *cell, QWidget *child, double relx)
            : QObject(child)
            , cell_(cell)
            , child_(child)
            , relx_(relx)
        {
            cell->installEventFilter(this);
            place();
        }

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == cell_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
                place();
            // False lets the cell still handle its own resize and show events.
            return false;
        }

    private:
        // The fraction marks the child's centre, not its left edge. In a cell of 120 x 30 px at
        // 0.28, a 34 x 22 px button has its centre at x = 33 and y = 15, so it is moved to (16,
        // 4).
        void place()
        {
            if (!cell_ || !child_)
                return;
            const int cx = int(cell_->width() * relx_);
            const int cy = cell_->height() / 2;
            child_->move(cx - child_->width() / 2, cy - child_->height() / 2);
        }

        QPointer<QWidget> cell_;
        QPointer<QWidget> child_;
        double relx_;
    };

    QPushButton *cell_button(QWidget *frame, const QString &text, std::function<void()> cmd, const char *fg,
        const char *hover, double relx, const char *name)
    {
        QPushButton *b = btn(frame, text, std::move(cmd), 34, QLatin1String(fg), QLatin1String(hover),
            QStringLiteral("white"), 12);
        // Comes after btn(), whose 28 px minimum height would otherwise keep the button taller
        // than 22 px; a fixed size replaces both minimum and maximum.
        b->setFixedSize(34, 22);
        // Selects the style sheet rule without padding; the normal 8 px on either side would leave
        // the glyph only 18 of the 34 px.
        b->setProperty("tmu_cell", true);
        b->setObjectName(QLatin1String(name));
        new RelativePlacer(frame, b, relx);
        return b;
    }

} // namespace

// Returns the parent's vertical layout, making one without margins or gaps if it has no layout. An
// existing vertical layout keeps its own margins and spacing. Null means that there is no parent
// or that another kind of layout is in charge, and callers must check for it.
QVBoxLayout *band_stack(QWidget *parent)
{
    if (!parent)
        return nullptr;
    if (auto *existing = qobject_cast<QVBoxLayout *>(parent->layout()))
        return existing;
    if (parent->layout())
        return nullptr; // the caller laid it out otherwise and places the bands itself
    auto *stack = new QVBoxLayout(parent);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

// Goes below earlier content and above the bottom bands, whether those were pushed before or come
// later.
void place_content(QWidget *parent, QWidget *content, int stretch)
{
    QVBoxLayout *stack = band_stack(parent);
    if (!stack || !content)
        return;
    const int bottoms = parent->property(k_bottoms).toInt();
    stack->insertWidget(stack->count() - bottoms, content, stretch);
}

QFrame *view_header(
    QWidget *parent, const QString &title, const QString &btn_text, std::function<void()> btn_cmd)
{
    QFrame *frame = band(parent, 56, "header");
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(0);
    QLabel *t = lbl(frame, title, 16, true, QStringLiteral("header_text"));
    t->setObjectName(QStringLiteral("title"));
    row->addWidget(t, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The button needs both a text and a command; with either one missing the header shows the
    // title alone.
    if (!btn_text.isEmpty() && btn_cmd) {
        QPushButton *b = btn(frame, btn_text, std::move(btn_cmd), 160);
        b->setObjectName(QStringLiteral("header_button"));
        row->addWidget(b, 0, Qt::AlignVCenter);
    }
    push_top(parent, frame);
    return frame;
}

QFrame *toolbar(QWidget *parent, int height)
{
    QFrame *frame = band(parent, height, "surface2");
    push_top(parent, frame);
    return frame;
}

QFrame *footer_bar(QWidget *parent, int height)
{
    QFrame *frame = band(parent, height, "footer");
    push_bottom(parent, frame);
    return frame;
}

// The bar has no layout of its own: place() sets the geometry of the two boxes, and only inside
// each box does a layout arrange the widgets. The member initialisers rely on each box being
// declared before its layout in the class.
WrapToolbar::WrapToolbar(QWidget *parent, int row_height)
    : QFrame(parent)
    , row_h_(row_height)
    , lead_box_(new QWidget(this))
    , trail_box_(new QWidget(this))
    , lead_(new QHBoxLayout(lead_box_))
    , trail_(new QHBoxLayout(trail_box_))
{
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(row_h_);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, C(u"surface2"));
    setPalette(p);
    for (QHBoxLayout *row : { lead_, trail_ }) {
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
    }
    lead_->addStretch(1);
}

void WrapToolbar::add_lead(QWidget *w, int left, int right, int stretch)
{
    // Before the closing stretch.
    const int at = lead_->count() - 1;
    // All three inserts use the same index, so they run from right to left: the right gap first,
    // then the widget before it, then the left gap before both. From an empty lead the row becomes
    // left gap, widget, right gap, stretch.
    if (right > 0)
        lead_->insertSpacing(at, right);
    lead_->insertWidget(at, w, stretch, Qt::AlignVCenter);
    if (left > 0)
        lead_->insertSpacing(at, left);
}

void WrapToolbar::add_trail(QWidget *w, int left, int right)
{
    if (left > 0)
        trail_->addSpacing(left);
    trail_->addWidget(w, 0, Qt::AlignVCenter);
    if (right > 0)
        trail_->addSpacing(right);
}

// The width for one row, with the same 16 px gap that place() uses. The height stays at one row
// even when wrapped; the fixed height set in place() then overrides it in the parent's layout.
QSize WrapToolbar::sizeHint() const
{
    return QSize(lead_box_->sizeHint().width() + 16 + trail_box_->sizeHint().width(), row_h_);
}

QSize WrapToolbar::minimumSizeHint() const
{
    // Two rows need only the wider group.
    return QSize(
        std::max(lead_box_->minimumSizeHint().width(), trail_box_->minimumSizeHint().width()), row_h_);
}

bool WrapToolbar::event(QEvent *event)
{
    // A group's content changed its size (a longer count, say).
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QFrame::event(event);
}

void WrapToolbar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    place();
}

// Take a lead minimum of 300, a trail minimum of 100 and a preferred trail of 180. At width 500
// the trail gets 180 and the lead 304. At 450 the trail shrinks to 134 so that the lead keeps 300.
// At 410 the two minimums and the gap, 416, no longer fit: the lead takes the whole first row and
// the trail its 180 at the right of the second.
void WrapToolbar::place()
{
    const int w = width();
    const QSize lead_min = lead_box_->minimumSizeHint();
    const QSize trail_min = trail_box_->minimumSizeHint(), trail_pref = trail_box_->sizeHint();
    // This test also keeps the std::clamp below valid: when not wrapped, w - 16 - lead minimum is
    // at least the trail minimum, and clamp is undefined if its upper bound is under the lower.
    // Change the 16 in all the places together.
    wrapped_ = lead_min.width() + 16 + trail_min.width() > w;
    // Side by side, the trail gives way to the lead's minimum, never below its own.
    const int trail_w = wrapped_
        ? std::min(w, std::max(trail_min.width(), trail_pref.width()))
        : std::clamp(trail_pref.width(), trail_min.width(), w - 16 - lead_min.width());
    // The lead's own stretch at its end takes what its widgets do not.
    const int lead_room = wrapped_ ? w : w - 16 - trail_w;
    lead_box_->setGeometry(0, 0, std::max(0, lead_room), row_h_);
    trail_box_->setGeometry(w - trail_w, wrapped_ ? row_h_ : 0, trail_w, row_h_);
    // The band's height follows from its width only, so this settles in one pass.
    const int h = wrapped_ ? 2 * row_h_ : row_h_;
    if (height() != h)
        setFixedHeight(h);
}

WrapToolbar *wrap_toolbar(QWidget *parent, int row_height)
{
    auto *bar = new WrapToolbar(parent, row_height);
    push_top(parent, bar);
    return bar;
}

QHBoxLayout *toolbar_row(QWidget *parent, const QString &caption)
{
    QFrame *bar = toolbar(parent);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QLabel *label = lbl(bar, caption, 12, false, QStringLiteral("muted"));
    label->setContentsMargins(12, 10, 12, 10);
    row->addWidget(label);
    row->addSpacing(4);
    return row;
}

namespace {
    // The only place where a FitLabel line may break. Text without it stays on one line and can
    // only be cut.
    const QString k_separator = QStringLiteral("  |  ");
}

// Fills lines greedily with whole parts, as many lines as the label's height allows. The result
// depends on the current size and font, so it is worked out anew for each paint and tooltip.
QStringList FitLabel::shown_lines() const
{
    const QString all = text();
    const QRect room = contentsRect();
    const QFontMetrics fm = fontMetrics();
    if (all.isEmpty() || fm.horizontalAdvance(all) <= room.width())
        return { all };
    // At least one line even in a label lower than its font, and no division by zero.
    const int max_lines = std::max(1, room.height() / std::max(1, fm.lineSpacing()));
    const QStringList parts = all.split(k_separator);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString joined = line.isEmpty() ? parts[i] : line + k_separator + parts[i];
        if (line.isEmpty() || fm.horizontalAdvance(joined) <= room.width()) {
            line = joined;
            continue;
        }
        // The separators in the line plus one give the number of parts it holds, so mid() starts
        // again at its first part. With two lines allowed and "C  |  D" on the second when E does
        // not fit, i is 4, the start is 4 - 2 = 2, and the line becomes C, D and E together, to be
        // cut below.
        if (int(lines.size()) + 1 == max_lines) {
            // The last line takes the rest, cut.
            line = parts.mid(i - (line.count(k_separator) + 1)).join(k_separator);
            break;
        }
        lines << line;
        line = parts[i];
    }
    lines << line;
    // Every line goes through this, not just the last: a part that starts a line is taken without
    // a width test and may be too wide by itself.
    for (QString &l : lines)
        l = ScrollTable::fit_text(fm, l, room.width());
    return lines;
}

// Joining the lines again restores the text if it was merely broken, so a difference means that
// something was shortened.
bool FitLabel::cut() const
{
    return shown_lines().join(k_separator) != text();
}

QSize FitLabel::minimumSizeHint() const
{
    // Narrower than its text is fine: it breaks or cuts the text itself.
    return QSize(
        fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), QLabel::minimumSizeHint().height());
}

void FitLabel::paintEvent(QPaintEvent *event)
{
    const QStringList lines = shown_lines();
    if (lines.size() == 1 && lines.front() == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // Opened only after the early return, since QLabel::paintEvent uses a painter of its own and a
    // widget takes one at a time.
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    const QRect room = contentsRect();
    const int ls = fontMetrics().lineSpacing();
    // Centres the lines as a block: two lines of 16 px in a height of 40 start 4 px down.
    const int top = room.top() + (room.height() - int(lines.size()) * ls) / 2;
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QRect(room.left(), top + int(i) * ls, room.width(), ls), h | Qt::AlignVCenter, lines[i]);
}

// A tooltip set by the caller takes precedence and shows even when the text fits, as in
// notice_band. Otherwise the full text appears only while the label cuts it.
bool FitLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (cut())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

// Callers need only set the text of the returned label; it finds its line breaks when painted.
QLabel *footer_label(QWidget *parent, int height, int inset, int size, bool bold, const QString &color_key)
{
    QFrame *footer = footer_bar(parent, height);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(inset, 0, inset, 0);
    // The whole band's width and height, for a line that needs two.
    auto *label = new FitLabel(footer);
    style_label(label, size, bold, color_key);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label, 1);
    return label;
}

// Unlike the other bands, this one is not pushed onto the parent's stack; the caller places it.
QFrame *notice_band(
    QWidget *parent, const QString &text, const QString &btn_text, std::function<void()> btn_cmd)
{
    QFrame *frame = band(parent, 34, "notice_bg");
    frame->setObjectName(QStringLiteral("notice_band"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(12);
    // A long path must not widen the window: cut at the end with "…", whole in the tooltip.
    auto *t = new FitLabel(frame);
    t->setText(text);
    style_label(t, 12, false, QStringLiteral("notice_text"));
    t->setObjectName(QStringLiteral("notice_text"));
    // Ignored makes the row disregard the text's width and give the label whatever the button
    // leaves.
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    t->setToolTip(text);
    row->addWidget(t, 1, Qt::AlignVCenter);
    QPushButton *b = btn(frame, btn_text, std::move(btn_cmd), 110, QStringLiteral("notice_btn"),
        QStringLiteral("notice_btn_h"), QStringLiteral("white"), 12);
    b->setObjectName(QStringLiteral("notice_button"));
    b->setFixedHeight(24);
    row->addWidget(b, 0, Qt::AlignVCenter);
    return frame;
}

// Lands below top bands the dialog already has, so call it before adding a toolbar.
QFrame *dialog_header(QWidget *dlg, const QString &title_text)
{
    QFrame *frame = band(dlg, 44, "header");
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 0, 16, 0);
    QLabel *t = lbl(frame, title_text, 14, true, QStringLiteral("header_text"));
    t->setObjectName(QStringLiteral("title"));
    row->addWidget(t, 0, Qt::AlignVCenter);
    row->addStretch(1);
    push_top(dlg, frame);
    return frame;
}

QFrame *dialog_footer(QWidget *dlg, std::function<void()> save_cmd, std::function<void()> cancel_cmd)
{
    QFrame *frame = band(dlg, 52, "footer");
    auto *row = new QHBoxLayout(frame);
    // Cancel has 4 px either side and Save 12 px: 16 px between them, 12 px to the edge.
    row->setContentsMargins(0, 10, 12, 10);
    row->setSpacing(16);
    row->addStretch(1);
    QPushButton *cancel = btn(frame, QStringLiteral("Cancel"), std::move(cancel_cmd), 110,
        QStringLiteral("#9ca3af"), QStringLiteral("#6b7280"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel_button"));
    QPushButton *save = btn(frame, QStringLiteral("Save"), std::move(save_cmd), 110,
        QStringLiteral("success"), QStringLiteral("success_h"), QStringLiteral("white"));
    save->setObjectName(QStringLiteral("save_button"));
    // Return in the dialog's entries saves (ModalForm leaves a focused button its own Return).
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    push_bottom(dlg, frame);
    return frame;
}

// The fractions 0.28 and 0.72 mirror each other about the cell's middle. The centres lie 0.44 of
// the width apart, so the two 34 px buttons begin to overlap in a cell narrower than about 78 px.
QPushButton *action_btn_edit(QWidget *frame, std::function<void()> cmd)
{
    return cell_button(
        frame, QString(QChar(0x270E)), std::move(cmd), "accent", "accent_h", 0.28, "edit_button");
}

QPushButton *action_btn_del(QWidget *frame, std::function<void()> cmd)
{
    return cell_button(
        frame, QString(QChar(0x2715)), std::move(cmd), "danger", "danger_h", 0.72, "delete_button");
}

} // namespace tmu
