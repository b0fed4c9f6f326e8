#pragma once

#include "process_dialog.h"

#include "ui/kit/modal_form.h"

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace tmu {

// Moves the process dialog's TMU cards up and down. It works on that dialog's own card list, so
// every move is already made there; the project changes only when the process dialog is saved.
class TmuSequenceDialog : public ModalForm {
    Q_OBJECT
public:
    TmuSequenceDialog(QWidget *parent, TmuCardList &var_rows, std::function<void()> on_reordered);

    void _render();
    void _move(int idx, int direction);

    QScrollArea *list_scroll() const { return scroll_; }

private:
    TmuCardList &var_rows_;
    std::function<void()> on_reordered_;
    QScrollArea *scroll_ = nullptr;
    QWidget *list_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
};

} // namespace tmu
