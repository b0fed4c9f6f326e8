/*
 * Checks the startup splash: how a percentage becomes a bar width, which picture or text it shows,
 * and what its progress callback does once the splash is gone. Each test creates its sandbox
 * before any widget, so the sandbox is destroyed last.
 */
#include "fixture.h"
#include "support/test_registry.h"

#include "app/splash.h"

#include <QLabel>

using namespace tmu;

class TestSplash : public QObject {
    Q_OBJECT

private slots:
    // The full bar is 420 px. 33.3 percent gives 139.86 and must yield 139, while 140 and -5
    // percent are held to 420 and 0.
    void bar_width_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<int>("width");
        QTest::newRow("10") << 10.0 << 42;
        QTest::newRow("15") << 15.0 << 63;
        QTest::newRow("50") << 50.0 << 210;
        QTest::newRow("60") << 60.0 << 252;
        QTest::newRow("100") << 100.0 << 420;
        QTest::newRow("above 100") << 140.0 << 420;
        QTest::newRow("negative") << -5.0 << 0;
        QTest::newRow("fraction truncates") << 33.3 << 139;
    }

    void bar_width()
    {
        QFETCH(double, pct);
        QFETCH(int, width);
        Sandbox sb;
        QWidget master;
        auto [splash, progress] = detail::show_splash(&master);
        QCOMPARE(splash->bar_fill_width(), 0);
        QCOMPARE(splash->status_text(), QStringLiteral("Initializing…"));
        progress(QStringLiteral("Loading configuration…"), pct);
        QCOMPARE(splash->bar_fill_width(), width);
        QCOMPARE(splash->status_text(), QStringLiteral("Loading configuration…"));
        // The splash is a raw pointer, deleted here while its parent still lives, which removes it
        // from the parent's children.
        delete splash;
    }

    void logo_or_wordmark()
    {
        Sandbox sb;
        QWidget master;
        {
            // The inner scope ends this splash before the assets are hidden. The fallback is then
            // tested on a new one, which must keep the same window size.
            Splash s(&master);
            QVERIFY(s.shows_logo());
            auto *logo = s.findChild<QLabel *>("splash_logo");
            QVERIFY(logo);
            QVERIFY(logo->pixmap().width() <= 500 && logo->pixmap().height() <= 190);
            QCOMPARE(s.size(), QSize(580, 360));
        }
        sb.hide_assets();
        Splash s(&master);
        QVERIFY(!s.shows_logo());
        auto *word = s.findChild<QLabel *>("splash_wordmark");
        QVERIFY(word);
        QCOMPARE(word->text(), QStringLiteral("NORVANTA"));
        QCOMPARE(s.size(), QSize(580, 360));
    }

    void progress_after_destroy_does_nothing()
    {
        Sandbox sb;
        QWidget master;
        auto [splash, progress] = detail::show_splash(&master);
        delete splash;
        // The callback outlives the splash and must notice that it is gone. There is nothing to
        // compare: the test passes if this call returns normally.
        progress(QStringLiteral("Ready."), 100);
    }
};

TMU_REGISTER_TEST(TestSplash)
#include "test_splash.moc"
