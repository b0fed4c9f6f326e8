/*
 * Asks how routings are to be written, remembers the answers in the project and exports the file.
 * The constructor fills the controls from the remembered settings or from defaults, and settings()
 * turns them back into a RutasErp. Combo boxes are tied to the setting values by position alone,
 * so labels and values must keep the same order. _export() checks the plant, asks for the file,
 * stores the settings and then writes, and it closes the dialog after a successful write.
 * _forget() removes the stored settings and leaves the other controls as they are.
 */
#include "routings_dialog.h"

#include "appfiles/recent_files.h"
#include "document/document.h"
#include "exchange/routings.h"
#include "model/data_store.h"
#include "model/grouping.h"
#include "model/project_routings.h"
#include "model/text.h"
#include "ui/kit/bands.h"
#include "ui/kit/base_view.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tmu {

namespace {

    // While the dialog's own edit runs: the change it brings (or, refused, the version that won,
    // which its refusal names) is not told again as one from elsewhere.
    struct OwnEdit {
        QWidget *on;
        explicit OwnEdit(QWidget *w)
            : on(w)
        {
            on->setProperty(kOwnEditProperty, true);
        }
        // An invalid QVariant removes the dynamic property, so the mark is gone once the edit
        // ends, by return or by exception.
        ~OwnEdit() { on->setProperty(kOwnEditProperty, QVariant()); }
        OwnEdit(const OwnEdit &) = delete;
        OwnEdit &operator=(const OwnEdit &) = delete;
    };

    // The position ties each label to the entry of routing_profile_names() at the same index, and
    // _sync_profile() takes index 2 for SAP. Reordering one list alone would store a different
    // layout from the one shown.
    const QStringList &profile_labels()
    {
        static const QStringList labels { QStringLiteral("Generic CSV"),
            QStringLiteral("Business Central routing lines"),
            QStringLiteral("SAP routing upload (tab separated)") };
        return labels;
    }

    // Must follow the order of routing_unit_names(), which is looked up by the index chosen here.
    const QStringList &unit_labels()
    {
        static const QStringList labels { QStringLiteral("Hours"), QStringLiteral("Minutes"),
            QStringLiteral("Seconds"), QStringLiteral("TMU (0.036 s)") };
        return labels;
    }

    // Builds a combo box that accepts just the listed labels. An index of -1, as indexOf() gives
    // for a stored value that is not listed, selects the first entry.
    QComboBox *choice(QWidget *parent, const QStringList &labels, int index, const char *name)
    {
        QComboBox *c = cmb(parent, labels, labels.value(index), 280);
        c->setEditable(false);
        c->setCurrentIndex(std::max(0, index));
        c->setObjectName(QLatin1String(name));
        return c;
    }

    QSpinBox *number(QWidget *parent, int lo, int hi, int value, const char *name)
    {
        auto *s = new QSpinBox(parent);
        // The range goes in before the value, because a QSpinBox clamps to its current range: with
        // the default maximum of 99, a value of 250 would end up as 99.
        s->setRange(lo, hi);
        s->setValue(value);
        s->setFixedWidth(90);
        s->setObjectName(QLatin1String(name));
        return s;
    }

} // namespace

