// The focus ring on Qt's own controls (see FocusStyle.h).
#include "ZavoraUI/kit/FocusStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusFrame>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyleOption>
#include <QTextEdit>
#include <cstdlib>

#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// Corner radii of the ring: Fusion's frames are 2 px round; a focus box round a check box's text
// is a plain rectangle.
constexpr double frameRadius = 4;

bool focused(const QStyleOption* option) {
    return option && (option->state & QStyle::State_HasFocus) &&
           (option->state & QStyle::State_Enabled);
}

QColor ringColour(const QStyleOption* option) {
    const Palette p{option->palette.color(QPalette::Window).lightness() < 128};
    return Look::focusRing(p);
}

void ring(QPainter* painter, const QRectF& rect, double radius, const QColor& colour) {
    Paint::focusRing(*painter, rect, radius, colour);
}

// The accent fill of a prominent button: the ring goes in its text colour there.
bool onAccent(const QStyleOption* option) {
    const QColor fill = option->palette.color(QPalette::Button);
    const QColor accent = Palette::orange();
    return std::abs(fill.red() - accent.red()) < 24 &&
           std::abs(fill.green() - accent.green()) < 24 &&
           std::abs(fill.blue() - accent.blue()) < 24;
}

}  // namespace

FocusStyle::FocusStyle(QStyle* base) : QProxyStyle(base) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QApplication::focusChanged, this,
                         [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameFocusRect) {
        // Round a check box's or radio button's text, and the current item of a view: the ring,
        // grown by the 2 px it is drawn inside.
        if (option && (option->state & State_Enabled))
            ring(painter, QRectF(option->rect).adjusted(-2, -2, 2, 2), 3, ringColour(option));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelLineEdit && focused(option)) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0)
            ring(painter, QRectF(option->rect).adjusted(-1, -1, 1, 1), frameRadius,
                 ringColour(option));
    }
}

void FocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == CE_FocusFrame) {
        // The frame stands out of the control by the style's margins; the ring goes on the
        // control's own edge.
        const int h = pixelMetric(PM_FocusFrameHMargin, option, widget);
        const int v = pixelMetric(PM_FocusFrameVMargin, option, widget);
        ring(painter, QRectF(option->rect).adjusted(h - 1, v - 1, 1 - h, 1 - v), frameRadius,
             ringColour(option));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && focused(option)) {
        ring(painter, QRectF(option->rect), frameRadius,
             onAccent(option) ? option->palette.color(QPalette::ButtonText) : ringColour(option));
    }
}

void FocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (!focused(option)) return;
    switch (control) {
        case CC_ComboBox:
        case CC_SpinBox:
            ring(painter, QRectF(option->rect).adjusted(-1, -1, 1, 1), frameRadius,
                 ringColour(option));
            break;
        case CC_Slider:
        case CC_ToolButton:
            ring(painter, QRectF(option->rect), frameRadius, ringColour(option));
            break;
        default:
            break;
    }
}

int FocusStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
    // The focus frame is drawn over its control (a table paints its whole area, which would
    // hide a frame stacked under it); its middle is left clear.
    if (hint == SH_FocusFrame_AboveWidget) return 1;
    if (hint == SH_FocusFrame_Mask && option) {
        // The frame shows only along the control's edge, where the ring is drawn (CE_FocusFrame).
        if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData)) {
            const int h = pixelMetric(PM_FocusFrameHMargin, option, widget) + 3;
            const int v = pixelMetric(PM_FocusFrameVMargin, option, widget) + 3;
            mask->region = QRegion(option->rect) - QRegion(option->rect.adjusted(h, v, -h, -v));
        }
        return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void FocusStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QScrollArea*>(widget)) widget->setFocusPolicy(Qt::NoFocus);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) view->setTabKeyNavigation(false);
}

void FocusStyle::follow(QWidget* now) {
    // A control that takes the focus while scrolled out of sight (the first Tab of a window, a
    // control given the focus by the program) comes into view.
    if (now && Focus::outOfSight(now)) Focus::reveal(now);
    const bool framed = now && qobject_cast<QAbstractScrollArea*>(now) &&
                        !qobject_cast<QScrollArea*>(now) && !now->property("drawsFocus").toBool() &&
                        now->parentWidget() && !now->isWindow();
    if (!framed) {
        if (m_frame) m_frame->setWidget(nullptr);
        return;
    }
    if (!m_frame) m_frame = new QFocusFrame(now);
    m_frame->setWidget(now);
}

}  // namespace zavora
