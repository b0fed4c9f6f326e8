#pragma once

#include "ui/kit/modal_form.h"

#include <QString>

#include <deque>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tmu {

class DataStore;
class Document;
class ScrollTable;
struct NumeroParte;

// Creates a part number, or edits one in place: its descriptive texts and which route slots
// (process, resource key) are on its route.
class PartFormDialog : public ModalForm {
    Q_OBJECT
public:
    // One offered route slot and the state of its box; the box itself lives only while its row is
    // built, so its state is kept here.
    struct RouteSlot {
        QString area_id;
        QString recurso_key;
        bool checked = false;
    };

    // parte: the part to edit, or nullptr to create one. saved() is signalled once after a
    // successful save, before the dialog closes.
    PartFormDialog(QWidget *parent, Document &doc, const NumeroParte *parte);

    // Validates, applies, autosaves; the dialog stays open after a refusal.
    void _save();

    // For tests.
    QLineEdit *numero_edit() const { return numero_; }
    QLineEdit *revision_edit() const { return revision_; }
    QLineEdit *descripcion_edit() const { return descripcion_; }
    QLineEdit *codigo_modelo_edit() const { return codigo_modelo_; }
    QComboBox *familia_combo() const { return familia_; }
    QComboBox *cliente_combo() const { return cliente_; }
    QComboBox *cotizador_combo() const { return cotizador_; }
    ScrollTable *route_table() const { return table_; }
    QLabel *no_processes_label() const { return no_processes_; }
    const std::deque<RouteSlot> &route_slots() const { return slots_; }

private:
    void _build_route();

    Document &doc_;
    const DataStore &store_;
    QString parte_id_; // empty when creating
    QString
        created_id_; // the id a creating save gives the part, the same for a retry after a failed autosave
    std::deque<RouteSlot> slots_; // stable addresses: the boxes bind to their entries

    QLineEdit *numero_ = nullptr;
    QLineEdit *revision_ = nullptr;
    QLineEdit *descripcion_ = nullptr;
    QLineEdit *codigo_modelo_ = nullptr;
    QComboBox *familia_ = nullptr;
    QComboBox *cliente_ = nullptr;
    QComboBox *cotizador_ = nullptr;
    ScrollTable *table_ = nullptr;
    QLabel *no_processes_ = nullptr;
};

} // namespace tmu
