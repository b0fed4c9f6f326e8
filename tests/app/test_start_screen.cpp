/*
 * Tests the start screen's recent file list, its two command cards and the small sidebar that goes
 * with it. Tests first write recent entries into a sandbox, then build the view, which reads them
 * and reports clicks through callbacks that count or record. Entries have to be stored before the
 * view is made, because its rows are checked straight after construction. Views are local to each
 * test and so are gone before cleanup() releases the prompts and the sandbox.
 */
#include "fixture.h"
#include "support/test_registry.h"

#include "appfiles/recent_files.h"
#include "style/palette.h"
#include "support/scripted_prompts.h"
#include "ui/views/sidebar.h"
#include "ui/views/start_screen.h"

#include <QLabel>
#include <QPushButton>

using namespace tmu;

class TestStartScreen : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> sb;
    std::unique_ptr<ScriptedPrompts> sp;
    QStringList opened;
    int news = 0, opens = 0;

    // The view has no parent and belongs to the caller. Its callbacks write to this fixture's
    // counters and path list, which init() clears for the next test.
    std::unique_ptr<StartScreenView> make_view()
    {
        auto v = std::make_unique<StartScreenView>(
            nullptr, [this] { ++news; }, [this] { ++opens; }, [this](const QString &p) { opened << p; });
        v->resize(1000, 680);
        v->show();
        return v;
    }

    // Files pushed oldest first, so the last one is on top.
    QStringList store_files(int n)
    {
        // The returned list runs oldest to newest, the reverse of the screen. With n = 3, files[0]
        // is p1.tmu and files.back() is p3.tmu, shown in the top row.
        QStringList files;
        for (int i = 1; i <= n; ++i) {
            files << sb->make_file(QStringLiteral("p%1.tmu").arg(i));
            push_recent(files.back());
        }
        return files;
    }

    static QString row_name(QWidget *row) { return row->findChild<QLabel *>("recent_name")->text(); }

