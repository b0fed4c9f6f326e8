#pragma once

#include "document/document.h"
#include "document/shared_project.h"
#include "team/pg.h"
#include "team/team_server.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tmu::team {

// A team project open in a document: each edit of the document is one transaction on the server,
// checked against the versions of the records it replaces, journaled, and told to the other
// clients, whose documents then apply it from the journal. Undo and redo are this engineer's own
// edits, as new edits under the same check. Lives on the thread of its document.
class TeamProject : public QObject, public SharedProject {
    Q_OBJECT
public:
    enum class State {
        Connected,
        // The connection dropped or the server cannot be reached; reconnecting with back-off.
        Lost,
        // The server sent what this program cannot apply; nothing more is taken from it.
        Broken,
    };

    // Connects to the server (password, when given, only for this session's connections), reads
    // team project `name` and opens it in doc. Throws TeamError (PasswordNeeded among them),
    // leaving doc as it was.
    static std::shared_ptr<TeamProject> open_in(
        Document &doc, const QString &address, const QString &name, const QString &password = {});
    ~TeamProject() override;

    // The address as it may be shown (no password), the project's name and this client's login.
    QString shown_address() const;
    const QString &name() const { return name_; }
    const QString &login() const { return login_; }
    State state() const { return state_; }
    // How the connection is protected, as of the last connect or reconnect, and whether it goes
    // through a socket on this computer.
    PgConnection::Tls tls_state() const { return tls_; }
    bool over_local_socket() const { return local_; }
    // The login may edit the project (a reading role may not).
    bool may_edit() const { return may_edit_; }
    // The last journal entry this client has applied.
    qint64 seen_seq() const { return seen_; }
    // Journaled with the edits that follow, until changed.
    void set_reason(const QString &reason) { reason_ = reason; }
    const QString &reason() const { return reason_; }

    // The project's journal as the query asks (the History view), over this client's connection.
    // Throws TeamError, also while the server cannot be reached.
    std::vector<JournalEntry> journal(const JournalQuery &query);
    // The project's records as they stood right after journal entry seq, over this client's
    // connection (to compare with). Throws TeamError, also while the server cannot be reached.
    Proyecto project_at(qint64 seq);

    // Takes what arrived on the connection and catches up, or tries to reconnect when due; for
    // clients without an event loop. Returns whether the document changed.
    bool poll();
    // Waits up to ms for a notification on the connection, then polls; for headless clients.
    bool wait_and_poll(int ms);
    // Drops the connection as a failing network would (tests).
    void drop_connection_for_test();
    // Reconnects at once instead of at the next back-off step.
    void reconnect_now();

    // SharedProject
    std::optional<Refusal> commit(
        const QString &name, const ChangeSet &changes, const Proyecto &after) override;
    void catch_up() override;
    bool accepts_edits() const override;
    QString read_only_reason() const override;
    bool can_undo() const override { return !undo_.empty(); }
    bool can_redo() const override { return !redo_.empty(); }
    QString undo_name() const override;
    QString redo_name() const override;
    QString undo() override;
    QString redo() override;

signals:
    // Connected, lost, broken, or the role's rights changed.
    void state_changed();
    // Entries up to seq are applied (others' or own).
    void journal_advanced(qint64 seq);

public:
    // What this client knows of one record on the server.
    struct Known {
        qint64 version = 0;
        double pos = 0;
        QByteArray body; // empty: removed (or never there)
        QString label;
        QString ukey;
        QString by;
        QDateTime at;
        bool present() const { return !body.isEmpty(); }
    };
    using Key = std::pair<int, QString>; // (kind, id)

private:
    TeamProject(QString address, QString name, QString password);
    // Connects, listens and reads the whole project; throws TeamError.
    Proyecto connect_and_read();
    void listen();
    void lost(const QString &why);
    void schedule_reconnect();
    bool try_reconnect();
    void on_readable();
    // After a statement of this client's own: others' notices it read with its answer wait in
    // the connection, where the socket no longer shows them; they are taken when the event loop is back.
    void take_notices_later();
    // Applies journal entries after seen_; returns whether the document changed. Throws TeamError.
    bool fetch_journal();

    // One record an edit writes: its new state (none: removed), checked against `expect`.
    struct Write {
        Write(RecordKind k, QString id)
            : kind(k)
            , rid(std::move(id))
        {
        }
        RecordKind kind;
        QString rid;
        bool present = false;
        QByteArray body;
        QString label;
        double pos = 0;
        QString number;
        qint64 expect = 0;
        QString ukey;
        QString change;
    };
    // Commits writes as one transaction under name; the refusal's text, or none when committed.
    // deps: records the writes refer to, which must still be there.
    std::optional<Refusal> commit_writes(const QString &name, std::vector<Write> &writes,
        const std::vector<std::pair<RecordKind, QString>> &deps, qint64 *seq_out);
    // The edit's own undo entry: each record's state before and after it.
    struct OwnEdit {
        QString name;
        struct Rec {
            RecordKind kind;
            QString rid;
            Known before, after;
        };
        std::vector<Rec> recs;
    };
    QString replay(std::vector<OwnEdit> &from, std::vector<OwnEdit> &to, const QString &verb);
    // Places records in the document's lists by their keys (see apply()).
    std::size_t place(RecordKind kind, const QString &id);
    void apply(std::vector<SharedRecord> records);
    const Known *known(RecordKind kind, const QString &id) const;

    QString address_;
    QString name_;
    QString password_; // typed by the engineer: memory only, for this session's reconnects
    QString login_;
    QString project_id_;
    std::optional<PgConnection> conn_;
    PgConnection::Tls tls_ = PgConnection::Tls::Plain;
    bool local_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer *reconnect_timer_ = nullptr;
    int backoff_ms_ = 0;
    State state_ = State::Connected;
    QString broken_why_;
    bool may_edit_ = false;
    qint64 seen_ = 0;
    QSet<qint64> own_; // committed here, past seen_: already applied
    QHash<Key, Known> known_;
    QHash<int, RecordKind> member_kind_; // the server's list positions
    QHash<int, int> kind_member_;
    std::vector<OwnEdit> undo_, redo_;
    QString reason_;
    QPointer<Document> doc_;
    QSet<Key> pending_; // records of the batch being applied, not placed yet
};

} // namespace tmu::team
