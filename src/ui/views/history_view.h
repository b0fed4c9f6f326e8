#pragma once

#include "ui/kit/base_view.h"

#include "team/team_server.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTreeView;

namespace tmu {

namespace team {
    class TeamProject;
}

// The journal entries read so far, newest first, each with the records it wrote as its children.
// Read-only; asks its view for older pages as the list is scrolled to its end.
class JournalModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { Seq, Time, User, Edit, Reason, Records, ColumnCount };

    explicit JournalModel(QObject *parent = nullptr);

    // Replaces every entry (newest first); more: whether older ones are left on the server.
    void reset(std::vector<team::JournalEntry> entries, bool more);
    // Newer entries (newest first) over the shown ones.
    void prepend(std::vector<team::JournalEntry> entries);
    // The next older page under the shown ones.
    void append(std::vector<team::JournalEntry> entries, bool more);
    const std::vector<team::JournalEntry> &entries() const { return entries_; }
    bool has_more() const { return more_; }
    // The part number and process the list is filtered by: an entry's summary leads with the
    // record that matched.
    void set_focus(const QString &part_number, const QString &process)
    {
        focus_part_ = part_number;
        focus_process_ = process;
    }
    // Runs when the view wants older entries; cleared by a failed read until the next reset.
    void set_fetch_older(std::function<void()> fetch) { fetch_older_ = std::move(fetch); }
    void stop_fetching() { more_ = false; }

    // The words a record of an entry is told in: Part "P-100" changed.
    static QString record_text(const team::JournalRecord &r);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    // The record an entry's summary starts with.
    std::size_t lead(const team::JournalEntry &e) const;

    std::vector<team::JournalEntry> entries_;
    QString focus_part_, focus_process_;
    bool more_ = false;
    std::function<void()> fetch_older_;
};

// The journal of a team project: every committed edit, newest first, with its number, time, login,
// name, reason and the records it wrote; filtered by part, process and login on the server, read
// in pages as the list is scrolled, and followed live. A file project has no journal: the view
// says so.
class HistoryView : public BaseView {
    Q_OBJECT
public:
    // Entries read at a time.
    static constexpr int kPage = 200;

    HistoryView(QWidget *parent, Document &doc);
    ~HistoryView() override;

    // Follows the document's team project (opened, replaced, gone) and reads the journal afresh.
    void refresh() override;
    // Record changes do not move the journal (it follows journal_advanced); only a new project does.
    bool concerns(const ChangeSet &changes) const override;

    QTreeView *table() const { return table_; }
    JournalModel *model() const { return model_; }
    QLineEdit *part_filter() const { return part_; }
    QLineEdit *process_filter() const { return process_; }
    QLineEdit *user_filter() const { return user_; }
    QLabel *status_label() const { return status_; }
    QLabel *file_notice() const { return file_notice_; }
    QPushButton *compare_button() const { return compare_; }
    // Opens the comparison of the project as it stood right after the current entry with the
    // project as it is now; a failed read is told in a box.
    void compare_with_current();
    // Reads the first page again with the filters as typed, without waiting for the debounce.
    void apply_filters();

protected:
    void showEvent(QShowEvent *event) override;

private:
    team::JournalQuery query() const;
    // Runs one read; a failure is told in the status line and gives false.
    bool read(const team::JournalQuery &q, std::vector<team::JournalEntry> &out);
    void reload();
    void fetch_new();
    void fetch_older();
    void show_status();

    QPointer<team::TeamProject> team_;
    QStackedLayout *pages_ = nullptr;
    QWidget *journal_page_ = nullptr;
    QLabel *file_notice_ = nullptr;
    QTreeView *table_ = nullptr;
    JournalModel *model_ = nullptr;
    QLineEdit *part_ = nullptr;
    QLineEdit *process_ = nullptr;
    QLineEdit *user_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *compare_ = nullptr;
    QString fault_; // the last read's failure, shown until a read succeeds
    bool loaded_ = false; // the first page was read with the present filters
    bool new_pending_ = false; // the journal moved while the view was hidden
};

} // namespace tmu
