/*
 * Shows a team project's journal as a two-level tree, entries with their records beneath, and
 * compares a chosen point in it with the project as it is now. The filter fields become a query,
 * read() sends it to the team project, and the answer lands in the model: reload() replaces the
 * rows, fetch_new() puts entries on top, fetch_older() adds them at the bottom. These reads count
 * on newest-first order, since the first and last loaded entries bound the next query. The outcome
 * of the last read steers both the footer text and the retry after a reconnect. For a file project
 * a notice page stands in for the tree.
 */
#include "history_view.h"

#include "document/change_event.h"
#include "document/document.h"
#include "style/palette.h"
#include "team/team_project.h"
#include "ui/kit/bands.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/compare_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tmu {

namespace {

    // A kind with no word here is shown as it came, so an unfamiliar kind still gives a usable
    // record text.
    QString kind_word(const QString &kind)
    {
        if (kind == QLatin1String("process"))
            return QStringLiteral("Process");
        if (kind == QLatin1String("part"))
            return QStringLiteral("Part");
        if (kind == QLatin1String("factor"))
            return QStringLiteral("Factor");
        if (kind == QLatin1String("labor"))
            return QStringLiteral("Labor");
        if (kind == QLatin1String("resource"))
            return QStringLiteral("Resource");
        if (kind == QLatin1String("line"))
            return QStringLiteral("Line");
        if (kind == QLatin1String("routing"))
            return QStringLiteral("Routing settings");
        return kind;
    }

    // A text on one line of a cell; the tooltip keeps its line breaks.
    QString one_line(QString text)
    {
        // The pair goes first so that a Windows line break becomes one space; the loop below would
        // turn it into two.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        for (QChar &c : text)
            if (c == u'\n' || c == u'\r' || c == u'\t')
                c = u' ';
        return text;
    }

    // More records than this are counted in an entry's tooltip, not listed.
    constexpr std::size_t kTipRecords = 20;

    // Rows as tall as the other tables' rows.
    class RowDelegate : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            QSize s = QStyledItemDelegate::sizeHint(option, index);
            // ROW_H is a minimum: a larger height from the style or font is kept.
            s.setHeight(std::max(s.height(), ScrollTable::ROW_H));
            return s;
        }
    };

} // namespace

// ---- model ---------------------------------------------------------------------------------------

// Top-level rows carry id 0; a record's row carries its entry's row + 1, so that a child finds its
// parent. Rows of entries move only through reset and insertions at either end, which rebuild
// every child index.

JournalModel::JournalModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

// Builds texts such as: Part "Bracket" added. Cells, tooltips and child rows share this form.
QString JournalModel::record_text(const team::JournalRecord &r)
{
    // Only "inserted" is reworded; other change words pass through unchanged.
    const QString change = r.change == QLatin1String("inserted") ? QStringLiteral("added") : r.change;
    // The three texts go into one arg() call, which substitutes them in a single pass, so a label
    // that itself contains "%3" is left as it is.
    return QStringLiteral("%1 \"%2\" %3").arg(kind_word(r.kind), r.label, change);
}

void JournalModel::reset(std::vector<team::JournalEntry> entries, bool more)
{
    // A reset invalidates existing indexes, so selection, current row and expanded entries do not
    // survive it. Use prepend() or append() where they should.
    beginResetModel();
    entries_ = std::move(entries);
    more_ = more;
    endResetModel();
}

