/*
 * Runs the main window in two states: a start screen, where there is no store, and a workspace
 * over a store and its document. Each state builds its content under one root widget, which is
 * swapped as a whole. Opening from the start screen loads into a new document and enters the
 * workspace only after that succeeded; opening inside the workspace loads into the document
 * already there, so its views stay. The document's signals then refresh the title, the bands and
 * the undo names, while commands turn its exceptions into prompts.
 */
#include "main_window.h"

#include "appfiles/app_paths.h"
#include "appfiles/constants.h"
#include "appfiles/recent_files.h"

#include "document/document.h"
#include "model/data_store.h"
#include "model/errors.h"
#include "model/project_file.h"
#include "model/text.h"
#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/base_view.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/long_work.h"
#include "ui/kit/prompts.h"
#include "ui/kit/tmu_application.h"
#include "ui/views/compare_window.h"
#include "ui/views/routings_dialog.h"
#include "ui/views/sidebar.h"
#include "ui/views/start_screen.h"

#ifdef TMU_HAVE_TEAM_ADDRESS
#include "team/team_address.h"
#endif
#ifdef TMU_HAVE_TEAM
#include "server_dialog.h"
#include "team/team_project.h"
#include "team/team_server.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedLayout>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tmu {

namespace {

    const QString kOpenFailTitle = QStringLiteral("Could Not Open File");
    const QString kOpenFailText = QStringLiteral(
        "This file could not be opened. It may be corrupted, or in a format this version doesn't support.\n\n"
        "Details: %1");
    const QString kSaveFailTitle = QStringLiteral("Could Not Save");
    const QString kSaveFailText
        = QStringLiteral("The file could not be saved. It may be open in another program, "
                         "read-only, or the disk may be full.\n\nDetails: %1");
    const QString kLoseChanges
        = QStringLiteral("Any unsaved changes in the current project will be lost.\nContinue?");

    // A TmuError carries its text as a QString, used as it stands; any other exception offers only
    // the bytes of what(), read here as UTF-8.
    QString failure_text(const std::exception &e)
    {
        if (const auto *t = dynamic_cast<const TmuError *>(&e))
            return t->text();
        return QString::fromUtf8(e.what());
    }

    QFrame *plain_frame(QWidget *parent, const char *name)
    {
        auto *f = new QFrame(parent);
        f->setObjectName(QLatin1String(name));
        // A child widget shows its parent's background unless it fills its own, so the palette
        // colour set below would have no effect without this.
        f->setAutoFillBackground(true);
        QPalette pal = f->palette();
        pal.setColor(QPalette::Window, C(u"bg"));
        f->setPalette(pal);
        return f;
    }

    std::vector<FileFilter> open_filters()
    {
        return { { QStringLiteral("Norvanta TMU"), { QStringLiteral("*.tmu"), QStringLiteral("*.json") } },
#ifdef TMU_HAVE_TEAM
            { QStringLiteral("Team project link"), { QStringLiteral("*.tmulink") } },
#endif
            { QStringLiteral("All files"), { QStringLiteral("*.*") } } };
    }

    const QString kTeamOpenFailTitle = QStringLiteral("Could Not Open Team Project");

    // Whether path names a team project rather than a project file.
    bool names_team_project(const QString &path)
    {
#ifdef TMU_HAVE_TEAM_ADDRESS
        return team::is_team_reference(path);
#else
        // Without the address parser no path counts as a team project, so each one goes on to be
        // read as an ordinary file.
        Q_UNUSED(path);
        return false;
#endif
    }

#ifdef TMU_HAVE_TEAM
    team::TeamProject *team_of(const std::shared_ptr<Document> &doc)
    {
        // Null stands both for no document and for one that is not a team project, so callers need
        // to test only one pointer.
        return doc ? dynamic_cast<team::TeamProject *>(doc->shared()) : nullptr;
    }

    // The server in a few words for the title: host (or socket folder), port and database.
    QString server_label(const QString &shown_address)
    {
        // Host "alpha", port 5433 and path "/plant" give "alpha:5433/plant"; without port and path
        // only "alpha" is left.
        const QUrl url(shown_address);
        QString host = url.host();
        // A socket folder is not held in the host part of the address, so it is looked for among
        // the query items before falling back to localhost.
        if (host.isEmpty())
            host = QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        if (host.isEmpty())
            host = QStringLiteral("localhost");
        // QUrl gives -1 when the address states no port, and then none is shown.
        if (url.port() > 0)
            host += u':' + QString::number(url.port());
        const QString db = url.path().mid(1);
        return db.isEmpty() ? host : host + u'/' + db;
    }
#endif

} // namespace

TMUApp::TMUApp(std::vector<ViewSpec> view_specs)
    : QWidget(nullptr)
    , _specs(std::move(view_specs))
{
    // There is a callable here at all times, so call sites need no test; calling an empty
    // std::function would throw.
    _on_progress = [](const QString &, double) {};
    hide();
    QCoreApplication::processEvents();

    setWindowTitle(APP_TITLE);
    setMinimumSize(1000, 640);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, C(u"bg"));
    setPalette(pal);

    // This layout holds just the current root: _replace_root takes the old one out and puts the
    // new one in through layout().
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const QString icon = detail::resource_path({ QStringLiteral("assets"), QStringLiteral("app_icon.ico") });
    if (QFileInfo::exists(icon)) {
        // Some window managers ignore an icon set before the window is mapped.
        QTimer::singleShot(200, this, [this, icon] { setWindowIcon(QIcon(icon)); });
    }
}

// Left to the QWidget base, the root would be deleted only after the members, the store and the
// document among them, had been destroyed.
TMUApp::~TMUApp()
{
    // Views refer to the store: take them down before it goes.
    delete _root;
}

