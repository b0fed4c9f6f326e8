/*
 * Edits the relations of one line on a working copy, rel_, and gives it to the document only in
 * _save. The constructor works out the tasks and the links of their TMU order, which then stay
 * fixed while the dialog is open. add and remove_current change rel_ and call fill, which rebuilds
 * the table from chain_ and rel_. The relation rows carry positions in those lists, so a change to
 * rel_ must be followed by fill before a row is used again. Tasks are counted from 0 in the code
 * and from 1 on screen.
 */
#include "line_relations_dialog.h"

#include "model/data_store.h"
#include "ui/kit/kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tmu {

namespace {

    // What a row of the table stands for, and which entry of its list.
    enum Entry { Task = -1, ChainLink, RemovedLink, Added, Shared, Apart };
    // The three roles sit on column 0 of each row: the Entry, a position and the 0-based task. The
    // position refers to chain_ for ChainLink and RemovedLink, and to the matching list of rel_
    // for Added, Shared and Apart. A task's own row sets no position.
    constexpr int kEntryRole = Qt::UserRole;
    constexpr int kIndexRole = Qt::UserRole + 1;
    constexpr int kTaskRole = Qt::UserRole + 2;

    template <class T> bool contains(const std::vector<T> &v, const T &x)
    {
        return std::find(v.begin(), v.end(), x) != v.end();
    }

    // Sharing and keeping apart have no direction, so a pair matches either way round. Precedence
    // links do have one and are compared with == instead.
    bool same_pair(const LineaPar &p, const LineaTarea &a, const LineaTarea &b)
    {
        return (p.a == a && p.b == b) || (p.a == b && p.b == a);
    }

} // namespace

