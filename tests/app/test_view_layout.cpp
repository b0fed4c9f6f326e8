/*
 * Opens the full application window on a copy of a fixture project and measures whether its views
 * fit at a laptop size and at the smallest window size. A data row picks the size, open_window()
 * builds the window, and the test then switches views and reads real widget geometry. The checks
 * cover tables, toolbars and the standards footer, looking for columns out of reach, overlaps and
 * cut text. Because geometry is settled by events, they are processed after each resize or view
 * change before anything is measured.
 */
#include "fixture.h"
#include "support/test_registry.h"

#include "app/main_window_probe.h"
#include "document/document.h"
#include "model/data_store.h"
#include "support/scripted_prompts.h"
#include "ui/kit/bands.h"
#include "ui/kit/base_view.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/parts_view.h"
#include "ui/views/sidebar.h"
#include "ui/views/standards_view.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace tmu;

// Every table of every view on a laptop screen and in the smallest window, sidebar expanded.
class TestViewLayout : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Sandbox> sb;
    std::unique_ptr<ScriptedPrompts> sp;
    // Becomes null if the window is destroyed elsewhere, so the delete in cleanup() is harmless
    // then, and also when open_window() stopped before creating it.
    QPointer<TMUApp> w;

private slots:
    void init()
    {
        sb = std::make_unique<Sandbox>();
        sp = std::make_unique<ScriptedPrompts>();
    }
    void cleanup()
    {
        delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sp.reset();
        sb.reset();
    }

private:
    // The window at size with the fixture project open, sidebar expanded.
    void open_window(QSize size)
    {
        // Works on a copy in the sandbox, so a test that adds factors leaves the fixture file
        // untouched.
        const QString path = sb->docs() + "/plan.tmu";
        QVERIFY(QDir().mkpath(sb->docs()));
        QVERIFY(QFile::copy(QStringLiteral(TMU_TEST_DATA "/model/roundtrip.tmu"), path));
        // QFile::copy carries the permissions over, so a copy of a read-only fixture would be
        // read-only too.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        w = new TMUApp();
        w->start(path);
        QVERIFY(probe(w).store());
        // The offscreen screen is smaller than either size: the window's own size stands in for
        // the maximized window.
        w->setWindowState(Qt::WindowNoState);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(size);
        QCoreApplication::processEvents();
        // Confirms that the size was really taken. If a minimum size had forced the window wider,
        // the later checks would pass for the wrong width.
        QCOMPARE(w->size(), size);
        QVERIFY(probe(w).sidebar() && probe(w).sidebar()->is_expanded());
    }

    BaseView *show_view(const QString &key)
    {
        probe(w).show_view(key);
        QCoreApplication::processEvents();
        // The second pass handles work that was queued while the first one was laying out the new
        // view.
        QCoreApplication::processEvents();
        return probe(w).view(key);
    }

