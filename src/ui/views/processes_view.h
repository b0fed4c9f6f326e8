#pragma once

#include "ui/kit/base_view.h"

#include <QString>

class QLabel;

namespace tmu {

class Document;

struct Area;
class ScrollTable;

// Every process as a block of rows: its TMUs with unit and flags, and their variants. Processes are
// added and edited through ProcessDialog and deleted here, with their labor records, factor scopes and
// route slots.
class ProcessesView : public BaseView {
    Q_OBJECT
public:
    ProcessesView(QWidget *parent, Document &doc);

    void refresh() override;

    bool concerns(const ChangeSet &changes) const override;

    // Rows a process takes: 1 without TMUs, else per TMU the larger of its variant count and 1.
    static int _area_row_count(const Area &area);

    void _add();
    void _edit(const QString &aid);
    void _del(const QString &aid);

    ScrollTable *table() const { return table_; }
    QLabel *count_label() const { return count_; }

private:
    ScrollTable *table_ = nullptr;
    QLabel *count_ = nullptr;
};

} // namespace tmu
