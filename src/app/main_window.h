#pragma once

#include "splash.h"
#include "view_table.h"

#include "model/project_lock.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include <QFrame>
#include <QLineEdit>
#include <QStackedLayout>
class QTimer;

namespace tmu {

class BaseView;
class DataStore;
class Document;
class Sidebar;
class StartScreenView;
class StartSidebar;

// The application window: owns at most one document and shows either the
// start screen or the workspace (sidebar and one view).
class TMUApp : public QWidget {
    Q_OBJECT
public:
    explicit TMUApp(std::vector<ViewSpec> view_specs = VIEW_SPECS());
    ~TMUApp() override;

    // Opens the comparison of before (another version of the open project, read already) with
    // the open project, before named as given. File > Compare With… reads a file for it; any
    // other source of an older version can hand its records here.
    void compare_with(const DataStore &before, const QString &before_name);

    // Start-up preload: opens startup_path or builds the start screen.
    void start(const QString &startup_path, ProgressFn on_progress = {});
    // A file handed over by a second start of the program.
    void open_from_ipc(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class TMUAppProbe;

    std::shared_ptr<DataStore> store;
    // The open project; every change goes through it. Its store is store.
    std::shared_ptr<Document> doc;
    std::map<QString, QPointer<BaseView>> _views;
    QPointer<Sidebar> sidebar;
    bool _defer_reveal = false;

    // (width, height, x, y) as a QRect: the window cut to the work area and centred in it.
    static QRect _center_geometry(int win_w, int win_h, int wa_l, int wa_t, int wa_r, int wa_b);
    void _start_new();
    void _start_open();
    void _start_open_recent(const QString &path);
    // Team projects on a server: the server dialog from the start screen and the File menu, and
    // the publishing of the open file project as a team project.
    void _start_open_server();
    void _do_open_server();
    void _do_publish();
    // Opens team project `project` at address: in the open document (the workspace stays), or
    // entering the workspace from the start screen. Asks for a password when the server wants
    // one; failures are told over asker. False when it did not open.
    bool _open_team(const QString &address, const QString &project, QString password, QWidget *asker);
    // A team project named by ADDRESS#PROJECT or a .tmulink file.
    bool _open_team_reference(const QString &text);
    // The address of the newest team project in the recent files, for the server dialog.
    static QString _last_server_address();

    bool _load_and_enter(const QString &path, bool mark_temp);
    void _on_close();
    void _do_new();
    void _do_save();
    void _do_save_as();
    void _do_open();
    // File > Compare With…: another project file, the open one's backup proposed.
    void _do_compare();
    void _go_home();
    // Undo and redo of the last edit: views refreshed, the sidebar names what was undone.
    void _do_undo();
    void _do_redo();
    void _show_view(const QString &key);
    // File > Export Routings: the routings dialog over the open project.
    void _do_export_routings();

    void _sync_title();
    StartScreenView *start_view() const;

    QPointer<QFrame> _content;
    QPointer<StartSidebar> _start_sidebar;
    QPointer<QFrame> _start_content;
    std::map<QString, QPointer<QWidget>> _start_views;
    ProgressFn _on_progress;
    void _size_and_center(int width, int height);

    void _show_start_screen();
    void _start_show_view(const QString &name);

    bool _confirm_leave_dirty(const QString &verb);

    void _build();
    const ViewSpec *_view_spec(const QString &key) const;
    QString _title_text() const;
    // The band over the workspace that says why the project may not be written.
    void _sync_notice();
    void _on_notice_button();
    // The team band (which team project, the reason for the next edits) and the File menu's
    // server items follow the document.
    void _sync_team();

    QStackedLayout *view_stack() const { return _stack; }

    QWidget *_replace_root();
    // Workspace Open and a handed-over file: replaces the document in the same store.
    void _load_in_place(const QString &path);
    void _reveal();
    // Drops the open document; views and dialogs keep it alive until they are gone.
    void _release_document();
    void _adopt(std::shared_ptr<DataStore> s, std::shared_ptr<Document> d);
    // Leaves the document shown for s and d and opens the workspace on them, maximized.
    void _enter_workspace(std::shared_ptr<DataStore> s, std::shared_ptr<Document> d);
    // Shows once why the document just opened is read-only; during the preload, after it.
    void _tell_notice();
    QString _dialog_folder() const;
    static QString _make_temp_file();

    std::vector<ViewSpec> _specs;
    QPointer<QWidget> _root;
    QPointer<QStackedLayout> _stack;
    QPointer<QFrame> _notice;
    QPointer<QFrame> _team_band;
    QPointer<QLineEdit> _reason;
    // The team project the band shows; another one clears the reason typed for the last.
    QPointer<QObject> _team_shown;
    bool _closing = false;
    UserMessage _pending_notice;
};

} // namespace tmu