void JournalModel::prepend(std::vector<team::JournalEntry> entries)
{
    if (entries.empty())
        return;
    // Children refer to their entry's row, which moves: their indexes are made anew.
    emit layoutAboutToBeChanged();
    // The list is taken after layoutAboutToBeChanged(), when views have stored their selection and
    // expansion as persistent indexes, and before the rows move, while the old positions still
    // hold.
    const QModelIndexList before = persistentIndexList();
    const auto n = int(entries.size());
    entries_.insert(
        entries_.begin(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    // With 3 new entries, entry row 0 becomes row 3, and record 1 of that entry keeps row 1 but
    // its id goes from 1 to 4. index() checks its arguments against entries_, so the new indexes
    // can only be made after the insertion. Plain row insertion signals would shift the entries'
    // rows but leave the old ids in the children.
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before) {
        const QModelIndex p = i.parent();
        if (p.isValid())
            after << index(i.row(), i.column(), index(p.row() + n, 0));
        else
            after << index(i.row() + n, i.column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void JournalModel::append(std::vector<team::JournalEntry> entries, bool more)
{
    // Set before the early return: an empty answer must still be able to switch off further
    // fetching.
    more_ = more;
    if (entries.empty())
        return;
    const int first = int(entries_.size());
    // The last row is inclusive: 50 entries added to 100 occupy rows 100 to 149.
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    entries_.insert(
        entries_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    endInsertRows();
}

QModelIndex JournalModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // For an entry the id is 0 and the row alone finds it in entries_.
    if (!parent.isValid())
        return row < int(entries_.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // A parent with a non-zero id is itself a record, and records have no children; the tree ends
    // at this level.
    if (parent.internalId() != 0 || parent.row() >= int(entries_.size()))
        return {};
    const auto &records = entries_[std::size_t(parent.row())].records;
    // The parent's row is stored plus one because 0 already marks an entry. Record 2 of the entry
    // in row 5 gets row 2 and id 6.
    return row < int(records.size()) ? createIndex(row, column, quintptr(parent.row()) + 1) : QModelIndex();
}

QModelIndex JournalModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // Undoes the shift made in index(): id 6 leads back to the entry in row 5. The parent is given
    // in column 0, the only column for which rowCount() reports children.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int JournalModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(entries_.size());
    // By Qt's convention children hang from column 0 only, so the other cells of an entry report
    // none.
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= int(entries_.size()))
        return 0;
    return int(entries_[std::size_t(parent.row())].records.size());
}

int JournalModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool JournalModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant JournalModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // A record's row shows text in the Records column only, the same for display and tooltip. Its
    // entry's row is decoded from the id and checked, as is its own row, before either vector is
    // read.
    if (index.internalId() != 0) {
        const std::size_t row = index.internalId() - 1;
        if (row >= entries_.size() || index.column() != Records)
            return {};
        const auto &records = entries_[row].records;
        if (index.row() >= int(records.size()))
            return {};
        return record_text(records[std::size_t(index.row())]);
    }
    if (index.row() >= int(entries_.size()))
        return {};
    const team::JournalEntry &e = entries_[std::size_t(index.row())];
    const bool tip = role == Qt::ToolTipRole;
    switch (index.column()) {
    case Seq:
        return QString::number(e.seq);
    case Time:
        return e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case User:
        return e.user;
    case Edit:
        return tip ? e.edit : one_line(e.edit);
    case Reason:
        return tip ? e.reason : one_line(e.reason);
    case Records: {
        // The empty case must be settled before the code below, as lead() returns 0 even when
        // there is no record 0. The dash gets no tooltip.
        if (e.records.empty())
            return tip ? QVariant() : QVariant(QStringLiteral("—"));
        if (e.records.size() == 1)
            return one_line(record_text(e.records.front()));
        // The cell names one record to stand for them all, picked by lead() so that a filtered
        // list shows why the entry matched.
        if (!tip)
            return QStringLiteral("%1 records: %2, …")
                .arg(e.records.size())
                .arg(one_line(record_text(e.records[lead(e)])));
        QStringList lines;
        for (std::size_t i = 0; i < std::min(e.records.size(), kTipRecords); ++i)
            lines << record_text(e.records[i]);
        // With 23 records the tooltip lists 20 lines and ends with "… and 3 more".
        if (e.records.size() > kTipRecords)
            lines << QStringLiteral("… and %1 more").arg(e.records.size() - kTipRecords);
        return lines.join(QLatin1Char('\n'));
    }
    default:
        return {};
    }
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles are looked up by column number, so their order must follow the column enum, with
    // one title for each column.
    static const char *const names[] = { "#", "TIME", "USER", "EDIT", "REASON", "RECORDS" };
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

// Picks the record that stands for an entry in its cell: the first whose part number equals the
// part filter, or whose process label or id equals the process filter. The comparison is exact and
// case-sensitive; without a focus or a match it falls back to record 0. It affects that text only,
// and the child rows keep their order.
std::size_t JournalModel::lead(const team::JournalEntry &e) const
{
    if (focus_part_.isEmpty() && focus_process_.isEmpty())
        return 0;
    for (std::size_t i = 0; i < e.records.size(); ++i) {
        const team::JournalRecord &r = e.records[i];
        if (!focus_part_.isEmpty() && r.kind == QLatin1String("part") && r.number == focus_part_)
            return i;
        if (!focus_process_.isEmpty() && r.kind == QLatin1String("process")
            && (r.label == focus_process_ || r.id == focus_process_))
            return i;
    }
    return 0;
}

bool JournalModel::canFetchMore(const QModelIndex &parent) const
{
    // Only the top level grows. The view asks this as it nears the end of the rows, so clearing
    // more_ or the callback is enough to stop paging.
    return !parent.isValid() && more_ && fetch_older_;
}

void JournalModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        fetch_older_();
}

// ---- view ----------------------------------------------------------------------------------------

HistoryView::HistoryView(QWidget *parent, Document &doc)
    : BaseView(parent, doc)
{
    view_header(this, QString::fromUtf8("\U0001F558   HISTORY"));

    status_ = footer_label(this, 48, 24, 12, false, QStringLiteral("muted"));
    status_->setObjectName(QStringLiteral("status_label"));

    QFrame *content = filled_frame(this, "bg");
    pages_ = new QStackedLayout(content);
    pages_->setContentsMargins(0, 0, 0, 0);

    file_notice_ = lbl(content,
        QStringLiteral("The history is kept for team projects: the team server journals every edit with who "
                       "made it and when. This project is a file; open a team project to see its history."),
        13, false, QStringLiteral("muted"));
    file_notice_->setObjectName(QStringLiteral("file_notice"));
    file_notice_->setWordWrap(true);
    file_notice_->setAlignment(Qt::AlignCenter);
    file_notice_->setContentsMargins(40, 40, 40, 40);
    pages_->addWidget(file_notice_);

    journal_page_ = filled_frame(content, "bg");
    auto *box = new QVBoxLayout(journal_page_);
    box->setContentsMargins(20, 12, 20, 12);
    box->setSpacing(10);

    auto *filters = new QHBoxLayout();
    filters->setSpacing(8);
    filters->addWidget(lbl(journal_page_, QStringLiteral("Filter:"), 12, false, QStringLiteral("muted")));
    // Builds one filter field. Typing schedules a reload under the shared key "filters", so the
    // three fields use one timer, while Return applies the filters at once. textEdited reports the
    // user's edits, not text set by code.
    const auto filter = [&](const char *name, const QString &placeholder) {
        QLineEdit *e = inp(journal_page_, QString(), 200, placeholder);
        e->setObjectName(QLatin1String(name));
        e->setClearButtonEnabled(true);
        connect(e, &QLineEdit::textEdited, this,
            [this] { _debounced(QStringLiteral("filters"), 300, [this] { apply_filters(); }); });
        connect(e, &QLineEdit::returnPressed, this, [this] { apply_filters(); });
        filters->addWidget(e);
        return e;
    };
    part_ = filter("part_filter", QStringLiteral("Part number"));
    process_ = filter("process_filter", QStringLiteral("Process"));
    user_ = filter("user_filter", QStringLiteral("User"));
    filters->addStretch(1);
    compare_ = btn(
        journal_page_, QStringLiteral("Compare With This Point…"), [this] { compare_with_current(); }, 210);
    compare_->setObjectName(QStringLiteral("compare_point"));
    compare_->setToolTip(
        QStringLiteral("What changed since the selected entry: the project as it stood right "
                       "after it against the project as it is now"));
    compare_->setEnabled(false);
    filters->addWidget(compare_);
    box->addLayout(filters);

    model_ = new JournalModel(this);
    model_->set_fetch_older([this] { fetch_older(); });
    table_ = new QTreeView(journal_page_);
    table_->setObjectName(QStringLiteral("journal_table"));
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view take one row's height for all of them instead of measuring each, which matters
    // as paging makes the list long.
    table_->setUniformRowHeights(true);
    table_->setAllColumnsShowFocus(true);
    table_->setAlternatingRowColors(true);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->setTextElideMode(Qt::ElideRight);
    QHeaderView *head = table_->header();
    head->setSectionsMovable(false);
    // Number, time, login and name keep their widths; reason and records share the rest, so the
    // whole row fits the narrowest window without scrolling sideways.
    const int widths[] = { 64, 150, 100, 180 };
    // Covers the columns before Reason, so widths needs one value for each of them; a column added
    // there needs its width too.
    for (int c = 0; c < JournalModel::Reason; ++c) {
        head->setSectionResizeMode(c, QHeaderView::Interactive);
        table_->setColumnWidth(c, widths[c]);
    }
    head->setSectionResizeMode(JournalModel::Reason, QHeaderView::Stretch);
    head->setSectionResizeMode(JournalModel::Records, QHeaderView::Stretch);
    table_->setItemDelegate(new RowDelegate(table_));
    style_tree(table_);
    head->setMinimumHeight(30);
    box->addWidget(table_, 1);
    pages_->addWidget(journal_page_);
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) { compare_->setEnabled(current.isValid()); });
    // Needed beside the currentChanged connection: on a model reset the selection model drops its
    // current index without emitting a signal, and the button would stay enabled with nothing
    // selected.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { compare_->setEnabled(false); });

    place_content(this, content);
    // Comes last because it uses the pages, the model and the footer built above.
    refresh();
}

