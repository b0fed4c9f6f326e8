/*
 * Drives a ScrollTable in a shown window and checks which rows have widgets, where they lie and
 * how the header, wheel and scroll bars follow. Adding rows just records them; cells appear in a
 * later render pass, so the tests run the event loop or call _reconcile() before they look at a
 * cell. After that, moving a scroll bar updates the built rows at once. The expected numbers rest
 * on rows of 34 px, a 2 px gap between cells, and a band of built rows reaching 400 px above and
 * below the viewport.
 */
#include "style/palette.h"
#include "ui/kit/bands.h"
#include "ui/kit/scroll_table.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <numeric>
#include <stdexcept>

using namespace tmu;

namespace {

// Height of one row with its gap: a cell is 2 px less, so one row gives a frame of 32 px and three
// joined rows give 3 * 34 - 2 = 100 px.
const int k_row = 34;

// The third value is the weight and the fourth the alignment. C alone has a weight, so it takes up
// the spare width of the table.
std::vector<ColumnDef> six_columns()
{
    return { { "A", 60 }, { "B", 120, 0, "left" }, { "C", 120, 1, "left" }, { "D", 80 }, { "E", 80 },
        { "F", 80 } };
}

// A shown table whose viewport is exactly vp_h px high.
std::unique_ptr<ScrollTable> make_table(
    std::vector<ColumnDef> cols = six_columns(), bool h_scroll = false, int width = 800, int vp_h = 600)
{
    auto t = std::make_unique<ScrollTable>(nullptr, std::move(cols), h_scroll);
    t->resize(width, vp_h + 100);
    t->show();
    // The sizes are not settled until the window is exposed. A null result means it was not, which
    // is why callers check the pointer before using it.
    if (!QTest::qWaitForWindowExposed(t.get()))
        return nullptr;
    // The height taken by everything but the viewport is measured rather than assumed, as it
    // depends on header and frame. If 700 px of table leave 580 px of viewport, extra is 120 and
    // the second resize asks for 720 px, giving exactly 600.
    const int extra = t->height() - t->body_viewport()->height();
    t->resize(width, vp_h + extra);
    QCoreApplication::processEvents();
    return t;
}

// The row number goes into column 0 and again into the text of column 1, so a test can tell from a
// cell which row it belongs to.
void add_plain_rows(ScrollTable &t, int n)
{
    for (int i = 0; i < n; ++i)
        t.add_row({ i, QStringLiteral("row %1").arg(i), "c", "d", "e", "f" });
}

// Both ends are included: range(0, 29) holds 30 numbers. b must not be below a - 1, or the size
// wraps to a huge unsigned value.
std::vector<int> range(int a, int b)
{
    std::vector<int> v(size_t(b - a + 1));
    std::iota(v.begin(), v.end(), a);
    return v;
}

// The scroll bar clamps y to its range, so the rows must have been rendered first; on a table
// whose range is still zero this moves nothing.
void scroll_to(ScrollTable &t, int y)
{
    t.v_scrollbar()->setValue(y);
}

// Sends one wheel event to the middle of the target and returns when it has been handled. A delta
// of 120 is one notch of a common mouse wheel, negative towards the user; the pixel delta is left
// empty, so the angle is all the table has to go by.
void send_wheel(QWidget *target, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent ev(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &ev);
}

// Counts the cells that are children of the body, leaving out widgets inside them. Widgets
// released with deleteLater() remain children until their delete event is delivered, which
// processEvents() does not do here, so those events are flushed first.
int body_children(ScrollTable &t)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(t.body()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size());
}

} // namespace

// Each slot builds its own table, so no test depends on the order in which they run. The _data
// slots supply rows to the slot of the same name.
class ScrollTableTest : public QObject {
    Q_OBJECT
private slots:
    void empty_table_has_no_cells();
    void band_follows_scroll_position_data();
    void band_follows_scroll_position();
    void spans_reach_the_band_from_any_distance();
    void spans_in_any_column();
    void tall_span_pins_its_content_data();
    void tall_span_pins_its_content();
    void wheel_steps_data();
    void wheel_steps();
    void bound_wheel_wins_over_cell_widgets();
    void live_widgets_stay_bounded();
    void clear_returns_to_top();
    void one_render_pass_per_burst();
    void fills_spans_and_short_rows();
    void cells_text_and_alignment();
    void lazy_rows();
    void source_rows();
    void width_change_rebuilds_rows();
    void bound_state_survives_rebuild();
    void horizontal_scroll_moves_header();
    void columns_narrow_before_scrolling_data();
    void columns_narrow_before_scrolling();
    void failing_builder_leaves_no_half_row();
    void scroll_bars_match_visible_part_data();
    void scroll_bars_match_visible_part();
    void header_filler_only_over_scroll_bar_data();
    void header_filler_only_over_scroll_bar();
    void narrowed_text_cut_at_one_end_data();
    void narrowed_text_cut_at_one_end();
};

// Even without rows the body keeps a height of 1 px, and a pass started by hand must create no
// cells.
void ScrollTableTest::empty_table_has_no_cells()
{
    auto t = make_table();
    QVERIFY(t);
    t->_reconcile();
    QCOMPARE(t->body()->height(), 1);
    QCOMPARE(t->v_scrollbar()->maximum(), 0);
    QCOMPARE(t->live_cell_count(), 0);
    QCOMPARE(body_children(*t), 0);
}

// The expected band runs from (top - 400) / 34 to (top + 600 + 400) / 34, rounded down and kept
// within the table's rows. For a top of 10200 that is 9800 / 34 = 288 and 11200 / 34 = 329.
void ScrollTableTest::band_follows_scroll_position_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("top") << 0 << 0 << 29; // 1000 / 34
    QTest::newRow("row 300 at the top") << 10200 << 288 << 329; // 9800 / 34, 11200 / 34
    QTest::newRow("bottom") << 3000 * k_row - 600 << 2970 << 2999; // (101400 - 400) / 34
}

