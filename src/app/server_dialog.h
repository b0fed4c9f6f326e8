#pragma once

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
// password it was tried with is forgotten, so the next attempt asks again.
bool with_password(QWidget *parent, QString &password, const std::function<void(const QString &)> &connect);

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
    // The address the list shows, and the password typed for it.
    QString listed_;
    QString password_;
};

} // namespace tmu
