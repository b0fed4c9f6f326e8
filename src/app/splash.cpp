/*
 * Builds a frameless start-up window in code and moves its progress bar when told to. The
 * constructor stacks a strip, the logo or a wordmark, a status line with the bar, and a footer.
 * detail::show_splash creates the window, centres it, paints it and returns it with a callback
 * that forwards each step to set_progress. The painting is forced at each step, so the window
 * stays current while the calling thread is busy loading.
 */
#include "splash.h"

#include "appfiles/app_paths.h"
#include "appfiles/constants.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tmu {

namespace {

    QLabel *splash_label(QWidget *parent, const QString &text, int pt, bool bold, const char *color)
    {
        auto *l = new QLabel(text, parent);
        QFont f(QStringLiteral("Segoe UI"));
        f.setPointSize(pt);
        f.setBold(bold);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
        return l;
    }

    // Returns a null image when the file can't be read; the constructor then shows the wordmark
    // instead. A 1000 x 200 logo breaks the width limit and comes out as 500 x 100.
    QImage load_logo()
    {
        QImageReader reader(
            detail::resource_path({ QStringLiteral("assets"), QStringLiteral("Logo Splash Screen.png") }));
        QImage img = reader.read();
        if (img.isNull())
            return img;
        // Fit within 500 x 190, keeping proportions, never enlarging.
        if (img.width() > 500 || img.height() > 190)
            img = img.scaled(500, 190, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return img;
    }

} // namespace

Splash::Splash(QWidget *master)
    : QWidget(master, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("splash"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x0f, 0x17, 0x2a));
    setPalette(pal);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *strip = new QFrame(this);
    strip->setFixedHeight(4);
    strip->setStyleSheet(QStringLiteral("background: #0284C7;"));
    col->addWidget(strip);

    const QImage logo = load_logo();
    logo_shown_ = !logo.isNull();
    if (logo_shown_) {
        auto *l = new QLabel(this);
        l->setObjectName(QStringLiteral("splash_logo"));
        l->setPixmap(QPixmap::fromImage(logo));
        l->setAlignment(Qt::AlignCenter);
        col->addSpacing(42);
        col->addWidget(l);
        col->addSpacing(6);
    } else {
        auto *l = splash_label(this, QStringLiteral("NORVANTA"), 52, true, "#29B6F6");
        l->setObjectName(QStringLiteral("splash_wordmark"));
        l->setAlignment(Qt::AlignCenter);
        col->addSpacing(52);
        col->addWidget(l);
        col->addSpacing(2);
    }

    auto *sub = splash_label(this, QStringLiteral("Labor Standards Calculator"), 12, false, "#64748b");
    sub->setAlignment(Qt::AlignCenter);
    col->addSpacing(4);
    col->addWidget(sub);
    col->addSpacing(18);

    auto *progress = new QWidget(this);
    auto *pcol = new QVBoxLayout(progress);
    // The side margins and the bar must agree: 580 wide less 80 on each side leaves 420, which is
    // kBarWidth.
    pcol->setContentsMargins(80, 0, 80, 0);
    pcol->setSpacing(0);
    status_ = splash_label(progress, QStringLiteral("Initializing…"), 9, false, "#475569");
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pcol->addWidget(status_);
    pcol->addSpacing(5);
    auto *track = new QFrame(progress);
    track->setFixedSize(kBarWidth, 6);
    track->setStyleSheet(QStringLiteral("background: #1e293b;"));
    // The fill is a child of the track and in no layout, so the geometry set by hand in
    // set_progress stays as given.
    fill_ = new QFrame(track);
    fill_->setStyleSheet(QStringLiteral("background: #0284C7;"));
    fill_->setGeometry(0, 0, 0, 6);
    fill_->hide();
    pcol->addWidget(track);
    col->addWidget(progress);

    col->addStretch(1);

    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(80, 14, 80, 14);
    bottom->addWidget(splash_label(this, QStringLiteral("v") + APP_VERSION, 9, false, "#334155"));
    bottom->addStretch(1);
    bottom->addWidget(
        splash_label(this, QStringLiteral("Norvanta  ·  Labor Standards"), 9, false, "#334155"));
    col->addLayout(bottom);
}

void Splash::set_progress(const QString &msg, double pct)
{
    status_->setText(msg);
    // 50 percent gives 210 pixels and 150 is held at 420. NaN and infinity become 0 before the
    // cast, because converting them to int is undefined.
    const double raw = kBarWidth * pct / 100.0;
    const int w = std::isfinite(raw) ? int(std::clamp(raw, 0.0, double(kBarWidth))) : 0;
    fill_->setGeometry(0, 0, w, 6);
    fill_->setVisible(w > 0);
    repaint();
    // Keep this last: handling events can run other code, and no member is touched after it.
    QCoreApplication::processEvents();
}

int Splash::bar_fill_width() const
{
    // isVisibleTo asks whether the fill would show if its track did, so the width is right even
    // before the splash itself is shown.
    return fill_->isVisibleTo(fill_->parentWidget()) ? fill_->width() : 0;
}

QString Splash::status_text() const
{
    return status_->text();
}

std::pair<Splash *, ProgressFn> detail::show_splash(QWidget *master)
{
    auto *s = new Splash(master);
    // Centred on the whole screen, not the work area.
    if (QScreen *scr = QGuiApplication::primaryScreen()) {
        const QRect g = scr->geometry();
        // Adding the screen's origin matters when it isn't at 0, 0. On a 1920 x 1080 screen at the
        // origin the splash lands at 670, 360.
        s->move(g.x() + (g.width() - Splash::kWidth) / 2, g.y() + (g.height() - Splash::kHeight) / 2);
    }
    s->show();
    s->raise();
    s->repaint();
    QCoreApplication::processEvents();
    // The guard turns null when the splash is deleted, so a callback kept longer never reaches a
    // dead widget.
    QPointer<Splash> guard(s);
    ProgressFn fn = [guard](const QString &msg, double pct) {
        if (guard)
            guard->set_progress(msg, pct);
    };
    return { s, fn };
}

} // namespace tmu