// Copies what it needs from the line, which is not read again later; id_ is what ties the dialog
// to it from then on.
LineRelationsDialog::LineRelationsDialog(QWidget *parent, Document &doc, const Linea &line)
    : ModalForm(parent, QStringLiteral("Line Relations"), 760, 560, true)
    , doc_(doc)
    , id_(line.id)
{
    setMinimumSize(600, 420);
    belongs_to(doc);
    watches(
        doc, RecordKind::Line, [this] { return id_; },
        [this](const QString &id) {
            const auto &lines = doc_.store().lineas();
            return std::any_of(lines.begin(), lines.end(), [&](const Linea &l) { return l.id == id; });
        },
        QStringLiteral("Line \"%1\"").arg(line.nombre));
    // Filled by position, and the lists hold the same kind of pair, so a swapped order would
    // compile and mix up the relations.
    rel_ = { line.precedencias_extra, line.precedencias_quitadas, line.compartir, line.separar };
    // The tasks without the line's own relations: their precedence is the TMU order alone.
    Linea bare = line;
    bare.precedencias_extra.clear();
    bare.precedencias_quitadas.clear();
    bare.compartir.clear();
    bare.separar.clear();
    tasks_ = line_tasks(bare, doc.store());
    // Pairs of task positions, the earlier task first. It has to include links the line has taken
    // out: fill lists those as removed, and add can put them back.
    chain_ = tasks_.problem.precedence;

    dialog_header(this, QStringLiteral("Relations of Line \"%1\"").arg(line.nombre));
    dialog_footer(
        this, [this] { _save(); }, [this] { close(); });
    QFrame *body = filled_frame(this, "bg");
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 10, 16, 10);
    col->setSpacing(8);
    QLabel *intro = lbl(body,
        QStringLiteral(
            "Each process's TMUs follow one another in their order; different processes are free. Add "
            "what else must come first, or must or must never share a station."),
        12, false, QStringLiteral("muted"));
    intro->setWordWrap(true);
    col->addWidget(intro);

    auto *add_row = new QHBoxLayout();
    add_row->setSpacing(6);
    QStringList names;
    // The names are in the order of tasks_, so a combo's index is the task's index. Sorting or
    // filtering them would make add link the wrong tasks.
    for (std::size_t i = 0; i < tasks_.tasks.size(); ++i)
        names << QStringLiteral("#%1  %2").arg(i + 1).arg(task_label(tasks_.tasks[i]));
    // Without tasks the combo holds one placeholder at index 0, which add turns down because it
    // lies outside the empty task list.
    const auto task_combo = [&](const char *name) {
        QComboBox *c = cmb(
            body, names.isEmpty() ? QStringList { QStringLiteral("(no tasks)") } : names, QString(), 230);
        c->setEditable(false);
        c->setObjectName(QLatin1String(name));
        c->setMinimumWidth(120);
        c->setMaximumWidth(16777215);
        c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return c;
    };
    first_ = task_combo("first_combo");
    // The Add button casts the index of this combo to Kind, so the entries must stay in the order
    // of its enumerators.
    kind_ = cmb(body,
        { QStringLiteral("comes after"), QStringLiteral("shares a station with"),
            QStringLiteral("never shares a station with") },
        QString(), 190);
    kind_->setEditable(false);
    kind_->setObjectName(QStringLiteral("kind_combo"));
    second_ = task_combo("second_combo");
    // Starts the second choice on another task than the first, since add refuses a task paired
    // with itself.
    if (second_->count() > 1)
        second_->setCurrentIndex(1);
    QPushButton *add_button = btn(
        body, QStringLiteral("&Add"),
        [this] { add(Kind(kind_->currentIndex()), first_->currentIndex(), second_->currentIndex()); }, 70);
    add_button->setObjectName(QStringLiteral("add_button"));
    add_row->addWidget(first_, 1);
    add_row->addWidget(kind_);
    add_row->addWidget(second_, 1);
    add_row->addWidget(add_button);
    col->addLayout(add_row);

    table_ = new QTreeWidget(body);
    table_->setObjectName(QStringLiteral("relations_table"));
    table_->setColumnCount(5);
    table_->setHeaderLabels({ QStringLiteral("#"), QStringLiteral("TASK"), QStringLiteral("COMES AFTER"),
        QStringLiteral("SHARES WITH"), QStringLiteral("NEVER WITH") });
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAllColumnsShowFocus(true);
    table_->setUniformRowHeights(true);
    table_->setIndentation(14);
    tall_rows(table_, 24);
    QHeaderView *head = table_->header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int c : { 0, 2, 3, 4 })
        head->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    QPalette pal = table_->palette();
    pal.setColor(QPalette::Base, C(u"surface"));
    pal.setColor(QPalette::Text, C(u"text"));
    table_->setPalette(pal);
    QFont hf = head->font();
    hf.setBold(true);
    hf.setPixelSize(11);
    head->setFont(hf);
    // Lets eventFilter catch the Delete key while the table has the focus.
    table_->installEventFilter(this);
    col->addWidget(table_, 1);

    auto *remove_row = new QHBoxLayout();
    QPushButton *remove = btn(
        body, QStringLiteral("&Remove Relation"), [this] { remove_current(); }, 150, QStringLiteral("danger"),
        QStringLiteral("danger_h"));
    remove->setObjectName(QStringLiteral("remove_button"));
    remove_row->addWidget(remove);
    remove_row->addWidget(
        lbl(body, QStringLiteral("Open a task's row and choose one of its relations (or press Delete)."), 11,
            false, QStringLiteral("muted")),
        1);
    col->addLayout(remove_row);
    place_content(this, body);
    fill();
    first_->setFocus();
}

// Gives the 0-based task, or −1 when a stored relation names a task the line doesn't have now.
int LineRelationsDialog::number_of(const LineaTarea &key) const
{
    for (std::size_t i = 0; i < tasks_.tasks.size(); ++i)
        if (tasks_.tasks[i].key == key)
            return int(i);
    return -1;
}

