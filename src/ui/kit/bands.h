#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <functional>

namespace tmu {

// Bands stack like this in their parent: top bands in the order made, then the content, then the
// bottom bands (the first one made is the lowest). The parent gets a zero-margin vertical layout
// when it has none. A footer made before the content therefore stays at the bottom.
QVBoxLayout *band_stack(QWidget *parent);
// Puts content between the top and the bottom bands, taking the space left.
void place_content(QWidget *parent, QWidget *content, int stretch = 1);

// Title band of a view, 56 px, fill "header": title (16, bold) on the left; a 160 px button on the
// right only when both btn_text and btn_cmd are given. Children: QLabel "title",
// QPushButton "header_button".
QFrame *view_header(QWidget *parent, const QString &title, const QString &btn_text = QString(),
    std::function<void()> btn_cmd = {});

// Empty band of the given height, fill "surface2", stacked like the title band.
QFrame *toolbar(QWidget *parent, int height = 46);

// A toolbar whose row starts with a caption (12, "muted", padded 12 × 10 px) and 4 px of space;
// the caller adds the rest to the returned row (its parent widget is the band).
QHBoxLayout *toolbar_row(QWidget *parent, const QString &caption);

// Empty band at the bottom of the parent, fill "footer".
QFrame *footer_bar(QWidget *parent, int height = 48);
// A footer band holding one label (counter or status line) at its right end, inset px in.
QLabel *footer_label(QWidget *parent, int height, int inset, int size, bool bold, const QString &color_key);

// Title band of a dialog, 44 px, title (14, bold). Child: QLabel "title".
QFrame *dialog_header(QWidget *dlg, const QString &title_text);

// Footer of a dialog, 52 px: "Cancel" then "Save" at its right end, 16 px apart; Save is the
// dialog's default button. Children: QPushButton "save_button", QPushButton "cancel_button".
QFrame *dialog_footer(QWidget *dlg, std::function<void()> save_cmd, std::function<void()> cancel_cmd);

// The edit / delete buttons of a table's actions cell, 34 x 22, centred at 28 % / 72 % of the
// cell's width and half its height (kept there when the cell resizes).
// Object names "edit_button" / "delete_button".
QPushButton *action_btn_edit(QWidget *frame, std::function<void()> cmd);
QPushButton *action_btn_del(QWidget *frame, std::function<void()> cmd);

} // namespace tmu
