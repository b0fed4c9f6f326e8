/*
 * Builds the start screen from two separate widgets: a sidebar with navigation entries and an exit
 * button, and a view with action cards above the list of recent files. Neither opens or creates a
 * project itself; presses end in the std::function callbacks given at construction, and an empty
 * callback is skipped. The view keeps no copy of the recent entries: refresh_recent reads the
 * stored list again and rebuilds the rows, so it must run after that list changes elsewhere. Cards
 * and rows share PressArea, which makes a whole frame clickable. The optional server card is added
 * later through set_open_server.
 */
#include "start_screen.h"

#include "sidebar.h"

#include "appfiles/constants.h"
#include "appfiles/recent_files.h"
#include "style/palette.h"
#include "ui/kit/busy_cursor.h"
#include "ui/kit/factories.h"
#include "ui/kit/prompts.h"
#include "ui/kit/tmu_application.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace tmu {

namespace {

    QWidget *rule(QWidget *parent)
    {
        auto *line = new QWidget(parent);
        // A bare QWidget has no height of its own to offer a layout, so the line is pinned to 1
        // px; otherwise it could be squeezed away or stretched into a block.
        line->setFixedHeight(1);
        fill_bg(line, QStringLiteral("#334155"));
        return line;
    }

    // Wraps the widget in a layout of its own because a QVBoxLayout has one set of margins for all
    // its items, while the sidebar needs different ones per item. The side margin counts twice: a
    // navigation button is kWidth - 16 = 204 px wide and gets 8 px on both sides, which adds up to
    // the 220 px column. The outer layout takes ownership of the inner one.
    void add_with_margins(QVBoxLayout *col, QWidget *w, int side, int above, int below)
    {
        auto *box = new QVBoxLayout();
        box->setContentsMargins(side, above, side, below);
        box->addWidget(w);
        col->addLayout(box);
    }

