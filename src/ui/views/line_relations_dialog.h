#pragma once

#include "balance/line_tasks.h"
#include "document/document.h"
#include "ui/kit/modal_form.h"

#include <QString>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace tmu {

// A line's precedence table: each task with what it must come after, the tasks it must share a
// station with and those it must never share one with. Relations are added between two tasks;
// one chosen in the table is removed (a link of a process's TMU order is taken out, and can be
// put back). Save hands the whole table to the document, which refuses a precedence cycle or
// zoning that contradicts itself, naming the tasks.
class LineRelationsDialog : public ModalForm {
    Q_OBJECT
public:
    enum class Kind { After, Share, Apart };

    LineRelationsDialog(QWidget *parent, Document &doc, const Linea &line);

    void _save();
    // Adds "task a comes after b" (or shares / never shares a station with b); tasks numbered
    // as the line's. False, with the reason shown, when it is no new relation.
    bool add(Kind kind, int a, int b);
    // Takes out what the table's current row says (a relation, or a link of the TMU order; a
    // link taken out is put back). False when the row says no relation.
    bool remove_current();

    const LineRelations &relations() const { return rel_; }
    QTreeWidget *table() const { return table_; }
    QComboBox *first_combo() const { return first_; }
    QComboBox *kind_combo() const { return kind_; }
    QComboBox *second_combo() const { return second_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill();
    int number_of(const LineaTarea &key) const;

    Document &doc_;
    QString id_;
    LineTasks tasks_; // the line's tasks, numbered as the view numbers them
    std::vector<std::pair<int, int>> chain_; // the TMU order's links (before, after)
    LineRelations rel_;
    QTreeWidget *table_ = nullptr;
    QComboBox *first_ = nullptr;
    QComboBox *kind_ = nullptr;
    QComboBox *second_ = nullptr;
};

} // namespace tmu
