#pragma once

#include "document/document.h"
#include "ui/kit/modal_form.h"

#include <QColor>
#include <QFrame>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tmu {

struct Area;
class DataStore;
class Document;

// A frame painted as a rounded rectangle of a palette colour; cheaper in numbers than a style sheet.
class RoundedFrame : public QFrame {
public:
    RoundedFrame(QWidget *parent, const QString &fill_key, int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fill_;
    int radius_;
};

// One TMU as edited in the process dialog. The widgets hold the editable state; the card is moved
// between positions (never rebuilt), so whatever was typed survives a reorder.
struct TmuCard {
    std::optional<QString> var_id; // the TMU it was loaded from; none for a card added here
    QFrame *frame = nullptr;
    QLabel *header = nullptr;
    QPushButton *delete_button = nullptr;
    QLineEdit *nombre = nullptr;
    QComboBox *unidad = nullptr;
    QCheckBox *is_setup = nullptr;
    QCheckBox *is_divisor = nullptr;
    QPushButton *add_variant_button = nullptr;
    QVBoxLayout *variant_stack = nullptr;
    std::vector<QLineEdit *> variantes;

    QString name_text() const;
};

// The card list shared with the TMU order dialog: it reorders this very list.
using TmuCardList = std::vector<std::unique_ptr<TmuCard>>;

// Creates or edits one process: name, resources, TMUs with their variants.
class ProcessDialog : public ModalForm {
    Q_OBJECT
public:
    // area: the process to edit, or nullptr to create one. saved() is signalled once after a
    // successful save, before the dialog closes.
    ProcessDialog(QWidget *parent, Document &doc, const Area *area);
    ~ProcessDialog() override;

    TmuCard *_add_variable(const QString &nombre = QString(), const QStringList &variantes = {},
        const QString &unidad = QString(), bool is_setup = false, bool is_divisor = false,
        const std::optional<QString> &var_id = std::nullopt);
    QLineEdit *_add_variante(TmuCard *card, const QString &value = QString());
    void _delete_card(TmuCard *card);
    // Delete pressed from the keyboard: asks first when the card holds anything.
    void _ask_delete_card(TmuCard *card);

    void _on_click_add_tmu();
    void _scroll_to_bottom();
    void _open_sequence_dialog();
    void _renumber_cards();

    void _save();
    bool _handle_variant_renames();
    void _migrate_variant_name(
        const QString &var_id, const QString &old_variante, const QString &new_variante);

    // For the view and tests: what the dialog shows.
    TmuCardList &cards() { return var_rows_; }
    QLineEdit *name_edit() const { return name_; }
    const std::vector<QCheckBox *> &resource_boxes() const { return resource_boxes_; }
    QScrollArea *card_scroll() const { return scroll_; }
    QPushButton *add_tmu_button() const { return add_tmu_; }
    QPushButton *sequence_button() const { return sequence_; }

private:
    Document &doc_;
    const DataStore &store_;
    std::optional<QString> area_id_;
    // The id a new process gets, the same for a Save retried after a failed autosave.
    QString new_id_ = make_id();

    QLineEdit *name_ = nullptr;
    std::vector<QCheckBox *> resource_boxes_;
    QScrollArea *scroll_ = nullptr;
    QWidget *card_host_ = nullptr;
    QVBoxLayout *card_stack_ = nullptr;
    QPushButton *add_tmu_ = nullptr;
    QPushButton *sequence_ = nullptr;
    TmuCardList var_rows_;

    // Renames answered Yes in the current save attempt.
    std::vector<VariantRename> pending_renames_;
};

} // namespace tmu