void ScrollTableTest::band_follows_scroll_position()
{
    QFETCH(int, top);
    QFETCH(int, first);
    QFETCH(int, last);
    auto t = make_table();
    QVERIFY(t);
    QCOMPARE(t->body_viewport()->height(), 600);
    add_plain_rows(*t, 3000);
    // At this point the rows are recorded but not drawn; the pass runs when the event loop is next
    // entered.
    QVERIFY(t->render_pending());
    QCoreApplication::processEvents();
    QCOMPARE(t->built_rows(), range(0, 29));
    // No event loop runs between this move and the checks, so the rows have to be rebuilt while
    // the value changes.
    scroll_to(*t, top);
    QCOMPARE(t->v_scrollbar()->value(), top);
    QCOMPARE(t->built_rows(), range(first, last));
    QCOMPARE(t->body()->height(), 3000 * k_row);
    QCOMPARE(t->body()->y(), -top);
}

// A cell spanning several rows lives in its first row, so that row must be built whenever its span
// touches the band, however far above it starts. The rows between need no widgets.
void ScrollTableTest::spans_reach_the_band_from_any_distance()
{
    auto t = make_table();
    QVERIFY(t);
    // Rows 0..999 plain; row 1000 spans 40 rows in column 0; row 1100 spans 120 rows in column 0
    // and 300 in column 3.
    for (int i = 0; i < 1500; ++i) {
        std::vector<int> spans;
        if (i == 1000)
            spans = { 40, 1, 1, 1, 1, 1 };
        if (i == 1100)
            spans = { 120, 1, 1, 300, 1, 1 };
        t->add_row({ i, "b", "c", "d", "e", "f" }, false, QString(), spans);
    }
    QCoreApplication::processEvents();
    QCOMPARE(t->max_span(1000), 40);
    QVERIFY(t->is_occupied(1039, 0));
    QVERIFY(!t->is_occupied(1040, 0));
    QCOMPARE(t->cell_text(1010, 0), QString()); // covered: its own value is ignored
    // The span of row 1000 covers rows 1000 to 1039, so 1040 owns its own cell again. Likewise row
    // 1100 owns column 3 up to row 1399, but column 0 just to 1219.
    QCOMPARE(t->span_owner(1039, 0), 1000);
    QCOMPARE(t->span_owner(1040, 0), 1040);
    QCOMPARE(t->span_owner(1399, 3), 1100);
    QCOMPARE(t->span_owner(1399, 0), 1399);

    // Band starting 30 rows below the spanning row: its first row is built, not the rows between.
    scroll_to(*t, 1030 * k_row + 400);
    std::vector<int> built = t->built_rows();
    QCOMPARE(built.front(), 1000);
    QCOMPARE(built[1], 1030);
    // After the owner of the span the built rows must run on without a gap, which also shows that
    // rows 1001 to 1029 were left out.
    QCOMPARE(std::vector<int>(built.begin() + 1, built.end()), range(1030, built.back()));
    QFrame *span_cell = t->cell_frame(1000, 0);
    QVERIFY(span_cell);
    QCOMPARE(span_cell->height(), 40 * k_row - 2);
    // A covered cell gets no frame in column 0, while its neighbour in column 1 is drawn as usual.
    QCOMPARE(t->cell_frame(1030, 0), nullptr);
    QVERIFY(t->cell_frame(1030, 1));

    // 100 and 290 rows below the starts of the two spans of row 1100: both are drawn.
    scroll_to(*t, 1390 * k_row + 400);
    built = t->built_rows();
    QCOMPARE(built.front(), 1100);
    QCOMPARE(built[1], 1390);
    QVERIFY(t->cell_frame(1100, 3));
    QCOMPARE(t->cell_frame(1390, 3), nullptr);
    // Here the band starts at row 1200, inside both spans of row 1100, so the shorter one in
    // column 0 has to be found as well.
    scroll_to(*t, 1200 * k_row + 400);
    QCOMPARE(t->built_rows().front(), 1100);
    QVERIFY(t->cell_frame(1100, 0));
    QCOMPARE(t->cell_frame(1200, 0), nullptr);
    QVERIFY(t->cell_frame(1220, 0)); // past the span, a cell of its own
}

// Columns 63 and 64 lie on either side of a 64-column boundary and 69 is the last one, so
// occupancy kept in a single 64-bit word would fail here. Their neighbours 62, 65 and 68 show that
// a span does not leak sideways.
void ScrollTableTest::spans_in_any_column()
{
    std::vector<ColumnDef> cols;
    for (int c = 0; c < 70; ++c)
        cols.push_back({ QStringLiteral("C%1").arg(c), 40 });
    auto t = make_table(cols, true);
    QVERIFY(t);
    std::vector<int> spans(70, 1);
    // A span of 3 in row 0 covers rows 1 and 2; row 3 is free again.
    spans[0] = spans[63] = spans[64] = spans[69] = 3;
    t->add_row(RowValues(70, Cell("x")), false, QString(), spans);
    for (int i = 0; i < 3; ++i)
        t->add_row(RowValues(70, Cell("y")));
    QCoreApplication::processEvents();
    for (int c : { 0, 63, 64, 69 }) {
        QVERIFY(t->is_occupied(1, c));
        QVERIFY(t->is_occupied(2, c));
        QVERIFY(!t->is_occupied(3, c));
        QCOMPARE(t->cell_frame(1, c), nullptr);
        QCOMPARE(t->cell_frame(0, c)->height(), 3 * k_row - 2);
    }
    for (int c : { 1, 62, 65, 68 }) {
        QVERIFY(!t->is_occupied(1, c));
        QVERIFY(t->cell_frame(1, c));
    }
}

