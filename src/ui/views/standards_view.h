#pragma once

#include "ui/kit/base_view.h"

#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;

namespace tmu {

class Document;

class ScrollTable;
struct NumeroParte;

// The labor standard of one chosen part: per resource on its route the process labor per piece,
// the setup labor per lot and the rate, with the processes that make it up, and the route's total.
class StandardsView : public BaseView {
    Q_OBJECT
public:
    StandardsView(QWidget *parent, Document &doc);

    void refresh() override;
    void _filter_options();
    void _on_pick();
    const NumeroParte *_get_parte() const;
    static QString _tag_for(const NumeroParte &p);
    void _rebuild();
    // The chosen part's standard sheet as PDF, to a file the user picks.
    void _print_sheet();

    // For tests and benchmarks.
    QComboBox *part_combo() const { return combo_; }
    QLabel *status_label() const { return status_; }
    ScrollTable *table() const { return table_; }
    const std::optional<QString> &selected_id() const { return selected_id_; }
    const QStringList &all_options() const { return all_options_; }

private:
    void set_list(const QStringList &items, const QString &text);

    QComboBox *combo_ = nullptr;
    QLabel *status_ = nullptr;
    ScrollTable *table_ = nullptr;
    std::optional<QString> selected_id_;
    QStringList all_options_;
};

} // namespace tmu
