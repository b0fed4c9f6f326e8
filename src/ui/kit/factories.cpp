/*
 * Builds the kit's small widgets and applies its look to existing ones. Fonts start from the
 * parent's font, and colours reach a widget either through its palette or through dynamic
 * properties that a shared style sheet matches. Buttons whose colours that sheet does not cover
 * carry a sheet of their own. User callbacks run through the guarded runner, and one event filter,
 * shared by the buttons, tracks whether a focus ring is due.
 */
#include "factories.h"

#include "appearance.h"
#include "style/palette.h"
#include "tmu_application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>

namespace tmu {

namespace {

    // One watcher for every button: marks how the focus last arrived.
    class RingWatcher : public QObject {
    public:
        using QObject::QObject;

        // Records the reason of the latest focus arrival in a property and returns false on every
        // path, so the button still handles the event itself. A click clears the ring, Tab sets
        // it, and switching to another window and back keeps whichever was there. Focus loss is
        // not handled, so the property can stay true on a button without focus.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() != QEvent::FocusIn)
                return false;
            bool ring = false;
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::MouseFocusReason:
                break;
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
            case Qt::OtherFocusReason:
                ring = true;
                break;
            default:
                return false; // back in an active window, or from a popup: as it was
            }
            auto *w = static_cast<QWidget *>(watched);
            // Property selectors in a style sheet are evaluated when a widget is polished, so a
            // new value needs this round to show; an unchanged one skips the cost.
            if (w->property("tmu_ring").toBool() != ring) {
                w->setProperty("tmu_ring", ring);
                w->style()->unpolish(w);
                w->style()->polish(w);
            }
            return false;
        }
    };

    QFont kit_font(QWidget *parent, int size, bool bold)
    {
        // Copying an existing font keeps its family; only size and weight are replaced.
        QFont f = parent ? parent->font() : QApplication::font();
        f.setPixelSize(size);
        f.setBold(bold);
        return f;
    }

    QString or_default(const QString &value, const char *fallback)
    {
        // Brings the key to one spelling for the rule lookup: " Accent " becomes "accent". Only a
        // truly empty string takes the fallback; one made of blanks is trimmed to nothing.
        return value.isEmpty() ? QString::fromLatin1(fallback) : value.trimmed().toLower();
    }

} // namespace

QLabel *lbl(QWidget *parent, const QString &text, int size, bool bold, const QString &color)
{
    auto *label = new QLabel(text, parent);
    style_label(label, size, bold, color);
    return label;
}

void style_label(QLabel *label, int size, bool bold, const QString &color)
{
    // The font derives from the parent's, so a label should have its parent before it is styled.
    label->setFont(kit_font(label->parentWidget(), size, bold));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, C.resolve(color.isEmpty() ? QStringLiteral("text") : color));
    label->setPalette(p);
    label->setAutoFillBackground(false);
}

QPushButton *btn(QWidget *parent, const QString &text, std::function<void()> cmd, int width,
    const QString &fg, const QString &hover, const QString &tc, int size)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(kit_font(parent, size, false));
    button->setFixedWidth(width);
    button->setMinimumHeight(28); // a later setFixedHeight wins over it
    // Focus alone never makes a button take Return: a dialog's Return belongs to its default
    // button (or, in a ModalForm, to the button the focus ring is on).
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setProperty("tmu_kit", QStringLiteral("btn"));
    watch_focus_ring(button);
    const QString f = or_default(fg, "accent");
    const QString h = or_default(hover, "accent_h");
    const QString t = or_default(tc, "white");
    // All three colours must have a rule in the shared sheet. With "accent" known but a literal
    // hover colour, for instance, the whole button takes the other branch.
    if (has_button_rule(f) && has_button_rule(h) && has_button_rule(t)) {
        button->setProperty("tmu_fg", f);
        button->setProperty("tmu_hover", h);
        button->setProperty("tmu_tc", t);
    } else {
        // A colour the shared sheet does not know; rare enough for a sheet of its own.
        const QString fc = C.resolve(f).name(), hc = C.resolve(h).name(), tcol = C.resolve(t).name();
        button->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; color: %3; }"
                           " QPushButton:hover, QPushButton:pressed { background-color: %2; }")
                .arg(fc, hc, tcol));
    }
    // An empty cmd is left unconnected, since calling an empty std::function throws. The button is
    // also the context object, so the connection and the stored cmd go with it.
    if (cmd)
        QObject::connect(button, &QPushButton::clicked, button, [cmd = std::move(cmd)] { run_guarded(cmd); });
    return button;
}