RoutingsDialog::RoutingsDialog(QWidget *parent, Document &doc)
    : ModalForm(parent, QStringLiteral("Export Routings"), 600, 600, true)
    , doc_(doc)
{
    belongs_to(doc);
    const DataStore &store = doc.store();
    const RutasErp s = store.proyecto().rutas_erp.value_or(RutasErp {});

    dialog_header(this, QStringLiteral("Export Routings"));
    QFrame *footer = dialog_footer(
        this, [this] { _export(); }, [this] { close(); });
    auto *save = footer->findChild<QPushButton *>(QStringLiteral("save_button"));
    save->setText(QStringLiteral("Export…"));
    forget_ = btn(
        footer, QStringLiteral("Forget Settings"), [this] { _forget(); }, 150, QStringLiteral("#9ca3af"),
        QStringLiteral("#6b7280"), QStringLiteral("text"));
    forget_->setObjectName(QStringLiteral("forget_button"));
    forget_->setToolTip(QStringLiteral("Remove the remembered export settings from the project"));
    forget_->setEnabled(store.proyecto().rutas_erp.has_value());
    // Another engineer's change of the choice (a team project) while the dialog is open is told
    // once; their removal closes nothing, as the export makes the choice anew.
    watches(
        doc, RecordKind::RoutingSettings, [] { return routing_settings_id(); },
        [](const QString &) { return true; }, QStringLiteral("The remembered routing export choice"));
    // Keeps the button in step with the store while the dialog is open: it is enabled when
    // remembered settings appear and greyed out when they are removed.
    connect(&doc, &Document::records_changed, this, [this](const ChangeSet &changes) {
        if (changes.touches(RecordKind::RoutingSettings) && forget_)
            forget_->setEnabled(doc_.store().proyecto().rutas_erp.has_value());
    });
    // Both inserts go to position 0, so the order becomes spacing, button, then what the footer
    // held before. The cast relies on the footer's layout being a QHBoxLayout.
    static_cast<QHBoxLayout *>(footer->layout())->insertWidget(0, forget_);
    static_cast<QHBoxLayout *>(footer->layout())->insertSpacing(0, 12);

    auto *body = new QFrame(this);
    fill_bg(body, "bg");
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 12, 20, 12);
    col->setSpacing(8);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Adds one labelled row; the buddy lets the label's & shortcut move the focus to the control.
    // The label is returned because _sync_profile() has to hide the SAP ones along with their
    // fields.
    auto add = [&](const QString &label, QWidget *w) {
        QLabel *l = lbl(body, label, 13, true);
        l->setBuddy(w);
        grid->addWidget(l, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(w, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
        return l;
    };
    profile_
        = choice(body, profile_labels(), int(routing_profile_names().indexOf(s.perfil)), "profile_combo");
    add(QStringLiteral("&Layout:"), profile_);
    unit_ = choice(body, unit_labels(), int(routing_unit_names().indexOf(s.unidad)), "unit_combo");
    add(QStringLiteral("&Unit:"), unit_);
    QStringList bases;
    // The labels follow the order of the quantities, so the chosen index also finds the quantity
    // in settings().
    for (int b : routing_base_quantities())
        bases << QStringLiteral("per %1 piece(s)").arg(grouped(b));
    base_ = choice(body, bases, int(routing_base_quantities().indexOf(s.base)), "base_combo");
    add(QStringLiteral("Run time &per:"), base_);
    decimals_ = number(body, 0, max_routing_decimals, s.decimales, "decimals_spin");
    add(QStringLiteral("&Decimal places:"), decimals_);
    step_ = number(body, 1, max_routing_step, s.paso, "step_spin");
    add(QStringLiteral("Operation &step:"), step_);
    plant_ = inp(body, s.planta, 160, QStringLiteral("e.g. 1000"));
    plant_->setObjectName(QStringLiteral("plant_entry"));
    sap_labels_ << add(QStringLiteral("SAP pl&ant:"), plant_);
    control_key_ = inp(body, s.clave_control, 160);
    control_key_->setObjectName(QStringLiteral("control_key_entry"));
    sap_labels_ << add(QStringLiteral("SAP &control key:"), control_key_);
    grid->setColumnStretch(2, 1);
    // As wide as the SAP rows' labels, so the controls stay put when those rows hide.
    grid->setColumnMinimumWidth(0,
        QFontMetrics(sap_labels_.front()->font()).horizontalAdvance(QStringLiteral("SAP control key:")) + 8);
    col->addLayout(grid);

    col->addSpacing(4);
    QLabel *centres_lbl = lbl(body, QStringLiteral("&Work centres (empty: the resource's name):"), 13, true);
    col->addWidget(centres_lbl);
    // Every resource, then "(No Resource)" when a process has none: the keys route slots carry.
    QStringList names;
    // centre_keys_ and names grow together, as the row number later links a code to its key.
    for (const Recurso &r : store.recursos()) {
        centre_keys_ << r.id;
        names << r.nombre;
    }
    // One process without resources is enough for the extra row, hence the break; a second would
    // repeat the key.
    for (const Area &a : store.areas())
        if (a.recurso_ids.isEmpty()) {
            centre_keys_ << NO_RESOURCE_KEY;
            names << detail::recurso_label(store, NO_RESOURCE_KEY);
            break;
        }
    centres_ = new QTableWidget(int(centre_keys_.size()), 2, body);
    centres_->setObjectName(QStringLiteral("centres_table"));
    centres_lbl->setBuddy(centres_);
    centres_->setHorizontalHeaderLabels({ QStringLiteral("Resource"), QStringLiteral("Work Centre Code") });
    centres_->verticalHeader()->hide();
    centres_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Tab leaves the table rather than walking its cells: arrows move, typing or F2 edits.
    centres_->setTabKeyNavigation(false);
    centres_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    centres_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < centre_keys_.size(); ++i) {
        auto *name = new QTableWidgetItem(names[i]);
        // Enabled but neither selectable nor editable, so input goes to the code column.
        name->setFlags(Qt::ItemIsEnabled);
        centres_->setItem(i, 0, name);
        const QString *code = s.centros.get(centre_keys_[i]);
        centres_->setItem(i, 1, new QTableWidgetItem(code ? *code : QString()));
    }
    if (!centre_keys_.isEmpty())
        centres_->setCurrentCell(0, 1);
    col->addWidget(centres_, 1);

    connect(profile_, &QComboBox::currentIndexChanged, this, [this] { _sync_profile(); });
    // Called once by hand: the index was set before the signal was connected, so the SAP rows
    // would otherwise show at first for the other layouts too.
    _sync_profile();
    place_content(this, body);
}