// Rebuilds the table in three passes: a row per task, then the relations as child rows while the
// numbers for columns 2 to 4 are gathered, and last those columns. Everything is expanded, and the
// selection returns to the task's row.
void LineRelationsDialog::fill()
{
    // The row chosen before, by what it says, comes back chosen.
    QTreeWidgetItem *was = table_->currentItem();
    // Must be read before clear, which deletes the item. Relation rows carry their task as well,
    // so a chosen relation leads back to the row of its task.
    const int was_task = was ? was->data(0, kTaskRole).toInt() : -1;
    table_->clear();
    const std::size_t n = tasks_.tasks.size();
    std::vector<QStringList> after(n), shares(n), apart(n);
    std::vector<QTreeWidgetItem *> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto *item = new QTreeWidgetItem(table_);
        item->setText(0, QStringLiteral("#%1").arg(i + 1));
        item->setText(1, task_label(tasks_.tasks[i]));
        item->setToolTip(1, item->text(1));
        item->setData(0, kEntryRole, int(Task));
        item->setData(0, kTaskRole, int(i));
        rows[i] = item;
    }
    // Hangs a relation under the row of the given task; index is what remove_current later uses to
    // find the entry again.
    const auto child = [&](int task, Entry entry, int index, const QString &text) {
        auto *c = new QTreeWidgetItem(rows[std::size_t(task)]);
        c->setText(1, text);
        c->setToolTip(1, text);
        c->setData(0, kEntryRole, int(entry));
        c->setData(0, kIndexRole, index);
        c->setData(0, kTaskRole, task);
    };
    const auto name = [&](int t) {
        return QStringLiteral("#%1 %2").arg(t + 1).arg(task_label(tasks_.tasks[std::size_t(t)]));
    };
    // Each link appears under its later task: the pair {0, 1} becomes a child of #2 saying it
    // comes after #1. A link taken out keeps its row, so it can be restored, but is left out of
    // the COMES AFTER column.
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        const auto [a, b] = chain_[i];
        const LineaPar link { tasks_.tasks[std::size_t(a)].key, tasks_.tasks[std::size_t(b)].key };
        if (contains(rel_.precedencias_quitadas, link)) {
            child(b, RemovedLink, int(i),
                QStringLiteral("no longer after %1 (a link of the TMU order, taken out)").arg(name(a)));
        } else {
            child(b, ChainLink, int(i), QStringLiteral("comes after %1 (the TMU order)").arg(name(a)));
            after[std::size_t(b)] << QStringLiteral("#%1").arg(a + 1);
        }
    }
    for (std::size_t i = 0; i < rel_.precedencias_extra.size(); ++i) {
        const int a = number_of(rel_.precedencias_extra[i].a), b = number_of(rel_.precedencias_extra[i].b);
        if (a < 0 || b < 0)
            continue; // a task no longer there: kept as it is
        // i is the position in the full list, skipped entries included, so the index still fits
        // when some relations have no row.
        child(b, Added, int(i), QStringLiteral("comes after %1").arg(name(a)));
        after[std::size_t(b)] << QStringLiteral("#%1").arg(a + 1);
    }
    // Each pair is listed under both of its tasks with the same index, so removing it from either
    // side removes it for both. A pair of tasks 0 and 2 writes "#3" in the row of #1 and "#1" in
    // the row of #3.
    const auto pairs = [&](const std::vector<LineaPar> &list, Entry entry, const QString &words,
                           std::vector<QStringList> &summary) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int a = number_of(list[i].a), b = number_of(list[i].b);
            if (a < 0 || b < 0)
                continue;
            child(a, entry, int(i), words.arg(name(b)));
            child(b, entry, int(i), words.arg(name(a)));
            summary[std::size_t(a)] << QStringLiteral("#%1").arg(b + 1);
            summary[std::size_t(b)] << QStringLiteral("#%1").arg(a + 1);
        }
    };
    pairs(rel_.compartir, Shared, QStringLiteral("shares a station with %1"), shares);
    pairs(rel_.separar, Apart, QStringLiteral("never shares a station with %1"), apart);
    for (std::size_t i = 0; i < n; ++i) {
        rows[i]->setText(2, after[i].join(QStringLiteral(", ")));
        rows[i]->setText(3, shares[i].join(QStringLiteral(", ")));
        rows[i]->setText(4, apart[i].join(QStringLiteral(", ")));
    }
    table_->expandAll();
    if (was_task >= 0 && std::size_t(was_task) < n)
        table_->setCurrentItem(rows[std::size_t(was_task)]);
}