void TMUApp::start(const QString &startup_path, ProgressFn on_progress)
{
    // A progress callback means a splash is up and the caller will show the window itself, so
    // _reveal and notices are held back until this method ends. Without one the window shows
    // itself as soon as its content is built.
    _defer_reveal = bool(on_progress);
    _on_progress = on_progress ? std::move(on_progress) : [](const QString &, double) {};

    _on_progress(QStringLiteral("Loading configuration…"), 10);
    if (!startup_path.isEmpty() && QFileInfo::exists(startup_path))
        _load_and_enter(startup_path, false);
    // The store is still null when no path was given, the file does not exist or its load failed;
    // all three end on the start screen.
    if (!store) {
        _on_progress(QStringLiteral("Building interface…"), 60);
        // A handed-over file may have opened during that report.
        if (!store)
            _show_start_screen();
    }
    _on_progress(QStringLiteral("Ready."), 100);
    // Back to the empty callback: _show_view goes on reporting progress for the rest of the
    // session, when the splash that main passed in is gone.
    _on_progress = [](const QString &, double) {};
    _defer_reveal = false;
    if (!_pending_notice.title.isEmpty()) {
        // main shows the window before the event loop runs this.
        QTimer::singleShot(0, this, [this] {
            // The exchange empties the kept notice, so it is told once at most, and not at all if
            // the user is back on the start screen by then.
            const UserMessage n = std::exchange(_pending_notice, UserMessage {});
            if (store && !n.title.isEmpty())
                prompts().warning(this, n.title, n.text);
        });
    }
}

// Centres the window in the work area and cuts it to fit. A size of 1200 by 720 in an area from
// 0,0 to 1920,1040 lands at 360,160; a width of 1380 in an area 1280 wide becomes 1280 at the left
// edge.
QRect TMUApp::_center_geometry(int win_w, int win_h, int wa_l, int wa_t, int wa_r, int wa_b)
{
    const int wa_w = wa_r - wa_l;
    const int wa_h = wa_b - wa_t;
    const int w = std::min(win_w, wa_w);
    const int h = std::min(win_h, wa_h);
    const int x = wa_l + std::max(0, wa_w - w) / 2;
    const int y = wa_t + std::max(0, wa_h - h) / 2;
    return QRect(x, y, w, h);
}

void TMUApp::_size_and_center(int width, int height)
{
    QScreen *scr = QGuiApplication::primaryScreen();
    QRect wa = scr ? scr->availableGeometry() : QRect();
    // When the screen reports no usable work area, its whole size stands in, placed at the origin.
    if (wa.isEmpty() && scr)
        wa = QRect(QPoint(0, 0), scr->geometry().size());
    // At a ratio of 1.5 a width of 1200 is centred as 1800 and divided back to 1200 at the end;
    // int() drops the fractions both ways.
    const double dpr = scr ? scr->devicePixelRatio() : 1.0;
    // The arithmetic runs in physical pixels; Qt takes logical ones back.
    const int pw = int(width * dpr);
    const int ph = int(height * dpr);
    const int l = int(wa.x() * dpr), t = int(wa.y() * dpr);
    const int r = int((wa.x() + wa.width()) * dpr), b = int((wa.y() + wa.height()) * dpr);
    const QRect g = _center_geometry(pw, ph, l, t, r, b);
    setGeometry(QRect(int(g.x() / dpr), int(g.y() / dpr), int(g.width() / dpr), int(g.height() / dpr)));
}

QWidget *TMUApp::_replace_root()
{
    // The old content may be running the very callback that brought us here
    // (a sidebar menu pick, a start-screen card), so it goes at the next turn
    // of the event loop rather than now.
    if (_root) {
        _root->hide();
        layout()->removeWidget(_root);
        _root->deleteLater();
    }
    // These pointers lead into the old root, which is hidden but lives until the event loop turns.
    // Clearing them now keeps later calls off widgets that are about to go.
    _views.clear();
    sidebar = nullptr;
    _content = nullptr;
    _stack = nullptr;
    _start_sidebar = nullptr;
    _start_content = nullptr;
    _start_views.clear();

    // The new root comes without a layout. The caller gives it one: a row for the start screen, a
    // grid for the workspace.
    _root = plain_frame(this, "root");
    layout()->addWidget(_root);
    return _root;
}

void TMUApp::_reveal()
{
    show();
    raise();
    activateWindow();
}

void TMUApp::_show_start_screen()
{
    detail::seed_legacy_recent();
    // Must run before _replace_root: the old document is kept alive by a connection to the old
    // root, which is still _root at this point.
    _release_document();
    QWidget *root = _replace_root();
    _sync_title();

    // The workspace is entered maximized. That state is cleared first, so that the size and
    // position set next are those of a normal window.
    if (windowState() & Qt::WindowMaximized)
        setWindowState(windowState() & ~Qt::WindowMaximized);
    _size_and_center(1200, 720);

    auto *row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _start_sidebar = new StartSidebar(
        root, [this](const QString &name) { _start_show_view(name); }, [this] { _on_close(); });
    row->addWidget(_start_sidebar);
    _start_content = plain_frame(root, "start_content");
    auto *stack = new QStackedLayout(_start_content);
    stack->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_start_content, 1);

    _start_views.clear();
    // Selected last, because the sidebar's callback is _start_show_view, which returns at once
    // while _start_content is null.
    _start_sidebar->select(QStringLiteral("start"));

    if (!_defer_reveal)
        _reveal();
}

void TMUApp::_start_show_view(const QString &name)
{
    if (name != QLatin1String("start") || !_start_content)
        return;
    // The cast holds because _show_start_screen gives this frame a QStackedLayout and nothing
    // else.
    auto *stack = static_cast<QStackedLayout *>(_start_content->layout());
    // The first use of a name inserts an empty pointer, and slot refers to that map entry, so the
    // assignment below also stores the view for the next time.
    QPointer<QWidget> &slot = _start_views[name];
    if (!slot) {
        slot = new StartScreenView(
            _start_content, [this] { _start_new(); }, [this] { _start_open(); },
            [this](const QString &p) { _start_open_recent(p); });
#ifdef TMU_HAVE_TEAM
        static_cast<StartScreenView *>(slot.data())->set_open_server([this] { _start_open_server(); });
#endif
        stack->addWidget(slot);
    }
    stack->setCurrentWidget(slot);
    slot->raise();
    static_cast<StartScreenView *>(slot.data())->refresh_recent();
}

// Gives null until _start_show_view has built the screen, and again once _replace_root has cleared
// the map.
StartScreenView *TMUApp::start_view() const
{
    const auto it = _start_views.find(QStringLiteral("start"));
    return it == _start_views.end() ? nullptr : static_cast<StartScreenView *>(it->second.data());
}

