#pragma once

#include "compare/compare.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tmu {

class DataStore;
class ScrollTable;

// Two versions of a project side by side, read-only: what changed record by record, and the
// parts whose standard moved with their figures before and after, filtered by family and by a
// least change in per cent; both tables export to a workbook and to PDF. It keeps the
// comparison's values only, so the projects may change or close while it is open.
class CompareWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString all_families = QStringLiteral("All families");

    // before_name and after_name say which versions these are ("P.tmu.bak", "P.tmu").
    CompareWindow(QWidget *parent, ProjectComparison comparison, QString before_name, QString after_name,
        QString folder);

    const ProjectComparison &comparison() const { return *comparison_; }
    ScrollTable *records_table() const { return records_; }
    ScrollTable *parts_table() const { return parts_; }
    QComboBox *family_filter() const { return family_; }
    QLineEdit *min_change() const { return min_change_; }
    QLabel *count_label() const { return count_; }
    QLabel *note_label() const { return note_; }
    // The moved parts the filters let through, in the table's order.
    const std::vector<int> &shown_parts() const { return shown_; }

    void _apply_filter();
    void _xl_export();
    void _pdf_export();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill_records();

    std::shared_ptr<const ProjectComparison> comparison_; // shared with the tables' lazy rows
    QString before_name_, after_name_, folder_;
    ScrollTable *records_ = nullptr;
    ScrollTable *parts_ = nullptr;
    QComboBox *family_ = nullptr;
    QLineEdit *min_change_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *note_ = nullptr;
    QLabel *records_caption_ = nullptr;
    QLabel *parts_caption_ = nullptr;
    std::vector<int> shown_;
};

// The window over the comparison of before with after, named as above, shown and raised.
CompareWindow *show_comparison(QWidget *parent, const DataStore &before, const QString &before_name,
    const DataStore &after, const QString &after_name, const QString &folder);

} // namespace tmu
