#pragma once

#include "ui/kit/modal_form.h"

#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace tmu {

class DataStore;
class Document;
struct Linea;

// Creates a line, or edits one: its name, the parts it builds with their shares of the demand,
// the demand and the working time per day (the takt shown as they are typed), its limit (the
// takt, or a number of stations) and whether whole route slots are its tasks. Its relations and
// stations stay as they are.
class LineDialog : public ModalForm {
    Q_OBJECT
public:
    // line: the line to edit, or nullptr to create one.
    LineDialog(QWidget *parent, Document &doc, const Linea *line);

    // Validates, applies, autosaves; the dialog stays open after a refusal.
    void _save();
    // Puts a part on the line (share 1); nothing when it is there already.
    void add_part(const QString &parte_id);
    void remove_part(const QString &parte_id);

    // The id the line has, or gets when the dialog creates it.
    QString line_id() const { return id_; }

    // For tests.
    struct PartRow {
        QString parte_id;
        QLineEdit *share = nullptr;
        QWidget *row = nullptr;
    };
    const std::vector<PartRow> &part_rows() const { return parts_; }
    QLineEdit *name_entry() const { return name_; }
    QLineEdit *demand_entry() const { return demand_; }
    QLineEdit *shifts_entry() const { return shifts_; }
    QLineEdit *minutes_entry() const { return minutes_; }
    QLineEdit *breaks_entry() const { return breaks_; }
    QLabel *takt_label() const { return takt_; }
    QRadioButton *by_takt() const { return by_takt_; }
    QRadioButton *by_stations() const { return by_stations_; }
    QSpinBox *stations_box() const { return stations_; }
    QCheckBox *whole_slots_box() const { return whole_slots_; }
    QComboBox *part_combo() const { return part_combo_; }

private:
    void show_takt();
    void fill_part_combo();

    Document &doc_;
    const DataStore &store_;
    QString id_;
    std::vector<PartRow> parts_;
    QVBoxLayout *parts_col_ = nullptr;
    QWidget *parts_box_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLineEdit *demand_ = nullptr;
    QLineEdit *shifts_ = nullptr;
    QLineEdit *minutes_ = nullptr;
    QLineEdit *breaks_ = nullptr;
    QLabel *takt_ = nullptr;
    QRadioButton *by_takt_ = nullptr;
    QRadioButton *by_stations_ = nullptr;
    QSpinBox *stations_ = nullptr;
    QCheckBox *whole_slots_ = nullptr;
    QComboBox *part_combo_ = nullptr;
};

} // namespace tmu
