#pragma once

#include "exchange/summary_cache.h"
#include "ui/kit/base_view.h"

#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tmu {

class Document;

class ScrollTable;

// The labor standards of all parts side by side: per resource a process-labor and a setup-labor
// column, each block with its total, and a total row; exported to the summary workbook. The
// engine's results are kept until the store's data_version changes.
class SummaryView : public BaseView {
    Q_OBJECT
public:
    static constexpr int kColW = 82;

    SummaryView(QWidget *parent, Document &doc);

    void refresh() override;
    std::vector<SummaryColumn> _resource_columns() const;
    ColumnLabor _resource_labor(const LaborResults &result, const QString &recurso_key,
        const std::vector<const Area *> &areas_r) const;
    const QHash<QString, LaborResults> &_get_all_results();
    void _xl_export();
    // The project report as PDF: the summary, the Pareto chart and, when asked, every part's sheet.
    void _pdf_export();

    // Header text of a resource column: upper-cased, at most 24 characters.
    static QString column_header(const QString &nombre);
    // Width of the part column for the longest label of L characters.
    static int part_column_width(int longest_label_chars);

    // For tests and benchmarks.
    const SummaryCache &cache() const { return cache_; }
    int calculating_shown() const { return calculating_shown_; }
    ScrollTable *table() const { return table_; }
    QLabel *status_label() const { return status_; }
    QString message_text() const;

private:
    void clear_content();
    QLabel *message(const QString &text, int size, int pad);

    QWidget *content_ = nullptr;
    QVBoxLayout *content_layout_ = nullptr;
    QLabel *status_ = nullptr;
    ScrollTable *table_ = nullptr;
    SummaryCache cache_;
    std::shared_ptr<const SummaryFigures> figures_; // shared with the table's lazy rows
    int calculating_shown_ = 0;
};

} // namespace tmu
