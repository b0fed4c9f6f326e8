#include "modal_form.h"

#include "bands.h"
#include "base_view.h"
#include "placement.h"
#include "prompts.h"
#include "style/palette.h"

#include "document/document.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace tmu {

namespace {

    QString &icon_path()
    {
        static QString path;
        return path;
    }

    bool is_tab_stop(const QWidget *w)
    {
        return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy();
    }

    void collect_stops(QWidget *w, std::vector<QWidget *> &out, QSet<const QWidget *> &seen);

    void collect_layout(QLayout *layout, std::vector<QWidget *> &out, QSet<const QWidget *> &seen)
    {
        std::vector<std::tuple<int, int, QLayoutItem *>> items;
        auto *grid = qobject_cast<QGridLayout *>(layout);
        for (int i = 0; i < layout->count(); ++i) {
            int row = 0, col = i, rows = 0, cols = 0;
            // Grid cells row by row, whatever order they were added in.
            if (grid)
                grid->getItemPosition(i, &row, &col, &rows, &cols);
            items.emplace_back(row, col, layout->itemAt(i));
        }
        std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        for (const auto &entry : items) {
            QLayoutItem *item = std::get<2>(entry);
            if (QWidget *w = item->widget())
                collect_stops(w, out, seen);
            else if (QLayout *inner = item->layout())
                collect_layout(inner, out, seen);
        }
    }

    void collect_stops(QWidget *w, std::vector<QWidget *> &out, QSet<const QWidget *> &seen)
    {
        if (seen.contains(w))
            return;
        seen.insert(w);
        if (is_tab_stop(w))
            out.push_back(w);
        // An editable combo box's entry goes with the box.
        if (qobject_cast<QComboBox *>(w))
            return;
        // A scroll area's contents sit where the area is; its bars are no stops.
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            if (area->widget())
                collect_stops(area->widget(), out, seen);
            return;
        }
        if (QLayout *l = w->layout())
            collect_layout(l, out, seen);
        // Children placed by hand (table cells, made and dropped as the table scrolls): by where
        // they sit, row by row.
        std::vector<QWidget *> placed;
        for (QObject *o : w->children())
            if (auto *child = qobject_cast<QWidget *>(o);
                child && !child->isWindow() && !seen.contains(child))
                placed.push_back(child);
        std::stable_sort(placed.begin(), placed.end(), [](const QWidget *a, const QWidget *b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        for (QWidget *child : placed)
            collect_stops(child, out, seen);
    }

    // Moves bar so that the span [lo, hi) of the viewport's extent comes into view, its start first.
    void follow(QScrollBar *bar, int lo, int hi, int extent)
    {
        constexpr int margin = 8;
        if (!bar || bar->maximum() == bar->minimum())
            return;
        if (lo < 0)
            bar->setValue(bar->value() + lo - margin);
        else if (hi > extent)
            bar->setValue(bar->value() + std::min(hi - extent + margin, lo));
    }

} // namespace

QWidget *order_tab_chain(QWidget *root)
{
    if (!root)
        return nullptr;
    std::vector<QWidget *> stops;
    QSet<const QWidget *> seen;
    if (QLayout *l = root->layout())
        collect_layout(l, stops, seen);
    for (QObject *o : root->children())
        if (auto *child = qobject_cast<QWidget *>(o); child && !child->isWindow())
            collect_stops(child, stops, seen);
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    for (QWidget *w : stops)
        if (w->isEnabled() && w->isVisibleTo(root))
            return w;
    return nullptr;
}

void keep_in_view(QWidget *w)
{
    if (!w)
        return;
    // Innermost area first: scrolling it moves w within the outer ones.
    for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(p);
        if (!area || !area->viewport()->isAncestorOf(w))
            continue;
        QWidget *vp = area->viewport();
        const QRect r(w->mapTo(vp, QPoint(0, 0)), w->size());
        follow(area->verticalScrollBar(), r.top(), r.bottom() + 1, vp->height());
        follow(area->horizontalScrollBar(), r.left(), r.right() + 1, vp->width());
    }
}

void set_dialog_icon_path(const QString &path)
{
    icon_path() = path;
}

QString dialog_icon_path()
{
    return icon_path();
}

