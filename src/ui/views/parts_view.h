#pragma once

#include "ui/kit/base_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tmu {

class Document;

class ScrollTable;
class WrapToolbar;

// The part numbers of the project: search and family filter, the table, the parts sheet template
// and import, and deleting parts one by one or all at once.
class PartsView : public BaseView {
    Q_OBJECT
public:
    PartsView(QWidget *parent, Document &doc);

    // Rebuilds the table, the family list and the count from the store and the filters.
    void refresh() override;
    bool concerns(const ChangeSet &changes) const override;

    void _add();
    void _edit(const QString &pid);
    void _del(const QString &pid);
    void _delete_all_parts();
    void _xl_download();
    void _xl_import();

    static inline const QString all_families = QStringLiteral("All families");

    // For tests.
    QLineEdit *search_edit() const { return search_; }
    QComboBox *family_combo() const { return family_; }
    QLabel *count_label() const { return count_; }
    ScrollTable *table() const { return table_; }
    QPushButton *import_button() const { return import_btn_; }
    QPushButton *template_button() const { return template_btn_; }
    QPushButton *delete_all_button() const { return delete_all_btn_; }
    WrapToolbar *toolbar_band() const { return toolbar_; }

private:
    void _set_family_list();

    WrapToolbar *toolbar_ = nullptr;
    QLineEdit *search_ = nullptr;
    QComboBox *family_ = nullptr;
    QLabel *count_ = nullptr;
    QPushButton *import_btn_ = nullptr;
    QPushButton *template_btn_ = nullptr;
    QPushButton *delete_all_btn_ = nullptr;
    ScrollTable *table_ = nullptr;
    bool filling_families_ = false;
};

} // namespace tmu