QLineEdit *inp(QWidget *parent, const QString &text, int width, const QString &placeholder)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setProperty("tmu_kit", QStringLiteral("inp"));
    edit->setFont(kit_font(parent, 13, false));
    edit->setFixedWidth(width);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QComboBox *cmb(QWidget *parent, const QStringList &values, const QString &text, int width,
    std::function<void(const QString &)> cmd)
{
    auto *combo = new QComboBox(parent);
    combo->setProperty("tmu_kit", QStringLiteral("cmb"));
    combo->setFont(kit_font(parent, 13, false));
    combo->setEditable(true);
    // Typed text is the value as typed: it is not added to the list, and no inline
    // completion turns a new family "Fam" into an existing "Family 1".
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(values.isEmpty() ? QStringList { QString() } : values);
    // In an editable combo this sets the edit field's text, so text need not be among values. It
    // does not reach cmd either: activated is emitted for the user's picks, not for changes made
    // by the program.
    combo->setCurrentText(text);
    combo->setFixedWidth(width);
    if (cmd)
        QObject::connect(combo, &QComboBox::activated, combo, [combo, cmd = std::move(cmd)](int index) {
            const QString picked = combo->itemText(index);
            run_guarded([&] { cmd(picked); });
        });
    return combo;
}

void watch_focus_ring(QPushButton *b)
{
    // Becomes null when the application deletes the watcher, so a later application object in the
    // same process gets a fresh one.
    static QPointer<RingWatcher> watcher;
    if (!watcher)
        watcher = new RingWatcher(qApp); // goes with the application
    // Installing the same filter again only moves it to the front, so a second call for a button
    // does not handle events twice.
    b->installEventFilter(watcher);
}

namespace {
    class TallRows : public QStyledItemDelegate {
    public:
        TallRows(QObject *parent, int height)
            : QStyledItemDelegate(parent)
            , height_(height)
        {
        }
        QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            QSize s = QStyledItemDelegate::sizeHint(option, index);
            // A floor, not a fixed height: with a minimum of 26, a hint of 20 becomes 26 and one
            // of 34 stays 34.
            s.setHeight(std::max(s.height(), height_));
            return s;
        }

    private:
        int height_;
    };
} // namespace

void tall_rows(QAbstractItemView *view, int min_height)
{
    // A view does not take ownership of its delegate, so the view is passed as parent to have it
    // deleted along with the view. A repeated call leaves the earlier delegate alive until then.
    view->setItemDelegate(new TallRows(view, min_height));
}

void fill_bg(QWidget *w, const QString &key_or_literal)
{
    // Without this a plain child widget leaves its background unpainted and the Window colour
    // would not show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, C.resolve(key_or_literal));
    w->setPalette(p);
}

QFrame *filled_frame(QWidget *parent, const QString &key_or_literal)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::NoFrame);
    fill_bg(f, key_or_literal);
    return f;
}

void style_tree(QTreeView *tree)
{
    // Only colours are set here; the AlternateBase one is painted in a tree that has
    // alternatingRowColors on.
    QPalette pal = tree->palette();
    pal.setColor(QPalette::Base, C(u"row_a"));
    pal.setColor(QPalette::AlternateBase, C(u"row_b"));
    pal.setColor(QPalette::Text, C(u"text"));
    tree->setPalette(pal);
    QHeaderView *head = tree->header();
    // The header is a widget of its own, coloured through the button roles instead of Base and
    // Text.
    QPalette hp = head->palette();
    hp.setColor(QPalette::Button, C(u"th_bg"));
    hp.setColor(QPalette::ButtonText, C(u"th_text"));
    head->setPalette(hp);
    QFont hf = head->font();
    hf.setBold(true);
    hf.setPixelSize(11);
    head->setFont(hf);
}

} // namespace tmu