// The expected offset is top - 341, held between 0 and 4418 - 32 = 4386, where 32 is the height of
// a one-row cell. The frame starts at 10 * 34 + 1 = 341.
void ScrollTableTest::tall_span_pins_its_content_data()
{
    QTest::addColumn<int>("top"); // body coordinate at the viewport's top edge
    QTest::addColumn<int>("offset"); // expected top of the content within the span's frame
    // The span covers rows 10..139: frame y = 341, height 130 * 34 - 2 = 4418.
    QTest::newRow("span below the top edge") << 0 << 0;
    QTest::newRow("span's top in view") << 300 << 0;
    QTest::newRow("inside the span") << 2000 << 2000 - 341;
    QTest::newRow("deep inside, beyond any back-scan") << 4300 << 4300 - 341;
    // 4740 - 341 would be 4399, past the limit, so the content stops at 4386 and stays inside its
    // frame.
    QTest::newRow("span's end") << 4740 << 4418 - 32;
}

// Content of a tall cell sits in a slot one row high that follows the viewport's top edge. Column
// 0 tests this for text and column 5 for widgets made by a builder.
void ScrollTableTest::tall_span_pins_its_content()
{
    QFETCH(int, top);
    QFETCH(int, offset);
    auto t = make_table();
    QVERIFY(t);
    for (int i = 0; i < 300; ++i) {
        const bool first = i == 10;
        t->add_row({ QStringLiteral("PN-%1").arg(i), "b", "c", "d", "e",
                       [](QFrame *cell) { action_btn_edit(cell, [] {}); } },
            false, QString(), first ? std::vector<int> { 130, 1, 1, 1, 1, 130 } : std::vector<int> {});
    }
    QCoreApplication::processEvents();
    scroll_to(*t, top);
    QFrame *label = t->cell_frame(10, 0);
    QFrame *actions = t->cell_frame(10, 5);
    QVERIFY(label && actions);
    QCOMPARE(label->y(), 341);
    // The text is centred in the pinned slot, the builder's content lives in it.
    QCOMPARE(t->content_rect(10, 0), QRect(0, offset, label->width(), 32));
    QCOMPARE(label->contentsRect().top(), offset);
    QCOMPARE(label->contentsRect().height(), 32);
    QCOMPARE(t->content_rect(10, 5), QRect(0, offset, actions->width(), 32));
    auto *button = actions->findChild<QPushButton *>(QStringLiteral("edit_button"));
    QVERIFY(button);
    QCOMPARE(button->parentWidget(), t->pinned_content(10, 5));
    // The slot carries the fill of its row, so it looks no different from the frame around it.
    QCOMPARE(ScrollTable::cell_fill(static_cast<QFrame *>(button->parentWidget())), t->row_fill(10));
    // Wherever the view is within the span, the button is on screen.
    const QPoint in_vp = button->mapTo(t->body_viewport(), QPoint(0, 0));
    // This holds for tops from 309 to 4726. At 4740 the slot begins at 341 + 4386 = 4727, already
    // 13 px above the viewport's edge, so the button may be cut there.
    if (top >= 341 - 32 && top < 341 + 4418 - 32)
        QVERIFY(in_vp.y() >= 0 && in_vp.y() + button->height() <= 600);
    // A one-row cell keeps its whole frame as content.
    QCOMPARE(t->pinned_content(140, 5), t->cell_frame(140, 5));
}

// One notch of 120 is three steps, 3 * 60 = 180 px. Parts of a step are dropped towards zero in
// both directions: a delta of 30 is 0.75 step and moves nothing, and 60 is 1.5 steps and moves 60
// px.
void ScrollTableTest::wheel_steps_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("moved");
    // One step is a tenth of the 600 px viewport.
    QTest::newRow("notch towards the user") << -120 << 180;
    QTest::newRow("notch away") << 120 << -180;
    QTest::newRow("small down") << -30 << 0;
    QTest::newRow("small up") << 30 << 0;
    QTest::newRow("half notch down") << -60 << 60;
    QTest::newRow("half notch up") << 60 << -60;
    QTest::newRow("fast down") << -480 << 720;
}

void ScrollTableTest::wheel_steps()
{
    QFETCH(int, delta);
    QFETCH(int, moved);
    auto t = make_table();
    QVERIFY(t);
    add_plain_rows(*t, 500);
    QCoreApplication::processEvents();
    // Far enough from both ends that the largest move, 720 px, is not clamped.
    scroll_to(*t, 3000);
    // Qt hands a wheel event that a cell ignores on to its parents; synthetic events stop at their
    // receiver, so this one goes to the viewport itself.
    send_wheel(t->body_viewport(), delta);
    QCOMPARE(t->v_scrollbar()->value(), 3000 + moved);
    // Follows the band rule: after one notch down, (3180 - 400) / 34 makes row 81 the first built
    // row.
    QCOMPARE(t->built_rows().front(), std::max(0, (3000 + moved - 400) / k_row));
}