// Reads as "a, kind, b", so for After it is b that comes first. Changes only the working copy, and
// returns false when nothing was added.
bool LineRelationsDialog::add(Kind kind, int a, int b)
{
    const int n = int(tasks_.tasks.size());
    const auto refuse = [&](const QString &text) {
        prompts().error(this, QStringLiteral("Relation Not Added"), text);
        return false;
    };
    // No message here: this is what an empty combo (−1) or the placeholder of a line without tasks
    // leads to.
    if (a < 0 || b < 0 || a >= n || b >= n)
        return false;
    if (a == b)
        return refuse(QStringLiteral("Choose two different tasks."));
    const LineaTarea &ka = tasks_.tasks[std::size_t(a)].key, &kb = tasks_.tasks[std::size_t(b)].key;
    const QString na = QStringLiteral("#%1").arg(a + 1), nb = QStringLiteral("#%1").arg(b + 1);
    if (kind == Kind::After) {
        // Links are stored with the earlier task first, the reverse of the arguments: "#3 comes
        // after #1" arrives as a = 2, b = 0 and is kept as the keys of tasks 0 and 2.
        const LineaPar link { kb, ka };
        // A link of the TMU order is never stored as an extra one. It is either in force, and
        // refused as a repeat, or taken out, and then restored by deleting its removal.
        if (contains(chain_, std::pair { b, a })) {
            const auto it
                = std::find(rel_.precedencias_quitadas.begin(), rel_.precedencias_quitadas.end(), link);
            if (it == rel_.precedencias_quitadas.end())
                return refuse(
                    QStringLiteral("Task %1 comes after %2 already, in the TMU order.").arg(na, nb));
            rel_.precedencias_quitadas.erase(it); // the TMU order's own link, put back
        } else {
            if (contains(rel_.precedencias_extra, link))
                return refuse(QStringLiteral("Task %1 comes after %2 already.").arg(na, nb));
            rel_.precedencias_extra.push_back(link);
        }
    } else {
        // The two lists work alike; same_pair also finds a pair entered the other way round, so #1
        // with #3 and #3 with #1 count as one relation.
        auto &list = kind == Kind::Share ? rel_.compartir : rel_.separar;
        if (std::any_of(list.begin(), list.end(), [&](const LineaPar &p) { return same_pair(p, ka, kb); }))
            return refuse(QStringLiteral("Tasks %1 and %2 have that relation already.").arg(na, nb));
        list.push_back({ ka, kb });
    }
    // With no current item fill restores no selection, and the loop below then picks the row of a,
    // where the new relation is listed.
    table_->setCurrentItem(nullptr);
    fill();
    for (int i = 0; i < table_->topLevelItemCount(); ++i)
        if (table_->topLevelItem(i)->data(0, kTaskRole).toInt() == a)
            table_->setCurrentItem(table_->topLevelItem(i));
    return true;
}

// Undoes the relation of the chosen row. Returns false when nothing is chosen or the row is a
// task's own.
bool LineRelationsDialog::remove_current()
{
    QTreeWidgetItem *item = table_->currentItem();
    if (!item)
        return false;
    const int entry = item->data(0, kEntryRole).toInt();
    // A task's own row has no position and reads as 0 here, which does no harm because the switch
    // leaves it before index is used.
    const auto index = std::size_t(item->data(0, kIndexRole).toInt());
    switch (entry) {
    // The TMU order is derived from the line's tasks and can't be edited, so taking out one of its
    // links means recording it in precedencias_quitadas.
    case ChainLink: {
        const auto [a, b] = chain_[index];
        rel_.precedencias_quitadas.push_back(
            { tasks_.tasks[std::size_t(a)].key, tasks_.tasks[std::size_t(b)].key });
        break;
    }
    // Removing a removed link puts it back in force: its record is dropped, and fill shows it as
    // part of the TMU order again.
    case RemovedLink: {
        const auto [a, b] = chain_[index];
        const LineaPar link { tasks_.tasks[std::size_t(a)].key, tasks_.tasks[std::size_t(b)].key };
        auto &q = rel_.precedencias_quitadas;
        q.erase(std::remove(q.begin(), q.end(), link), q.end());
        break;
    }
    // Erasing moves the later entries down by one, so the positions held by their rows no longer
    // fit until fill below rebuilds them.
    case Added:
        rel_.precedencias_extra.erase(rel_.precedencias_extra.begin() + std::ptrdiff_t(index));
        break;
    case Shared:
        rel_.compartir.erase(rel_.compartir.begin() + std::ptrdiff_t(index));
        break;
    case Apart:
        rel_.separar.erase(rel_.separar.begin() + std::ptrdiff_t(index));
        break;
    default:
        return false;
    }
    // The selection lands on the task's own row, so pressing Delete again removes nothing until
    // another relation is chosen.
    fill();
    return true;
}

// The Delete key stops here even when the chosen row had nothing to remove; other events go on to
// ModalForm.
bool LineRelationsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        run_guarded([&] { remove_current(); });
        return true;
    }
    return ModalForm::eventFilter(watched, event);
}

// Replaces all four lists of the line in one edit. When it isn't made, the dialog stays open with
// the working copy as it was; saved is emitted only after success, before closing.
void LineRelationsDialog::_save()
{
    if (!edit_made(this, [&] { return doc_.set_line_relations(id_, rel_); }))
        return;
    emit saved();
    close();
}

} // namespace tmu
