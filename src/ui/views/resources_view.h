#pragma once

#include "ui/kit/base_view.h"
#include "ui/kit/modal_form.h"

#include <functional>

class QLabel;
class QLineEdit;

namespace tmu {

class DataStore;
class Document;
class ScrollTable;
struct Recurso;

// The catalog of resources: name, description, edit and delete. Which processes apply to a
// resource is set on the process; a deletion here only cleans up after it.
class ResourcesView : public BaseView {
    Q_OBJECT
public:
    ResourcesView(QWidget *parent, Document &doc);

    void refresh() override;

    bool concerns(const ChangeSet &changes) const override;
    void _add();
    void _edit(const QString &rid);
    // Asks, then removes the resource, its id from the processes and the parts' route slots under it.
    void _del(const QString &rid);

    ScrollTable *table() const { return table_; }
    QLabel *count_label() const { return count_; }

private:
    ScrollTable *table_ = nullptr;
    QLabel *count_ = nullptr;
};

// Name and description of one resource; recurso nullptr creates one. saved() is signalled after
// a successful save, before the dialog closes.
class ResourceDialog : public ModalForm {
    Q_OBJECT
public:
    ResourceDialog(QWidget *parent, Document &doc, const Recurso *recurso);

    void _save();

    QLineEdit *name_entry() const { return name_; }
    QLineEdit *description_entry() const { return desc_; }

private:
    Document &doc_;
    const DataStore &store_;
    QString rid_; // the resource being edited, or the id a new one gets
    QLineEdit *name_ = nullptr;
    QLineEdit *desc_ = nullptr;
};

} // namespace tmu