QString TMUApp::_make_temp_file()
{
    QTemporaryFile f(QDir::tempPath() + QStringLiteral("/tmu_new_XXXXXX") + APP_EXT);
    // The project goes on living in this file after f is gone, so QTemporaryFile must not remove
    // it. Opening it replaces the XXXXXX with characters that make the name unique.
    f.setAutoRemove(false);
    if (!f.open())
        throw WriteError(QStringLiteral("Could not create a temporary file: %1").arg(f.errorString()));
    const QString path = f.fileName();
    f.close();
    return path;
}

void TMUApp::_start_new()
{
    const QString path = _make_temp_file();
    // The temporary file has no content yet. Writing an empty project into it lets _load_and_enter
    // read it like any other, and the true passed there keeps it out of the recent files.
    DataStore::_write_empty_project_file(path);
    _load_and_enter(path, true);
}

void TMUApp::_start_open()
{
    FileDialogOptions o;
    o.title = QStringLiteral("Open project…");
    o.filters = open_filters();
    o.directory = _dialog_folder();
    const QString path = prompts().open_file(this, o);
    if (!path.isEmpty())
        _load_and_enter(path, false);
}

void TMUApp::_start_open_recent(const QString &path)
{
    // Tested before the existence check, since a team entry names a project on a server and would
    // be taken for a missing file.
    if (is_team_entry(path)) {
        _open_team_reference(path);
        return;
    }
    if (!QFileInfo::exists(path)) {
        prompts().error(this, QStringLiteral("File Not Found"),
            QStringLiteral("This file no longer exists:\n%1\n\nIt will be removed from Recent Files.")
                .arg(shown_path(path)));
        // The returned list is not used: the call is made for the cleaning it does, and the
        // refresh then shows the result.
        load_recent_files();
        if (StartScreenView *v = start_view())
            v->refresh_recent();
        return;
    }
    _load_and_enter(path, false);
}

// Loads path into a new document and enters the workspace with it; true only if that happened.
// With mark_temp the file is one of the program's own, so it is neither tested as a team reference
// nor listed as recent.
bool TMUApp::_load_and_enter(const QString &path, bool mark_temp)
{
    if (!mark_temp && names_team_project(path))
        return _open_team_reference(path);
    _on_progress(QStringLiteral("Reading project file…"), 15);
    // A new document over no file yet, which then opens path: it locks the file and finds out
    // whether it may be written.
    auto s = std::make_shared<DataStore>(QString());
    auto d = std::make_shared<Document>(s);
    try {
        _busy_cursor busy(this);
        d->load(path, mark_temp ? Document::Backing::Temporary : Document::Backing::UserFile);
    } catch (const std::exception &e) {
        prompts().error(this, kOpenFailTitle, kOpenFailText.arg(failure_text(e)));
        // The window has not yet taken the new store and document, so they die here and the screen
        // the user was on stays as it was.
        return false;
    }
    if (!mark_temp)
        push_recent(path);

    _enter_workspace(std::move(s), std::move(d));
    // Comes after _enter_workspace because it reads the notice from doc, which is the new document
    // only from then on.
    _tell_notice();
    return true;
}

// The order of steps counts. The old document is released while its root is still there to keep it
// alive, _adopt then sets the store and document that _build reads, and the new root must exist
// before _build lays it out.
void TMUApp::_enter_workspace(std::shared_ptr<DataStore> s, std::shared_ptr<Document> d)
{
    _release_document();
    _adopt(std::move(s), std::move(d));
    _replace_root();
    resize(1380, 840);
    // Only layout requests are delivered here, so the new size settles without letting other
    // events in halfway through the switch.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    _build();
    sidebar->select(QStringLiteral("processes"));
    setWindowState(windowState() | Qt::WindowMaximized);
    if (!_defer_reveal)
        _reveal();
}

void TMUApp::_tell_notice()
{
    // One kept from an earlier document no longer applies.
    _pending_notice = {};
    UserMessage n = doc ? doc->take_notice() : UserMessage {};
    // While start() runs under a splash there is no visible window to put a prompt over, so the
    // notice waits in _pending_notice.
    if (_defer_reveal) {
        // Over the window, once main has shown it: start() posts it.
        _pending_notice = std::move(n);
        return;
    }
    if (!n.title.isEmpty())
        prompts().warning(this, n.title, n.text);
}

void TMUApp::_release_document()
{
    if (doc) {
        // Another project takes its place: dialogs opened on it close without saving.
        emit doc->replaced();
        // Cut after replaced has gone out and before the file is released, so that whatever the
        // document still emits no longer refreshes this window.
        disconnect(doc.get(), nullptr, this, nullptr);
        // Its lock goes now, not when the views holding it are gone.
        doc->release_file();
    }
    if ((store || doc) && _root) {
        // Views hold the document by reference; keep it until they are gone.
        std::shared_ptr<DataStore> keep_store = std::move(store);
        std::shared_ptr<Document> keep_doc = std::move(doc);
        // The captures live as long as the connection. That ends in the QObject part of the root's
        // destructor, after the QWidget part has deleted the child views, so no view outlives its
        // document.
        connect(_root, &QObject::destroyed, [keep_store, keep_doc] {});
    }
    // Already empty when moved from above; these lines serve the case where there is no root to
    // tie the document to.
    store.reset();
    doc.reset();
}

void TMUApp::_adopt(std::shared_ptr<DataStore> s, std::shared_ptr<Document> d)
{
    store = std::move(s);
    doc = std::move(d);
    // An edit's autosave is written beside the interface, which goes on at once.
    doc->write_in_background();
    // The failure arrives as an exception_ptr and is thrown again here to sort it by type: a
    // TmuError is told as unsaved work, anything else goes to the general failure report.
    connect(doc.get(), &Document::autosave_failed, this, [this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const TmuError &e) {
            report_unsaved(this, e.text());
        } catch (...) {
            report_ui_failure(std::current_exception());
        }
    });
    // Every change of the document passes here, including a load in place. The sidebar is tested
    // because it is null between _replace_root and _build.
    connect(doc.get(), &Document::changed, this, [this] {
        _sync_title();
        _sync_notice();
        _sync_team();
        if (sidebar)
            sidebar->set_undo_redo(doc->undo_name(), doc->redo_name());
    });
    _sync_title();
}

