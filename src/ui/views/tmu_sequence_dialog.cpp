/*
 * Shows a list of card names in order, each with an up and a down button, and reorders the
 * caller's list as the buttons are pressed. The constructor lays out the frame, the scroll area
 * and the footer once; _render then fills the list with one row per card. A click runs _move,
 * which swaps two entries, tells the caller through the callback and calls _render again, so the
 * rows are rebuilt rather than moved. Row position, layout index and list index are the same
 * number throughout, and _move depends on that.
 */
#include "tmu_sequence_dialog.h"

#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/tmu_application.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace tmu {

namespace {

    // The move buttons' fixed greys: one sheet on the list instead of one per button.
    const char k_move_sheet[]
        = "QPushButton[tmu_move=\"true\"] { background-color: #64748b; color: white;"
          " border: none; border-radius: 6px; padding: 0px; min-height: 0px; outline: none; }\n"
          "QPushButton[tmu_move=\"true\"]:hover { background-color: #475569; }\n"
          "QPushButton[tmu_move=\"true\"]:disabled { background-color: #94a3b8; color: white; }\n"
          "QPushButton[tmu_move=\"true\"][tmu_ring=\"true\"]:focus { border: 2px solid #0f172a; }\n";

} // namespace

// var_rows is kept by reference, so the list must outlive the dialog. The callback may be empty;
// _move tests it before calling.
TmuSequenceDialog::TmuSequenceDialog(
    QWidget *parent, TmuCardList &var_rows, std::function<void()> on_reordered)
    : ModalForm(parent, QStringLiteral("TMU Sequence"), 420, 480, true)
    , var_rows_(var_rows)
    , on_reordered_(std::move(on_reordered))
{
    setMinimumSize(360, 320);
    dialog_header(this, QStringLiteral("Reorder TMU Sequence"));

    auto *body = new QWidget(this);
    fill_bg(body, "bg");
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(24, 10, 24, 16);
    col->setSpacing(0);

    QLabel *hint = lbl(body, QStringLiteral("This is the order TMUs will appear in the process."), 11, false,
        QStringLiteral("muted"));
    hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(hint, 0, Qt::AlignLeft);
    col->addSpacing(10);

    scroll_ = new QScrollArea(body);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab goes to the move buttons, which show their focus
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fill_bg(scroll_->viewport(), "bg");
    // Created without a parent because setWidget below hands it to the scroll area. Its layout is
    // installed before that call, so the scroll area can size it.
    list_ = new QWidget();
    fill_bg(list_, "bg");
    list_->setStyleSheet(QString::fromLatin1(k_move_sheet));
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    scroll_->setWidget(list_);
    detail::fast_scroll(scroll_, 5);
    col->addWidget(scroll_, 1);
    col->addSpacing(12);

    auto *footer = new QFrame(body);
    fill_bg(footer, "bg");
    auto *foot = new QHBoxLayout(footer);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->addStretch(1);
    QPushButton *done = btn(
        footer, QStringLiteral("Done"), [this] { close(); }, 100);
    done->setObjectName(QStringLiteral("done_button"));
    foot->addWidget(done);
    col->addWidget(footer);

    place_content(this, body);
    // Comes last because _render needs list_ and rows_ to exist.
    _render();
}

void TmuSequenceDialog::_render()
{
    // Empties the layout from the front. The trailing stretch has no widget, so only its item is
    // deleted; a row is hidden at once, as deleteLater keeps it alive until control returns to the
    // event loop.
    while (rows_->count() > 0) {
        QLayoutItem *item = rows_->takeAt(0);
        if (QWidget *w = item->widget()) {
            // A row may be the one whose button is being clicked right now.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const int n = int(var_rows_.size());
    for (int i = 0; i < n; ++i) {
        auto *row = new RoundedFrame(list_, QStringLiteral("surface"), 6);
        row->setObjectName(QStringLiteral("sequence_row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 12, 0);
        line->setSpacing(4);
        QString name = var_rows_[std::size_t(i)]->name_text().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("(unnamed TMU)");
        // The number goes in first and the name last, so a name that contains something like %1 is
        // shown as typed.
        QLabel *label = lbl(row, QStringLiteral("%1.  %2").arg(i + 1).arg(name), 12);
        label->setObjectName(QStringLiteral("sequence_label"));
        label->setContentsMargins(12, 8, 12, 8);
        line->addWidget(label, 1);
        auto mover = [&](const QString &text, int direction, bool enabled, const char *object) {
            auto *b = new QPushButton(text, row);
            b->setObjectName(QLatin1String(object));
            b->setProperty("tmu_move", true);
            b->setFixedSize(28, 24);
            QFont f = b->font();
            f.setPixelSize(13);
            b->setFont(f);
            b->setAutoDefault(false);
            watch_focus_ring(b);
            b->setEnabled(enabled);
            // The index and direction are copied into the handler, since the loop is long over
            // when a click comes. The copied index stays right because each move rebuilds the rows
            // with fresh ones.
            connect(b, &QPushButton::clicked, this,
                [this, i, direction] { run_guarded([&] { _move(i, direction); }); });
            line->addWidget(b);
        };
        // The first row cannot go up and the last cannot go down; with a single card both buttons
        // are disabled.
        mover(QStringLiteral("\u2191"), -1, i > 0, "up_button");
        mover(QStringLiteral("\u2193"), +1, i < n - 1, "down_button");
        rows_->addWidget(row);
    }
    // The stretch goes after the rows, so it keeps a short list at the top and leaves row i at
    // layout index i.
    rows_->addStretch(1);
    reorder_tabs();
}

// Swaps the entry with its neighbour, then calls back, then redraws, so the callback already sees
// the new order. A move past either end does nothing: with three cards, index 2 moved by +1 gives
// 3 and returns.
void TmuSequenceDialog::_move(int idx, int direction)
{
    const int to = idx + direction;
    if (idx < 0 || idx >= int(var_rows_.size()) || to < 0 || to >= int(var_rows_.size()))
        return;
    // Read before _render, because hiding the old rows takes the focus from their buttons.
    QWidget *f = focusWidget();
    const bool keyed = f && list_->isAncestorOf(f);
    std::swap(var_rows_[std::size_t(idx)], var_rows_[std::size_t(to)]);
    if (on_reordered_)
        on_reordered_();
    _render();
    // The rows are new: the focus follows the moved TMU, so the same key moves it on.
    if (!keyed)
        return;
    // Button names repeat in every row, so the search is confined to the moved one. If it has
    // reached an end, the button just used is disabled and the opposite one takes the focus; that
    // one is enabled, since a swap needs at least two cards.
    QWidget *row = rows_->itemAt(to)->widget();
    auto *same = row->findChild<QPushButton *>(direction < 0 ? "up_button" : "down_button");
    auto *other = row->findChild<QPushButton *>(direction < 0 ? "down_button" : "up_button");
    (same->isEnabled() ? same : other)->setFocus(Qt::OtherFocusReason);
}

} // namespace tmu