// A combo box normally changes its entry on the wheel. While the pointer is over the body the
// table has to take the wheel instead, or scrolling past a combo box would alter its value.
void ScrollTableTest::bound_wheel_wins_over_cell_widgets()
{
    auto t = make_table();
    QVERIFY(t);
    for (int i = 0; i < 200; ++i)
        t->add_row({ i, [](QFrame *f) {
                        auto *c = new QComboBox(f);
                        c->addItems({ "x", "y", "z" });
                        c->setGeometry(f->rect());
                    } });
    QCoreApplication::processEvents();
    QComboBox *combo = t->cell_frame(2, 1)->findChild<QComboBox *>();
    QVERIFY(combo);
    // Pointer over the body: the table takes the wheel even over a combo box.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), t->body_viewport()->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(t->body_viewport(), &enter);
    send_wheel(combo, -120);
    QCOMPARE(t->v_scrollbar()->value(), 180);
    // After 180 px the band still starts at row 0, so row 2 was not rebuilt and the combo pointer
    // is still valid.
    QCOMPARE(combo->currentIndex(), 0);
    // After leaving, the wheel is the widget's again.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t->body_viewport(), &leave);
    QComboBox *other = t->cell_frame(10, 1)->findChild<QComboBox *>();
    send_wheel(other, -120);
    // The bar stays where the first wheel left it, which shows that the table has let go of the
    // wheel.
    QCOMPARE(t->v_scrollbar()->value(), 180);
}

// The number of widgets depends on the viewport, not on the row count: 300 and 3000 rows both give
// the 30 rows of the top band with six cells each.
void ScrollTableTest::live_widgets_stay_bounded()
{
    auto small = make_table();
    auto large = make_table();
    QVERIFY(small && large);
    add_plain_rows(*small, 300);
    add_plain_rows(*large, 3000);
    QCoreApplication::processEvents();
    QCOMPARE(body_children(*large), body_children(*small));
    QCOMPARE(body_children(*large), 30 * 6);
    // Page through the whole table: never more than the band's rows.
    int most = 0;
    QScrollBar *bar = large->v_scrollbar();
    while (bar->value() < bar->maximum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        most = std::max(most, body_children(*large));
    }
    // The viewport and both margins make 600 + 2 * 400 = 1400 px, which can touch at most 43 rows
    // of 34 px, so 44 is a ceiling with one row to spare.
    QVERIFY2(most <= 44 * 6, qPrintable(QString::number(most)));
    QCOMPARE(large->live_cell_count(), body_children(*large));
}

// clear() drops rows and cells at once. The new rows must then start from the top, although the
// bar had stood at 20000 and the new content is long enough to allow that value again.
void ScrollTableTest::clear_returns_to_top()
{
    auto t = make_table();
    QVERIFY(t);
    add_plain_rows(*t, 1000);
    QCoreApplication::processEvents();
    scroll_to(*t, 20000);
    t->clear();
    QCOMPARE(t->row_count(), 0);
    QCOMPARE(t->live_cell_count(), 0);
    add_plain_rows(*t, 1000);
    QCoreApplication::processEvents();
    QCOMPARE(t->v_scrollbar()->value(), 0);
    QCOMPARE(t->body()->y(), 0);
    QCOMPARE(t->built_rows(), range(0, 29));
    QCOMPARE(t->cell_text(0, 1), QStringLiteral("row 0"));
    // Row fills start over too.
    QCOMPARE(t->row_fill(0), C(u"row_b"));
}

void ScrollTableTest::one_render_pass_per_burst()
{
    auto t = make_table();
    QVERIFY(t);
    // Read after the table is shown, since showing and resizing may have caused passes of their
    // own.
    const int before = t->render_passes();
    add_plain_rows(*t, 100);
    t->clear();
    add_plain_rows(*t, 100);
    QCOMPARE(t->live_cell_count(), 0); // add_row creates nothing
    QCoreApplication::processEvents();
    // A second turn of the event loop, so that a further queued pass would be counted too.
    QCoreApplication::processEvents();
    QCOMPARE(t->render_passes(), before + 1);
    QVERIFY(!t->render_pending());
}

// Fills alternate by row starting with row_b; a highlight replaces the alternating colour and an
// explicit fill overrides both. The same table also covers rows with too few values and span lists
// shorter than the column count.
void ScrollTableTest::fills_spans_and_short_rows()
{
    auto t = make_table({ { "A", 100 }, { "B", 100 }, { "C", 100 } });
    QVERIFY(t);
    t->add_row({ "1", "2", "3" }); // row_b
    t->add_row({ "1", "2", "3" }); // row_a
    t->add_row({ "1", "2", "3" }, true); // highlighted
    t->add_row({ "1", "2", "3" }, true, QStringLiteral("#ff0000")); // explicit wins
    t->add_row({ "only" }); // fewer values than columns
    t->add_row({ "s", "t", "u" }, false, QString(), { 3 }); // short span list: the rest count 1
    t->add_row({ "covered", "x", "y" });
    t->add_row({ "covered", "x", "y" });
    t->add_row({ "free", "x", "y" });
    // An explicit fill may be a palette name or a hex colour. Returning to "accent" after another
    // colour shows that the earlier value is found again and not mixed up with the one between.
    for (const char *fill : { "accent", "#00ff00", "accent" }) // explicit fills, changing
        t->add_row({ "f" }, false, QString::fromLatin1(fill));
    QCoreApplication::processEvents();
    QCOMPARE(t->row_fill(9), C(u"accent"));
    QCOMPARE(t->row_fill(10), QColor("#00ff00"));
    QCOMPARE(t->row_fill(11), C(u"accent"));
    QCOMPARE(t->row_fill(0), C(u"row_b"));
    QCOMPARE(t->row_fill(1), C(u"row_a"));
    QCOMPARE(t->row_fill(2), QColor("#dbeafe"));
    QCOMPARE(t->row_fill(3), QColor("#ff0000"));
    QCOMPARE(ScrollTable::cell_fill(t->cell_frame(1, 0)), C(u"row_a"));
    // Painted so too, and the 2 px line between rows stays the table's surface.
    const QImage shot = t->grab().toImage();
    const auto pixel = [&](int row, int y) {
        // Maps a point from the cell to the table, because the picture was taken of the whole
        // table. A y of -1 lies just above the frame, in the gap between two rows.
        return QColor(shot.pixel(t->cell_frame(row, 0)->mapTo(t.get(), QPoint(4, y))));
    };
    QCOMPARE(pixel(0, 4), C(u"row_b"));
    QCOMPARE(pixel(1, 4), C(u"row_a"));
    QCOMPARE(pixel(2, 4), QColor("#dbeafe"));
    QCOMPARE(pixel(1, -1), C(u"surface"));
    // Row 4 was given one value, so its other two columns get no frames at all rather than empty
    // ones.
    QVERIFY(t->cell_frame(4, 0));
    QCOMPARE(t->cell_frame(4, 1), nullptr);
    QCOMPARE(t->cell_frame(4, 2), nullptr);
    QCOMPARE(t->row_span(5, 1), 1);
    QCOMPARE(t->cell_frame(5, 0)->height(), 3 * k_row - 2);
    // The frame is inset by 1 px in its row: 5 * 34 + 1 = 171.
    QCOMPARE(t->cell_frame(5, 0)->y(), 5 * k_row + 1);
    QCOMPARE(t->cell_frame(6, 0), nullptr);
    QCOMPARE(t->cell_frame(7, 0), nullptr);
    QVERIFY(t->cell_frame(6, 1));
    QCOMPARE(qobject_cast<QLabel *>(t->cell_frame(8, 0))->text(), QStringLiteral("free"));
    // Columns line up with their header cells.
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(t->cell_frame(0, c)->x(), t->header_cell(c)->x());
        QCOMPARE(t->cell_frame(0, c)->width(), t->header_cell(c)->width());
    }
}