void TMUApp::_build()
{
    auto *grid = new QGridLayout(_root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The sidebar spans both rows of column 0, with the bands above the content in column 1. Only
    // row 1 and column 1 stretch, so the content gets all the spare room.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    sidebar = new Sidebar(
        _root, [this](const QString &k) { _show_view(k); }, [this] { _do_new(); }, [this] { _do_save(); },
        [this] { _do_save_as(); }, [this] { _do_open(); }, [this] { _on_close(); }, [this] { _go_home(); });
    sidebar->set_undo_redo_commands([this] { _do_undo(); }, [this] { _do_redo(); });
    sidebar->set_compare_command([this] { _do_compare(); });
    sidebar->set_routings_command([this] { _do_export_routings(); });
    if (doc)
        sidebar->set_undo_redo(doc->undo_name(), doc->redo_name());
    grid->addWidget(sidebar, 0, 0, 2, 1);

    // Over the views: the notice, hidden while the project may be written, and the team band,
    // shown while a team project is open.
    auto *bands = new QWidget(_root);
    auto *band_col = new QVBoxLayout(bands);
    band_col->setContentsMargins(0, 0, 0, 0);
    band_col->setSpacing(0);
    _notice = notice_band(bands, QString(), QStringLiteral("Save As…"), [this] { _on_notice_button(); });
    band_col->addWidget(_notice);
    _team_band = filled_frame(bands, QStringLiteral("surface2"));
    _team_band->setObjectName(QStringLiteral("team_band"));
    _team_band->setFixedHeight(34);
    auto *team_row = new QHBoxLayout(_team_band);
    team_row->setContentsMargins(16, 0, 12, 0);
    team_row->setSpacing(8);
    auto *team_text = new FitLabel(_team_band);
    style_label(team_text, 12, false, QStringLiteral("text"));
    team_text->setObjectName(QStringLiteral("team_text"));
    // With its width ignored by the layout, a long project or server name cannot force the window
    // wider.
    team_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    team_row->addWidget(team_text, 1, Qt::AlignVCenter);
    // Alt+R reaches the field from anywhere in the window.
    QLabel *reason_label = lbl(_team_band, QStringLiteral("&Reason:"), 12, true, QStringLiteral("muted"));
    team_row->addWidget(reason_label, 0, Qt::AlignVCenter);
    _reason = inp(_team_band, QString(), 260, QStringLiteral("optional: journaled with your edits"));
    _reason->setObjectName(QStringLiteral("reason_entry"));
    _reason->setFixedHeight(24);
    _reason->setClearButtonEnabled(true);
    _reason->setToolTip(QStringLiteral("Kept with every edit you make from now on, until you clear it; the "
                                       "History shows it."));
    reason_label->setBuddy(_reason);
    team_row->addWidget(_reason, 0, Qt::AlignVCenter);
    // The team project is looked up at each change, not captured, because an open in place can put
    // another one into the same document. With a plain file the text goes nowhere.
    connect(_reason, &QLineEdit::textChanged, this, [this](const QString &text) {
#ifdef TMU_HAVE_TEAM
        if (team::TeamProject *tp = team_of(doc))
            tp->set_reason(text.trimmed());
#else
        Q_UNUSED(text);
#endif
    });
    _team_band->hide();
    band_col->addWidget(_team_band);
    grid->addWidget(bands, 0, 1);
    // The document was loaded before _adopt connected its signals, so no change will announce its
    // present state; the bands are filled once by hand.
    _sync_notice();
    _sync_team();

    // Undo and redo keys belong to the workspace, and stay quiet while a dialog is open.
    auto keys = [this](const QKeySequence &key, void (TMUApp::*command)()) {
        auto *s = new QShortcut(key, _root);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, command] {
            if (!QApplication::activeModalWidget())
                (this->*command)();
        });
    };
    keys(QKeySequence(Qt::CTRL | Qt::Key_Z), &TMUApp::_do_undo);
    keys(QKeySequence(Qt::CTRL | Qt::Key_Y), &TMUApp::_do_redo);
    keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TMUApp::_do_redo);

    _content = plain_frame(_root, "content");
    // _show_view returns at once while this is null, so a view can be selected only after _build,
    // as _enter_workspace does.
    _stack = new QStackedLayout(_content);
    _stack->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(_content, 1, 1);
}

// The result points into _specs, so it is good only as long as that vector is left unchanged. Null
// means no view has this key.
const ViewSpec *TMUApp::_view_spec(const QString &key) const
{
    const auto it
        = std::find_if(_specs.begin(), _specs.end(), [&](const ViewSpec &s) { return s.key == key; });
    return it == _specs.end() ? nullptr : &*it;
}

void TMUApp::_show_view(const QString &key)
{
    if (!store || !_stack)
        return;
    _busy_cursor busy(this);
    // A reference into the map: assigning to it below stores the view, and the QPointer turns null
    // by itself if the widget is deleted.
    QPointer<BaseView> &slot = _views[key];
    if (!slot) {
        const ViewSpec *row = _view_spec(key);
        if (!row || !row->make) {
            // The lookup above has already inserted an empty slot for this key, so a key that no
            // view can be made for is taken out again.
            _views.erase(key);
            return;
        }
        _on_progress(row->progress, 50);
        // Made at the first showing and kept from then on. New, open and undo work on this same
        // document, so the view follows its changes and is not built again.
        slot = row->make(_content, *doc);
        _stack->addWidget(slot);
    }
    // Hidden views only note that a change concerned them; the one shown now catches up.
    for (auto &[k, view] : _views)
        if (view && view != slot)
            view->set_shown(false);
    slot->set_shown(true);
    _stack->setCurrentWidget(slot);
    slot->raise();
}

QString TMUApp::_dialog_folder() const
{
    return tmu::detail::dialog_folder(store && store->save_path() ? *store->save_path() : QString());
}