void RoutingsDialog::_sync_profile()
{
    // Only the SAP layout has a plant and a control key: the others do not show them.
    const bool sap = profile_->currentIndex() == 2;
    plant_->setVisible(sap);
    control_key_->setVisible(sap);
    for (QLabel *l : sap_labels_)
        l->setVisible(sap);
    reorder_tabs();
}

// Reads the controls into a fresh RutasErp; an index without an entry leaves the default in place.
// A code emptied in the table is dropped, while codes under keys that have no row are carried over
// from the stored settings. With rows A and B, A cleared and B set to 20, and a stored code for C,
// the result holds B and C.
RutasErp RoutingsDialog::settings() const
{
    RutasErp s;
    s.perfil = routing_profile_names().value(profile_->currentIndex(), s.perfil);
    s.unidad = routing_unit_names().value(unit_->currentIndex(), s.unidad);
    s.base = routing_base_quantities().value(base_->currentIndex(), s.base);
    s.decimales = decimals_->value();
    s.paso = step_->value();
    s.planta = plant_->text().trimmed();
    s.clave_control = control_key_->text().trimmed();
    // Kept for every resource the engineer gave a code, in the table's order.
    for (int i = 0; i < centre_keys_.size(); ++i) {
        const QTableWidgetItem *it = centres_->item(i, 1);
        const QString code = it ? it->text().trimmed() : QString();
        if (!code.isEmpty())
            s.centros[centre_keys_[i]] = code;
    }
    // Codes kept for resources no longer in the project stay: the resource may come back.
    if (const auto &kept = doc_.store().proyecto().rutas_erp)
        for (const auto &[key, code] : kept->centros)
            if (!centre_keys_.contains(key))
                s.centros[key] = code;
    return s;
}

void RoutingsDialog::_export()
{
    // An editor still open in the table holds what was typed last: taking the focus off it
    // hands that to the table.
    if (QWidget *f = focusWidget(); f && centres_->isAncestorOf(f) && f != centres_)
        centres_->setFocus();
    const RutasErp s = settings();
    // Checked before the file dialog, so nothing has been stored or written when the plant is
    // missing.
    if (s.perfil == QLatin1String("sap") && s.planta.isEmpty()) {
        prompts().error(this, QStringLiteral("Plant Required"),
            QStringLiteral("The SAP layout needs the plant the routings are for."));
        plant_->setFocus();
        return;
    }
    FileDialogOptions opts;
    opts.title = QStringLiteral("Export Routings");
    opts.directory = detail::dialog_folder(doc_.store());
    const bool sap = s.perfil == QLatin1String("sap");
    opts.default_suffix = sap ? QStringLiteral("txt") : QStringLiteral("csv");
    opts.filters = { sap ? FileFilter { QStringLiteral("Text, tab separated"), { QStringLiteral("*.txt") } }
                         : FileFilter { QStringLiteral("CSV"), { QStringLiteral("*.csv") } } };
    opts.file_name = sap ? QStringLiteral("routings.txt") : QStringLiteral("routings.csv");
    const QString path = prompts().save_file(this, opts);
    // An empty path means no file was chosen: the settings are not stored either.
    if (path.isEmpty())
        return;

    // The choice is remembered first: a failed export still keeps what the engineer picked.
    if (doc_.store().proyecto().rutas_erp != s) {
        // A refusal or a failed autosave does not stop the export, since write_routings() is given
        // s directly and does not depend on the stored copy. own is destroyed before the catch
        // block runs, so the mark is off when that warning shows.
        try {
            const OwnEdit own(this);
            const EditResult r = doc_.set_routing_settings(s);
            if (!r.ok() && !r.refusal->text.isEmpty())
                prompts().warning(this, r.refusal->title, r.refusal->text);
        } catch (const TmuError &e) {
            // The edit is made and undoable; only its autosave failed, which the window tells.
            prompts().warning(this, QStringLiteral("Settings Not Saved"), e.text());
        }
    }
    RoutingExportResult result;
    try {
        // Lives for the try block alone, so it is destroyed before either the error or the
        // completion message appears.
        _busy_cursor busy(this);
        result = write_routings(doc_.store(), cache_, s, path);
    } catch (const TmuError &e) {
        prompts().error(this, QStringLiteral("Export Failed"), e.text());
        return;
    }
    prompts().info(this, QStringLiteral("Export Complete"), routing_export_message(result, path));
    emit saved();
    close();
}

void RoutingsDialog::_forget()
{
    const OwnEdit own(this);
    // nullopt stands for no remembered settings, unlike a RutasErp full of defaults, which would
    // count as a stored choice and keep the button enabled.
    const EditResult r = doc_.set_routing_settings(std::nullopt);
    if (!r.ok() && !r.refusal->text.isEmpty()) {
        prompts().warning(this, r.refusal->title, r.refusal->text);
        return;
    }
    forget_->setEnabled(false);
    prompts().info(this, QStringLiteral("Settings Forgotten"),
        QStringLiteral(
            "The project no longer remembers the routing export settings (Undo brings them back)."));
}

} // namespace tmu