// A whole number given as a double keeps its decimal, 4.0 becoming "4.0", while the integer 7
// stays "7". An empty Cell gives empty text.
void ScrollTableTest::cells_text_and_alignment()
{
    auto t = make_table({ { "N", 100 }, { "NAME", 200, 0, "left" }, { "X", 100 } });
    QVERIFY(t);
    t->add_row({ 7, "Fabrication", 4.0 });
    t->add_row({ Cell(), u"Stra\u00dfe", 0.1 });
    QCoreApplication::processEvents();
    auto *n = qobject_cast<QLabel *>(t->cell_frame(0, 0));
    auto *name = qobject_cast<QLabel *>(t->cell_frame(0, 1));
    QVERIFY(n && name);
    QCOMPARE(n->text(), QStringLiteral("7"));
    QCOMPARE(n->alignment(), Qt::AlignCenter);
    QCOMPARE(name->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(name->indent(), 10);
    QCOMPARE(t->cell_text(0, 2), QStringLiteral("4.0"));
    QCOMPARE(t->cell_text(1, 0), QString());
    QCOMPARE(t->cell_text(1, 1), QString::fromUtf8("Straße"));
    QCOMPARE(t->cell_text(1, 2), QStringLiteral("0.1"));
    QCOMPARE(name->palette().color(QPalette::WindowText), C(u"text"));
    QCOMPARE(name->font().pixelSize(), 12);
}

// A row may be a function called when the row is built. Its spans must be handed over at once,
// because the table has to know which cells are covered without calling the function.
void ScrollTableTest::lazy_rows()
{
    auto t = make_table();
    QVERIFY(t);
    int calls = 0;
    for (int i = 0; i < 500; ++i)
        t->add_row(
            [&calls, i] {
                ++calls;
                return RowValues { i, "lazy", "c", "d", "e", "f" };
            },
            false, QString(), { 1, 1, 1, 1, 1, 1 });
    QCOMPARE(calls, 0);
    QCoreApplication::processEvents();
    // Rows 0 to 29 make the top band, and each of them asked exactly once.
    QCOMPARE(calls, 30); // only the built rows
    QCOMPARE(qobject_cast<QLabel *>(t->cell_frame(3, 0))->text(), QStringLiteral("3"));
    // Without spans the call fails and nothing is recorded.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, t->add_row([] { return RowValues { "x" }; }));
    QCOMPARE(t->row_count(), 500);
}

// One source function serves many rows, each recorded with its own index. With the plain row at
// the top, index i sits in table row i + 1, and the tail lands in row 201.
void ScrollTableTest::source_rows()
{
    auto t = make_table();
    QVERIFY(t);
    std::vector<int> calls;
    t->add_row({ "head", "b", "c", "d", "e", "f" });
    const RowSource src = t->add_source([&calls](int i) {
        calls.push_back(i);
        return RowValues { i * 10, "src", "c", "d", "e", "f" };
    });
    // Each even index joins the next one in columns 0 and 5: index 4 in table row 5 covers row 6
    // in these two columns and leaves column 1 alone.
    const int pair[] = { 2, 1, 1, 1, 1, 2 };
    for (int i = 0; i < 200; i += 2) {
        t->add_row(src, i, false, QString(), pair);
        t->add_row(src, i + 1, false, QString());
    }
    t->add_row({ "tail" }, false, QString(), { 1, 1, 1, 1, 1, 1 });
    QVERIFY(calls.empty());
    QCoreApplication::processEvents();
    // Only the built rows ask, each with the index it was recorded with.
    QCOMPARE(calls, range(0, 28));
    QCOMPARE(t->cell_text(0, 0), QStringLiteral("head"));
    QCOMPARE(qobject_cast<QLabel *>(t->cell_frame(5, 0))->text(), QStringLiteral("40"));
    QCOMPARE(t->cell_frame(5, 0)->height(), 2 * k_row - 2);
    QVERIFY(t->is_occupied(6, 0) && t->is_occupied(6, 5) && !t->is_occupied(6, 1));
    QCOMPARE(t->cell_text(8, 1), QStringLiteral("src"));
    QCOMPARE(t->cell_text(8, 0), QString()); // covered from row 7
    QCOMPARE(t->row_span(7, 5), 2);
    QCOMPARE(t->row_span(8, 5), 1);
    QCOMPARE(t->cell_text(201, 0), QStringLiteral("tail"));
    QVERIFY(!t->is_occupied(201, 0));
    // A source goes with clear(), and so do the things its function reads.
    t->clear();
    // The handle from before clear() is refused, and the refused row is not recorded.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, t->add_row(src, 0, false, QString()));
    QCOMPARE(t->row_count(), 0);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, t->add_source(IndexedRowValues()));
}