void TMUApp::_do_new()
{
    if (!store)
        return;
    if (!prompts().ask_yes_no(this, QStringLiteral("New Project"), kLoseChanges, PromptIcon::Warning))
        return;
    try {
        const QString path = _make_temp_file();
        _busy_cursor busy(this);
        // Works on the document already open, so unlike _start_new it needs no new root and the
        // views stay. If it throws, the user is told and the method ends there.
        doc->new_temp(path);
    } catch (const std::exception &e) {
        prompts().error(this, QStringLiteral("New Project Failed"),
            QStringLiteral("The new project could not be created.\n\nDetails: %1").arg(failure_text(e)));
        return;
    }
}

void TMUApp::_do_save()
{
    if (!store)
        return;
    try {
        _busy_cursor busy(this);
        doc->save();
    } catch (const NeedsSaveAs &) {
        // NeedsSaveAs is a request and not a failure: _do_save_as takes over and tells its own
        // result, so the sidebar's saved flash is skipped.
        _do_save_as();
        return;
    } catch (const std::exception &e) {
        prompts().error(this, kSaveFailTitle, kSaveFailText.arg(failure_text(e)));
        return;
    }
    if (sidebar)
        sidebar->flash_saved();
}

void TMUApp::_do_save_as()
{
    if (!store)
        return;
    FileDialogOptions o;
    o.title = QStringLiteral("Save as…");
    // The suffix is passed without its dot, which is the first character of APP_EXT.
    o.default_suffix = APP_EXT.mid(1);
    o.filters = { { QStringLiteral("Norvanta TMU"), { QStringLiteral("*.tmu") } },
        { QStringLiteral("JSON"), { QStringLiteral("*.json") } } };
    o.directory = _dialog_folder();
    o.file_name = store->save_path() ? QFileInfo(*store->save_path()).fileName()
                                     : detail::suggest_new_name(APP_EXT, o.directory);
    const QString path = prompts().save_file(this, o);
    if (path.isEmpty())
        return;
    try {
        _busy_cursor busy(this);
        doc->save_as(path);
    } catch (const std::exception &e) {
        prompts().error(this, kSaveFailTitle, kSaveFailText.arg(failure_text(e)));
        return;
    }
    push_recent(path);
    // A document that is still shared after save_as has only written a copy, so the message must
    // not suggest that the window now works on that file.
    if (doc->shared()) {
        prompts().info(this, QStringLiteral("Saved"),
            QStringLiteral("A copy of the team project was saved at:\n%1\n\nThis window stays on the team "
                           "project; the copy does not follow its edits.")
                .arg(shown_path(path)));
        return;
    }
    prompts().info(this, QStringLiteral("Saved"), QStringLiteral("File saved at:\n%1").arg(shown_path(path)));
}

void TMUApp::_do_open()
{
    if (!store)
        return;
    FileDialogOptions o;
    o.title = QStringLiteral("Open project…");
    o.filters = open_filters();
    o.directory = _dialog_folder();
    const QString path = prompts().open_file(this, o);
    if (path.isEmpty())
        return;
    // Asked only after a file was picked, so a cancelled dialog leads to no second question.
    if (!prompts().ask_yes_no(this, QStringLiteral("Open Project"), kLoseChanges, PromptIcon::Warning))
        return;
    _load_in_place(path);
}

void TMUApp::_do_compare()
{
    if (!store)
        return;
    FileDialogOptions o;
    o.title = QStringLiteral("Compare With…");
    // The backups stand beside the projects: one list shows both.
    o.filters = { { QStringLiteral("Norvanta TMU and backups"),
                      { QStringLiteral("*.tmu"), QStringLiteral("*.json"), QStringLiteral("*.bak") } },
        { QStringLiteral("All files"), { QStringLiteral("*.*") } } };
    o.directory = _dialog_folder();
    // The version from before this session's changes, where there is one.
    if (store->save_path() && QFileInfo::exists(DataStore::backup_path(*store->save_path())))
        o.file_name = QFileInfo(DataStore::backup_path(*store->save_path())).fileName();
    const QString path = prompts().open_file(this, o);
    if (path.isEmpty())
        return;
    Proyecto before;
    try {
        // Thrown inside the try so that a team link ends in the same prompt as a file that cannot
        // be read.
        if (names_team_project(path))
            throw LoadError(QStringLiteral("A team project link is not a project file: open the team project "
                                           "to compare it, or pull it into a file first."));
        _busy_cursor busy(this);
        read_project_file(path, before);
    } catch (const std::exception &e) {
        prompts().error(this, kOpenFailTitle, kOpenFailText.arg(failure_text(e)));
        return;
    }
    compare_with(DataStore(std::move(before)), QFileInfo(path).fileName());
}

void TMUApp::compare_with(const DataStore &before, const QString &before_name)
{
    if (!store)
        return;
    QString after_name
        = store->save_path() ? QFileInfo(*store->save_path()).fileName() : QStringLiteral("Untitled");
#ifdef TMU_HAVE_TEAM
    // A team project goes by its name on the server, as it does in the title bar.
    if (const team::TeamProject *tp = team_of(doc))
        after_name = tp->name();
#endif
    show_comparison(
        this, before, before_name, *store, after_name + QStringLiteral(" (open)"), _dialog_folder());
}

// Opens path inside the workspace. The document object stays the same, so sidebar and views are
// kept and follow its change signals, whereas _load_and_enter builds everything anew.
void TMUApp::_load_in_place(const QString &path)
{
    if (names_team_project(path)) {
        _open_team_reference(path);
        return;
    }
    // The workspace stays; on failure the store has put the previous document back.
    try {
        _busy_cursor busy(this);
        doc->load(path);
    } catch (const std::exception &e) {
        prompts().error(this, kOpenFailTitle, kOpenFailText.arg(failure_text(e)));
        return;
    }
    // Reached only after a successful load, so a file that could not be read is not added to the
    // recent files.
    push_recent(path);
    _tell_notice();
}

void TMUApp::_go_home()
{
    if (!store)
        return;
    // A temporary project gets a question of its own, which offers no saving and warns that the
    // project will be hard to find again; a project with a file of its own is asked about unsaved
    // changes instead.
    if (store->is_temp_backing()) {
        const QString text = QStringLiteral("This project has never been saved to a file.\nIf you go back to "
                                            "the Start Screen now it won't appear "
                                            "under Recent Files (use \"Open\" to find the temporary copy "
                                            "again).\n\nReturn to Start Screen anyway?");
        if (!prompts().ask_yes_no(this, QStringLiteral("Start Screen"), text, PromptIcon::Question))
            return;
    } else if (!_confirm_leave_dirty(QStringLiteral("leaving"))) {
        return;
    }
    _show_start_screen();
}

