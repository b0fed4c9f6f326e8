#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;

class QTreeView;

namespace tmu {

// Colours below are palette keys or literal colours (see Palette::resolve); an empty string picks
// the documented default. Sizes are logical pixels; fonts are in the default family.
// Each factory creates the widget in parent and returns it; the caller places it.

// A text label without a background of its own; color defaults to "text".
QLabel *lbl(
    QWidget *parent, const QString &text, int size = 13, bool bold = false, const QString &color = QString());
// Gives a label made elsewhere (a subclass) the look lbl gives its own.
void style_label(QLabel *label, int size, bool bold = false, const QString &color = QString());

// A rounded button (radius 6) of the given width and the default height; a click runs cmd, and a
// failure escaping cmd goes to the interface failure hook.
QPushButton *btn(QWidget *parent, const QString &text, std::function<void()> cmd = {}, int width = 120,
    const QString &fg = QString(), const QString &hover = QString(),
    const QString &tc = QStringLiteral("white"), int size = 13);

// A single-line entry, radius 6, fill "surface", border "border", text "text".
QLineEdit *inp(QWidget *parent, const QString &text = QString(), int width = 200,
    const QString &placeholder = QString());

// An editable combo box: any typed text or one of values (an empty list becomes one empty entry).
// Picking an entry from the list calls cmd with the picked text; typing does not.
QComboBox *cmb(QWidget *parent, const QStringList &values = {}, const QString &text = QString(),
    int width = 160, std::function<void(const QString &)> cmd = {});

// Shows the kit's focus ring on button b when the keyboard gives it the focus (Tab, a shortcut, the
// program), not when a click does, as the desktop shows focus cues; btn() buttons have it already.
// The style sheet draws the ring for buttons whose "tmu_ring" property is true while focused.
void watch_focus_ring(QPushButton *b);

// Gives the rows of an item view (a tree of stations, a list of relations) at least min_height px,
// through a delegate of its own: the default rows are cramped beside the kit's tables.
void tall_rows(QAbstractItemView *view, int min_height = 26);

// Paints w's own background with a palette key (or a literal "#rrggbb").
void fill_bg(QWidget *w, const QString &key_or_literal);
// A borderless frame with that background.
QFrame *filled_frame(QWidget *parent, const QString &key_or_literal);
// Gives a tree view the program's alternating rows, and its header the table headers' colours and
// small bold type.
void style_tree(QTreeView *tree);

} // namespace tmu
