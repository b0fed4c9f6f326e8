#pragma once

#include <QDialog>
#include <QString>

namespace tmu {

class Document;

// Where the dialogs find the application icon ("assets/app_icon.ico" of the resource folder);
// the application sets it at start. A missing file leaves the default icon.
void set_dialog_icon_path(const QString &path);
QString dialog_icon_path();

// Base of every modal dialog: a window owned by parent, application-modal, fill "bg", of a fixed
// size (resizable by the user only when asked), centred over parent and kept on the screen once
// laid out. Derived dialogs fill it with dialog_header, dialog_footer, then the body
// (place_content). Show it with show(); closing it (close box, Cancel, Save) destroys it.
class ModalForm : public QDialog {
    Q_OBJECT
public:
    explicit ModalForm(QWidget *parent, const QString &title = QString(), int width = 480, int height = 420,
        bool resizable = false);
    ~ModalForm() override;

    // The dialog edits doc: it closes, saving nothing, when another project takes doc's place.
    void belongs_to(Document &doc);

    // Runs on the first idle moment after construction; public so a dialog can re-clamp.
    void _clamp_to_screen();

protected:
    // The dialogs bind no keys: Escape would close a filled-in form and drop what was typed.
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace tmu