HistoryView::~HistoryView()
{
    // The model's callback reaches into this view.
    model_->set_fetch_older({});
}

bool HistoryView::concerns(const ChangeSet &changes) const
{
    // Ordinary edits do not ask for a refresh here; their entries arrive through journal_advanced,
    // which reads just the new ones and keeps the rows already loaded.
    return changes.everything();
}

void HistoryView::refresh()
{
    auto *tp = dynamic_cast<team::TeamProject *>(doc.shared());
    // Signals are rewired only when the project object changes. Repeated refreshes of the same
    // project would otherwise add a second set of connections and run each handler twice.
    if (tp != team_.data()) {
        if (team_)
            disconnect(team_, nullptr, this, nullptr);
        team_ = tp;
        if (team_) {
            connect(team_, &team::TeamProject::journal_advanced, this, [this] {
                // While hidden, the view only notes that something came; showEvent() then makes a
                // single read, however many signals there were.
                if (!isVisible()) {
                    new_pending_ = true;
                    return;
                }
                // A burst of entries (a catch-up, many engineers at work) is read once per turn:
                // a read already due takes the later ones too, and none waits for a quiet moment.
                if (!_is_debounce_pending(QStringLiteral("journal")))
                    _debounced(QStringLiteral("journal"), 50, [this] { fetch_new(); });
            });
            // A return to Connected after a failed read triggers a retry: with a loaded list only
            // the newer entries are read, otherwise the first page. Any other state change just
            // updates the footer.
            connect(team_, &team::TeamProject::state_changed, this, [this] {
                if (team_ && team_->state() == team::TeamProject::State::Connected && !fault_.isEmpty())
                    loaded_ ? fetch_new() : reload();
                else
                    show_status();
            });
        }
    }
    pages_->setCurrentWidget(team_ ? journal_page_ : static_cast<QWidget *>(file_notice_));
    if (team_) {
        reload();
    } else {
        model_->reset({}, false);
        fault_.clear();
        // Set directly, as show_status() does nothing without a team project.
        status_->setText(QStringLiteral("No history: this project is a file"));
    }
}