private slots:
    void every_column_reachable_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("fits"); // no sideways scrolling needed at all
        QTest::newRow("1366 x 768 maximized") << QSize(1366, 768) << true;
        QTest::newRow("minimum window 1000 x 640") << QSize(1000, 640) << false;
    }
    void every_column_reachable()
    {
        QFETCH(QSize, window);
        QFETCH(bool, fits);
        open_window(window);
        // A failed QVERIFY inside open_window() returns only from that helper. Without this check
        // the test would go on with a missing or wrongly sized window.
        if (QTest::currentTestFailed())
            return;
        // Two factors more on every process: the labor table is wider than a laptop screen at its
        // declared widths.
        QStringList every_process;
        for (const Area &a : probe(w).store()->areas())
            every_process << a.id;
        QVERIFY(probe(w).doc()->upsert_factor(QString(), "Fatigue", QString(), 5.0, every_process).ok());
        QVERIFY(probe(w).doc()->upsert_factor(QString(), "Delays", QString(), 3.0, every_process).ok());
        // Counts the visible tables that were measured, so the test cannot pass by having found
        // none.
        int tables = 0;
        for (const ViewSpec &view_spec : VIEW_SPECS()) {
            probe(w).show_view(view_spec.key);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            BaseView *view = probe(w).view(view_spec.key);
            QVERIFY(view);
            for (ScrollTable *t : view->findChildren<ScrollTable *>()) {
                // A hidden table may not have been laid out for the current size, so its geometry
                // would mean nothing.
                if (!t->isVisible())
                    continue;
                ++tables;
                t->_reconcile();
                const int vp_w = t->body_viewport()->width();
                QVERIFY2(vp_w > 200, qPrintable(view_spec.key));
                QScrollBar *h = t->h_scrollbar();
                const int last = t->column_count() - 1;
                QVERIFY(last >= 0);
                // right() is the last pixel inside the cell, so + 1 gives the table's full width.
                // A last cell at x = 900 and 120 px wide ends at 1020, and a 760 px viewport then
                // needs a scroll range of at least 260.
                const int right = t->header_cell(last)->geometry().right() + 1;
                const QString where = QStringLiteral("%1: right edge %2, viewport %3, scroll %4")
                                          .arg(view_spec.key)
                                          .arg(right)
                                          .arg(vp_w)
                                          .arg(h->maximum());
                // On the laptop size there must be no scroll range at all. In the smallest window
                // scrolling is allowed, but it must reach the last column.
                if (fits) {
                    QVERIFY2(h->maximum() == 0, qPrintable(where));
                    QVERIFY2(right <= vp_w, qPrintable(where));
                }
                // Scrolled fully right, the last column ends inside the viewport, body and
                // header alike.
                h->setValue(h->maximum());
                QVERIFY2(right - h->value() <= vp_w, qPrintable(where));
                // Header and body both sit at minus the scroll value. If only one of them moved,
                // the headings would no longer stand over their columns.
                QCOMPARE(t->header_frame()->x(), -h->value());
                QCOMPARE(t->body()->x(), -h->value());
                h->setValue(0);
            }
        }
        QVERIFY(tables >= 6);

        // The labor table is laid out by hand: the same rules for its body and header.
        probe(w).show_view(QStringLiteral("labor"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        BaseView *labor = probe(w).view(QStringLiteral("labor"));
        // The labor table uses two separate scroll areas, one for the header and one for the body,
        // so their agreement has to be checked explicitly.
        auto *body = labor->findChild<QScrollArea *>(QStringLiteral("body_area"));
        auto *head = labor->findChild<QScrollArea *>(QStringLiteral("header_area"));
        QVERIFY(body && head);
        QScrollBar *h = body->horizontalScrollBar();
        const QWidget *row = head->widget();
        const QString where = QStringLiteral("labor: table %1, viewport %2, scroll %3")
                                  .arg(row->width())
                                  .arg(body->viewport()->width())
                                  .arg(h->maximum());
        if (fits)
            QVERIFY2(h->maximum() == 0 && row->width() <= body->viewport()->width(), qPrintable(where));
        h->setValue(h->maximum());
        // Only the body's bar was moved, so equal values show that the header follows it.
        QCOMPARE(head->horizontalScrollBar()->value(), h->value());
        QVERIFY2(row->width() - h->value() <= body->viewport()->width(), qPrintable(where));
        for (QLabel *cell : row->findChildren<QLabel *>())
            QVERIFY2(cell->width() >= 96, qPrintable(where)); // narrowed, still readable
        // The header strip ends with the table: no cell of its own beside it.
        QVERIFY2(head->width() <= row->width(), qPrintable(where));
        h->setValue(0);

        // The attributes toolbar: the search box and the buttons beside it do not overlap.
        BaseView *attrs = probe(w).view(QStringLiteral("attributes"));
        QVERIFY(attrs);
        probe(w).show_view(QStringLiteral("attributes"));
        QCoreApplication::processEvents();
        auto *search = attrs->findChild<QWidget *>(QStringLiteral("search_combo"));
        auto *tpl = attrs->findChild<QWidget *>(QStringLiteral("template_button"));
        auto *imp = attrs->findChild<QWidget *>(QStringLiteral("import_button"));
        auto *count = attrs->findChild<QWidget *>(QStringLiteral("count_label"));
        QVERIFY(search && tpl && imp && count);
        // The count as a large project shows it while searching.
        qobject_cast<QLabel *>(count)->setText(QStringLiteral("1999 of 2000 part(s)"));
        // Changing the text only requests a new layout. Activating it here makes the positions
        // below belong to the long count.
        count->parentWidget()->layout()->activate();
        QVERIFY2(search->geometry().right() < tpl->geometry().left(), "search box under the Template button");
        QVERIFY(tpl->geometry().right() < imp->geometry().left());
        // The label's left margin counts as free space, so the button is compared with the start
        // of the label's contents and not with its outer edge.
        QVERIFY(imp->geometry().right() < count->geometry().left() + count->contentsMargins().left());
        QVERIFY(count->geometry().right() <= count->parentWidget()->width());
    }

    void parts_toolbar_never_overlaps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("two_rows");
        // At 1000 px the toolbar needs two rows even with the sidebar collapsed. At 1366 px it
        // fits in one even with the sidebar expanded.
        QTest::newRow("1000, sidebar expanded") << 1000 << true << true;
        QTest::newRow("1000, sidebar collapsed") << 1000 << false << true;
        QTest::newRow("1366, sidebar expanded") << 1366 << true << false;
        QTest::newRow("1366, sidebar collapsed") << 1366 << false << false;
    }
    void parts_toolbar_never_overlaps()
    {
        QFETCH(int, width);
        QFETCH(bool, expanded);
        QFETCH(bool, two_rows);
        open_window(QSize(width, width == 1000 ? 640 : 768));
        if (QTest::currentTestFailed())
            return;
        // open_window() has already verified that the sidebar is expanded, so a single toggle
        // always collapses it.
        if (!expanded)
            probe(w).sidebar()->_toggle();
        auto *view = qobject_cast<PartsView *>(show_view(QStringLiteral("parts")));
        QVERIFY(view);
        // The longest count a project shows.
        view->count_label()->setText(QStringLiteral("20000 part(s)"));
        QCoreApplication::processEvents();
        WrapToolbar *bar = view->toolbar_band();
        // Every widget whole inside the band, none over another, a gap of 8 px at least between
        // neighbours ("Family:" beside the search box).
        std::vector<std::pair<QWidget *, QRect>> parts;
        // The widgets live in two boxes, so their positions are mapped into the band before they
        // are compared. Only direct children count, which keeps the inner parts of compound
        // widgets out of the overlap check.
        for (QWidget *box : { bar->lead_box(), bar->trail_box() })
            for (QWidget *c : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (c->isVisible())
                    parts.emplace_back(c, QRect(c->mapTo(bar, QPoint(0, 0)), c->size()));
        // A widget that was hidden to make room would escape the overlap check, so the number of
        // visible ones is fixed.
        QCOMPARE(int(parts.size()), 8);
        // Names a widget in failure messages. Labels without an object name are identified by
        // their text.
        const auto name = [](QWidget *c) {
            const auto *l = qobject_cast<QLabel *>(c);
            return l && c->objectName().isEmpty() ? l->text() : c->objectName();
        };
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const QRect a = parts[i].second;
            QVERIFY2(bar->rect().contains(a), qPrintable(name(parts[i].first)));
            // Starting after i compares each pair once, which makes 28 pairs for eight widgets.
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                const QRect b = parts[j].second;
                const QString pair = name(parts[i].first) + QStringLiteral(" / ") + name(parts[j].first);
                QVERIFY2(!a.adjusted(-4, 0, 4, 0).intersects(b), qPrintable(pair));
            }
        }
        // Each text shows whole.
        for (const auto &[c, r] : parts)
            if (auto *l = qobject_cast<QLabel *>(c))
                QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= r.width(), qPrintable(l->text()));
        QVERIFY(view->search_edit()->width() >= 180);
        // One row wherever it fits; two take 46 px more from the table.
        QCOMPARE(bar->wrapped(), two_rows);
        QCOMPARE(bar->height(), two_rows ? 92 : 46);
    }

    void standards_footer_shows_whole_status_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1000 x 640") << QSize(1000, 640);
        QTest::newRow("1366 x 768") << QSize(1366, 768);
    }
    void standards_footer_shows_whole_status()
    {
        QFETCH(QSize, window);
        open_window(window);
        if (QTest::currentTestFailed())
            return;
        auto *view = qobject_cast<StandardsView *>(show_view(QStringLiteral("standards")));
        QVERIFY(view);
        auto *status = qobject_cast<FitLabel *>(view->status_label());
        QVERIFY(status);
        // Makes sure that a real status is shown, because an empty label would pass the fitting
        // checks below.
        QVERIFY2(status->text().contains(QStringLiteral("Rate =")), qPrintable(status->text()));
        const QFontMetrics fm = status->fontMetrics();
        QVERIFY(status->geometry().right() < status->parentWidget()->width());
        const QStringList lines = status->shown_lines();
        // Measures each displayed line by itself, since the label may break its status over
        // several lines to fit the width.
        for (const QString &line : lines)
            QVERIFY2(fm.horizontalAdvance(line) <= status->contentsRect().width(), qPrintable(line));
        QVERIFY(int(lines.size()) * fm.lineSpacing() <= status->height());
        QVERIFY(!status->cut());
        // Joining the lines with the separator must give back the full text. This shows that
        // breaks fall only at separators and that nothing was dropped: lines A and B must come
        // from "A  |  B".
        QCOMPARE(lines.join(QStringLiteral("  |  ")), status->text());
        // The chosen part shows from its number on.
        auto *combo = view->findChild<QComboBox *>(QStringLiteral("part_combo"));
        QVERIFY(combo && combo->lineEdit());
        // A line edit scrolls to keep its cursor in view, so position 0 shows the beginning of a
        // long entry.
        QCOMPARE(combo->lineEdit()->cursorPosition(), 0);
    }
};

TMU_REGISTER_TEST(TestViewLayout)
#include "test_view_layout.moc"
