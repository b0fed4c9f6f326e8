#include "appearance.h"

#include "style/palette.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace tmu {

namespace {

    // Literal button colours used by the kit itself; others get a rule of their own on the widget.
    const char *const k_button_literals[] = { "white", "#9ca3af", "#6b7280" };

    // The standard look with one change: a scroll bar's thumb is darker than its groove. The
    // light theme draws it lighter, and on a pale groove it reads as the empty part of the bar.
    class KitStyle : public QProxyStyle {
    public:
        explicit KitStyle(QStyle *base)
            : QProxyStyle(base)
        {
        }

        void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
            const QWidget *widget) const override
        {
            const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
            if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarSlider)) {
                QProxyStyle::drawComplexControl(control, option, painter, widget);
                return;
            }
            QStyleOptionSlider rest = *bar;
            rest.subControls &= ~SC_ScrollBarSlider;
            QProxyStyle::drawComplexControl(control, &rest, painter, widget);
            if (bar->minimum == bar->maximum)
                return; // nothing to move: the groove alone
            const QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
            const bool active = (bar->activeSubControls & SC_ScrollBarSlider)
                && (bar->state & (State_MouseOver | State_Sunken));
            const QColor fill = active ? C(u"sb_muted").darker(125) : C(u"sb_muted");
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const QRectF r = QRectF(thumb).adjusted(
                horizontal ? 1 : 3, horizontal ? 3 : 1, horizontal ? -1 : -3, horizontal ? -3 : -1);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            const qreal radius = std::min(r.width(), r.height()) / 2;
            painter->drawRoundedRect(r, radius, radius);
            painter->restore();
        }
    };

    QString colour_rules(const QString &value, const QString &colour)
    {
        return QStringLiteral("QPushButton[tmu_fg=\"%1\"] { background-color: %2; }\n"
                              "QPushButton[tmu_hover=\"%1\"]:hover { background-color: %2; }\n"
                              "QPushButton[tmu_hover=\"%1\"]:pressed { background-color: %2; }\n"
                              "QPushButton[tmu_tc=\"%1\"] { color: %2; }\n")
            .arg(value, colour);
    }

} // namespace

bool has_button_rule(const QString &colour)
{
    if (C.contains(colour))
        return true;
    for (const char *lit : k_button_literals)
        if (colour == QLatin1String(lit))
            return true;
    return false;
}

QString kit_style_sheet()
{
    const auto &c = C;
    QString s;
    // No min-height here: a sheet minimum overrides the height a button is given (setFixedHeight);
    // btn() sets the 28 px minimum on the widget instead. No outline: the style's own focus frame
    // would also show after a click; the ring below stands for keyboard focus alone.
    s += QStringLiteral("QPushButton[tmu_kit=\"btn\"] { border: none; border-radius: 6px; padding: 4px 8px; "
                        "outline: none; }\n"
                        "QPushButton[tmu_kit=\"btn\"]:disabled { color: %1; }\n")
             .arg(c.hex(u"muted"));
    // Cell buttons hold one glyph in 34 x 22 px.
    s += QStringLiteral("QPushButton[tmu_cell=\"true\"] { padding: 0px; min-height: 0px; }\n");
    for (const auto &e : c.entries())
        s += colour_rules(QLatin1String(e.key), QLatin1String(e.hex));
    for (const char *lit : k_button_literals)
        s += colour_rules(QLatin1String(lit), QLatin1String(lit));
    // The focus ring, for focus the keyboard gave (watch_focus_ring): a dark 2 px edge, clear on
    // every fill of a light window (the red delete buttons too); white on the dark sidebar. It
    // takes 2 px of the padding, so nothing moves.
    s += QStringLiteral(
        "QPushButton[tmu_kit=\"btn\"][tmu_ring=\"true\"]:focus { border: 2px solid %1; padding: 2px 6px; }\n"
        "QPushButton[tmu_kit=\"btn\"][tmu_cell=\"true\"][tmu_ring=\"true\"]:focus { padding: 0px; }\n"
        "QPushButton[tmu_kit=\"btn\"][tmu_fg=\"sb_bg\"][tmu_ring=\"true\"]:focus,"
        " QPushButton[tmu_kit=\"btn\"][tmu_fg=\"sb_hover\"][tmu_ring=\"true\"]:focus,"
        " QPushButton[tmu_kit=\"btn\"][tmu_fg=\"sb_active\"][tmu_ring=\"true\"]:focus"
        " { border-color: white; }\n")
             .arg(c.hex(u"text"));
    s += QStringLiteral("QLineEdit[tmu_kit=\"inp\"], QComboBox[tmu_kit=\"cmb\"] {"
                        " background-color: %1; border: 1px solid %2; border-radius: 6px; color: %3;"
                        " padding: 3px 6px; selection-background-color: %4; selection-color: white; }\n"
                        "QLineEdit[tmu_kit=\"inp\"]:focus, QComboBox[tmu_kit=\"cmb\"]:focus {"
                        " border: 1px solid %4; }\n"
                        "QComboBox[tmu_kit=\"cmb\"]::drop-down { subcontrol-origin: border;"
                        " subcontrol-position: top right; width: 22px; background-color: %4; border: none;"
                        " border-top-right-radius: 6px; border-bottom-right-radius: 6px; }\n"
                        "QComboBox[tmu_kit=\"cmb\"]::down-arrow { image: url(:/tmu_kit/combo_arrow.png);"
                        " width: 10px; height: 6px; }\n"
                        "QComboBox[tmu_kit=\"cmb\"] QAbstractItemView { background-color: %1; color: %3;"
                        " selection-background-color: %4; selection-color: white; }\n")
             .arg(c.hex(u"surface"), c.hex(u"border"), c.hex(u"text"), c.hex(u"accent"));
    return s;
}

void apply_appearance(QApplication &app)
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(new KitStyle(fusion));
    // The style's light palette with the blue highlight; nothing follows a dark desktop setting.
    QPalette p = app.style()->standardPalette();
    p.setColor(QPalette::Highlight, C(u"accent"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, C(u"accent"));
    app.setPalette(p);
    app.setStyleSheet(kit_style_sheet());
}

} // namespace tmu