void TMUApp::_do_undo()
{
    if (!doc || !doc->can_undo())
        return;
    QString name;
    try {
        // The views follow the change events, also when the autosave then fails.
        _busy_cursor busy(this);
        // If this throws WriteError, name is never assigned. The handler takes the name from
        // redo_name() instead, because the step just undone is now the next one to redo.
        name = doc->undo();
    } catch (const WriteError &e) {
        // Done in memory all the same: the views show it, the failure is told once.
        if (sidebar)
            sidebar->flash_done(QStringLiteral("Undone: ") + doc->redo_name());
        report_unsaved(this, e.text());
        return;
    } catch (const EditRefused &e) {
        // A team project's server turned it down: nothing changed, the views show what it holds.
        prompts().error(this, e.title(), e.text());
        return;
    }
    if (sidebar)
        sidebar->flash_done(QStringLiteral("Undone: ") + name);
}

void TMUApp::_do_redo()
{
    if (!doc || !doc->can_redo())
        return;
    QString name;
    try {
        // The views follow the change events, also when the autosave then fails.
        _busy_cursor busy(this);
        // The mirror of _do_undo: when the write fails after the step was redone, that step is the
        // next one to undo, so undo_name() gives its name.
        name = doc->redo();
    } catch (const WriteError &e) {
        // Done in memory all the same: the views show it, the failure is told once.
        if (sidebar)
            sidebar->flash_done(QStringLiteral("Redone: ") + doc->undo_name());
        report_unsaved(this, e.text());
        return;
    } catch (const EditRefused &e) {
        // A team project's server turned it down: nothing changed, the views show what it holds.
        prompts().error(this, e.title(), e.text());
        return;
    }
    if (sidebar)
        sidebar->flash_done(QStringLiteral("Redone: ") + name);
}

void TMUApp::_do_export_routings()
{
    // The dialog takes the document by reference, so there has to be one. It is opened with
    // show(), which returns at once.
    if (!doc)
        return;
    (new RoutingsDialog(this, *doc))->show();
}

// True means the caller may go on: there was nothing to save, the changes were saved, or the user
// gave them up. The verb is set into both questions, so "closing" reads "Save them before
// closing?" and later "Continue closing anyway?".
bool TMUApp::_confirm_leave_dirty(const QString &verb)
{
    if (!store || !store->is_dirty())
        return true;
    const QString text = QStringLiteral(
        "This project has unsaved changes (see the \"*\" in the title bar).\n\nSave them before %1?")
                             .arg(verb);
    const Choice c
        = prompts().ask_yes_no_cancel(this, QStringLiteral("Save Changes"), text, PromptIcon::Question);
    if (c == Choice::Cancel)
        return false;
    if (c == Choice::No)
        return true;
    try {
        _busy_cursor busy(this);
        doc->save();
    } catch (const NeedsSaveAs &) {
        _do_save_as();
        // _do_save_as returns nothing, so a cancelled or failed dialog shows only in the store:
        // still dirty means the user has not saved, and the leaving stops.
        return store && !store->is_dirty();
    } catch (const std::exception &e) {
        const QString ask
            = QStringLiteral("Your changes could not be saved:\n%1\n\nContinue %2 anyway? Unsaved "
                             "changes will be lost.")
                  .arg(failure_text(e), verb);
        // A failed save does not trap the user in the project: a second question lets them leave
        // without their changes.
        return prompts().ask_yes_no(this, kSaveFailTitle, ask, PromptIcon::Warning);
    }
    return true;
}

void TMUApp::_on_close()
{
    if (_closing)
        return;
    if (!_confirm_leave_dirty(QStringLiteral("closing")))
        return;
    if (doc)
        doc->close();
    // Set before the window goes, so that a further close request asks nothing again and
    // open_from_ipc turns away files that arrive from now on.
    _closing = true;
    hide();
    // Deferred because the sidebar callback that led here may still be running. The window's
    // destroyed signal then makes main's event loop quit.
    deleteLater();
}

void TMUApp::closeEvent(QCloseEvent *event)
{
    if (_closing) {
        event->accept();
        return;
    }
    // Closing by the window frame takes the same path as the menu: the event is refused, and
    // _on_close asks and then removes the window itself. Once _closing is set the question has
    // been answered and the event passes.
    event->ignore();
    _on_close();
}

void TMUApp::open_from_ipc(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path) || _closing)
        return;
    // Long work reads the project between its steps, which take events: the file waits for it.
    if (long_work_running()) {
        // Tries again every 250 ms until the long work is over, checking anew each time that the
        // file still exists. With this window as context the timer dies along with it.
        QTimer::singleShot(250, this, [this, path] { open_from_ipc(path); });
        return;
    }
    if (!store) {
        // Shown before the load so that an error prompt has a visible window under it, and again
        // afterwards because _enter_workspace skips its own reveal while the splash is up.
        _reveal();
        _load_and_enter(path, false);
        _reveal();
        return;
    }
    _reveal();
    // Both cases ask before replacing the open project; the dirty flag only decides whether the
    // text warns of lost changes.
    const QString text = store->is_dirty()
        ? QStringLiteral("Another project file was opened externally:\n%1\n\nAny unsaved changes in the "
                         "current project will be lost.\n\nOpen it and continue?")
              .arg(shown_path(path))
        : QStringLiteral("Another project file was opened externally:\n%1\n\nOpen it and continue?")
              .arg(shown_path(path));
    if (!prompts().ask_yes_no(this, QStringLiteral("Open File"), text, PromptIcon::Warning))
        return;
    _load_in_place(path);
}

