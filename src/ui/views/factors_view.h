#pragma once

#include "ui/kit/base_view.h"
#include "ui/kit/modal_form.h"

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tmu {

class DataStore;
class Document;
class ScrollTable;
struct Factor;

// The adjustment factors in the order they are applied, with the combined multiplier of all of
// them; add, edit, delete and move up / down.
class FactorsView : public BaseView {
    Q_OBJECT
public:
    FactorsView(QWidget *parent, Document &doc);

    void refresh() override;

    bool concerns(const ChangeSet &changes) const override;
    void _add();
    void _edit(const QString &fid);
    void _del(const QString &fid);
    // direction -1 moves the factor up one place, +1 down; nothing at the ends.
    void _move(const QString &fid, int direction);

    ScrollTable *table() const { return table_; }
    QLabel *combined_label() const { return combined_; }

private:
    ScrollTable *table_ = nullptr;
    QLabel *combined_ = nullptr;
};

// Name, description, percentage and process scope of one factor; factor nullptr creates one.
// saved() is signalled after a successful save, before the dialog closes.
class FactorDialog : public ModalForm {
    Q_OBJECT
public:
    FactorDialog(QWidget *parent, Document &doc, const Factor *factor);

    void _save();

    QLineEdit *name_entry() const { return name_; }
    QLineEdit *description_entry() const { return desc_; }
    QLineEdit *percentage_entry() const { return pct_; }
    // One per process, in process-list order.
    const std::vector<QCheckBox *> &scope_boxes() const { return boxes_; }

private:
    Document &doc_;
    const DataStore &store_;
    QString fid_; // the factor being edited, or the id a new one gets
    QLineEdit *name_ = nullptr;
    QLineEdit *desc_ = nullptr;
    QLineEdit *pct_ = nullptr;
    std::vector<QCheckBox *> boxes_;
    QStringList box_ids_;
    std::vector<bool> shown_ticked_; // the boxes as the dialog opened
};

// "4.76%", "-3.00%".
QString factor_percent_text(double porcentaje);
// "Combined factor: ×1.155000  (+15.50%)" for the product of the multipliers.
QString combined_factor_text(double total);

} // namespace tmu