// Cells take their width when built, so a new table width must replace them. B has the one weight
// and gains all of the 300 px; A and C keep theirs.
void ScrollTableTest::width_change_rebuilds_rows()
{
    auto t = make_table({ { "A", 100 }, { "B", 200, 1, "left" }, { "C", 100 } }, false, 600);
    QVERIFY(t);
    add_plain_rows(*t, 50);
    QCoreApplication::processEvents();
    QPointer<QFrame> old = t->cell_frame(0, 1);
    const int old_w = old->width();
    t->resize(900, t->height());
    QCoreApplication::processEvents();
    // The old cell goes when its deferred delete event is delivered; without this the QPointer
    // could still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
    QFrame *wide = t->cell_frame(0, 1);
    QVERIFY(wide);
    QCOMPARE(wide->width(), t->header_cell(1)->width());
    QCOMPARE(wide->width(), old_w + 300);
    QCOMPARE(t->cell_frame(0, 2)->x(), t->header_cell(2)->x());
    // A change of height alone keeps the built rows.
    QPointer<QFrame> kept = t->cell_frame(0, 0);
    t->resize(900, t->height() + 50);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!kept.isNull());
}

// Cell widgets are destroyed when their row leaves the band, so what the user ticks has to live
// outside them. Each builder reads its entry of ticks when it makes the box and writes back on
// every toggle.
void ScrollTableTest::bound_state_survives_rebuild()
{
    auto t = make_table();
    QVERIFY(t);
    std::vector<bool> ticks(400, false);
    for (int i = 0; i < 400; ++i)
        t->add_row({ i, [&ticks, i](QFrame *f) {
                        auto *box = new QCheckBox(f);
                        // Set before the signal is connected, so restoring the state does not
                        // write to ticks again.
                        box->setChecked(ticks[size_t(i)]);
                        QObject::connect(
                            box, &QCheckBox::toggled, box, [&ticks, i](bool on) { ticks[size_t(i)] = on; });
                    } });
    QCoreApplication::processEvents();
    t->cell_frame(1, 1)->findChild<QCheckBox *>()->click();
    // This puts row 288 first in the band, far below row 1, whose check box is destroyed and has
    // to be made anew on the way back.
    scroll_to(*t, 300 * k_row);
    QVERIFY(!t->is_built(1));
    scroll_to(*t, 0);
    QVERIFY(t->cell_frame(1, 1)->findChild<QCheckBox *>()->isChecked());
    QVERIFY(!t->cell_frame(2, 1)->findChild<QCheckBox *>()->isChecked());
}

// Twelve columns of 150 px need 1800 px in a table of 700, so the body and the header have to
// slide sideways by the same amount.
void ScrollTableTest::horizontal_scroll_moves_header()
{
    std::vector<ColumnDef> cols;
    for (int c = 0; c < 12; ++c)
        cols.push_back({ QStringLiteral("COL %1").arg(c), 150 });
    auto t = std::make_unique<ScrollTable>(
        nullptr, cols, true, std::vector<BannerEntry> { { "GROUP", "accent", 1, 3 } }, 56, 11);
    t->resize(700, 500);
    t->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.get()));
    for (int i = 0; i < 100; ++i)
        t->add_row(RowValues(12, Cell("v")));
    QCoreApplication::processEvents();
    QVERIFY(t->h_scrollbar());
    QCOMPARE(t->header_cell(0)->width(), 150); // declared widths kept
    QCOMPARE(t->header_cell(0)->height(), 56);
    QCOMPARE(t->banner_cell(0)->x(), t->header_cell(1)->x());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The banner spans
    // columns 1 to 3 with the gaps between them.
    QCOMPARE(t->banner_cell(0)->width(), t->header_cell(3)->geometry().right() - t->header_cell(1)->x() + 1);
    QVERIFY(t->h_scrollbar()->maximum() > 0);
    t->h_scrollbar()->setValue(200);
    QCOMPARE(t->body()->x(), -200);
    QCOMPARE(t->header_frame()->x(), -200);
    const auto built = t->built_rows();
    // Shift+wheel: steps of a tenth of the viewport's width; builds nothing new.
    send_wheel(t->body_viewport(), -120, Qt::ShiftModifier);
    const int step = t->body_viewport()->width() / 10;
    QCOMPARE(t->h_scrollbar()->value(), 200 + 3 * step);
    QCOMPARE(t->header_frame()->x(), -(200 + 3 * step));
    QCOMPARE(t->v_scrollbar()->value(), 0);
    QCOMPARE(t->built_rows(), built);
}

