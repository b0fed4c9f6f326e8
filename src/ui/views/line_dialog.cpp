/*
 * Builds the form for one line, filled from the given Linea or from defaults, and turns what the
 * user typed into a LineForm for the document. parts_ is the shared state behind the part list:
 * add_part and remove_part change it together with the row widgets, fill_part_combo offers what it
 * lacks, and _save reads the shares from it. Typing in the four demand and time fields only
 * recomputes the takt label. The document is changed in one place, _save, which calls upsert_line
 * after the numbers have parsed.
 */
#include "line_dialog.h"

#include "balance/line_figures.h"
#include "document/document.h"
#include "model/data_store.h"
#include "model/text.h"
#include "ui/kit/kit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tmu {

namespace {

    // A number as typed back: "480", "7.5".
    QString number_text(double v)
    {
        // With 'g' the trailing zeros go, so 480.0 reads "480", and 15 digits keep 0.1 as "0.1"
        // where 17 would show its binary remainder.
        return QString::number(v, 'g', 15);
    }

    // Searches in list order and returns null for an unknown id. The result points at the store's
    // own entry, so use it at once and don't keep it across an edit.
    const NumeroParte *find_part(const DataStore &store, const QString &id)
    {
        for (const NumeroParte &p : store.partes())
            if (p.id == id)
                return &p;
        return nullptr;
    }

    // A line can still name a part the store has lost; its row then shows a fixed text, so the
    // part can be seen and taken off.
    QString part_text(const DataStore &store, const QString &id)
    {
        const NumeroParte *p = find_part(store, id);
        if (!p)
            return QStringLiteral("(a part no longer in the project)");
        return p->descripcion.isEmpty() ? parte_key_label(*p)
                                        : parte_key_label(*p) + QStringLiteral("  —  ") + p->descripcion;
    }

} // namespace

