/*
 * Draws controls through Fusion, replacing or adding to a few elements in the theme's colours.
 * Each override deals with the cases it changes and passes the rest to QProxyStyle, which forwards
 * them to the Fusion style made in the constructor. Button fills come from the option's palette,
 * which is how a single button's accent colours get here, while borders are looked up from the
 * applied variant at each paint, so no colour is cached. Branches that change the painter save and
 * restore it, as the caller goes on using it.
 */
#include "widgets/ThemeStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include "widgets/Theme.h"

namespace pixelsieve::widgets {

namespace {

QColor control_border()
{
    return theme_colours(applied_theme_variant()).control_border;
}

} // namespace

// QProxyStyle takes ownership of the style it is given.
ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonCommand: {
        const bool enabled = option->state & State_Enabled;
        QColor fill = option->palette.color(QPalette::Button);
        // Darker, never lighter: the texts on both kinds of fill only gain contrast.
        if (enabled && (option->state & (State_Sunken | State_On)))
            fill = fill.darker(118);
        else if (enabled && (option->state & State_MouseOver))
            fill = fill.darker(108);
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        const bool accent = button != nullptr && has_accent_style(button);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(accent || !enabled ? fill.darker(125) : control_border(), 1));
        painter->setBrush(fill);
        // The half-pixel inset centres the 1-pixel pen on whole pixels: an 80-wide rectangle runs
        // from 0.5 to 79.5, so the line fills the outermost pixels and stays inside.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        if (option->state & State_HasFocus) {
            // Inside the button, in its text colour: as clear as the label on either fill.
            painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1));
            painter->setBrush(Qt::NoBrush);
            // With 3.5 the ring lies on the fourth pixel, leaving two pixels of fill between it
            // and the border.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(3.5, 3.5, -3.5, -3.5), 2, 2);
        }
        painter->restore();
        return;
    }
    case PE_FrameFocusRect:
        // A push button draws its own ring (above).
        if (qobject_cast<const QPushButton*>(widget) != nullptr)
            return;
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        // Fusion draws the whole indicator first, mark included; only the edge is painted over it,
        // hence no brush.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(control_border(), 1));
        if (element == PE_IndicatorCheckBox) {
            // A 1-pixel outline reaches one pixel past the rectangle's size, so the size is
            // reduced by one.
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        } else {
            // Fusion's own circle.
            painter->setRenderHint(QPainter::Antialiasing, true);
            const QRect rect = option->rect;
            const QPointF centre = rect.center() + QPoint(1, 1);
            // An even width is first raised to the next odd one: 14 gives 15 / 2 - 1 = 6.5, and 13
            // gives 5.5.
            const qreal radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
            painter->drawEllipse(centre, radius, radius);
        }
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    switch (element) {
    case CE_ProgressBarGroove:
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(control_border(), 1));
        painter->setBrush(option->palette.base());
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
        return;
    case CE_MenuBarItem:
        // Fusion marks an entry only while its menu is open; Alt (or the pointer) selects one
        // before that.
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && (item->state & State_Selected) && (item->state & State_Enabled) &&
            !(item->state & State_Sunken)) {
            // The option is const, so a copy carries the added state that makes Fusion draw the
            // entry as if its menu were open.
            QStyleOptionMenuItem marked = *item;
            marked.state |= State_Sunken;
            QProxyStyle::drawControl(element, &marked, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

int ThemeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const
{
    if (hint == SH_EtchDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace pixelsieve::widgets