    // An outlined button without fill of its own (it shows fill_key).
    QPushButton *outlined(QWidget *parent, const QString &text, std::function<void()> cmd, QSize size,
        const QString &fill_key, const QString &border_key, const QString &text_key, int font_px)
    {
        QPushButton *b = btn(
            parent, text, std::move(cmd), size.width(), fill_key, QStringLiteral("bg"), text_key, font_px);
        b->setFixedSize(size);
        // The padding is dropped so that the text still fits small sizes such as 76 by 28. The
        // border colour is written into the sheet as a hex value here, so a later change of
        // palette does not reach an existing button.
        b->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; padding: 0px; }").arg(C.hex(border_key)));
        return b;
    }

    // A frame that runs cmd on a primary-button press on itself or on any
    // child that does not take the press (labels pass it up).
    class PressArea : public QFrame {
    public:
        PressArea(QWidget *parent, std::function<void()> cmd)
            : QFrame(parent)
            , _cmd(std::move(cmd))
        {
            setCursor(Qt::PointingHandCursor);
        }

    protected:
        void mousePressEvent(QMouseEvent *e) override
        {
            // Other mouse buttons, and an area without a command, go on to QFrame, which leaves
            // the press unhandled so that the parent can get it.
            if (e->button() == Qt::LeftButton && _cmd) {
                e->accept();
                // The command may rebuild the list this widget belongs to. The widget and its _cmd
                // must outlive the call, which is why refresh_recent defers deletion, and nothing
                // here touches a member afterwards.
                run_guarded(_cmd);
                return;
            }
            QFrame::mousePressEvent(e);
        }

    private:
        std::function<void()> _cmd;
    };

    // One row of the recent list; children are placed by hand so the Open
    // button can sit over the end of a long path.
    class RecentRow : public PressArea {
    public:
        // The path is copied into the row's command and again into the button's, since the entry
        // belongs to a vector that is gone once refresh_recent returns. The index serves only to
        // alternate the row fill.
        RecentRow(
            QWidget *parent, const RecentFile &entry, int index, std::function<void(const QString &)> open)
            : PressArea(parent, [open, p = entry.path_full] { open(p); })
        {
            setObjectName(QStringLiteral("recent_row"));
            // Lets code that holds plain QWidget pointers from recent_rows() tell which entry a
            // row stands for.
            setProperty("path_full", entry.path_full);
            setFixedHeight(56);
            fill_bg(this, index % 2 == 0 ? QStringLiteral("surface") : QStringLiteral("row_a"));

            _icon = new QLabel(
                is_team_entry(entry.path_full) ? QStringLiteral("👥") : QStringLiteral("🗎"), this);
            _icon->setObjectName(QStringLiteral("recent_icon"));
            _icon->setFixedSize(28, 28);
            _icon->setAlignment(Qt::AlignCenter);
            QFont f = _icon->font();
            f.setPixelSize(12);
            _icon->setFont(f);
            _icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; color: %2; }")
                                     .arg(C.hex(u"bg"), C.hex(u"accent")));

            // The holder is not in a layout of the row, but its own column layout gives it the
            // size hint that resizeEvent uses to centre the two lines.
            _text = new QWidget(this);
            _text->setObjectName(QStringLiteral("recent_text"));
            auto *col = new QVBoxLayout(_text);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(0);
            _name = lbl(_text, entry.name, 13, true, QStringLiteral("text"));
            _name->setObjectName(QStringLiteral("recent_name"));
            // A team project shows its server where a file shows its path.
            _path = lbl(_text, is_team_entry(entry.path_full) ? entry.path : entry.path_full, 10, false,
                QStringLiteral("muted"));
            _path->setObjectName(QStringLiteral("recent_path"));
            col->addWidget(_name);
            col->addWidget(_path);

            // The button repeats the row's fill choice by parity; change both together or it will
            // stand out as a patch. A QPushButton takes the left press itself, so the row's
            // command does not run a second time.
            _open = outlined(
                this, QStringLiteral("Open"), [open, p = entry.path_full] { open(p); }, QSize(76, 28),
                index % 2 == 0 ? QStringLiteral("surface") : QStringLiteral("row_a"),
                QStringLiteral("accent"), QStringLiteral("accent"), 12);
            _open->setObjectName(QStringLiteral("recent_open"));
            // Siblings overlap here, so the button has to be on top both to be seen and to get the
            // press over a long path.
            _open->raise();
        }

    protected:
        // Does the work of a layout. The text starts at 56, which is 14 px margin, 28 px icon and
        // 14 px gap. In a row 600 px wide the text gets at least 600 - 56 = 544 px, or more if the
        // path needs it, and the row clips the excess. The button sits at 600 - 14 - 76 = 510, so
        // it covers the end of the text. The 14, 28 and 76 repeat the sizes set in the
        // constructor.
        void resizeEvent(QResizeEvent *e) override
        {
            PressArea::resizeEvent(e);
            const int h = height();
            _icon->move(14, (h - 28) / 2);
            const QSize ts = _text->sizeHint();
            _text->setGeometry(56, (h - ts.height()) / 2, std::max(ts.width(), width() - 56), ts.height());
            _open->move(width() - 14 - 76, (h - 28) / 2);
        }

    private:
        QLabel *_icon, *_name, *_path;
        QWidget *_text;
        QPushButton *_open;
    };

} // namespace

// ---------------------------------------------------------------------------

const std::vector<StartSidebar::NavRow> StartSidebar::NAV = {
    { QStringLiteral("  🏠  Start"), QStringLiteral("start") },
};

StartSidebar::StartSidebar(
    QWidget *parent, std::function<void(const QString &)> on_select, std::function<void()> on_exit)
    : QFrame(parent)
    , _on_select(std::move(on_select))
    , _on_exit(std::move(on_exit))
{
    setObjectName(QStringLiteral("start_sidebar"));
    _build();
}