void ScrollTableTest::columns_narrow_before_scrolling_data()
{
    // Declared 100 + 300 (weight 1, narrows to 150) + 200 (narrows to 120 when asked) + 90;
    // a table w px wide has w - (2 * 4 + 16 + 2) = w - 26 px for its columns.
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("wider: the weighted column takes the spare")
        << 800 << QList<int> { 100, 384, 200, 90 } << false;
    QTest::newRow("declared widths exactly") << 716 << QList<int> { 100, 300, 200, 90 } << false;
    // 230 px short: 150 and 80 px of room, taken in proportion.
    QTest::newRow("narrower: both narrowing columns give")
        << 486 << QList<int> { 100, 150, 120, 90 } << false;
    // The columns get 647 - 26 = 621 px, 69 fewer than declared. Shared as 150 to 80, B gives 69 *
    // 150 / 230 = 45 and C gives 24.
    QTest::newRow("narrower by 69 px") << 647 << QList<int> { 100, 255, 176, 90 } << false;
    // Just 374 px are left for minimum widths that add up to 460, so the table scrolls over the
    // remaining 86 px.
    QTest::newRow("too narrow: minimums, then sideways") << 400 << QList<int> { 100, 150, 120, 90 } << true;
}

void ScrollTableTest::columns_narrow_before_scrolling()
{
    QFETCH(int, width);
    QFETCH(QList<int>, widths);
    QFETCH(bool, scrolls);
    auto t = make_table(
        { { "A", 100 }, { "B", 300, 1, "left" }, ColumnDef("C", 200).with_min(120), { "ACTIONS", 90 } },
        false, width, 300);
    QVERIFY(t);
    // The expected widths hold for exactly this table width, so a window that was given another
    // size fails here and not in the column checks.
    QCOMPARE(t->width(), width);
    add_plain_rows(*t, 100);
    QCoreApplication::processEvents();
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(t->header_cell(c)->width(), widths[c]);
        QCOMPARE(t->cell_frame(0, c)->width(), widths[c]);
        QCOMPARE(t->cell_frame(0, c)->x(), t->header_cell(c)->x());
    }
    QScrollBar *h = t->h_scrollbar();
    QCOMPARE(h->maximum() > 0, scrolls);
    QCOMPARE(h->isVisible(), scrolls);
    if (!scrolls)
        return;
    // Shift+wheel and the scroll bar move body and header together, as far as the last column.
    send_wheel(t->body_viewport(), -120, Qt::ShiftModifier);
    QVERIFY(h->value() > 0);
    QCOMPARE(t->header_frame()->x(), -h->value());
    QCOMPARE(t->body()->x(), -h->value());
    QCOMPARE(t->v_scrollbar()->value(), 0);
    h->setValue(h->maximum());
    // One past the last pixel of the final column. Scrolled to the end, that edge must meet the
    // right edge of the viewport, with nothing cut off and no empty strip.
    const int right = t->header_cell(3)->geometry().right() + 1;
    QCOMPARE(right - h->value(), t->body_viewport()->width());
    QCOMPARE(t->header_frame()->x(), -h->value());
    // Header and body have different parents, so both positions are mapped to the table before
    // they are compared.
    QCOMPARE(t->cell_frame(0, 3)->mapTo(t.get(), QPoint(0, 0)).x(),
        t->header_cell(3)->mapTo(t.get(), QPoint(0, 0)).x());
}

// In row 1 the label "x" comes before the column whose builder throws. That label must go again,
// so the two children left are the cells of row 0, and row 2 is not reached.
void ScrollTableTest::failing_builder_leaves_no_half_row()
{
    auto t = make_table();
    QVERIFY(t);
    t->add_row({ "ok", "b" });
    t->add_row({ "x", [](QFrame *) { throw std::runtime_error("builder failed"); } });
    t->add_row({ "never", "b" });
    // The pass is called directly so that the exception comes back to this test; Qt does not
    // support exceptions thrown through its event loop.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, t->_reconcile());
    QVERIFY(t->is_built(0));
    QVERIFY(!t->is_built(1));
    QVERIFY(!t->is_built(2));
    QCOMPARE(body_children(*t), 2);
}

void ScrollTableTest::scroll_bars_match_visible_part_data()
{
    QTest::addColumn<Qt::Orientation>("axis");
    QTest::newRow("vertical") << Qt::Vertical;
    QTest::newRow("horizontal") << Qt::Horizontal;
}

void ScrollTableTest::scroll_bars_match_visible_part()
{
    // 12 columns of 150 px in a 700 px table, 100 rows in a 300 px viewport: both bars have
    // somewhere to go.
    QFETCH(Qt::Orientation, axis);
    std::vector<ColumnDef> cols;
    for (int c = 0; c < 12; ++c)
        cols.push_back({ QStringLiteral("COL %1").arg(c), 150 });
    auto t = make_table(cols, true, 700, 300);
    QVERIFY(t);
    for (int i = 0; i < 100; ++i)
        t->add_row(RowValues(12, Cell("v")));
    QCoreApplication::processEvents();
    const bool v = axis == Qt::Vertical;
    QScrollBar *bar = v ? t->v_scrollbar() : t->h_scrollbar();
    const int shown = v ? t->body_viewport()->height() : t->body_viewport()->width();
    const int whole = v ? t->body()->height() : t->body()->width();
    QVERIFY(whole > shown);
    // The thumb is as long as the part shown: page / (range + page) = shown / whole.
    QCOMPARE(bar->pageStep(), shown);
    QCOMPARE(bar->maximum() - bar->minimum(), whole - shown);
    QCOMPARE(bar->value(), 0);
    // The far arrow (down, right) moves the body the same way: what was further on comes in.
    const auto body_at = [&] { return v ? t->body()->y() : t->body()->x(); };
    // The option is filled by hand because QScrollBar::initStyleOption() is protected. The style
    // needs it to tell where the arrow lies.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    const QRect arrow
        = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, bar);
    // Some styles draw no arrow buttons and return an empty rectangle; the test then fails here
    // and does not click on some other part of the bar.
    QVERIFY(!arrow.isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, arrow.center());
    QCOMPARE(bar->value(), bar->singleStep());
    QCOMPARE(body_at(), -bar->singleStep());
    // A page is nine tenths of the part shown; the last page stops at the end.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // Although pageStep is the full 300 px, a page moves 270 px, which leaves a tenth of the old
    // view in sight.
    QCOMPARE(bar->value(), bar->singleStep() + shown * 9 / 10);
    QCOMPARE(body_at(), -bar->value());
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(bar->value(), bar->singleStep());
    // One pixel before the end a whole page no longer fits, so the move is cut to that single
    // pixel.
    bar->setValue(bar->maximum() - 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(bar->value(), bar->maximum());
}