void HistoryView::showEvent(QShowEvent *event)
{
    BaseView::showEvent(event);
    // The flag is taken and cleared in one step, so showing the view again without new entries
    // reads nothing.
    if (std::exchange(new_pending_, false))
        fetch_new();
}

// The common base of the three reads, which add only their limit and sequence bound. Taking the
// filters from the fields each time means a page is asked for with the text as it stands at that
// moment.
team::JournalQuery HistoryView::query() const
{
    team::JournalQuery q;
    q.part_number = part_->text().trimmed();
    q.process = process_->text().trimmed();
    q.user = user_->text().trimmed();
    // fetch_new() takes the first entry as the newest and fetch_older() the last as the oldest, so
    // this order must not change without them.
    q.newest_first = true;
    return q;
}

// Returns false without a team project or on a TeamError, and leaves out untouched in both cases.
// A failure is put in the footer here; after a success the caller calls show_status() itself, once
// the model holds the new entries and the count is right.
bool HistoryView::read(const team::JournalQuery &q, std::vector<team::JournalEntry> &out)
{
    if (!team_)
        return false;
    try {
        out = team_->journal(q);
        fault_.clear();
        return true;
    } catch (const team::TeamError &e) {
        fault_ = e.text();
    }
    show_status();
    return false;
}

void HistoryView::apply_filters()
{
    if (team_)
        reload();
}

void HistoryView::reload()
{
    team::JournalQuery q = query();
    // One entry more than a page is requested just to learn whether older ones exist. It is cut
    // off again below and comes back as the first entry of the next page.
    q.limit = kPage + 1;
    std::vector<team::JournalEntry> got;
    loaded_ = read(q, got);
    if (!loaded_) {
        // Clears the rows of the earlier query, so that entries from other filters do not stay on
        // view beside the error.
        model_->reset({}, false);
        show_status();
        return;
    }
    const bool more = got.size() > std::size_t(kPage);
    if (more)
        got.resize(std::size_t(kPage));
    // Set before the reset, so that cells redrawn because of it already pick their lead record by
    // the new filters.
    model_->set_focus(q.part_number, q.process);
    model_->reset(std::move(got), more);
    show_status();
}