QString TMUApp::_title_text() const
{
    if (!store)
        return APP_TITLE;
#ifdef TMU_HAVE_TEAM
    // A team project is named by its project and server; it is never dirty.
    if (const team::TeamProject *tp = team_of(doc))
        return tp->name() + QStringLiteral(" — ") + server_label(tp->shown_address())
            + QStringLiteral(" [team]") + (doc->is_read_only() ? QStringLiteral(" [read-only]") : QString())
            + QStringLiteral(" — ") + APP_TITLE;
#endif
    const QString name
        = store->save_path() ? QFileInfo(*store->save_path()).fileName() : QStringLiteral("Untitled");
    // Said where the user looks first, before any edit fails to reach the file.
    const QString read_only
        = doc && doc->is_read_only() && store->save_path() ? QStringLiteral(" [read-only]") : QString();
    // A changed file "plan.tmu" that cannot be written reads "*plan.tmu [read-only] — " followed
    // by the program title.
    return (store->is_dirty() ? QStringLiteral("*") : QString()) + name + read_only + QStringLiteral(" — ")
        + APP_TITLE;
}

void TMUApp::_sync_notice()
{
    if (!_notice)
        return;
    const QString why = doc ? doc->read_only_reason() : QString();
    // An empty reason means the project may be written, so the band goes away.
    if (why.isEmpty()) {
        _notice->hide();
        return;
    }
    // The wording for a plain file, where edits live on in memory. The team cases below replace
    // the text, and only a lost connection replaces the button too.
    QString text = QStringLiteral("Read-only: %1. Changes are kept in memory only; use Save As to keep "
                                  "them in another file.")
                       .arg(why);
    QString button = QStringLiteral("Save As…");
#ifdef TMU_HAVE_TEAM
    // A team project takes no edit at all while it says so: nothing is kept to be saved later.
    if (const team::TeamProject *tp = team_of(doc)) {
        // The server's words may end a sentence of their own.
        QString words = why;
        // The texts below add their own full stop: "Access denied." is cut to "Access denied" and
        // shown as "Read-only: Access denied."
        while (words.endsWith(u'.'))
            words.chop(1);
        switch (tp->state()) {
        case team::TeamProject::State::Lost:
            text = QStringLiteral(
                "Team server unreachable: reconnecting… No edit is accepted until it is back.");
            // _on_notice_button tests for this same state, so the two must change together or the
            // button will not do what it says.
            button = QStringLiteral("Reconnect");
            break;
        case team::TeamProject::State::Broken:
            text
                = QStringLiteral("Read-only: %1. No edit is accepted; open the project from the server again "
                                 "to go on.")
                      .arg(words);
            break;
        case team::TeamProject::State::Connected:
            text = QStringLiteral("Read-only: %1.").arg(words);
            break;
        }
    }
#endif
    // Label and button are found by object name and used without a test, so these names must match
    // the ones notice_band gives them.
    auto *label = _notice->findChild<QLabel *>(QStringLiteral("notice_text"));
    label->setText(text);
    label->setToolTip(text);
    _notice->findChild<QPushButton *>(QStringLiteral("notice_button"))->setText(button);
    _notice->show();
}

void TMUApp::_on_notice_button()
{
#ifdef TMU_HAVE_TEAM
    // The state is read at the click and not from the button's text, since the connection may have
    // come back or broken for good in the meantime.
    if (team::TeamProject *tp = team_of(doc); tp && tp->state() == team::TeamProject::State::Lost) {
        _busy_cursor busy(this);
        tp->reconnect_now();
        return;
    }
#endif
    _do_save_as();
}

void TMUApp::_sync_team()
{
#ifdef TMU_HAVE_TEAM
    team::TeamProject *tp = team_of(doc);
    if (sidebar) {
        // Opening from a server is offered at all times. An empty publish command goes to the
        // sidebar for a team project, which is on a server already.
        sidebar->set_team_commands([this] { _do_open_server(); },
            tp ? Sidebar::Command {} : Sidebar::Command { [this] { _do_publish(); } });
        // The History entry: a file has no journal.
        sidebar->set_team_project(tp != nullptr);
    }
    if (!_team_band)
        return;
    if (!tp) {
        _team_band->hide();
        // Forgotten so that the next team project counts as new, even if it happens to get the
        // same address in memory.
        _team_shown = nullptr;
        return;
    }
    if (_team_shown != tp) {
        // Another team project: the reason typed for the last one does not carry over.
        _team_shown = tp;
        // If there was text, clearing it emits textChanged, and the handler from _build then sets
        // an empty reason on the new project as well.
        _reason->clear();
    }
    // How the connection is protected, in a word; the tooltip says it whole.
    QString marker;
    switch (tp->tls_state()) {
    case team::PgConnection::Tls::Verified:
    case team::PgConnection::Tls::CaVerified:
        marker = QStringLiteral("🔒 encrypted");
        break;
    case team::PgConnection::Tls::Encrypted:
        marker = QStringLiteral("encrypted, server not verified");
        break;
    case team::PgConnection::Tls::Plain:
        // An unencrypted connection over a local socket does not leave the machine, so it is
        // marked as local and not as unprotected.
        marker = tp->over_local_socket() ? QStringLiteral("local") : QStringLiteral("not encrypted");
        break;
    }
    const QString text = QStringLiteral("👥  Team project “%1” on %2  ·  signed in as %3  ·  %4")
                             .arg(tp->name(), server_label(tp->shown_address()), tp->login(), marker);
    auto *label = _team_band->findChild<QLabel *>(QStringLiteral("team_text"));
    label->setText(text);
    label->setToolTip(
        tp->shown_address() + u'\n' + connection_security_text(tp->tls_state(), tp->over_local_socket()));
    // The reason is kept with edits, so the field is of no use while this project may not be
    // edited.
    _reason->setEnabled(tp->may_edit());
    _team_band->show();
#endif
}

QString TMUApp::_last_server_address()
{
    try {
        // The first team entry in the list's order wins. The result only fills in the server
        // dialog's address field, so finding none is no error.
        for (const RecentFile &e : load_recent_files())
            if (is_team_entry(e.path_full))
                return e.path;
    } catch (...) {
        // A list that cannot be cleaned leaves the field empty.
    }
    return {};
}

