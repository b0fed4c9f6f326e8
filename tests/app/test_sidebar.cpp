/*
 * Exercises a real sidebar in a shown host window, using mouse, key and hover events plus a few
 * direct calls to its handlers. Before each test a fresh sandbox, scripted prompts and host are
 * built, and the sidebar's callbacks append a word to a shared list. Tests act on the sidebar,
 * then compare that list, the widget geometry and the button texts with fixed values. Teardown
 * runs in the opposite order, so the widgets go while the prompts and the sandbox still exist.
 */
#include "fixture.h"
#include "support/test_registry.h"

#include "support/scripted_prompts.h"
#include "ui/kit/modal_form.h"
#include "ui/views/sidebar.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tmu;

class TestSidebar : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> sb;
    std::unique_ptr<ScriptedPrompts> sp;
    std::unique_ptr<QWidget> host;
    // Owned by host through Qt parenthood, so it dangles once host is reset. make() sets it anew
    // for the next test.
    Sidebar *side = nullptr;
    // Log of callback runs in order, which lets a test check the number of runs as well as their
    // arguments.
    QStringList calls;

    // Puts the sidebar beside an empty widget that takes the spare width, so the 240 and 40 px
    // checks see the sidebar's own width. The filler also gives the outside-click test somewhere
    // to click.
    void make()
    {
        host = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(host.get());
        row->setContentsMargins(0, 0, 0, 0);
        // The inner lambda keeps only the char pointer, which stays valid because the names passed
        // in are string literals.
        auto cmd = [this](const char *name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        side = new Sidebar(
            host.get(), [this](const QString &k) { calls << "select:" + k; }, cmd("new"),
            [this] {
                // The menu must be gone before the command runs.
                calls << (side->file_menu() ? "save with menu open" : "save");
            },
            cmd("save_as"), cmd("open"), cmd("exit"), cmd("home"));
        row->addWidget(side);
        row->addWidget(new QWidget(host.get()), 1);
        host->resize(900, 700);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    // Finds an item by its object name, so "Exit" looks up "menu_Exit" whatever icon its text
    // carries. The menu must be open, since file_menu() is dereferenced without a check.
    QPushButton *menu_item(const QString &text) const
    {
        return side->file_menu()->findChild<QPushButton *>("menu_" + text);
    }

private slots:
    void init()
    {
        sb = std::make_unique<Sandbox>();
        sp = std::make_unique<ScriptedPrompts>();
        calls.clear();
        make();
    }
    void cleanup()
    {
        host.reset();
        // Deferred deletes normally wait for an event loop. Sending them here finishes widgets
        // released with deleteLater before the objects they may use are destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sp.reset();
        sb.reset();
    }

    void select_highlights_one_entry()
    {
        QCOMPARE(side->width(), 240);
        QCOMPARE(side->active_key(), QString());
        // Selecting from code runs the select callback just as a click does, which accounts for
        // the first of the three entries compared below.
        side->select("processes");
        // A button shows "&&" as one "&".
        QCOMPARE(side->entry_button("processes")->text(), QStringLiteral("  🗺   Processes && TMU"));
        // The chosen colors are read as palette names from dynamic properties, so the check does
        // not depend on rendered pixels.
        QCOMPARE(side->entry_button("processes")->property("tmu_fg").toString(), QStringLiteral("sb_active"));
        QTest::mouseClick(side->entry_button("summary"), Qt::LeftButton);
        QCOMPARE(side->entry_button("processes")->property("tmu_fg").toString(), QStringLiteral("sb_bg"));
        QCOMPARE(side->entry_button("processes")->property("tmu_tc").toString(), QStringLiteral("sb_text"));
        QCOMPARE(side->entry_button("summary")->property("tmu_tc").toString(), QStringLiteral("white"));
        QTest::mouseClick(side->entry_button("summary"), Qt::LeftButton); // again: the view refreshes
        QCOMPARE(calls, (QStringList { "select:processes", "select:summary", "select:summary" }));
        QCOMPARE(side->active_key(), QStringLiteral("summary"));
        // The heights they are given, not the style sheet's button minimum.
        QCOMPARE(side->entry_button("processes")->height(), 40);
        QCOMPARE(side->file_button()->height(), 36);
        QCOMPARE(side->collapse_button()->height(), 34);
    }

    void collapse_and_expand_restore_layout()
    {
        side->select("parts");
        side->_show_file_menu();
        QVERIFY(side->file_menu());
        side->_toggle(); // a click would only close the menu, as a grabbed menu does
        QVERIFY(!side->file_menu());
        QVERIFY(!side->is_expanded());
        QCOMPARE(side->width(), 40);
        QCOMPARE(side->collapse_button()->text(), QStringLiteral("▶"));
        QVERIFY(!side->nav_section()->isVisible());
        // The footer sits right at the bottom; the logo band stays on top.
        QCOMPARE(side->logo_band()->y(), 0);
        // QRect::bottom() is the last row inside the rectangle. In a sidebar 700 px high, the
        // button must therefore end at row 691 or lower.
        QVERIFY(side->collapse_button()->geometry().bottom() > side->height() - 10);

        QTest::mouseClick(side->collapse_button(), Qt::LeftButton);
        QVERIFY(side->is_expanded());
        QCOMPARE(side->width(), 240);
        QCOMPARE(side->collapse_button()->text(), QStringLiteral("◀  Collapse menu"));
        QVERIFY(side->nav_section()->isVisible());
        // Checks the layout indexes as well as visibility: a section put back at the wrong index
        // would be visible but out of order.
        auto *col = qobject_cast<QVBoxLayout *>(side->layout());
        QCOMPARE(col->indexOf(side->logo_band()), 0);
        QCOMPARE(col->indexOf(side->nav_section()), 1);
        QCOMPARE(side->entry_button("parts")->property("tmu_fg").toString(), QStringLiteral("sb_active"));
        QVERIFY(side->nav_section()->geometry().bottom() < side->collapse_button()->geometry().top());
    }

    void file_button_toggles_menu_beside_sidebar()
    {
        QTest::mouseClick(side->file_button(), Qt::LeftButton);
        QWidget *menu = side->file_menu();
        QVERIFY(menu);
        QVERIFY(menu->isVisible());
        const QPoint side_left = side->mapToGlobal(QPoint(0, 0));
        // The menu overlaps the sidebar's right edge by 2 px, so the pointer crosses no gap on its
        // way from File to the menu.
        QCOMPARE(menu->x(), side_left.x() + 240 - 2);
        // Level with File, unless that would push it off the bottom of the screen.
        const int bottom = side->screen()->availableGeometry().bottom();
        // bottom() is inclusive, hence the + 1. On a screen whose last row is 799, a menu 300 px
        // high can start at 500 at the lowest, and a File button at 620 gives 500, not 620.
        QCOMPARE(menu->y(),
            std::min(side->file_button()->mapToGlobal(QPoint(0, 0)).y(), bottom + 1 - menu->height()));
        QCOMPARE(menu_item("Exit")->text(), QStringLiteral("  ✕  Exit"));
        QCOMPARE(menu_item("Open Log Folder")->size(), QSize(190, 34));
        // The second click lands outside the menu and closes it.
        QTest::mouseClick(side->file_button(), Qt::LeftButton);
        QVERIFY(!side->file_menu());
    }

    void first_click_opens_menu_data()
    {
        QTest::addColumn<int>("hover_ms"); // how long the pointer rests on File before the click
        QTest::addColumn<bool>("after_dialog");
        QTest::newRow("pointer arrives clicking") << 0 << false;
        QTest::newRow("after hovering") << 100 << false;
        QTest::newRow("after a dialog closed") << 0 << true;
    }
    // Passing over File opens the menu; the click that follows must leave it open, not shut it.
    void first_click_opens_menu()
    {
        QFETCH(int, hover_ms);
        QFETCH(bool, after_dialog);
        if (after_dialog) {
            // The QPointer turns null when the form is destroyed. Waiting for that, and not just
            // for close(), makes sure the dialog is really gone before the hover begins.
            QPointer<ModalForm> dlg = new ModalForm(host.get(), QStringLiteral("Dialog"), 300, 200);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            dlg->close();
            QTRY_VERIFY(dlg.isNull());
            host->activateWindow();
        }
        // The Enter event is sent straight to the button, so the hover does not depend on where
        // the real pointer is.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(side->file_button(), &enter);
        QVERIFY(side->file_menu());
        QTest::qWait(hover_ms);
        QTest::mouseClick(side->file_button(), Qt::LeftButton);
        QVERIFY(side->file_menu());
        QVERIFY(side->file_menu()->isVisible());
        // Outlasts the close delay by 50 ms, so a close left pending by the hover or the click
        // would show up here.
        QTest::qWait(Sidebar::kMenuCloseDelayMs + 50);
        QVERIFY(side->file_menu());
        // The next click closes it, and the one after opens it again.
        QTest::mouseClick(side->file_button(), Qt::LeftButton);
        QVERIFY(!side->file_menu());
        QTest::mouseClick(side->file_button(), Qt::LeftButton);
        QVERIFY(side->file_menu());
        QVERIFY(calls.isEmpty());
    }

    void menu_stays_on_a_short_screen()
    {
        // The File button low on the screen: the menu is lifted so its last item can be reached.
        const QRect avail = side->screen()->availableGeometry();
        host->move(avail.left(), avail.top());
        host->resize(900, avail.height());
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        const int file_y = side->file_button()->mapToGlobal(QPoint(0, 0)).y();
        side->_show_file_menu();
        QWidget *menu = side->file_menu();
        QVERIFY(menu);
        // Checks the setup itself: placed level with File, this menu would run past the bottom of
        // the screen. Without that, the next comparison would not prove any lifting.
        QVERIFY(file_y + menu->height() > avail.bottom() + 1);
        QCOMPARE(menu->geometry().bottom(), avail.bottom());
        QWidget *exit = menu_item("Exit");
        QVERIFY(menu->rect().contains(QRect(exit->mapTo(menu, QPoint(0, 0)), exit->size())));
    }

    void menu_closes_on_outside_click_and_escape()
    {
        side->_show_file_menu();
        // x = 600 lies well right of the 240 px sidebar, over the empty filler.
        QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(600, 300));
        QVERIFY(!side->file_menu());
        side->_show_file_menu();
        QTest::mouseClick(side->entry_button("resources"), Qt::LeftButton);
        QVERIFY(!side->file_menu());
        QVERIFY(calls.isEmpty()); // the press that closes the menu goes nowhere else
        side->_show_file_menu();
        QTest::keyClick(side->file_menu(), Qt::Key_Escape);
        QVERIFY(!side->file_menu());
    }

    void hover_rules_delay_the_close()
    {
        // Hover is simulated with bare Enter and Leave events. Leaving File starts a delayed
        // close, and entering a menu item cancels it.
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QCoreApplication::sendEvent(side->file_button(), &enter); // hover opens
        QVERIFY(side->file_menu());
        QCoreApplication::sendEvent(side->file_button(), &leave);
        QVERIFY(side->is_close_pending());
        QCoreApplication::sendEvent(menu_item("New"), &enter); // reached the menu in time
        QVERIFY(!side->is_close_pending());
        QTest::qWait(300);
        QVERIFY(side->file_menu());

        QCoreApplication::sendEvent(menu_item("New"), &leave);
        // Together with the next wait this brackets the delay: the menu is still open after 150 ms
        // and must be gone within a further 400.
        QTest::qWait(150);
        QVERIFY(side->file_menu());
        QTRY_VERIFY_WITH_TIMEOUT(!side->file_menu(), 400);
    }

    void pick_closes_first_then_flashes()
    {
        side->_show_file_menu();
        QTest::mouseClick(menu_item("Save"), Qt::LeftButton);
        // The save callback logs a different text if the menu still exists when it runs, so this
        // one comparison also proves that the menu closed first.
        QCOMPARE(calls, QStringList { "save" });
        QVERIFY(!side->file_menu());

        side->flash_saved();
        QCOMPARE(side->file_button()->text(), QStringLiteral("  ✓  Saved!"));
        // The flash must still show after 1200 ms and be replaced within 800 ms more, so the
        // restore falls between about 1.2 and 2 seconds.
        QTest::qWait(1200);
        QCOMPARE(side->file_button()->text(), QStringLiteral("  ✓  Saved!"));
        QTRY_COMPARE_WITH_TIMEOUT(side->file_button()->text(), QStringLiteral("  📁  File  ▸"), 800);

        // The sidebar going away drops a pending restore quietly.
        side->flash_saved();
        host.reset();
        // Keeps the event loop running after the sidebar is destroyed, so a restore that still
        // pointed at it would fire here. cleanup() then resets an empty host, which does nothing.
        QTest::qWait(1700);
    }

    void open_log_folder()
    {
        QStringList shown;
        // open_folder is static and outlives this test's sidebar. The replacement below captures a
        // local by reference, so the original is put back at the end.
        auto keep = Sidebar::open_folder;
        Sidebar::open_folder = [&](const QString &f) {
            shown << f;
            return true;
        };
        side->_show_file_menu();
        QTest::mouseClick(menu_item("Open Log Folder"), Qt::LeftButton);
        const QString logs = sb->app_dir() + "/logs";
        QCOMPARE(shown, QStringList { logs });
        QVERIFY(QFileInfo(logs).isDir());
        QCOMPARE(sp->records().size(), size_t(0));

        // A false result stands for a failed open. The handler is called directly this time and
        // must report through a prompt.
        Sidebar::open_folder = [](const QString &) { return false; };
        side->_on_open_log_folder();
        QCOMPARE(sp->last().title, QStringLiteral("Could Not Open Log Folder"));
        QVERIFY(sp->last().text.startsWith("The log folder couldn't be opened.\n\n"));
        Sidebar::open_folder = keep;
    }

    void logo_band_falls_back_to_wordmark()
    {
        QVERIFY(static_cast<LogoBand *>(side->logo_band())->shows_logo());
        sb->hide_assets();
        // A second band is built after the assets are hidden, since the sidebar's own band was
        // created while they were available.
        LogoBand band(nullptr, QSize(192, 56));
        QVERIFY(!band.shows_logo());
        QCOMPARE(band.height(), 84);
        band.resize(240, 84);
        // grab() renders the widget into a pixmap, which runs its painting although the band is
        // not shown.
        band.grab(); // paints the wordmark without failing
    }

    void nav_table_order()
    {
        QStringList keys;
        // Section headings have no key, so their text takes the key's place in the list. This
        // checks headings and entries in one sequence.
        for (const auto &row : Sidebar::NAV)
            keys << (row.key.isEmpty() ? row.text : row.key);
        QCOMPARE(keys,
            (QStringList { "CONFIGURATION", "resources", "processes", "parts", "attributes", "factors",
                "ANALYSIS", "labor", "standards", "summary", "lines", "history" }));
        // The journal is a team project's: a file project's sidebar leaves it out.
        QVERIFY(!side->entry_button("history")->isVisibleTo(side));
        side->set_team_project(true);
        QVERIFY(side->entry_button("history")->isVisibleTo(side));
        side->set_team_project(false);
        QVERIFY(!side->entry_button("history")->isVisibleTo(side));
        QCOMPARE(side->findChild<QLabel *>("version_label")->text(), QStringLiteral("Norvanta  ·  v2.0"));
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it.
TMU_REGISTER_TEST(TestSidebar)
#include "test_sidebar.moc"
