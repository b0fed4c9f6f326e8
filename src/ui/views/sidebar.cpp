/*
 * Builds the workspace sidebar from the NAV table and runs its navigation, its pop-up File menu
 * and its collapsed state. A click on an entry moves the highlight, stores the key and then calls
 * the owner's callback. The File menu is a separate top-level window, built anew for each opening
 * and dropped on closing, so the commands and the undo and redo names are kept in the Sidebar and
 * put into each new menu. Hovering over the File button, the menu or its items feeds one pair of
 * enter and leave handlers, which share a single closing timer.
 */
#include "sidebar.h"

#include "appfiles/app_paths.h"
#include "appfiles/constants.h"
#include "style/palette.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"
#include "ui/kit/tmu_application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace tmu {

namespace {

    const QString kFileText = QStringLiteral("  📁  File  ▸");
    const QString kSavedText = QStringLiteral("  ✓  Saved!");
    const QString kCollapseText = QStringLiteral("◀  Collapse menu");
    const QString kExpandText = QStringLiteral("▶");
    const char *const kLine = "#334155";

    // A 1 px rule across its parent, inside side margins.
    QWidget *rule(QWidget *parent)
    {
        auto *line = new QWidget(parent);
        line->setFixedHeight(1);
        fill_bg(line, QString::fromLatin1(kLine));
        return line;
    }

    void add_with_margins(QVBoxLayout *col, QWidget *w, int side, int above, int below)
    {
        // The columns here use zero spacing, so each widget gets a small layout of its own to
        // carry its margins. The outer column takes ownership of that layout.
        auto *box = new QVBoxLayout();
        box->setContentsMargins(side, above, side, below);
        box->addWidget(w);
        col->addLayout(box);
    }

    void set_align_left(QPushButton *b, bool left)
    {
        // This replaces the button's whole style sheet, and left = false empties it. A button that
        // must keep style rules of its own cannot go through here.
        b->setStyleSheet(left ? QStringLiteral("QPushButton { text-align: left; }") : QString());
    }

    void restyle(QPushButton *b, const QString &fg, const QString &tc)
    {
        // Changing a dynamic property does not make Qt style the widget again. The unpolish and
        // polish pair forces that, and without it the button could keep its former colours.
        b->setProperty("tmu_fg", fg);
        b->setProperty("tmu_tc", tc);
        b->style()->unpolish(b);
        b->style()->polish(b);
        b->update();
    }

} // namespace

// ---------------------------------------------------------------------------

LogoBand::LogoBand(QWidget *parent, QSize logo_size)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("logo_band"));
    setFixedHeight(84);
    fill_bg(this, QStringLiteral("#0f172a"));
    const QImage img(
        detail::resource_path({ QStringLiteral("assets"), QStringLiteral("Logo Splash Screen.png") }));
    // The image is stretched to exactly logo_size, whatever its own proportions. If it cannot be
    // loaded, _logo stays null, and paintEvent takes that as the sign to draw the wordmark.
    if (!img.isNull())
        _logo = QPixmap::fromImage(img.scaled(logo_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void LogoBand::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!_logo.isNull()) {
        // A 192 x 56 logo in the 240 x 84 band lands at (24, 14). When the sidebar is collapsed to
        // 40 px, x becomes -76, so the strip shows the middle of the logo.
        p.drawPixmap((width() - _logo.width()) / 2, (height() - _logo.height()) / 2, _logo);
        return;
    }
    auto centred = [&](const QString &text, int px, bool bold, const QColor &colour, double rel_y) {
        QFont f = font();
        f.setPixelSize(px);
        f.setBold(bold);
        p.setFont(f);
        p.setPen(colour);
        const int h = QFontMetrics(f).height();
        // rel_y places the middle of the line as a share of the band's height. With 84 px, 0.42
        // gives y = 35 and 0.76 gives y = 63, and half the font's height is then taken off to get
        // the top.
        const QRect r(0, int(height() * rel_y) - h / 2, width(), h);
        p.drawText(r, Qt::AlignCenter, text);
    };
    centred(QStringLiteral("Norvanta"), 22, true, QColor(QStringLiteral("#29B6F6")), 0.42);
    centred(QStringLiteral("Labor Standards"), 10, false, C(u"sb_muted"), 0.76);
}