// The filler belongs over the vertical scroll bar, and so shows just when the last column reaches
// that far: by taking the spare width, or by being scrolled to its end. With 400 px of columns in
// 900 px and no weight it would hang in empty space.
void ScrollTableTest::header_filler_only_over_scroll_bar_data()
{
    QTest::addColumn<bool>("weighted");
    QTest::addColumn<bool>("h_scroll");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shown");
    QTest::newRow("narrow columns, spare width at the right") << false << false << 900 << false;
    QTest::newRow("narrow columns, scrolling table") << false << true << 900 << false;
    QTest::newRow("weighted columns fill the width") << true << false << 900 << true;
    QTest::newRow("wider than the view, scrolled to its end") << false << true << 300 << true;
}

void ScrollTableTest::header_filler_only_over_scroll_bar()
{
    QFETCH(bool, weighted);
    QFETCH(bool, h_scroll);
    QFETCH(int, width);
    QFETCH(bool, shown);
    auto t = make_table({ { "A", 100 }, { "B", 200, weighted ? 1 : 0 }, { "C", 100 } }, h_scroll, width, 300);
    QVERIFY(t);
    add_plain_rows(*t, 50);
    QCoreApplication::processEvents();
    QScrollBar *h = t->h_scrollbar();
    // Where the columns fit, the maximum is 0 and this does nothing.
    h->setValue(h->maximum());
    QWidget *filler = t->header_filler();
    QCOMPARE(filler->isVisible(), shown);
    if (!shown)
        return;
    // Right after the last column, and over the vertical scroll bar.
    QCOMPARE(filler->x(), t->header_cell(2)->geometry().right() + 3);
    const QPoint at = filler->mapTo(t.get(), QPoint(0, 0));
    const QPoint bar = t->v_scrollbar()->mapTo(t.get(), QPoint(0, 0));
    // The filler must cover the scroll bar from side to side, with 2 px of tolerance at each edge.
    QVERIFY2(at.x() <= bar.x() + 2 && at.x() + filler->width() >= bar.x() + t->v_scrollbar()->width() - 2,
        qPrintable(QStringLiteral("filler at %1, scroll bar at %2").arg(at.x()).arg(bar.x())));
}

void ScrollTableTest::narrowed_text_cut_at_one_end_data()
{
    QTest::addColumn<QString>("align");
    QTest::newRow("centred") << QString();
    QTest::newRow("left") << QStringLiteral("left");
}

// A label too narrow for its text is shortened at the end for either alignment. What is shown
// changes, but the table's own value does not.
void ScrollTableTest::narrowed_text_cut_at_one_end()
{
    QFETCH(QString, align);
    // The weighted column narrows to 118 px in a 200 px table.
    auto t = make_table(
        { { "N", 60 }, ColumnDef("DESCRIPTION OF THE PART", 300, 1, align).with_min(80) }, false, 200, 300);
    QVERIFY(t);
    const QString long_text = QStringLiteral("Part number 1990 with a long description");
    t->add_row({ 1, long_text });
    t->add_row({ 2, "Short" });
    QCoreApplication::processEvents();
    auto *cut = qobject_cast<QLabel *>(t->cell_frame(0, 1));
    auto *whole = qobject_cast<QLabel *>(t->cell_frame(1, 1));
    QVERIFY(cut && whole);
    // Two columns leave 200 - (2 * 2 + 16 + 2) = 178 px, and N takes 60 of them. The result is
    // above the minimum of 80, so the column narrows and nothing scrolls.
    QCOMPARE(cut->width(), 118);
    // Its start shows, the end gives way to an ellipsis; the whole text is a tooltip away.
    QVERIFY2(cut->text().endsWith(QChar(0x2026)), qPrintable(cut->text()));
    // Without the ellipsis, which is one character, the shown text must be an unbroken beginning
    // of the full one.
    QVERIFY(long_text.startsWith(cut->text().chopped(1)));
    // The indent uses up part of the label's width, so it counts along with the text.
    QVERIFY(cut->fontMetrics().horizontalAdvance(cut->text()) + cut->indent() <= cut->width());
    QCOMPARE(cut->toolTip(), long_text);
    QCOMPARE(t->cell_text(0, 1), long_text);
    QCOMPARE(whole->text(), QStringLiteral("Short"));
    QVERIFY(whole->toolTip().isEmpty());
    // The header cell alike.
    QWidget *head = t->header_cell(1);
    QCOMPARE(head->toolTip(), QStringLiteral("DESCRIPTION OF THE PART"));
    QVERIFY(t->header_cell(0)->toolTip().isEmpty());
    // Room again: the whole text, no tooltip.
    t->resize(600, t->height());
    QCoreApplication::processEvents();
    // The cell is fetched again because a change of width rebuilds the rows and leaves the earlier
    // label pointers stale. The header cell is kept, so head can still be used.
    auto *wide = qobject_cast<QLabel *>(t->cell_frame(0, 1));
    QVERIFY(wide);
    QCOMPARE(wide->text(), long_text);
    QVERIFY(wide->toolTip().isEmpty());
    QVERIFY(head->toolTip().isEmpty());
}

// The widgets need the application object that this macro creates, and the moc output follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ScrollTableTest)
#include "test_scroll_table.moc"
