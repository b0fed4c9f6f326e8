#pragma once

#include "ui/kit/base_view.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tmu {

class Document;

// Entry of the direct labor of every TMU variant of one process, each value shown with the
// process's factors applied in turn up to the final labor. The only place labor is typed.
class LaborView : public BaseView {
    Q_OBJECT
public:
    static constexpr int kFirstColW = 360;
    static constexpr int kColW = 130;
    static constexpr int kRowH = 36;
    static constexpr int kHeaderH = 48;
    static constexpr int kGroupH = 26;
    // The narrowest the columns go before the table scrolls sideways.
    static constexpr int kFirstColMinW = 200;
    static constexpr int kColMinW = 96;

    LaborView(QWidget *parent, Document &doc);
    ~LaborView() override;

    // One shown body row. The labor record is looked up by (process, TMU, variant) when needed,
    // since the store's list may grow and move while the row lives.
    struct RowEntry {
        QString area_id;
        QString var_id;
        QString var_nombre;
        QString variante;
        bool has_record = false;
        double labor = 0.0;
        // The text the entry showed when built or last committed: the entry has a pending change
        // only while its text differs from it.
        QString committed_text;
        QStringList computed; // texts of the computed labor cells
        QPointer<QLineEdit> entry;
        std::vector<QPointer<QLabel>> computed_labels;
    };

    void refresh() override;
    bool concerns(const ChangeSet &changes) const override;
    void records_changed(const ChangeSet &changes) override;
    void _rebuild();
    // Commits the row's entry when its text changed. A failure box is shown after the event at
    // hand when `later` (a focus change must not run a message box inside it).
    void _save_recalc(RowEntry &meta, bool later = false);
    void _update_totals();
    // Shows the stored labor of every row whose value changed elsewhere (an undo, say), in place:
    // the entry being typed in keeps its text and its focus.
    void _show_stored_values();
    // Recomputes the row's factor chain from its labor and writes it into its cells.
    void _show_chain(RowEntry &meta);

    // For tests and the main window.
    QComboBox *process_combo() const { return combo_; }
    QLabel *status_label() const { return status_; }
    QWidget *table_header() const { return header_row_; }
    const std::vector<std::unique_ptr<RowEntry>> &rows() const { return rows_; }
    QString remembered_area_id() const { return remembered_id_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clear_content();
    void message(const QString &text);
    RowEntry *row_of(QObject *entry) const;
    // Narrows the columns (down to their minimum) to the width the table has.
    void fit_columns();

    QComboBox *combo_ = nullptr;
    QLabel *status_ = nullptr;
    QWidget *content_ = nullptr;
    QVBoxLayout *content_layout_ = nullptr;
    QWidget *header_row_ = nullptr;
    QScrollArea *header_area_ = nullptr;
    QScrollArea *body_area_ = nullptr;
    QString remembered_id_;
    std::vector<std::unique_ptr<RowEntry>> rows_;
    // The cells of each column (header first), the group titles and the body, for fit_columns.
    std::vector<std::vector<QWidget *>> col_cells_;
    std::vector<QWidget *> group_cells_;
    QWidget *body_ = nullptr;
    std::vector<int> col_w_;
    bool rebuilding_ = false;
    bool committing_ = false;
};

} // namespace tmu