private slots:
    void init()
    {
        sb = std::make_unique<Sandbox>();
        sp = std::make_unique<ScriptedPrompts>();
        opened.clear();
        news = opens = 0;
    }
    void cleanup()
    {
        sp.reset();
        sb.reset();
    }

    void empty_list_and_clear_all_asks_nothing()
    {
        auto v = make_view();
        QVERIFY(v->recent_rows().empty());
        auto *empty = v->findChild<QLabel *>("recent_empty");
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("No recent files yet."));
        QCOMPARE(v->clear_button()->size(), QSize(88, 26));
        // With nothing to remove, the button must not even ask, so no prompt is recorded.
        QTest::mouseClick(v->clear_button(), Qt::LeftButton);
        QCOMPARE(sp->records().size(), size_t(0));
    }

    void rows_newest_first_alternating()
    {
        // Eight are kept when adding; a ninth can only come from an older list.
        QStringList files = store_files(8);
        // Prepending keeps the list oldest first: front() is now old.tmu and back() is still
        // p8.tmu.
        files.prepend(sb->make_file("old.tmu"));
        auto items = load_recent_files();
        // Stored entries run newest first, so the oldest goes at the end. Saving the list directly
        // gets round the limit applied when files are pushed.
        items.push_back(recent_entry(files.front()));
        save_recent_files(items);

        auto v = make_view();
        const auto rows = v->recent_rows();
        // Nine entries go in and eight rows come out. The last row being p1.tmu shows that
        // old.tmu, the oldest, was the one left out.
        QCOMPARE(rows.size(), size_t(8));
        QCOMPARE(row_name(rows.front()), QStringLiteral("p8.tmu"));
        QCOMPARE(row_name(rows.back()), QStringLiteral("p1.tmu"));
        for (size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i]->height(), 56);
            // Rows count from 0, so the top row has the surface color and the second has row_a.
            QCOMPARE(rows[i]->palette().color(QPalette::Window), C(i % 2 ? u"row_a" : u"surface"));
        }
        QCOMPARE(portable(rows.front()->findChild<QLabel *>("recent_path")->text()), files.back());
    }

    void vanished_file_is_not_shown_and_forgotten()
    {
        const QStringList files = store_files(3);
        // Removes p2.tmu from disk while it is still in the stored list, in the middle, so both
        // neighbors must survive.
        QFile::remove(files[1]);
        auto v = make_view();
        QCOMPARE(v->recent_rows().size(), size_t(2));
        // Reads the stored file itself, which shows that building the view also dropped the entry
        // on disk and did not merely hide it.
        QVERIFY(!Sandbox::read(sb->recents_file()).contains("p2.tmu"));
    }

    void row_text_and_open_button_open_the_same_file()
    {
        const QStringList files = store_files(2);
        auto v = make_view();
        QWidget *row = v->recent_rows().front();
        // Clicks on the labels, the icon area and the button must lead to the same path. The name
        // and path labels are children that cover parts of the row, so each is clicked separately.
        QTest::mouseClick(row->findChild<QLabel *>("recent_name"), Qt::LeftButton);
        QTest::mouseClick(row->findChild<QLabel *>("recent_path"), Qt::LeftButton);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 28)); // the icon box
        QTest::mouseClick(row->findChild<QPushButton *>("recent_open"), Qt::LeftButton);
        // Brings the paths to the same form as files[1], the newer of the two and therefore the
        // top row.
        for (QString &p : opened)
            p = portable(p);
        QCOMPARE(opened, QStringList(4, files[1]));
        QTest::mouseClick(row, Qt::RightButton);
        // The count stays at four because the right click must not open anything.
        QCOMPARE(opened.size(), 4);
    }

    void clear_all_asks_first()
    {
        store_files(2);
        auto v = make_view();
        // The answer has to be set before the click, since the prompt is asked and answered while
        // the click is being handled.
        sp->answer_no();
        QTest::mouseClick(v->clear_button(), Qt::LeftButton);
        QCOMPARE(sp->last().title, QStringLiteral("Clear recent files"));
        QCOMPARE(sp->last().text, QStringLiteral("Remove all recent files from this list?"));
        QCOMPARE(sp->last().icon, PromptIcon::Warning);
        QCOMPARE(v->recent_rows().size(), size_t(2));
        QCOMPARE(load_recent_files().size(), size_t(2));

        sp->answer_yes();
        QTest::mouseClick(v->clear_button(), Qt::LeftButton);
        // Widgets released with deleteLater remain findable as children until their deferred
        // delete is handled, so it is forced before the rows are looked up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(v->recent_rows().empty());
        QVERIFY(v->findChild<QLabel *>("recent_empty"));
        // An emptied list is stored as an empty JSON array, and the file itself remains.
        QCOMPARE(Sandbox::read(sb->recents_file()), QByteArray("[]"));
        TMU_VERIFY_PROMPTS(*sp);
    }

    void cards_run_their_command_and_keep_equal_width()
    {
        auto v = make_view();
        // The clicks land on a card's title, icon, subtitle and bare edge, so the card must
        // respond over its children as well as on its own surface.
        QTest::mouseClick(v->new_card()->findChild<QLabel *>("card_title"), Qt::LeftButton);
        QTest::mouseClick(v->new_card()->findChild<QLabel *>("card_icon"), Qt::LeftButton);
        QTest::mouseClick(v->open_card()->findChild<QLabel *>("card_subtitle"), Qt::LeftButton);
        QTest::mouseClick(v->open_card(), Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(news, 2);
        QCOMPARE(opens, 2);
        QCOMPARE(v->open_card()->findChild<QLabel *>("card_subtitle")->text(),
            QStringLiteral("Load an existing .tmu or .json file"));
        for (int width : { 1300, 520 }) {
            v->resize(width, 680);
            // Applies the layout at the new width now, so the card sizes below are not those of
            // the previous width.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // Equal shares; an odd width left between them cannot split evenly (seen with Windows fonts).
            QVERIFY2(qAbs(v->new_card()->width() - v->open_card()->width()) <= 1,
                qPrintable(
                    QStringLiteral("%1 / %2").arg(v->new_card()->width()).arg(v->open_card()->width())));
            QCOMPARE(v->new_card()->height(), 96);
        }
    }

    void start_sidebar_selects_and_exits()
    {
        QStringList picked;
        int exits = 0;
        // The callbacks capture locals by reference. Those are declared before the sidebar and so
        // outlive it.
        StartSidebar s(
            nullptr, [&](const QString &k) { picked << k; }, [&] { ++exits; });
        QCOMPARE(s.width(), 220);
        QCOMPARE(s.entry_button("start")->text(), QStringLiteral("  🏠  Start"));
        QCOMPARE(s.active_key(), QString());
        s.select("start");
        QCOMPARE(s.entry_button("start")->property("tmu_fg").toString(), QStringLiteral("sb_active"));
        QTest::mouseClick(s.entry_button("start"), Qt::LeftButton);
        // Two entries: one from select() and one from the click on the entry that was already
        // active.
        QCOMPARE(picked, (QStringList { "start", "start" }));
        QCOMPARE(s.exit_button()->text(), QStringLiteral("  ✕  Exit"));
        QTest::mouseClick(s.exit_button(), Qt::LeftButton);
        QCOMPARE(exits, 1);
    }
};

TMU_REGISTER_TEST(TestStartScreen)
#include "test_start_screen.moc"
