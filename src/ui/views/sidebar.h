#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tmu {

class FileMenu;

// The dark band at the top of both sidebars: the logo scaled to logo_size,
// or the "Norvanta" / "Labor Standards" wordmark when the image is missing.
class LogoBand : public QWidget {
    Q_OBJECT
public:
    LogoBand(QWidget *parent, QSize logo_size);
    bool shows_logo() const { return !_logo.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap _logo;
};

// Workspace sidebar: the views in two sections, the File menu with the
// document commands, collapse to a narrow strip, and save feedback.
class Sidebar : public QFrame {
    Q_OBJECT
public:
    using Command = std::function<void()>;

    // One row of NAV: a heading when key is empty. A team-only entry shows only while the
    // project is a team project (a file has no journal to show).
    struct NavRow {
        QString text;
        QString key;
        bool team_only = false;
    };
    static const std::vector<NavRow> NAV;

    static constexpr int kWidth = 240;
    static constexpr int kCollapsedWidth = 40;
    static constexpr int kMenuCloseDelayMs = 250;
    static constexpr int kSavedFlashMs = 1500;

    Sidebar(QWidget *parent, std::function<void(const QString &)> on_select, Command on_new, Command on_save,
        Command on_save_as, Command on_open, Command on_exit, Command on_home);
    ~Sidebar() override;

    void select(const QString &key);
    void flash_saved();
    // The same short feedback naming what was done ("Undone: Delete Resource \"Bending\"").
    void flash_done(const QString &what);
    // The feedback the File button flashes, whole (the button may show it cut to its width);
    // empty when none is showing.
    QString feedback() const { return _feedback; }
    // The File menu's Undo and Redo items: what they run, and the names of the edits they would
    // undo or redo (empty: the item is disabled).
    void set_undo_redo_commands(Command on_undo, Command on_redo);
    void set_undo_redo(const QString &undo_name, const QString &redo_name);
    // The File menu's team project items, "Open from Server…" and "Publish to Server…": what they
    // run; an empty command leaves its item out.
    void set_team_commands(Command on_open_server, Command on_publish);
    // The File menu's "Compare With…": what it runs; an empty command leaves it out.
    void set_compare_command(Command on_compare) { _on_compare = std::move(on_compare); }

    // The File menu's "Export Routings…": what it runs; an empty command leaves the item out.
    void set_routings_command(Command on_export_routings)
    {
        _on_export_routings = std::move(on_export_routings);
    }

    // Shows or hides the team-only entries.
    void set_team_project(bool team);

    QString active_key() const { return _active; }
    bool is_expanded() const { return _expanded; }
    QPushButton *entry_button(const QString &key) const;
    QPushButton *file_button() const { return _file_btn; }
    QPushButton *collapse_button() const { return _collapse_btn; }
    QWidget *nav_section() const { return _nav; }
    QWidget *logo_band() const { return _logo_band; }
    // The open File menu, or nullptr.
    QWidget *file_menu() const;
    bool is_close_pending() const;

    void _click(const QString &key);
    void _toggle();
    void _toggle_file_menu();
    void _show_file_menu();
    void _hide_file_menu();
    void _on_menu_enter();
    void _on_menu_leave();
    void _cancel_hide();
    void _schedule_hide();
    void _pick(const Command &command);
    void _on_open_log_folder();

    // Overridable for tests: asks the desktop to show a folder.
    static std::function<bool(const QString &folder)> open_folder;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _build();
    void _style_entry(QPushButton *b, bool active);

    std::function<void(const QString &)> _on_select;
    Command _on_new, _on_save, _on_save_as, _on_open, _on_exit, _on_home;
    Command _on_undo, _on_redo;
    Command _on_open_server, _on_publish;
    Command _on_compare;
    Command _on_export_routings;
    QString _undo_name, _redo_name;

    std::map<QString, QPushButton *> _buttons;
    QString _active;
    bool _expanded = true;
    QVBoxLayout *_col = nullptr;
    QWidget *_logo_band = nullptr;
    QWidget *_nav = nullptr;
    QPushButton *_file_btn = nullptr;
    QPushButton *_collapse_btn = nullptr;
    QPointer<FileMenu> _menu;
    bool _menu_clicked = false; // the open menu was opened (or kept open) by a click on File
    QTimer *_hide_timer = nullptr;
    QTimer *_flash_timer = nullptr;
    QString _feedback;
};

} // namespace tmu