// The line is read only while the constructor runs; afterwards the dialog knows it by id_ alone. A
// new line gets its id here and not at saving, so line_id() gives the same value before and after.
LineDialog::LineDialog(QWidget *parent, Document &doc, const Linea *line)
    : ModalForm(parent, QStringLiteral("Line"), 580, 600, true)
    , doc_(doc)
    , store_(doc.store())
    , id_(line ? line->id : make_id())
{
    setMinimumSize(500, 480);
    belongs_to(doc);
    // Only an existing line is watched: the id of a new one is not in the store until it is saved,
    // so the lookup below would find nothing.
    if (line)
        watches(
            doc, RecordKind::Line, [this] { return id_; },
            [this](const QString &id) {
                const auto &lines = store_.lineas();
                return std::any_of(lines.begin(), lines.end(), [&](const Linea &l) { return l.id == id; });
            },
            QStringLiteral("Line \"%1\"").arg(line->nombre));
    dialog_header(this, line ? QStringLiteral("Edit Line") : QStringLiteral("New Line"));
    dialog_footer(
        this, [this] { _save(); }, [this] { close(); });

    QFrame *body = filled_frame(this, "bg");
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(20, 10, 20, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Writes into the current row without moving on, so the caller must advance row after placing
    // the field beside the label. entry does that itself; the other callers use row++ or ++row.
    const auto label = [&](const QString &text, Qt::Alignment v = Qt::AlignVCenter) {
        QLabel *l = lbl(body, text, 13);
        grid->addWidget(l, row, 0, Qt::AlignLeft | v);
        return l;
    };
    const auto entry = [&](const QString &caption, const QString &text, const QString &placeholder,
                           const char *name, int width = 120) {
        QLabel *l = label(caption);
        QLineEdit *e = inp(body, text, width, placeholder);
        e->setObjectName(QLatin1String(name));
        // The buddy is what makes the & shortcut of the caption move the focus to the field.
        l->setBuddy(e);
        grid->addWidget(e, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
        return e;
    };

    name_ = entry(QStringLiteral("&Name:"), line ? line->nombre : QString(),
        QStringLiteral("e.g. Final Assembly"), "name_entry", 300);

    // The parts, each with its share; the list grows as parts are added.
    label(QStringLiteral("Parts:"), Qt::AlignTop);
    auto *parts_panel = new QWidget(body);
    auto *parts_outer = new QVBoxLayout(parts_panel);
    parts_outer->setContentsMargins(0, 0, 0, 0);
    parts_outer->setSpacing(6);
    auto *scroll = new QScrollArea(parts_panel);
    scroll->setObjectName(QStringLiteral("parts_area"));
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(96);
    parts_box_ = filled_frame(scroll, "surface");
    parts_col_ = new QVBoxLayout(parts_box_);
    parts_col_->setContentsMargins(8, 6, 8, 6);
    parts_col_->setSpacing(4);
    // This stretch must stay the last item of the column: it pushes the rows to the top, and
    // add_part counts on it when it picks the insert position.
    parts_col_->addStretch(1);
    scroll->setWidget(parts_box_);
    detail::fast_scroll(scroll);
    parts_outer->addWidget(scroll, 1);
    auto *add_row = new QHBoxLayout();
    add_row->setSpacing(8);
    part_combo_ = cmb(parts_panel, {}, QString(), 260);
    part_combo_->setEditable(false);
    part_combo_->setObjectName(QStringLiteral("part_combo"));
    add_row->addWidget(part_combo_, 1);
    QPushButton *add = btn(
        parts_panel, QStringLiteral("&Add Part"),
        [this] {
            // The placeholder shown when no part is left also has index 0, but it carries no data,
            // so add_part gets an empty id and ignores it.
            if (part_combo_->currentIndex() >= 0)
                add_part(part_combo_->currentData().toString());
        },
        100);
    add->setObjectName(QStringLiteral("add_part_button"));
    add_row->addWidget(add);
    parts_outer->addLayout(add_row);
    QLabel *share_hint = lbl(parts_panel,
        QStringLiteral("Shares weigh the parts' demand: 1 and 3 make a quarter and three quarters."), 11,
        false, QStringLiteral("muted"));
    share_hint->setWordWrap(true);
    parts_outer->addWidget(share_hint);
    grid->addWidget(parts_panel, row, 1);
    grid->setRowStretch(row, 1);
    ++row;

    // A new line starts with no demand, so its takt stays a dash until one is typed; the time
    // fields start at 1 shift of 480 minutes without breaks.
    demand_ = entry(QStringLiteral("&Demand per day:"), line ? number_text(line->demanda_dia) : QString(),
        QStringLiteral("pieces"), "demand_entry");
    shifts_ = entry(QStringLiteral("&Shifts per day:"), number_text(line ? line->turnos : 1.0), QString(),
        "shifts_entry");
    minutes_ = entry(QStringLiteral("&Minutes per shift:"), number_text(line ? line->minutos_turno : 480.0),
        QString(), "minutes_entry");
    breaks_ = entry(QStringLiteral("&Breaks per shift (min):"),
        number_text(line ? line->descanso_turno : 0.0), QString(), "breaks_entry");
    label(QStringLiteral("Takt time:"));
    takt_ = lbl(body, QString(), 13, true, QStringLiteral("info_text"));
    takt_->setObjectName(QStringLiteral("takt_label"));
    takt_->setWordWrap(true);
    grid->addWidget(takt_, row++, 1);
    for (QLineEdit *e : { demand_, shifts_, minutes_, breaks_ })
        connect(e, &QLineEdit::textChanged, this, [this] { show_takt(); });

    label(QStringLiteral("Limit:"), Qt::AlignTop);
    auto *limit = new QWidget(body);
    auto *limit_col = new QVBoxLayout(limit);
    limit_col->setContentsMargins(0, 0, 0, 0);
    limit_col->setSpacing(4);
    by_takt_ = new QRadioButton(QStringLiteral("The &takt time: as few stations as it allows"), limit);
    by_takt_->setObjectName(QStringLiteral("by_takt"));
    auto *stations_row = new QHBoxLayout();
    by_stations_ = new QRadioButton(QStringLiteral("A n&umber of stations, with the shortest cycle:"), limit);
    by_stations_->setObjectName(QStringLiteral("by_stations"));
    stations_ = new QSpinBox(limit);
    stations_->setObjectName(QStringLiteral("stations_box"));
    stations_->setRange(1, 1000);
    // estaciones is 0 for a line limited by its takt. The box can't hold 0, so it shows 1, and
    // stays disabled while the takt is chosen.
    stations_->setValue(line && line->estaciones > 0 ? line->estaciones : 1);
    stations_row->addWidget(by_stations_);
    stations_row->addWidget(stations_);
    stations_row->addStretch(1);
    auto *group = new QButtonGroup(limit);
    group->addButton(by_takt_);
    group->addButton(by_stations_);
    (line && line->estaciones > 0 ? by_stations_ : by_takt_)->setChecked(true);
    // The button was checked before the connection below existed, so the first state has to be set
    // by hand; toggled covers the later changes.
    stations_->setEnabled(by_stations_->isChecked());
    connect(by_stations_, &QRadioButton::toggled, stations_, &QSpinBox::setEnabled);
    limit_col->addWidget(by_takt_);
    limit_col->addLayout(stations_row);
    grid->addWidget(limit, row++, 1);

    label(QStringLiteral("Tasks:"));
    whole_slots_ = new QCheckBox(QStringLiteral("&Whole route slots as tasks, not each TMU"), body);
    whole_slots_->setObjectName(QStringLiteral("whole_slots_box"));
    whole_slots_->setChecked(line && line->tareas_ruta);
    grid->addWidget(whole_slots_, row++, 1);
    for (QWidget *w : std::initializer_list<QWidget *> { by_takt_, by_stations_, whole_slots_ }) {
        QFont f = w->font();
        f.setPixelSize(12);
        w->setFont(f);
    }
    grid->setColumnStretch(1, 1);
    place_content(this, body);

    if (line)
        for (const LineaParte &p : line->partes) {
            // add_part starts the row at share 1 and puts it at the back of parts_, so the stored
            // share is written over it afterwards.
            add_part(p.parte_id);
            parts_.back().share->setText(number_text(p.participacion));
        }
    // add_part refreshes the combo too, but it never ran for a new line or one without parts.
    fill_part_combo();
    // The fields got their text before textChanged was connected, so the first takt is worked out
    // here.
    show_takt();
    name_->setFocus();
}

// Rebuilds the choice from the store minus the parts in parts_, so it must run after each change
// to parts_. The id travels as item data, because the visible text is only a label.
void LineDialog::fill_part_combo()
{
    // Clearing and refilling would otherwise send out index changes for a list that is half built.
    const QSignalBlocker block(part_combo_);
    part_combo_->clear();
    for (const NumeroParte &p : store_.partes()) {
        if (std::any_of(parts_.begin(), parts_.end(), [&](const PartRow &r) { return r.parte_id == p.id; }))
            continue;
        part_combo_->addItem(part_text(store_, p.id), p.id);
    }
    if (part_combo_->count() == 0)
        part_combo_->addItem(store_.partes().empty() ? QStringLiteral("(no part numbers in the project)")
                                                     : QStringLiteral("(every part is on the line)"));
    part_combo_->setCurrentIndex(0);
}

// Serves both the constructor and the Add Part button. Refusing an empty or repeated id keeps each
// id once in parts_, which lets remove_part stop at the first match.
void LineDialog::add_part(const QString &parte_id)
{
    if (parte_id.isEmpty() || std::any_of(parts_.begin(), parts_.end(), [&](const PartRow &r) {
            return r.parte_id == parte_id;
        }))
        return;
    auto *row = new QWidget(parts_box_);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    QLabel *name = lbl(row, part_text(store_, parte_id), 12);
    // Ignored takes the text's width out of the layout's reckoning: a long description is cut
    // short instead of pushing the share field out of an area that has no horizontal scroll bar.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(name, 1);
    h->addWidget(lbl(row, QStringLiteral("share"), 11, false, QStringLiteral("muted")));
    QLineEdit *share = inp(row, QStringLiteral("1"), 64);
    share->setObjectName(QStringLiteral("share_entry"));
    share->setAccessibleName(QStringLiteral("Share of %1").arg(part_text(store_, parte_id)));
    h->addWidget(share);
    // The id is captured by value, not a position in parts_, since positions shift when an earlier
    // row is removed.
    QPushButton *remove = btn(
        row, QStringLiteral("✕"), [this, parte_id] { remove_part(parte_id); }, 30, QStringLiteral("danger"),
        QStringLiteral("danger_h"));
    remove->setObjectName(QStringLiteral("remove_part_button"));
    remove->setToolTip(QStringLiteral("Take the part off the line"));
    h->addWidget(remove);
    // The last item is the stretch, so count() - 1 inserts just before it: with two rows the count
    // is 3 and the new row goes in at 2.
    parts_col_->insertWidget(parts_col_->count() - 1, row);
    // The row must be in parts_ before the combo is refilled, or the part just added would be
    // offered again. Qt chains new widgets last in the tab order, hence the reordering at the end.
    parts_.push_back({ parte_id, share, row });
    fill_part_combo();
    reorder_tabs();
}

void LineDialog::remove_part(const QString &parte_id)
{
    const auto it = std::find_if(
        parts_.begin(), parts_.end(), [&](const PartRow &r) { return r.parte_id == parte_id; });
    if (it == parts_.end())
        return;
    // Copied out first, because erase invalidates the iterator.
    QWidget *row = it->row;
    parts_.erase(it);
    row->hide();
    // The call can come from a click on this row's own button, so deleting the row here would
    // destroy the button while its signal is still being handled. Hiding it first takes it out of
    // sight meanwhile.
    row->deleteLater();
    fill_part_combo();
    part_combo_->setFocus();
    reorder_tabs();
}

// Works on a throwaway Linea so that the preview uses the model's own takt calculation. Input that
// can't be read gives the dash and no error message, since half-typed numbers are normal here.
void LineDialog::show_takt()
{
    double demand = 0, shifts = 0, minutes = 0, breaks = 0;
    const bool read = parse_user_number(demand_->text(), &demand)
        && parse_user_number(shifts_->text(), &shifts) && parse_user_number(minutes_->text(), &minutes)
        && parse_user_number(breaks_->text(), &breaks);
    Linea probe;
    probe.demanda_dia = demand;
    probe.turnos = shifts;
    probe.minutos_turno = minutes;
    probe.descanso_turno = breaks;
    const double available = probe.available_seconds();
    // Written as !(demand > 0) so that NaN is caught as well as zero and negative values; without
    // demand there is no time per piece to show.
    if (!read || !std::isfinite(available) || available <= 0 || !(demand > 0) || !std::isfinite(demand)) {
        takt_->setText(QStringLiteral("—  (enter the demand and the working time)"));
        return;
    }
    // available is in seconds, and dividing by 60 gives the minutes shown: 28800 s is 480 min.
    takt_->setText(QStringLiteral("%1 per piece  (%2 min of work a day)")
                       .arg(seconds_text(probe.takt_seconds()), fmt_figure(available / 60.0, 1)));
}

// Collects the form, hands it to the document and closes only when the edit was made; on an
// unreadable number or a refusal it returns with the typed values still in place.
void LineDialog::_save()
{
    // Reports a bad number itself and puts the focus on its field. The callers stop at the first
    // false, so the user gets one message at a time.
    const auto number = [&](QLineEdit *e, const QString &what, double *out) {
        if (parse_user_number(e->text(), out) && std::isfinite(*out))
            return true;
        prompts().error(this, QStringLiteral("Invalid Number"),
            QStringLiteral("Enter a number for %1. Use a period or comma as the decimal separator.")
                .arg(what));
        e->setFocus();
        return false;
    };
    LineForm form;
    form.id = id_;
    form.nombre = name_->text();
    for (const PartRow &r : parts_) {
        double share = 0;
        if (!number(r.share, QStringLiteral("the share of %1").arg(part_text(store_, r.parte_id)), &share))
            return;
        form.partes.push_back({ r.parte_id, share });
    }
    if (!number(demand_, QStringLiteral("the demand per day"), &form.demanda_dia)
        || !number(shifts_, QStringLiteral("the shifts per day"), &form.turnos)
        || !number(minutes_, QStringLiteral("the minutes per shift"), &form.minutos_turno)
        || !number(breaks_, QStringLiteral("the breaks per shift"), &form.descanso_turno))
        return;
    // 0 means the takt is the limit, the same reading the constructor uses; the box's value is
    // dropped in that case even if it was changed earlier.
    form.estaciones = by_stations_->isChecked() ? stations_->value() : 0;
    form.tareas_ruta = whole_slots_->isChecked();
    if (!edit_made(this, [&] { return doc_.upsert_line(form); }))
        return;
    emit saved();
    close();
}

} // namespace tmu
