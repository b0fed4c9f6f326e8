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

// A toolbar of two groups of widgets, the lead at its left and the trail at its right (filters,
// then actions, say), stacked like the title band, fill "surface2". When the band is
// too narrow for both side by side (at their minimum widths, 16 px apart), the trail drops to a
// second row, still at the right, and the band grows to two rows. The trail keeps its preferred
// width where it can; elastic widgets of the lead (a minimum below the maximum) narrow first.
class WrapToolbar : public QFrame {
    Q_OBJECT
public:
    WrapToolbar(QWidget *parent, int row_height);
    // Adds w to a group with left / right px of space around it, centred vertically. A lead
    // widget with a stretch shares the lead's spare width (up to its maximum) with the rest.
    void add_lead(QWidget *w, int left = 0, int right = 0, int stretch = 0);
    void add_trail(QWidget *w, int left = 0, int right = 0);
    QWidget *lead_box() const { return lead_box_; }
    QWidget *trail_box() const { return trail_box_; }
    bool wrapped() const { return wrapped_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    int row_h_;
    QWidget *lead_box_;
    QWidget *trail_box_;
    QHBoxLayout *lead_;
    QHBoxLayout *trail_;
    bool wrapped_ = false;
};
WrapToolbar *wrap_toolbar(QWidget *parent, int row_height = 46);

// A toolbar whose row starts with a caption (12, "muted", padded 12 × 10 px) and 4 px of space;
// the caller adds the rest to the returned row (its parent widget is the band).
QHBoxLayout *toolbar_row(QWidget *parent, const QString &caption);

// A status line that always shows what it can: on one line when it fits; else broken after its
// "  |  " separators over the lines its height holds; what still does not fit is cut with an
// ellipsis, and the whole text is then its tooltip. text() stays the whole text.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The lines as drawn in the label's present size.
    QStringList shown_lines() const;
    // Whether part of the text is cut (the tooltip then shows it).
    bool cut() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};

// Empty band at the bottom of the parent, fill "footer".
QFrame *footer_bar(QWidget *parent, int height = 48);
// A footer band holding one label (counter or status line, a FitLabel) at its right end, inset px in.
QLabel *footer_label(QWidget *parent, int height, int inset, int size, bool bold, const QString &color_key);

// Slim band over the workspace that tells a state of the whole project, 34 px, fill "notice_bg":
// the text (12, "notice_text") on the left, a button on the right. The caller places it.
// Children: QLabel "notice_text", QPushButton "notice_button".
QFrame *notice_band(
    QWidget *parent, const QString &text, const QString &btn_text, std::function<void()> btn_cmd);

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
