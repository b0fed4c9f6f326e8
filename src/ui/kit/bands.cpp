#include "bands.h"

#include "factories.h"
#include "palette.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmu {

namespace {

    constexpr char k_tops[] = "_tmu_top_bands";
    constexpr char k_bottoms[] = "_tmu_bottom_bands";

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

    void push_top(QWidget *parent, QWidget *w)
    {
        QVBoxLayout *stack = band_stack(parent);
        if (!stack)
            return;
        const int tops = parent->property(k_tops).toInt();
        stack->insertWidget(tops, w);
        parent->setProperty(k_tops, tops + 1);
    }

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
            return false;
        }

    private:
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
        b->setFixedSize(34, 22);
        b->setProperty("tmu_cell", true);
        b->setObjectName(QLatin1String(name));
        new RelativePlacer(frame, b, relx);
        return b;
    }

} // namespace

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

QLabel *footer_label(QWidget *parent, int height, int inset, int size, bool bold, const QString &color_key)
{
    QFrame *footer = footer_bar(parent, height);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(inset, 0, inset, 0);
    row->addStretch(1);
    QLabel *label = lbl(footer, QString(), size, bold, color_key);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return label;
}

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