// ---------------------------------------------------------------------------

// The File menu window. It watches the whole application while open so that
// a press anywhere outside it, or Escape, closes it; that press is eaten, as a
// grabbed menu would. A press on the File button is the button's own: its click
// decides (the menu may have opened on the way in, under the pointer that clicks).
class FileMenu : public QFrame {
public:
    // The menu has no parent widget, so Qt's object tree does not delete it; the Sidebar has to.
    // WA_DeleteOnClose is off for the same reason: _hide_file_menu decides when the object goes.
    explicit FileMenu(Sidebar *owner)
        : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , _owner(owner)
    {
        setObjectName(QStringLiteral("file_menu"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        fill_bg(this, QStringLiteral("sb_bg"));
        setFocusPolicy(Qt::StrongFocus);
    }

    // Covers a menu deleted while still open, as when the Sidebar is destroyed. Removing a filter
    // that unwatch() has already removed does nothing.
    ~FileMenu() override { qApp->removeEventFilter(this); }

    void watch() { qApp->installEventFilter(this); }
    void unwatch() { qApp->removeEventFilter(this); }

protected:
    void enterEvent(QEnterEvent *) override
    {
        if (_owner)
            _owner->_on_menu_enter();
    }
    void leaveEvent(QEvent *) override
    {
        if (_owner)
            _owner->_on_menu_leave();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A closed menu waits for deleteLater and can outlive the Sidebar for a moment. The
        // QPointer is null by then, so each handler tests it first.
        if (!_owner)
            return false;
        if (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::NonClientAreaMouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(event);
            // An application-wide filter also sees a press on its way to the native window object,
            // before it reaches a widget. Only the delivery to a widget is judged here. Presses of
            // other buttons pass through and leave the menu open.
            if (me->button() != Qt::LeftButton || !watched->isWidgetType())
                return false;
            if (watched == _owner->file_button())
                return false;
            // Edges count as inside.
            const QRect r = frameGeometry().adjusted(0, 0, 1, 1);
            // QRect's right edge is left + width - 1, so the one pixel added above makes a press
            // at exactly left + width, or top + height, count as inside.
            if (!r.contains(me->globalPosition().toPoint())) {
                _owner->_hide_file_menu();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            // There is no widget test for keys: the first object to receive Escape closes the
            // menu, and the key goes no further. Other keys travel on as usual.
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                _owner->_hide_file_menu();
                return true;
            }
        }
        return false;
    }

private:
    QPointer<Sidebar> _owner;
};

// ---------------------------------------------------------------------------

const std::vector<Sidebar::NavRow> Sidebar::NAV = {
    { QStringLiteral("CONFIGURATION"), QString() },
    { QStringLiteral("  🏭  Resources"), QStringLiteral("resources") },
    { QStringLiteral("  🗺   Processes & TMU"), QStringLiteral("processes") },
    { QStringLiteral("  🔩  Part Numbers & Routing"), QStringLiteral("parts") },
    { QStringLiteral("  📋  Attributes"), QStringLiteral("attributes") },
    { QStringLiteral("  ⚙   Factors"), QStringLiteral("factors") },
    { QStringLiteral("ANALYSIS"), QString() },
    { QStringLiteral("  📊  Labor Calculation"), QStringLiteral("labor") },
    { QStringLiteral("  📈  Standards × Part"), QStringLiteral("standards") },
    { QStringLiteral("  📋  Summary Table"), QStringLiteral("summary") },
    { QStringLiteral("  ⚖   Line Balance"), QStringLiteral("lines") },
    { QStringLiteral("  🕘  History"), QStringLiteral("history"), true },
};

// Returns false when the desktop refuses the request, which _on_open_log_folder turns into an
// error message.
std::function<bool(const QString &)> Sidebar::open_folder
    = [](const QString &folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

Sidebar::Sidebar(QWidget *parent, std::function<void(const QString &)> on_select, Command on_new,
    Command on_save, Command on_save_as, Command on_open, Command on_exit, Command on_home)
    : QFrame(parent)
    , _on_select(std::move(on_select))
    , _on_new(std::move(on_new))
    , _on_save(std::move(on_save))
    , _on_save_as(std::move(on_save_as))
    , _on_open(std::move(on_open))
    , _on_exit(std::move(on_exit))
    , _on_home(std::move(on_home))
{
    setObjectName(QStringLiteral("sidebar"));
    // The timers must exist before _build(), because the hover handlers it connects use
    // _hide_timer without a null check.
    _hide_timer = new QTimer(this);
    _hide_timer->setSingleShot(true);
    _hide_timer->setInterval(kMenuCloseDelayMs);
    connect(_hide_timer, &QTimer::timeout, this, [this] { _hide_file_menu(); });
    _flash_timer = new QTimer(this);
    _flash_timer->setSingleShot(true);
    _flash_timer->setInterval(kSavedFlashMs);
    connect(_flash_timer, &QTimer::timeout, this, [this] {
        _feedback.clear();
        _file_btn->setText(kFileText);
    });
    _build();
}

Sidebar::~Sidebar()
{
    // The menu is a window without a parent, so it would outlive the sidebar if it were still
    // open. Deleting a null pointer does nothing.
    delete _menu;
}

// Stacks the logo band, the navigation section and the collapse footer. _toggle relies on this
// order, since it swaps whatever sits at index 1 of _col.
void Sidebar::_build()
{
    fill_bg(this, QStringLiteral("sb_bg"));
    setFixedWidth(kWidth);
    _col = new QVBoxLayout(this);
    _col->setContentsMargins(0, 0, 0, 0);
    _col->setSpacing(0);

    _logo_band = new LogoBand(this, QSize(192, 56));
    _col->addWidget(_logo_band);

    _nav = new QWidget(this);
    _nav->setObjectName(QStringLiteral("nav_section"));
    fill_bg(_nav, QStringLiteral("sb_bg"));
    auto *nav = new QVBoxLayout(_nav);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    for (const NavRow &row : NAV) {
        if (row.key.isEmpty()) {
            add_with_margins(nav, rule(_nav), 14, 14, 2);
            auto *head = lbl(_nav, row.text, 10, true, QStringLiteral("sb_muted"));
            auto *box = new QHBoxLayout();
            box->setContentsMargins(18, 4, 0, 0);
            box->addWidget(head);
            nav->addLayout(box);
            continue;
        }
        // The click handler keeps its own copy of the key, which is also the button's key in
        // _buttons and the end of its object name, such as nav_parts. Keys in NAV must therefore
        // be unique.
        const QString key = row.key;
        // "&" would mark a shortcut letter on a button; the text shows it as written.
        QPushButton *b = btn(
            _nav, QString(row.text).replace(QLatin1Char('&'), QStringLiteral("&&")),
            [this, key] { _click(key); }, kWidth - 16, QStringLiteral("sb_bg"), QStringLiteral("sb_hover"),
            QStringLiteral("sb_text"), 13);
        b->setObjectName(QStringLiteral("nav_") + key);
        b->setFixedHeight(40);
        set_align_left(b, true);
        // Two side margins of 8 px and a button of kWidth - 16 = 224 px fill the sidebar's 240 px
        // exactly.
        add_with_margins(nav, b, 8, 2, 2);
        _buttons[key] = b;
        // Team-only entries start hidden and appear once set_team_project(true) is called.
        b->setVisible(!row.team_only);
    }
    add_with_margins(nav, rule(_nav), 14, 8, 6);
    _file_btn = btn(
        _nav, kFileText, [this] { _toggle_file_menu(); }, kWidth - 16, QStringLiteral("sb_bg"),
        QStringLiteral("sb_hover"), QStringLiteral("sb_text"), 12);
    _file_btn->setObjectName(QStringLiteral("file_button"));
    QFont bold = _file_btn->font();
    bold.setBold(true);
    _file_btn->setFont(bold);
    _file_btn->setFixedHeight(36);
    set_align_left(_file_btn, true);
    // Hovering over File opens the menu, so its enter and leave events are routed to eventFilter
    // below.
    _file_btn->installEventFilter(this);
    add_with_margins(nav, _file_btn, 8, 0, 2);
    auto *version
        = lbl(_nav, QStringLiteral("Norvanta  ·  v") + APP_VERSION, 10, false, QStringLiteral("sb_muted"));
    version->setObjectName(QStringLiteral("version_label"));
    version->setAlignment(Qt::AlignCenter);
    add_with_margins(nav, version, 0, 4, 6);
    // Takes up the spare height, so that the rows stay together at the top of the section.
    nav->addStretch(1);
    _col->addWidget(_nav, 1);

    add_with_margins(_col, rule(this), 14, 0, 0);
    _collapse_btn = btn(
        this, kCollapseText, [this] { _toggle(); }, kWidth - 16, QStringLiteral("sb_bg"),
        QStringLiteral("sb_hover"), QStringLiteral("sb_muted"), 11);
    _collapse_btn->setObjectName(QStringLiteral("collapse_button"));
    _collapse_btn->setFixedHeight(34);
    set_align_left(_collapse_btn, true);
    add_with_margins(_col, _collapse_btn, 8, 2, 6);
}

void Sidebar::set_team_project(bool team)
{
    for (const NavRow &row : NAV)
        if (row.team_only)
            if (QPushButton *b = entry_button(row.key))
                b->setVisible(team);
}

// Gives nullptr for an unknown key. Headings have no button and the empty key is never stored, so
// asking for the empty _active at the start is harmless.
QPushButton *Sidebar::entry_button(const QString &key) const
{
    const auto it = _buttons.find(key);
    return it == _buttons.end() ? nullptr : it->second;
}

QWidget *Sidebar::file_menu() const
{
    return _menu.data();
}

bool Sidebar::is_close_pending() const
{
    return _hide_timer->isActive();
}

void Sidebar::_style_entry(QPushButton *b, bool active)
{
    if (active)
        restyle(b, QStringLiteral("sb_active"), QStringLiteral("white"));
    else
        restyle(b, QStringLiteral("sb_bg"), QStringLiteral("sb_text"));
}

void Sidebar::select(const QString &key)
{
    _click(key);
}

// Every selection, by mouse or through select(), passes here. Choosing the current entry again
// still calls the callback. A key without a button clears the old highlight, becomes the active
// key and is passed on all the same.
void Sidebar::_click(const QString &key)
{
    if (QPushButton *old = entry_button(_active))
        _style_entry(old, false);
    if (QPushButton *b = entry_button(key))
        _style_entry(b, true);
    // Stored before the callback runs, so that code called from it reads the new key from
    // active_key().
    _active = key;
    if (_on_select)
        _on_select(key);
}

void Sidebar::_toggle()
{
    if (_expanded) {
        // The menu is placed beside the File button, which is about to be hidden. While collapsed,
        // _show_file_menu refuses to open another.
        _hide_file_menu();
        _nav->hide();
        // Taking the section out of the layout leaves it a child of the sidebar, so its buttons
        // and the pointers in _buttons stay valid. The stretch put in next occupies the same index
        // 1.
        _col->removeWidget(_nav);
        // Keep the footer directly below the logo band.
        _col->insertStretch(1, 1);
        setFixedWidth(kCollapsedWidth);
        _collapse_btn->setText(kExpandText);
        _collapse_btn->setFixedWidth(kCollapsedWidth - 16);
        set_align_left(_collapse_btn, false);
        _expanded = false;
    } else {
        // Index 1 holds the stretch added on collapsing. takeAt hands over its ownership, so it
        // has to be deleted here.
        QLayoutItem *stretch = _col->takeAt(1);
        delete stretch;
        _col->insertWidget(1, _nav, 1);
        _nav->show();
        setFixedWidth(kWidth);
        _collapse_btn->setText(kCollapseText);
        _collapse_btn->setFixedWidth(kWidth - 16);
        set_align_left(_collapse_btn, true);
        _expanded = true;
    }
}

// Starting a timer that is already running restarts it, so a second message within the 1500 ms
// gets its full time. When the timer runs out, it clears _feedback and restores the File text.
void Sidebar::flash_saved()
{
    _feedback = kSavedText;
    _file_btn->setText(kSavedText);
    _flash_timer->start();
}

void Sidebar::flash_done(const QString &what)
{
    // The full text is kept for feedback(), while the button shows it shortened to its own width
    // less 16 px.
    _feedback = QStringLiteral("  ✓  ") + what;
    _file_btn->setText(
        _file_btn->fontMetrics().elidedText(_feedback, Qt::ElideRight, _file_btn->width() - 16));
    _flash_timer->start();
}

// A menu copies its commands when it is built, so a change made while one is open takes effect at
// the next opening.
void Sidebar::set_undo_redo_commands(Command on_undo, Command on_redo)
{
    _on_undo = std::move(on_undo);
    _on_redo = std::move(on_redo);
}

void Sidebar::set_team_commands(Command on_open_server, Command on_publish)
{
    _on_open_server = std::move(on_open_server);
    _on_publish = std::move(on_publish);
}

void Sidebar::set_undo_redo(const QString &undo_name, const QString &redo_name)
{
    _undo_name = undo_name;
    _redo_name = redo_name;
    // With no menu open, storing the names is enough: _show_file_menu passes them in again when it
    // builds the next one.
    if (!_menu)
        return;
    auto sync = [](QPushButton *b, const QString &icon, const QString &verb, const QString &name) {
        if (!b)
            return;
        const QString full = name.isEmpty() ? verb : verb + u' ' + name;
        const QString text = QStringLiteral("  ") + icon + QStringLiteral("  ") + full;
        // The item widens to show the edit's name; a very long one is cut, the tip holds it whole.
        const int width = std::clamp(b->fontMetrics().horizontalAdvance(text) + 24, 190, 360);
        // The text gets 24 px of room within 190 to 360 px. An advance of 150 gives 190, 250 gives
        // 274 and 400 gives 360. Shortening starts at width - 12, so at the 360 px limit only a
        // text wider than 348 px is cut.
        b->setFixedWidth(width);
        b->setText(b->fontMetrics().elidedText(text, Qt::ElideRight, width - 12));
        b->setToolTip(full);
        b->setEnabled(!name.isEmpty());
    };
    sync(_menu->findChild<QPushButton *>(QStringLiteral("menu_Undo")), QStringLiteral("↶"),
        QStringLiteral("Undo"), _undo_name);
    sync(_menu->findChild<QPushButton *>(QStringLiteral("menu_Redo")), QStringLiteral("↷"),
        QStringLiteral("Redo"), _redo_name);
    _menu->adjustSize();
}

void Sidebar::_toggle_file_menu()
{
    // The pointer that clicks File has just opened the menu by passing over it: that first click
    // means "open" and keeps it open. Only a click on a menu the user has already clicked open
    // closes it.
    if (_menu && _menu_clicked) {
        _hide_file_menu();
        return;
    }
    _show_file_menu();
    // Set after the call, because _show_file_menu clears the flag when it builds a menu. A menu
    // already opened by hovering is left as it is and only marked, so the next click on File
    // closes it.
    _menu_clicked = _menu != nullptr;
}

// Does nothing when a menu is already open or the sidebar is collapsed, so the hover handlers may
// call it freely.
void Sidebar::_show_file_menu()
{
    if (_menu || !_expanded)
        return;
    _menu_clicked = false;
    auto *menu = new FileMenu(this);
    auto *outer = new QVBoxLayout(menu);
    outer->setContentsMargins(1, 1, 1, 1);
    auto *frame = new QFrame(menu);
    frame->setObjectName(QStringLiteral("file_menu_frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#file_menu_frame { background: %1; border: 1px solid %2;"
                                        " border-radius: 8px; }")
                             .arg(C.hex(u"sb_bg"), QString::fromLatin1(kLine)));
    outer->addWidget(frame);
    auto *col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(0);

    struct Item {
        QString icon, text;
        Command cmd;
        bool danger;
        bool separator;
    };
    std::vector<Item> items = {
        { QStringLiteral("🏠"), QStringLiteral("Start Screen"), _on_home, false, false },
        { QStringLiteral("🆕"), QStringLiteral("New"), _on_new, false, false },
        { QStringLiteral("💾"), QStringLiteral("Save"), _on_save, false, false },
        { QStringLiteral("💾"), QStringLiteral("Save As"), _on_save_as, false, false },
        { QStringLiteral("📂"), QStringLiteral("Open"), _on_open, false, false },
    };
    if (_on_compare)
        items.push_back({ QStringLiteral("⚖"), QStringLiteral("Compare With…"), _on_compare, false, false });
    if (_on_open_server)
        items.push_back(
            { QStringLiteral("🌐"), QStringLiteral("Open from Server…"), _on_open_server, false, false });
    if (_on_publish)
        items.push_back(
            { QStringLiteral("📤"), QStringLiteral("Publish to Server…"), _on_publish, false, false });
    if (_on_export_routings)
        items.push_back(
            { QStringLiteral("🏭"), QStringLiteral("Export Routings…"), _on_export_routings, false, false });
    // Undo and Redo are in every menu, even without a command, because their state shows by being
    // enabled or disabled. The optional items above go in before them.
    const std::vector<Item> rest = {
        { QStringLiteral("↶"), QStringLiteral("Undo"), _on_undo, false, false },
        { QStringLiteral("↷"), QStringLiteral("Redo"), _on_redo, false, false },
        { {}, {}, {}, false, true },
        { QStringLiteral("📄"), QStringLiteral("Open Log Folder"), [this] { _on_open_log_folder(); }, false,
            false },
        { {}, {}, {}, false, true },
        { QStringLiteral("✕"), QStringLiteral("Exit"), _on_exit, true, false },
    };
    items.insert(items.end(), rest.begin(), rest.end());
    for (const Item &it : items) {
        if (it.separator) {
            add_with_margins(col, rule(frame), 10, 4, 4);
            continue;
        }
        const Command cmd = it.cmd;
        QPushButton *b = it.danger ? btn(
                             frame, QStringLiteral("  ") + it.icon + QStringLiteral("  ") + it.text,
                             [this, cmd] { _pick(cmd); }, 190, QStringLiteral("sb_bg"),
                             QStringLiteral("#7f1d1d"), QStringLiteral("#f87171"), 12)
                                   : btn(
                                       frame, QStringLiteral("  ") + it.icon + QStringLiteral("  ") + it.text,
                                       [this, cmd] { _pick(cmd); }, 190, QStringLiteral("sb_bg"),
                                       QStringLiteral("sb_hover"), QStringLiteral("sb_text"), 12);
        // set_undo_redo finds its two items by the names menu_Undo and menu_Redo, so changing
        // those texts here means changing the lookups too.
        b->setObjectName(QStringLiteral("menu_") + it.text);
        b->setFixedHeight(34);
        // The red item adds the alignment to the style sheet it already has, which set_align_left
        // would overwrite.
        if (it.danger)
            b->setStyleSheet(b->styleSheet() + QStringLiteral(" QPushButton { text-align: left; }"));
        else
            set_align_left(b, true);
        // Moving from one item to the next sends a leave and then an enter: the first starts the
        // closing timer and the second stops it.
        b->installEventFilter(this);
        add_with_margins(col, b, 6, 2, 2);
    }

    // set_undo_redo works through _menu and returns at once when it is null, so the pointer is
    // lent for this one call. The sizes it sets must be in place before the position is worked
    // out.
    _menu = menu;
    set_undo_redo(_undo_name, _redo_name);
    _menu = nullptr;
    menu->adjustSize();
    const QPoint side = mapToGlobal(QPoint(0, 0));
    const QPoint file_top = _file_btn->mapToGlobal(QPoint(0, 0));
    int top = file_top.y();
    // With Undo and Redo the menu is taller than the room below File on a laptop screen: lift it
    // just enough that Exit stays on the screen.
    if (const QScreen *scr = screen()) {
        const QRect avail = scr->availableGeometry();
        // With a screen area from 0 to 1039, a menu 560 px high and File at 700, the top becomes
        // min(700, 1040 - 560) = 480. A menu taller than the screen would give a negative value,
        // so the top edge wins.
        top = std::max(avail.top(), std::min(top, avail.bottom() + 1 - menu->height()));
    }
    // The menu overlaps the sidebar by 2 px. File ends 8 px short of the sidebar's edge, and the
    // closing delay gives the pointer time to cross what remains.
    menu->move(side.x() + width() - 2, top);
    // Set before show(), so that an enter event arriving with the new window finds a menu open and
    // does not build a second one.
    _menu = menu;
    menu->show();
    menu->raise();
    menu->watch();
    // Focus is a courtesy; Escape is watched application-wide anyway.
    menu->activateWindow();
    menu->setFocus();
}

void Sidebar::_hide_file_menu()
{
    // A timer left running could close a menu that is opened again shortly afterwards.
    _cancel_hide();
    _menu_clicked = false;
    if (_menu) {
        FileMenu *m = _menu;
        // Cleared before the window is hidden, so that a nested call finds no menu to close.
        _menu = nullptr;
        // Still ours when no other window of the program took it and the program is in front.
        const bool had_focus = m->isActiveWindow()
            || (QGuiApplication::applicationState() == Qt::ApplicationActive
                && !QApplication::activeWindow());
        // had_focus is worked out before this point because hiding the menu changes which window
        // is active.
        m->unwatch();
        m->hide();
        // Deletion has to wait: the call may come from the menu's own eventFilter or from the
        // click of one of its buttons, which are still running.
        m->deleteLater();
        // The menu took the focus; give it back so the workspace keys (Ctrl+Z) answer again.
        if (had_focus && window())
            window()->activateWindow();
    }
}

void Sidebar::_on_menu_enter()
{
    _cancel_hide();
    _show_file_menu();
}

void Sidebar::_on_menu_leave()
{
    _schedule_hide();
}

void Sidebar::_cancel_hide()
{
    _hide_timer->stop();
}

void Sidebar::_schedule_hide()
{
    _hide_timer->start();
}

// The menu closes first, so a dialog opened by the command is not under a window that stays on
// top. The reference points into the clicked item's handler, which lives on until control returns
// to the event loop.
void Sidebar::_pick(const Command &command)
{
    _hide_file_menu();
    if (command)
        command();
}

void Sidebar::_on_open_log_folder()
{
    // mkpath also succeeds when the folder is already there, so the folder is made on first use.
    // An empty failure text means that all went well.
    const QString folder = QDir::fromNativeSeparators(detail::app_dir()) + QStringLiteral("/logs");
    QString failure;
    if (!QDir().mkpath(folder))
        failure = QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(folder));
    else if (!open_folder || !open_folder(folder))
        failure = QStringLiteral("The desktop could not open %1").arg(QDir::toNativeSeparators(folder));
    if (!failure.isEmpty())
        prompts().error(this, QStringLiteral("Could Not Open Log Folder"),
            QStringLiteral("The log folder couldn't be opened.\n\n") + failure);
}

// Serves the File button and the menu items alike. It only observes: returning false lets the
// buttons handle their own hover look.
bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (event->type() == QEvent::Enter)
        _on_menu_enter();
    else if (event->type() == QEvent::Leave)
        _on_menu_leave();
    return false;
}

} // namespace tmu