void StartSidebar::_build()
{
    fill_bg(this, QStringLiteral("sb_bg"));
    setFixedWidth(kWidth);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    col->addWidget(new LogoBand(this, QSize(176, 51)));
    add_with_margins(col, rule(this), 14, 0, 8);
    for (const NavRow &row : NAV) {
        // Captured by value, so the button's command does not depend on the loop's reference.
        const QString key = row.key;
        QPushButton *b = btn(
            this, row.text, [this, key] { _click(key); }, kWidth - 16, QStringLiteral("sb_bg"),
            QStringLiteral("sb_hover"), QStringLiteral("sb_text"), 13);
        b->setObjectName(QStringLiteral("nav_") + key);
        b->setFixedHeight(40);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
        add_with_margins(col, b, 8, 2, 2);
        // _click finds the button to restyle through this map; an entry left out would still
        // navigate but never look active.
        _buttons[key] = b;
    }
    col->addStretch(1);
    add_with_margins(col, rule(this), 14, 0, 6);
    _exit_btn = btn(
        this, QStringLiteral("  ✕  Exit"),
        [this] {
            if (_on_exit)
                _on_exit();
        },
        kWidth - 16, QStringLiteral("sb_bg"), QStringLiteral("#7f1d1d"), QStringLiteral("#f87171"), 13);
    _exit_btn->setObjectName(QStringLiteral("exit_button"));
    _exit_btn->setFixedHeight(36);
    _exit_btn->setStyleSheet(_exit_btn->styleSheet() + QStringLiteral(" QPushButton { text-align: left; }"));
    add_with_margins(col, _exit_btn, 8, 0, 4);
    auto *version
        = lbl(this, QStringLiteral("Norvanta  ·  v") + APP_VERSION, 10, false, QStringLiteral("sb_muted"));
    version->setAlignment(Qt::AlignCenter);
    add_with_margins(col, version, 0, 0, 10);
}

// Returns null for a key without a button, which _click relies on to skip restyling, for instance
// before anything has been selected.
QPushButton *StartSidebar::entry_button(const QString &key) const
{
    const auto it = _buttons.find(key);
    return it == _buttons.end() ? nullptr : it->second;
}

// Selecting from code takes the same path as a press, so it also calls the selection callback,
// even when the key is already active.
void StartSidebar::select(const QString &key)
{
    _click(key);
}

void StartSidebar::_click(const QString &key)
{
    // Qt does not re-evaluate a style sheet when a dynamic property changes; unpolish followed by
    // polish makes the new colours take effect.
    auto restyle = [](QPushButton *b, const char *fg, const char *tc) {
        b->setProperty("tmu_fg", QLatin1String(fg));
        b->setProperty("tmu_tc", QLatin1String(tc));
        b->style()->unpolish(b);
        b->style()->polish(b);
    };
    // The old entry is reset before the new one is marked. When both are the same button the
    // second call wins and it stays highlighted; the reverse order would leave it looking
    // inactive.
    if (QPushButton *old = entry_button(_active))
        restyle(old, "sb_bg", "sb_text");
    if (QPushButton *b = entry_button(key))
        restyle(b, "sb_active", "white");
    // Stored before the callback runs, so a callback that asks active_key() gets the new key. The
    // key is stored even if it has no button.
    _active = key;
    if (_on_select)
        _on_select(key);
}

// ---------------------------------------------------------------------------

StartScreenView::StartScreenView(QWidget *parent, std::function<void()> on_new, std::function<void()> on_open,
    std::function<void(const QString &)> on_open_recent)
    : QFrame(parent)
    , _on_new(std::move(on_new))
    , _on_open(std::move(on_open))
    , _on_open_recent(std::move(on_open_recent))
{
    // The callbacks are already in their members at this point; the lambdas made in _build capture
    // this and test the members at press time.
    setObjectName(QStringLiteral("start_view"));
    _build();
}

