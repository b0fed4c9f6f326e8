#pragma once

#include "ui/kit/modal_form.h"

#include "exchange/summary_cache.h"
#include "model/records.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tmu {

class Document;

// File > Export Routings: the profile, unit, base quantity, decimals, operation step, the SAP
// plant and control key, and the resource to work centre table, opened on the project's remembered
// choice (else the defaults). Export asks for the file, keeps the choice in the project as one
// undoable edit, writes the file and says what it wrote and which parts had no route.
class RoutingsDialog : public ModalForm {
    Q_OBJECT
public:
    RoutingsDialog(QWidget *parent, Document &doc);

    // The settings as the controls hold them.
    RutasErp settings() const;

    void _export();
    // Removes the remembered choice from the project (one undoable edit); the controls stay.
    void _forget();

private:
    void _sync_profile();

    Document &doc_;
    SummaryCache cache_;
    QPointer<QComboBox> profile_, unit_, base_;
    QPointer<QSpinBox> decimals_, step_;
    QPointer<QLineEdit> plant_, control_key_;
    QPointer<QTableWidget> centres_;
    QPointer<QPushButton> forget_;
    QList<QLabel *> sap_labels_;
    QStringList centre_keys_; // the table's rows: resource keys
};

} // namespace tmu
