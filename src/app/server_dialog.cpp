/*
 * Puts up the dialog that picks a team project on a PostgreSQL server to open, or a name to
 * publish under, together with the helpers for addresses, passwords and connection security.
 * Listing and accepting both pass the typed address through the same check first. Listing then
 * connects through a helper that asks for a password when the server wants one, and fills the
 * list, the security line and the status line. The address last listed, the list and the password
 * in memory form one unit: a different address drops them all. Accepting hands address, project
 * and password to a callback, and the dialog closes only when that returns true.
 */
#include "server_dialog.h"

#include "model/errors.h"
#include "style/palette.h"
#include "team/password_file.h"
#include "team/pg.h"
#include "team/team_address.h"
#include "team/team_server.h"
#include "ui/kit/bands.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tmu {

// Runs connect at most twice: first with the password at hand, then, only if that raised
// PasswordNeeded, with the typed one. The password parameter is in and out: after success it holds
// what worked, and after a TeamError it is empty, so a caller that keeps it does not repeat a
// refused one. False means only that the user declined the prompt; every other failure reaches the
// caller as an exception. Since connect may run again, it must overwrite its results, not add to
// them.
bool with_password(QWidget *parent, const QString &address, QString &password,
    const std::function<void(const QString &)> &connect)
{
    // Stays false unless the prompt below sets it, so a first attempt that succeeds never writes
    // the password file.
    bool remember = false;
    const QString file = QDir::toNativeSeparators(team::password_file_path());
    try {
        connect(password);
        return true;
    } catch (const team::PasswordNeeded &e) {
        const std::optional<QString> typed = prompts().password(parent, QStringLiteral("Server Password"),
            e.text()
                + QStringLiteral(
                    "\n\nIt is kept in memory while the program uses this server. Remember keeps "
                    "it also in your password file, %1, readable by you alone, so that it is "
                    "not asked for again.")
                      .arg(file),
            &remember, QStringLiteral("Remember the password"));
        if (!typed)
            return false;
        password = *typed;
    } catch (const team::TeamError &) {
        // A password kept from before may be the one that no longer works.
        password.clear();
        throw;
    }
    try {
        connect(password);
    } catch (const team::TeamError &) {
        password.clear();
        throw;
    }
    // Only a password the server took is written; the line is made from the connection itself,
    // as libpq will look it up.
    if (remember) {
        // The project connection has already succeeded here, so both error types end in a warning
        // and the function still returns true. Letting them out would make the caller report a
        // working connection as failed.
        try {
            team::remember_password(team::PgConnection::open(address, password), password);
        } catch (const TmuError &e) {
            prompts().warning(parent, QStringLiteral("Password Not Remembered"),
                QStringLiteral("The password works, but it could not be written into %1, so it will be "
                               "asked for again next time.\n\n%2")
                    .arg(file, e.text()));
        } catch (const team::TeamError &e) {
            prompts().warning(parent, QStringLiteral("Password Not Remembered"),
                QStringLiteral("The password works, but it could not be written into %1, so it will be "
                               "asked for again next time.\n\n%2")
                    .arg(file, e.text()));
        }
    }
    return true;
}

// The socket kind matters only for Plain, which leaves the switch and is worded below: Plain over
// a local socket reads as a connection on this computer, Plain over the network as unencrypted and
// unchecked. The switch has no default, so a compiler can point out a Tls value added later.
QString connection_security_text(team::PgConnection::Tls tls, bool local_socket)
{
    using Tls = team::PgConnection::Tls;
    switch (tls) {
    case Tls::Verified:
        return QStringLiteral("Encrypted, server verified (verify-full).");
    case Tls::CaVerified:
        return QStringLiteral("Encrypted, server certificate checked, its host name not (verify-ca).");
    case Tls::Encrypted:
        return QStringLiteral("Encrypted, server identity not checked.");
    case Tls::Plain:
        break;
    }
    return local_socket ? QStringLiteral("Not encrypted: a local connection on this computer.")
                        : QStringLiteral("Not encrypted, server identity not checked.");
}

// Returns true only when the warning was shown by this very call; false covers both a connection
// that needs none and an address already warned about.
bool warn_if_unprotected(
    QWidget *parent, const QString &address, team::PgConnection::Tls tls, bool local_socket)
{
    if (tls != team::PgConnection::Tls::Plain || local_socket)
        return false;
    // For the session: the warning is for the address, not for every list of it.
    static QSet<QString> warned;
    const QString shown = team::shown_address(address);
    if (warned.contains(shown))
        return false;
    // Entered before the prompt opens, so a second call for the same address while the warning is
    // still up does not show another.
    warned.insert(shown);
    prompts().warning(parent, QStringLiteral("Connection Not Encrypted"),
        QStringLiteral("The connection to %1 is not encrypted and the server's identity is not checked: "
                       "anyone on the network in between can read the projects and could pose as the "
                       "server.\n\nAsk the server's administrator for its root certificate and add "
                       "?sslmode=verify-full&sslrootcert=FILE to the address.")
            .arg(shown));
    return true;
}