bool TMUApp::_open_team_reference(const QString &text)
{
#ifdef TMU_HAVE_TEAM_ADDRESS
    // The text may come from a file dialog, the recent files or another instance. It is parsed in
    // full before anything is opened, so a bad reference leaves the current project alone.
    team::TeamReference ref;
    try {
        ref = team::team_reference(text);
    } catch (const team::ReferenceError &e) {
        prompts().error(this, kTeamOpenFailTitle, e.text());
        return false;
    }
#ifdef TMU_HAVE_TEAM
    // A reference brings no password, so it starts out empty and with_password sees to the rest.
    return _open_team(ref.address, ref.project, QString(), this);
#else
    // This build can read a reference but not open it, so the message is made from the parsed
    // parts.
    prompts().error(this, kTeamOpenFailTitle, team::no_team_projects_text(ref));
    return false;
#endif
#else
    Q_UNUSED(text);
    prompts().error(
        this, kTeamOpenFailTitle, QStringLiteral("Team projects are not available in this build."));
    return false;
#endif
}

#ifdef TMU_HAVE_TEAM

bool TMUApp::_open_team(const QString &address, const QString &project, QString password, QWidget *asker)
{
    // In the workspace the document stays and takes the team project; from the start screen a new
    // one is made. Either way nothing changes when the server refuses.
    const bool in_place = bool(store) && bool(sidebar);
    // In the workspace s and d are the live store and document, so open_in below acts directly on
    // what the views show.
    std::shared_ptr<DataStore> s = in_place ? store : std::make_shared<DataStore>(QString());
    std::shared_ptr<Document> d = in_place ? doc : std::make_shared<Document>(s);
    try {
        // The busy cursor while connecting only, not over the password prompt.
        const bool opened = with_password(asker, address, password, [&](const QString &pw) {
            _busy_cursor busy(this);
            team::TeamProject::open_in(*d, address, project, pw);
        });
        // Nothing was opened and no error was raised, so the method ends without a message and
        // without a recent entry.
        if (!opened)
            return false;
    } catch (const team::TeamError &e) {
        // The prompt belongs to asker, which is the open server dialog where there is one, so it
        // does not end up behind it.
        prompts().error(asker, kTeamOpenFailTitle,
            QStringLiteral("Team project \"%1\" could not be opened.\n\n%2").arg(project, e.text()));
        return false;
    }
    // The address as typed holds no password (the dialog and the references refuse one).
    push_recent(team::format_team_reference({ address, project }));
    // Views, bands and title are already tied to this document and follow its signals, so there is
    // nothing to rebuild.
    if (in_place)
        return true;
    _enter_workspace(std::move(s), std::move(d));
    return true;
}

void TMUApp::_start_open_server()
{
    auto *dialog = new ServerDialog(
        this, ServerDialog::Mode::Open, _last_server_address(), QString(), [this](const ServerChoice &c) {
            // Runs while the server dialog may still be open. Prompts must stand over that modal
            // window; this one is the parent only when there is none.
            QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
            return _open_team(c.address, c.project, c.password, over);
        });
    dialog->show();
}

void TMUApp::_do_open_server()
{
    if (!store)
        return;
    auto *dialog = new ServerDialog(
        this, ServerDialog::Mode::Open, _last_server_address(), QString(), [this](const ServerChoice &c) {
            QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
            // Tested when the user has chosen a project, not when the dialog opens, so the answer
            // fits the state of the store at that moment.
            if (store->is_dirty()
                && !prompts().ask_yes_no(
                    over, QStringLiteral("Open Team Project"), kLoseChanges, PromptIcon::Warning))
                return false;
            return _open_team(c.address, c.project, c.password, over);
        });
    dialog->show();
}

void TMUApp::_do_publish()
{
    // A document that is shared already lives on a server, so there is nothing to publish.
    if (!store || !doc || doc->shared())
        return;
    // Suggests the file's name less its last suffix, so "mill.v2.tmu" gives "mill.v2". A temporary
    // file has a made-up name, and the field starts empty.
    const QString name = store->save_path() && !store->is_temp_backing()
        ? QFileInfo(*store->save_path()).completeBaseName()
        : QString();
    auto *dialog = new ServerDialog(
        this, ServerDialog::Mode::Publish, _last_server_address(), name, [this](const ServerChoice &c) {
            QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
            // The choice is const, so with_password works on a copy; _open_team later starts from
            // the same variable.
            QString password = c.password;
            try {
                const bool pushed = with_password(over, c.address, password, [&](const QString &pw) {
                    _busy_cursor busy(this);
                    // This connection serves the push alone and ends with the lambda. _open_team
                    // makes its own afterwards.
                    const team::PgConnection conn = team::PgConnection::open(c.address, pw);
                    team::push_project(conn, c.project, store->proyecto());
                });
                if (!pushed)
                    return false;
            } catch (const team::TeamError &e) {
                prompts().error(over, QStringLiteral("Could Not Publish"),
                    QStringLiteral("The project was not published.\n\n%1").arg(e.text()));
                return false;
            }
            // Noted before _open_team, which puts the team project into this same store. Should
            // that step fail, the result is still true, because the project is on the server by
            // now and only the window stayed behind.
            const QString file = store->save_path() && !store->is_temp_backing()
                ? shown_path(*store->save_path())
                : QString();
            // Published: the window goes over to the team project, which from now on is the one edited.
            if (!_open_team(c.address, c.project, password, over))
                return true;
            const QString text
                = QStringLiteral(
                    "The project is now team project \"%1\" on the server, and this window edits it "
                    "there.%2")
                      .arg(c.project,
                          file.isEmpty()
                              ? QString()
                              : QStringLiteral("\n\nThe file %1 stays as it was; it does not follow the "
                                               "team project's edits.")
                                    .arg(file));
            // Over the window, once the dialog is gone.
            QTimer::singleShot(
                0, this, [this, text] { prompts().info(this, QStringLiteral("Published"), text); });
            return true;
        });
    dialog->show();
}

#else

// The class declares these in every build, so they need a body here too; without team support no
// command is wired to them.
void TMUApp::_start_open_server() { }
void TMUApp::_do_open_server() { }
void TMUApp::_do_publish() { }

#endif

void TMUApp::_sync_title()
{
    // Called at every change of the document, while the text seldom differs, so the window is
    // touched only when it does.
    const QString t = _title_text();
    if (windowTitle() != t)
        setWindowTitle(t);
}

} // namespace tmu
