#pragma once

#include "ui/kit/base_view.h"

#include <QString>
#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;

namespace tmu {

class Document;

class ScrollTable;

// The captured counts of every part, one band of merged rows per part, with
// the attribute dialog and the attributes workbook.
class AttributesView : public BaseView {
    Q_OBJECT
public:
    AttributesView(QWidget *parent, Document &doc);
    ~AttributesView() override;

    void refresh() override;

    bool concerns(const ChangeSet &changes) const override;
    void _add();
    void _edit(const QString &pid);
    void _xl_download();
    void _xl_import();

    // --- Reading the view (tests, benchmarks) ---------------------------------------------
    ScrollTable *table() const { return table_; }
    QComboBox *search_combo() const { return search_; }
    QLabel *count_label() const { return count_; }

private:
    struct Snapshot;
    ScrollTable *table_ = nullptr;
    QComboBox *search_ = nullptr;
    QLabel *count_ = nullptr;
    // What the table's rows show, built by refresh; rows are made from it when they scroll in.
    std::unique_ptr<Snapshot> snap_;
    // The data version and the search the rows were recorded for; -1: none yet.
    qint64 built_version_ = -1;
    QString built_query_;
    // The part numbers, in the store's order, that the search list was last made from.
    QStringList listed_numbers_;
    bool numbers_listed_ = false;
};

} // namespace tmu
