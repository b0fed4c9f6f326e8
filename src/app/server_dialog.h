#pragma once

#include "team/pg.h"
#include "ui/kit/modal_form.h"

#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tmu {

// What the engineer chose in the server dialog: the address (never with a password), the team
// project's name, and the password typed when the server asked for one (memory only).
struct ServerChoice {
    QString address;
    QString project;
    QString password;
};

// Runs connect(password). When the server asks for a password and none was given, the engineer is
// asked for it (through the prompts, masked) and connect runs again with what was typed, which is
// then kept in password. False when the engineer cancelled. Any other failure passes on, and the
// password it was tried with is forgotten, so the next attempt asks again. A password that worked
// with Remember ticked goes into libpq's password file for address (a failure to write it is
// said, and the connection stands).
bool with_password(QWidget *parent, const QString &address, QString &password,
    const std::function<void(const QString &)> &connect);

// How a connection is protected, in words: "Encrypted, server verified (verify-full)", ….
QString connection_security_text(team::PgConnection::Tls tls, bool local_socket);
// Warns, once per address for the session, when a connection over the network is neither
// encrypted nor verified; a Unix-domain socket never leaves the computer and is not warned of.
// True when it warned now.
bool warn_if_unprotected(
    QWidget *parent, const QString &address, team::PgConnection::Tls tls, bool local_socket);

// Why an address typed for a server cannot be used as it is (empty when it can): not a
// postgresql:// address, a password in it (never kept by the program), a # in it.
QString server_address_problem(const QString &address);

// "Open from Server…" and "Publish to Server…": the server's address, its team projects listed
// on request, and the project to open or the name to publish under. Failures are said in the
// dialog in plain words, and it stays open for another try.
class ServerDialog : public ModalForm {
    Q_OBJECT
public:
    enum class Mode { Open, Publish };
    // accept(choice) opens or publishes it; true closes the dialog, false (the failure was told)
    // keeps it open.
    ServerDialog(QWidget *parent, Mode mode, const QString &address, const QString &name,
        std::function<bool(const ServerChoice &)> accept);

    QLineEdit *address_entry() const { return address_; }
    QPushButton *list_button() const { return list_btn_; }
    QListWidget *project_list() const { return list_; }
    // The name to publish under (Publish only).
    QLineEdit *name_entry() const { return name_; }
    QLabel *status_label() const { return status_; }
    // How the listed connection is protected (empty before a list).
    QLabel *security_label() const { return security_; }

    // Fills the list with the server's team projects; false when it could not (the status says why).
    bool list_projects();
    // Open or Publish.
    void accept_choice();

private:
    void say(const QString &text, bool failure);

    Mode mode_;
    std::function<bool(const ServerChoice &)> accept_;
    QLineEdit *address_ = nullptr;
    QPushButton *list_btn_ = nullptr;
    QListWidget *list_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *security_ = nullptr;
    // The address the list shows, and the password typed for it.
    QString listed_;
    QString password_;
};

} // namespace tmu