void HistoryView::fetch_new()
{
    if (!team_)
        return;
    // With no entry on show there is no sequence number to start from, so the first page is read
    // instead.
    if (!loaded_ || model_->entries().empty()) {
        reload();
        return;
    }
    team::JournalQuery q = query();
    // Asks only for entries newer than the top row. After a failed read the rows stay as they are,
    // and the next call starts from the same point.
    q.after_seq = model_->entries().front().seq;
    q.limit = kPage + 1;
    std::vector<team::JournalEntry> got;
    if (!read(q, got))
        return;
    // Too many to lay over what is shown (a long catch-up): the newest page, as at the start.
    if (got.size() > std::size_t(kPage)) {
        reload();
        return;
    }
    model_->prepend(std::move(got));
    show_status();
}

void HistoryView::fetch_older()
{
    if (!team_ || model_->entries().empty())
        return;
    team::JournalQuery q = query();
    q.before_seq = model_->entries().back().seq;
    q.limit = kPage + 1;
    std::vector<team::JournalEntry> got;
    if (!read(q, got)) {
        // Not asked again for every scroll; the next read that works starts afresh.
        model_->stop_fetching();
        // Makes the next fetch_new() or reconnect go through reload(), which also sets anew
        // whether there is more to fetch; without it paging would stay stopped.
        loaded_ = false;
        return;
    }
    const bool more = got.size() > std::size_t(kPage);
    if (more)
        got.resize(std::size_t(kPage));
    model_->append(std::move(got), more);
    show_status();
}

void HistoryView::show_status()
{
    if (!team_)
        return;
    // A fault takes precedence over the count and stays in the footer until a read succeeds or the
    // view turns to a file project.
    if (!fault_.isEmpty()) {
        status_->setText(QStringLiteral("Could not read the history: %1").arg(one_line(fault_)));
        style_label(status_, 12, false, QStringLiteral("danger"));
        return;
    }
    style_label(status_, 12, false, QStringLiteral("muted"));
    // Counts the entries loaded so far, not the whole journal. One match under a filter reads "1
    // entry that matches, newest first".
    const std::size_t n = model_->entries().size();
    const bool filtered
        = !query().part_number.isEmpty() || !query().process.isEmpty() || !query().user.isEmpty();
    QString text = QStringLiteral("%1 %2%3, newest first")
                       .arg(n)
                       .arg(n == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                       .arg(!filtered   ? QString()
                               : n == 1 ? QStringLiteral(" that matches")
                                        : QStringLiteral(" that match"));
    if (model_->has_more())
        text += QStringLiteral("; scroll down for older ones");
    if (team_->state() == team::TeamProject::State::Lost)
        text += QStringLiteral("  |  the team server cannot be reached; new entries show when it is back");
    status_->setText(text);
}

void HistoryView::compare_with_current()
{
    QModelIndex at = table_->currentIndex();
    if (at.parent().isValid())
        at = at.parent(); // a record of an entry stands for its entry
    // The row is checked against the entries again, so a call without a usable selection does
    // nothing.
    if (!team_ || !at.isValid() || std::size_t(at.row()) >= model_->entries().size())
        return;
    const team::JournalEntry &entry = model_->entries()[std::size_t(at.row())];
    const QString name = team_->name();
    const qint64 seq = entry.seq;
    Proyecto before;
    // Catches std::exception, wider than the TeamError in read(), so other standard failures while
    // rebuilding the old state also end in a message and no comparison opens.
    try {
        before = team_->project_at(seq);
    } catch (const std::exception &e) {
        prompts().error(this, QStringLiteral("Compare With This Point"),
            QStringLiteral("The project as it stood after entry %1 could not be read.\n\n%2")
                .arg(seq)
                .arg(QString::fromUtf8(e.what())));
        return;
    }
    // The past state is moved into a store of its own and set against the document's live store.
    // Its title reads, for example, "Gearbox after entry 42 (Rename part)", the other side
    // "Gearbox (open)".
    show_comparison(this, DataStore(std::move(before)),
        QStringLiteral("%1 after entry %2 (%3)").arg(name).arg(seq).arg(entry.edit), doc.store(),
        name + QStringLiteral(" (open)"), QString());
}

} // namespace tmu