// Returns the text to show the user, or an empty string when the address may be used. Only the
// emptiness test trims: a leading space would fail the scheme test, so callers pass the address
// trimmed already.
QString server_address_problem(const QString &address)
{
    if (address.trimmed().isEmpty())
        return QStringLiteral("Type the server's address: postgresql://LOGIN@HOST/DATABASE.");
    if (!address.startsWith(QLatin1String("postgresql://"))
        && !address.startsWith(QLatin1String("postgres://")))
        return QStringLiteral("The server address is not a postgresql:// address: write it as "
                              "postgresql://LOGIN@HOST/DATABASE.");
    const QUrl url(address);
    if (!url.password().isEmpty() || QUrlQuery(url).hasQueryItem(QStringLiteral("password")))
        return QStringLiteral("The server address holds a password, which the program never keeps. ")
            + team::where_passwords_go_text();
    if (address.contains(QLatin1Char('#')))
        return QStringLiteral("The server address holds a #, which ends an address; a # inside a value is "
                              "written %23.");
    return {};
}

// Both modes share the address row, the list and the two text lines; they differ in texts, height,
// the name field and what a double click does. The address may come prefilled, but nothing is
// listed until the user asks, so listed_ starts out empty.
ServerDialog::ServerDialog(QWidget *parent, Mode mode, const QString &address, const QString &name,
    std::function<bool(const ServerChoice &)> accept)
    : ModalForm(parent,
        mode == Mode::Open ? QStringLiteral("Open from Server") : QStringLiteral("Publish to Server"), 580,
        mode == Mode::Open ? 460 : 500, false)
    , mode_(mode)
    , accept_(std::move(accept))
{
    setObjectName(QStringLiteral("server_dialog"));
    dialog_header(this,
        mode == Mode::Open ? QStringLiteral("Open a Team Project from a Server")
                           : QStringLiteral("Publish this Project to a Server"));
    QFrame *footer = dialog_footer(
        this, [this] { accept_choice(); }, [this] { close(); });
    // The button is looked up by object name and used at once, so dialog_footer has to keep a
    // button called save_button.
    footer->findChild<QPushButton *>(QStringLiteral("save_button"))
        ->setText(mode == Mode::Open ? QStringLiteral("Open") : QStringLiteral("Publish"));

    QFrame *body = filled_frame(this, "bg");
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(24, 14, 24, 10);
    col->setSpacing(6);

    col->addWidget(lbl(body, QStringLiteral("Server address"), 12, true));
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    address_ = inp(body, address, 360, QStringLiteral("postgresql://LOGIN@HOST/DATABASE"));
    address_->setObjectName(QStringLiteral("address_entry"));
    address_->setMinimumWidth(360);
    address_->setMaximumWidth(QWIDGETSIZE_MAX);
    row->addWidget(address_, 1);
    list_btn_ = btn(
        body, QStringLiteral("List Projects"), [this] { list_projects(); }, 120, QStringLiteral("accent"),
        QStringLiteral("accent_h"));
    list_btn_->setObjectName(QStringLiteral("list_button"));
    row->addWidget(list_btn_);
    col->addLayout(row);
    QLabel *hint = lbl(body,
        QStringLiteral("Add ?sslmode=require (or verify-full) for a server across the network. A password is "
                       "asked for when the server wants one."),
        10, false, QStringLiteral("muted"));
    hint->setWordWrap(true);
    col->addWidget(hint);

    // name_ is created in this mode only; code that touches it must check for Publish first.
    if (mode == Mode::Publish) {
        col->addSpacing(6);
        col->addWidget(lbl(body, QStringLiteral("Team project name"), 12, true));
        name_ = inp(body, name, 360, QStringLiteral("the name the engineers will open it by"));
        name_->setObjectName(QStringLiteral("name_entry"));
        col->addWidget(name_);
    }

    col->addSpacing(6);
    col->addWidget(lbl(body,
        mode == Mode::Open ? QStringLiteral("Team projects on the server")
                           : QStringLiteral("Team projects already on the server"),
        12, true));
    list_ = new QListWidget(body);
    list_->setObjectName(QStringLiteral("project_list"));
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: 1px solid %2; border-radius: 6px; "
                       "color: %3; } QListWidget::item { padding: 4px; }")
            .arg(C.hex(u"surface"), C.hex(u"border"), C.hex(u"text")));
    col->addWidget(list_, 1);
    if (mode == Mode::Open)
        // Return is the dialog's own (Open); a double click opens as well.
        connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept_choice(); });

    status_ = lbl(body, QString(), 11, false, QStringLiteral("muted"));
    status_->setObjectName(QStringLiteral("status_label"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setMinimumHeight(34);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    col->addWidget(status_);
    security_ = lbl(body, QString(), 11, false, QStringLiteral("muted"));
    security_->setObjectName(QStringLiteral("security_label"));
    security_->setWordWrap(true);
    col->addWidget(security_);

    // A list and a password belong to the address they came from.
    connect(address_, &QLineEdit::textEdited, this, [this] {
        // textEdited comes from typing, not from setText. Both sides are trimmed, so a space added
        // at the end keeps the list, while changing /plant to /plant2 drops list, password and
        // security line together.
        if (address_->text().trimmed() == listed_)
            return;
        listed_.clear();
        password_.clear();
        list_->clear();
        security_->clear();
    });
    place_content(this, body);
    (mode == Mode::Publish && !address.isEmpty() ? static_cast<QWidget *>(name_) : address_)->setFocus();
}

// The flag only picks the colour; an empty text clears the line.
void ServerDialog::say(const QString &text, bool failure)
{
    status_->setText(text);
    style_label(status_, 11, false, failure ? QStringLiteral("danger") : QStringLiteral("muted"));
}

// True when the server answered, even with no projects. On success listed_, list_ and password_
// all belong to the same address, which accept_choice relies on.
bool ServerDialog::list_projects()
{
    const QString address = address_->text().trimmed();
    if (const QString no = server_address_problem(address); !no.isEmpty()) {
        say(no, true);
        return false;
    }
    // A password typed for one server must not be sent to another.
    if (address != listed_)
        password_.clear();
    say(QStringLiteral("Connecting to %1…").arg(team::shown_address(address)), false);
    // The line is seen before the wait, which the connection's timeout keeps to seconds.
    status_->repaint();
    QStringList names;
    auto tls = team::PgConnection::Tls::Plain;
    bool local = false;
    // Emptied before the attempt, so a failed one does not leave the verdict on an earlier
    // connection standing.
    security_->clear();
    try {
        const bool asked = with_password(this, address, password_, [&](const QString &password) {
            // Lives inside the callback, so the busy cursor covers each attempt but not the
            // password prompt between them.
            _busy_cursor busy(this);
            const team::PgConnection c = team::PgConnection::open(address, password);
            tls = c.tls_state();
            local = c.over_local_socket();
            names = team::list_projects(c);
        });
        if (!asked) {
            say(QStringLiteral("Not connected: no password was given."), true);
            return false;
        }
    } catch (const team::TeamError &e) {
        // Forgetting the address makes the next Open list again instead of accepting a row from
        // before the failure; with_password has already emptied password_.
        listed_.clear();
        list_->clear();
        say(e.text(), true);
        return false;
    }
    listed_ = address;
    list_->clear();
    list_->addItems(names);
    security_->setText(connection_security_text(tls, local));
    // Red under the same condition that makes warn_if_unprotected speak: no encryption and no
    // local socket. The warning comes once per address, this line after every listing.
    style_label(security_, 11, false,
        tls == team::PgConnection::Tls::Plain && !local ? QStringLiteral("danger") : QStringLiteral("muted"));
    warn_if_unprotected(this, address, tls, local);
    if (names.isEmpty())
        say(mode_ == Mode::Open ? QStringLiteral("The server holds no team project yet.")
                                : QStringLiteral("The server holds no team project yet: the name is free."),
            false);
    else
        say(mode_ == Mode::Open
                ? QStringLiteral("%1 team project(s). Choose one, then Open.").arg(names.size())
                : QStringLiteral("%1 team project(s); a new name is needed.").arg(names.size()),
            false);
    if (mode_ == Mode::Open && !names.isEmpty()) {
        // With the first row chosen and focused, a further Return opens it.
        list_->setCurrentRow(0);
        list_->setFocus();
    }
    return true;
}

// Runs for the footer button and, in Open mode, for a double click on a row. Each early return
// leaves the dialog open with the reason in the status line.
void ServerDialog::accept_choice()
{
    const QString address = address_->text().trimmed();
    if (const QString no = server_address_problem(address); !no.isEmpty()) {
        say(no, true);
        return;
    }
    ServerChoice choice { address, {}, {} };
    if (mode_ == Mode::Open) {
        // Return before anything was listed lists first.
        if (address != listed_) {
            // The listing only preselects a row; opening it takes a second confirmation, so the
            // user sees what was found first.
            list_projects();
            return;
        }
        const QListWidgetItem *item = list_->currentItem();
        if (!item) {
            say(QStringLiteral("Choose a team project from the list."), true);
            return;
        }
        choice.project = item->text();
    } else {
        choice.project = name_->text().trimmed();
        if (choice.project.isEmpty()) {
            say(QStringLiteral("Type the name the team project gets on the server."), true);
            name_->setFocus();
            return;
        }
    }
    // Publishing does not require a listing. Without one for this address the password goes out
    // empty, and asking for it is left to the callback.
    choice.password = address == listed_ ? password_ : QString();
    say(QString(), false);
    // False from the callback keeps the dialog and its entries for another try.
    if (accept_ && accept_(choice)) {
        close();
        return;
    }
}

} // namespace tmu
