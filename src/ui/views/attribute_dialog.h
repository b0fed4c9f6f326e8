#pragma once

#include "model/grouping.h"
#include "model/records.h"
#include "ui/kit/modal_form.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace tmu {

class DataStore;
class Document;

// Captures the counts of one part: a tab per resource, a card per active route
// slot, an entry per TMU variant. Nothing reaches the store before Save.
class AttributeDialog : public ModalForm {
    Q_OBJECT
public:
    // parte: the part to show, or nullptr for the project's first part.
    // saved() is signalled once after a successful save, before the dialog closes.
    AttributeDialog(QWidget *parent, Document &doc, const NumeroParte *parte);
    ~AttributeDialog() override;

    // (Re)builds the tabs and cards for the label shown in the part combo box.
    void _on_parte_change(const QString & = QString());
    QFrame *_build_area_card(const Area &area, const QString &recurso_key);
    void _select_tab(const QString &key);
    void _save();

    // --- Reading the dialog (tests) ---------------------------------------------------------
    QComboBox *parte_combo() const { return parte_cmb_; }
    const NumeroParte *current_parte() const { return current(); }
    bool is_dirty() const { return dirty_; }
    std::optional<QString> selected_key() const { return selected_key_; }
    std::vector<QPushButton *> tab_buttons() const;
    QWidget *tab_strip() const;
    QScrollArea *card_area() const { return card_area_; }
    // The card of a route slot, or nullptr.
    QFrame *card(const QString &area_id, const QString &recurso_key) const;
    // The entry of one variant in one route slot's card, or nullptr.
    QLineEdit *entry(const QString &area_id, const QString &recurso_key, const QString &tmu_id,
        const QString &variante) const;

private:
    struct SlotRef {
        QString area_id;
        QString recurso_key;
    };
    struct TmuEntries {
        QString tmu_id;
        std::vector<std::pair<QString, QLineEdit *>> variants;
    };
    struct SlotEntries {
        SlotRef slot;
        std::vector<TmuEntries> tmus;
    };
    struct Card {
        SlotRef slot;
        QFrame *frame;
    };

    void _clear_cards();

    Document &doc_;
    const DataStore &store_;
    // The part shown, by id: others' edits may move the project's parts while the dialog is open.
    QString current_id_;
    const NumeroParte *current() const;

    QComboBox *parte_cmb_ = nullptr;
    QWidget *tab_inner_ = nullptr;
    QHBoxLayout *tab_layout_ = nullptr;
    QScrollArea *card_area_ = nullptr;
    QWidget *card_inner_ = nullptr;
    QVBoxLayout *card_layout_ = nullptr;

    std::vector<SlotEntries> entries_;
    std::vector<Card> cards_;
    std::vector<std::pair<QString, QPushButton *>> tabs_;
    std::vector<RecursoGroup<SlotRef>> groups_;
    std::optional<QString> selected_key_;
    bool dirty_ = false;
};

} // namespace tmu