ModalForm::ModalForm(QWidget *parent, const QString &title, int width, int height, bool resizable)
    : QDialog(parent)
{
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);

    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, C(u"bg"));
    setPalette(p);

    // The contents never size the window; only the user may, and only when allowed.
    QLayout *stack = band_stack(this);
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    if (resizable) {
        setMinimumSize(1, 1);
        resize(width, height);
    } else {
        setFixedSize(width, height);
    }

    if (parent) {
        // Over the parent itself (often a view), not necessarily its whole window.
        const QRect over(parent->mapToGlobal(QPoint(0, 0)), parent->size());
        move(centred_over(over, QSize(width, height)));
    }

    // After the window system has laid it out; dropped with the dialog if it is gone by then.
    QTimer::singleShot(0, this, [this] { _clamp_to_screen(); });

    const QString icon = dialog_icon_path();
    if (!icon.isEmpty())
        QTimer::singleShot(200, this, [this, icon] {
            if (QFileInfo::exists(icon))
                setWindowIcon(QIcon(icon));
        });
}

ModalForm::~ModalForm()
{
    // As for views: the children outlive the dialog's own members.
    silence_descendants(this);
}

void ModalForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier) {
        // The focused button, which shows its ring, takes Return rather than Save: Return on
        // Cancel cancels. The kit's buttons leave Return to the dialog, so it arrives here.
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        if (focused && focused->isVisible() && focused->isEnabled() && !focused->isDefault()) {
            event->accept();
            focused->click();
            return;
        }
    }
    // Return in an entry, a box or a check box: the default button (Save).
    QDialog::keyPressEvent(event);
}

bool ModalForm::focusNextPrevChild(bool next)
{
    // Every Tab in the dialog ends here: the control it reached comes into view, inside however
    // many scrolled lists. Qt also comes here when the focused control is hidden (a table row
    // scrolled away): that is no Tab, and scrolling back to the next control would undo the scroll.
    QWidget *from = focusWidget();
    const bool tab = from && from->isVisible();
    if (!QDialog::focusNextPrevChild(next))
        return false;
    if (tab)
        keep_in_view(focusWidget());
    return true;
}

void ModalForm::showEvent(QShowEvent *event)
{
    // The focus starts on the first field on screen, unless the dialog chose one.
    QWidget *first = order_tab_chain(this);
    if (first && !focusWidget())
        first->setFocus(Qt::TabFocusReason);
    QDialog::showEvent(event);
}

void ModalForm::reorder_tabs()
{
    if (retab_pending_)
        return;
    retab_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        retab_pending_ = false;
        order_tab_chain(this);
    });
}

void ModalForm::belongs_to(Document &doc)
{
    connect(&doc, &Document::replaced, this, &QWidget::close);
}

void ModalForm::watches(Document &doc, RecordKind kind, std::function<QString()> id,
    std::function<bool(const QString &)> exists, const QString &what)
{
    connect(&doc, &Document::records_changed, this, [this, kind, id, exists, what](const ChangeSet &changes) {
        const QString rid = id();
        if (rid.isEmpty() || !changes.touches(kind, rid))
            return;
        // Brought by this dialog's own edit: made, it has closed the dialog; refused (a team
        // project's server), its refusal names the change that won.
        const bool own = property(kOwnEditProperty).toBool();
        // Looked at once the edit has landed: a Save of this dialog has closed it by then.
        QTimer::singleShot(0, this, [this, rid, exists, what, own] {
            if (!isVisible())
                return;
            if (own) {
                if (!exists(rid))
                    close();
                return;
            }
            if (!exists(rid)) {
                prompts().info(this, QStringLiteral("Deleted Elsewhere"),
                    QStringLiteral("%1 was deleted while this dialog was open.\nNothing was saved.")
                        .arg(what));
                close();
                return;
            }
            if (told_changed_)
                return;
            told_changed_ = true;
            prompts().warning(this, QStringLiteral("Changed Elsewhere"),
                QStringLiteral(
                    "%1 was changed while this dialog was open.\nSaving now replaces that change with "
                    "what this dialog holds.")
                    .arg(what));
        });
    });
}

void ModalForm::_clamp_to_screen()
{
    QScreen *s = screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    // Full screen, not the work area; Qt geometry is in the same logical units as the screen's.
    const QRect target = clamp_to_screen(geometry(), s->geometry());
    if (target == geometry())
        return;
    if (maximumSize() == minimumSize())
        setFixedSize(target.size());
    setGeometry(target);
}

} // namespace tmu
