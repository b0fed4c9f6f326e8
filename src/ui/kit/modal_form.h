#pragma once

#include "document/change_event.h"

#include <QDialog>
#include <QString>

#include <functional>

namespace tmu {

class Document;

// Where the dialogs find the application icon ("assets/app_icon.ico" of the resource folder);
// the application sets it at start. A missing file leaves the default icon.
void set_dialog_icon_path(const QString &path);
QString dialog_icon_path();

// Puts the Tab stops under root in the order the layouts show them: top to bottom, left to right
// within a row, grid cells row by row, a scroll area's contents where the area sits. Widgets made
// later (a footer built before the body, a card added at run time) therefore take their place on
// screen, not their place in creation order. Returns the first stop that can take the focus.
QWidget *order_tab_chain(QWidget *root);
// Scrolls every scroll area around w so that w is in view (for focus reached by Tab).
void keep_in_view(QWidget *w);

// Base of every modal dialog: a window owned by parent, application-modal, fill "bg", of a fixed
// size (resizable by the user only when asked), centred over parent and kept on the screen once
// laid out. Derived dialogs fill it with dialog_header, dialog_footer, then the body
// (place_content). Show it with show(); closing it (close box, Cancel, Save) destroys it.
// Keys: Tab follows the layout (order_tab_chain when shown, and after reorder_tabs), the focused
// control is scrolled into view, Return on a focused button presses it and anywhere else presses
// the default button (the footer's Save); Escape does nothing.
class ModalForm : public QDialog {
    Q_OBJECT
public:
    explicit ModalForm(QWidget *parent, const QString &title = QString(), int width = 480, int height = 420,
        bool resizable = false);
    ~ModalForm() override;

    // The dialog edits doc: it closes, saving nothing, when another project takes doc's place.
    void belongs_to(Document &doc);
    // The dialog edits one record of doc: id() names it (empty while the dialog makes a new one),
    // exists(id) tells whether it is still there, what names it for the user ("Process
    // "Assembly""). A change that reaches that record from elsewhere while the dialog is open is
    // told before a Save could replace it: a removed record closes the dialog, saving nothing; a
    // changed one is said once. The dialog's own Save closes it before either is looked at.
    void watches(Document &doc, RecordKind kind, std::function<QString()> id,
        std::function<bool(const QString &)> exists, const QString &what);

    // Runs on the first idle moment after construction; public so a dialog can re-clamp.
    void _clamp_to_screen();

    // Orders the Tab stops again at the next idle moment, for a dialog that added, removed or
    // moved controls; calls in one burst order once.
    void reorder_tabs();

signals:
    // The dialog's Save made its edit (the views follow the document's change events; this is
    // for whoever opened the dialog and wants to know it went through).
    void saved();

protected:
    // Escape would close a filled-in form and drop what was typed: it is ignored.
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool retab_pending_ = false;
    bool told_changed_ = false;
};

} // namespace tmu