void StartScreenView::_build()
{
    fill_bg(this, QStringLiteral("bg"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(48, 36, 48, 36);
    col->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(lbl(this, QStringLiteral("Start"), 26, true, QStringLiteral("text")));
    titles->addSpacing(4);
    titles->addWidget(lbl(this,
        QStringLiteral("Create a new project, open an existing file, or continue from a recent file."), 12,
        false, QStringLiteral("muted")));
    header->addLayout(titles, 1);
    auto *version
        = lbl(this, QStringLiteral("Norvanta  ·  v") + APP_VERSION, 11, false, QStringLiteral("muted"));
    version->setAlignment(Qt::AlignRight | Qt::AlignTop);
    header->addWidget(version, 0, Qt::AlignRight | Qt::AlignTop);
    col->addLayout(header);
    col->addSpacing(24);

    // Cards, always of equal width.
    auto *cards = new QGridLayout();
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setHorizontalSpacing(20);
    cards->setColumnStretch(0, 1);
    cards->setColumnStretch(1, 1);
    _new_card = _make_card(
        this, QStringLiteral("＋"), QStringLiteral("New File"), QStringLiteral("Start a blank project"),
        [this] {
            if (_on_new)
                _on_new();
        },
        true);
    _open_card = _make_card(
        this, QStringLiteral("📂"), QStringLiteral("Open File"),
        QStringLiteral("Load an existing %1 or .json file").arg(APP_EXT),
        [this] {
            if (_on_open)
                _on_open();
        },
        false);
    cards->addWidget(_new_card, 0, 0);
    cards->addWidget(_open_card, 0, 1);
    // Kept so that set_open_server can add a third column to the same grid later.
    _cards = cards;
    col->addLayout(cards);
    col->addSpacing(28);

    // Recent header.
    auto *rhead = new QHBoxLayout();
    rhead->addWidget(lbl(this, QStringLiteral("Recent Files"), 15, true, QStringLiteral("text")));
    rhead->addStretch(1);
    _clear_btn = outlined(
        this, QStringLiteral("Clear all"), [this] { _clear_all(); }, QSize(88, 26), QStringLiteral("bg"),
        QStringLiteral("border"), QStringLiteral("muted"), 11);
    _clear_btn->setObjectName(QStringLiteral("clear_all"));
    rhead->addWidget(_clear_btn);
    col->addLayout(rhead);
    col->addSpacing(8);

    // Recent card with the scrollable list.
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("recent_card"));
    // The selector names the object because QLabel and QScrollArea derive from QFrame too; a bare
    // QFrame rule would draw the border and radius around the children as well.
    card->setStyleSheet(
        QStringLiteral("QFrame#recent_card { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(C.hex(u"surface"), C.hex(u"border")));
    auto *inset = new QVBoxLayout(card);
    // Keeps the filled list clear of the card's 1 px border, which it would otherwise paint over.
    inset->setContentsMargins(2, 2, 2, 2);
    _scroll = new QScrollArea(card);
    _scroll->setObjectName(QStringLiteral("recent_scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, and with the horizontal bar off a path that is too
    // long is cut at the row's edge rather than scrolled.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget();
    _list->setObjectName(QStringLiteral("recent_list"));
    fill_bg(_list, QStringLiteral("surface"));
    _list_col = new QVBoxLayout(_list);
    _list_col->setContentsMargins(0, 0, 0, 0);
    _list_col->setSpacing(0);
    // This stretch stays the last item for the life of the view. It pushes the rows to the top,
    // and refresh_recent counts on it when it empties the layout.
    _list_col->addStretch(1);
    _scroll->setWidget(_list);
    fill_bg(_scroll->viewport(), QStringLiteral("surface"));
    detail::fast_scroll(_scroll);
    inset->addWidget(_scroll);
    col->addWidget(card, 1);

    // Has to come last, since it fills _list_col.
    refresh_recent();
}

QWidget *StartScreenView::_make_card(QWidget *parent, const QString &icon, const QString &title,
    const QString &subtitle, std::function<void()> cmd, bool primary)
{
    auto *card = new PressArea(parent, std::move(cmd));
    // The name is also part of the style sheet selector below, so it must be set first and not
    // changed without setting a new sheet.
    card->setObjectName(primary ? QStringLiteral("card_new") : QStringLiteral("card_open"));
    card->setFixedHeight(96);
    // Equal columns whatever the texts need.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    card->setStyleSheet(primary
            ? QStringLiteral("QFrame#%1 { background: %2; border: none; border-radius: 10px; }")
                  .arg(card->objectName(), C.hex(u"accent"))
            : QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                  .arg(card->objectName(), C.hex(u"surface"), C.hex(u"border")));

    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    auto *circle = new QLabel(icon, card);
    circle->setObjectName(QStringLiteral("card_icon"));
    circle->setFixedSize(40, 40);
    circle->setAlignment(Qt::AlignCenter);
    QFont f = circle->font();
    f.setPixelSize(16);
    f.setBold(true);
    circle->setFont(f);
    // A radius of 20 on the 40 px square label makes it a full circle; change the two together.
    circle->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 20px; color: %2; }")
                              .arg(primary ? QStringLiteral("white") : C.hex(u"bg"), C.hex(u"accent")));
    row->addWidget(circle, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addStretch(1);
    auto *t = lbl(card, title, 15, true, primary ? QStringLiteral("white") : QStringLiteral("text"));
    t->setObjectName(QStringLiteral("card_title"));
    texts->addWidget(t);
    texts->addSpacing(3);
    auto *s = lbl(card, subtitle, 11, false, primary ? QStringLiteral("#e0f2fe") : QStringLiteral("muted"));
    s->setObjectName(QStringLiteral("card_subtitle"));
    texts->addWidget(s);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return card;
}

void StartScreenView::set_open_server(std::function<void()> on_open_server)
{
    // A second call does nothing: the first card and its command stay.
    if (_server_card)
        return;
    _server_card = _make_card(
        this, QStringLiteral("🌐"), QStringLiteral("Open from Server"),
        QStringLiteral("A team project on a server"),
        [cmd = std::move(on_open_server)] {
            if (cmd)
                cmd();
        },
        false);
    // _make_card named this card card_open and wrote its sheet for that name. Renaming it stops
    // that rule from matching, so the same look is set again under the new name.
    _server_card->setObjectName(QStringLiteral("card_server"));
    _server_card->setStyleSheet(
        QStringLiteral("QFrame#card_server { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(C.hex(u"surface"), C.hex(u"border")));
    // The same stretch as columns 0 and 1, so the three cards share the width equally.
    _cards->setColumnStretch(2, 1);
    _cards->addWidget(_server_card, 0, 2);
}

// Reads the layout rather than the children of _list, because removed rows remain children until
// their deferred deletion. The stretch has no widget and the empty-list label has another name, so
// both are passed over.
std::vector<QWidget *> StartScreenView::recent_rows() const
{
    std::vector<QWidget *> out;
    for (int i = 0; i < _list_col->count(); ++i) {
        QWidget *w = _list_col->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("recent_row"))
            out.push_back(w);
    }
    return out;
}

void StartScreenView::refresh_recent()
{
    // A row may be the one whose click led here: remove it later, not now.
    while (_list_col->count() > 1) {
        // Takes from the front until one item is left, the trailing stretch. With two rows the
        // layout holds three items and the loop runs twice.
        QLayoutItem *item = _list_col->takeAt(0);
        if (QWidget *w = item->widget()) {
            // A removed row is still a child of _list and would go on being painted at its old
            // place until the event loop deletes it.
            w->hide();
            w->deleteLater();
        }
        // Frees the layout item only; the widget it pointed to is not owned by it.
        delete item;
    }

    const std::vector<RecentFile> items = load_recent_files();
    if (items.empty()) {
        auto *empty = lbl(_list, QStringLiteral("No recent files yet."), 12, false, QStringLiteral("muted"));
        empty->setObjectName(QStringLiteral("recent_empty"));
        empty->setContentsMargins(14, 14, 14, 14);
        _list_col->insertWidget(0, empty);
        return;
    }
    int i = 0;
    for (const RecentFile &e : items) {
        auto *row = new RecentRow(_list, e, i, [this](const QString &p) {
            if (_on_open_recent)
                _on_open_recent(p);
        });
        // Row i goes in at position i, ahead of the stretch, which keeps the stored order from the
        // top down.
        _list_col->insertWidget(i, row);
        ++i;
    }
}

void StartScreenView::_clear_all()
{
    // Asks the stored list and not the rows on screen, so there is no confirmation prompt when
    // nothing is left to remove.
    if (load_recent_files().empty())
        return;
    if (!confirm_dialog(this, QStringLiteral("Clear recent files"),
            QStringLiteral("Remove all recent files from this list?")))
        return;
    save_recent_files({});
    refresh_recent();
}

} // namespace tmu
