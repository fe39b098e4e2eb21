// The application's style: Fusion, with the kit's focus ring on Qt's own controls. Fusion marks the
// keyboard focus with a hairline in the highlight colour (a line edit's or a combo box's frame, a
// dotted box round a check box's text), which a user hardly sees and which reads as the orange of
// a chosen row; the hand-drawn controls draw Paint::focusRing. This draws the same 2 px ring over
// Qt's line edits, combo and spin boxes, sliders, push and tool buttons, check boxes and radio
// buttons, and the current item of a list or table that has the focus, in both appearances: in the
// focus colour, or, on a button filled with the accent, in the button's text colour.
//
// A list, a table or another scrolled control that has the focus gets the ring round the whole of
// it as well, from a focus frame that follows the focus (a view without a current row shows no
// item ring); a view that draws its own ring says so with the `drawsFocus` property.
//
// The Tab key in the application: a scroll area that holds controls takes no stop of its own (the
// control inside takes it, and the area scrolls to it); a table or list lets Tab go on to the next
// control (the arrows move inside it), so the keyboard is never caught in one.
#pragma once

#include <QPointer>
#include <QProxyStyle>

class QFocusFrame;

namespace zavora {

class FocusStyle : public QProxyStyle {
public:
    // Takes ownership of `base` (Fusion). Made after the application object, which it watches.
    explicit FocusStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;

private:
    // Puts the focus frame round `now` when it is a scrolled control without its own ring.
    void follow(QWidget* now);

    QPointer<QFocusFrame> m_frame;
};

}  // namespace zavora
