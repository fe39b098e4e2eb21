// Lap colours on screen (see LapColorPicker.h).
#include "ZavoraUI/analysis/sidebar/LapColorPicker.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/LapColors.h"

namespace zavora {

// Text that LapColors cannot read gives an invalid QColor, so callers check isValid() or use
// lapColorOr().
QColor lapColor(const QString& text) {
    const auto rgb = LapColors::components(text);
    if (!rgb) return {};
    return QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
}

QColor lapColorOr(const QString& text) {
    const QColor c = lapColor(text);
    return c.isValid() ? c : Palette::orange();
}

// The way back from lapColor(). A colour the dialog holds as HSV, for instance, is first converted
// to RGB.
QString lapColorText(const QColor& color) {
    const QColor rgb = color.toRgb();
    return LapColors::hex(rgb.redF(), rgb.greenF(), rgb.blueF());
}

namespace {

// One palette colour: a circle of `size` px, ringed when it is the current colour.
class Swatch : public QAbstractButton {
public:
    // The ring is fixed at construction: a swatch does not follow later colour changes, and the
    // picker is made anew each time it is opened.
    Swatch(const QString& color, int size, bool ringed, QWidget* parent)
        : QAbstractButton(parent), m_color(color), m_size(size), m_ringed(ringed) {
        setAccessibleName(QStringLiteral("Cor ") + color);
        setToolTip(color);
        setCheckable(false);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // Leaves room for the ring, drawn 3 px outside the circle: for size 28 its radius is 17,
        // so it spans 34 = 28 + 6.
        setMinimumSize(size + 6, size + 6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool ringed() const { return m_ringed; }
    // The vertical policy is Fixed, so this height is the one used: 38 for size 28, which holds
    // the ring's 34 px and the outer half of its 2 px pen.
    QSize sizeHint() const override { return {m_size + 6, m_size + 10}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const double r = m_size / 2.0;
        const QColor fill = lapColor(m_color);
        p.setPen(Qt::NoPen);
        // An unreadable colour leaves the circle empty, but the cell can still be focused and
        // clicked.
        p.setBrush(fill.isValid() ? fill : QColor(Qt::transparent));
        p.drawEllipse(centre, r, r);
        const Palette pal = Palette::of(this);
        if (m_ringed) {
            p.setPen(QPen(pal.primaryText(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, r + 3, r + 3);
        }
        // Focus takes precedence over hover, so the two marks never show together; the ring of the
        // current colour is drawn in either case.
        if (hasFocus()) {
            // Round the whole cell: a circle round the swatch would not fit in it.
            Paint::focusRing(p, QRectF(rect()), 6, pal);
        } else if (underMouse()) {
            QColor c = pal.primaryText();
            c.setAlphaF(0.35f);
            p.setPen(QPen(c, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, r + 3, r + 3);
        }
    }
    // paintEvent reads underMouse(), so entering and leaving must each ask for a repaint.
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    QString m_color;
    int m_size;
    bool m_ringed;
};

}  // namespace

// The picker only reports choices through its two callbacks and does not close itself; that is
// left to the callbacks. Both must be set, since calling an empty std::function throws.
LapColorPicker::LapColorPicker(const QString& title, const QString& current, bool custom,
                               Pick onPick, std::function<void()> onOther, QWidget* parent)
    : Popover(parent) {
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Fonts::sans(Fonts::body, QFont::DemiBold));
    column->addWidget(heading);
    const QStringList& palette = LapColors::all();
    for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        const int size = rowIndex == 0 ? 28 : 20;
        // Row 0 takes colours 0 to 5 at 28 px, row 1 takes 6 to 11 at 20 px. A shorter palette
        // just ends the row early, and colours past the twelfth are not offered.
        for (int i = rowIndex * 6; i < rowIndex * 6 + 6 && i < palette.size(); ++i) {
            const QString color = palette.at(i);
            // The current colour is matched as text, so it is ringed only when written exactly as
            // in the palette; a colour from the panel usually rings none.
            auto* swatch = new Swatch(color, size, color == current, this);
            connect(swatch, &QAbstractButton::clicked, this, [onPick, color] { onPick(color); });
            row->addWidget(swatch, 1);
            m_swatches.append(swatch);
        }
        column->addLayout(row);
    }
    auto* buttons = new QHBoxLayout;
    m_other = new QPushButton(QStringLiteral("Outra cor…"), this);
    m_automatic = new QPushButton(QStringLiteral("Automática"), this);
    m_automatic->setToolTip(QStringLiteral("Voltar à cor escolhida pelo app"));
    // Without a custom colour the lap is already on the automatic one, and there is nothing to
    // undo.
    m_automatic->setEnabled(custom);
    for (QPushButton* b : {m_other, m_automatic}) b->setFont(Fonts::sans(Fonts::label));
    buttons->addWidget(m_other);
    buttons->addStretch(1);
    buttons->addWidget(m_automatic);
    column->addLayout(buttons);
    connect(m_other, &QPushButton::clicked, this, [onOther] { onOther(); });
    connect(m_automatic, &QPushButton::clicked, this, [onPick] { onPick(std::nullopt); });
    // Less the two 14 px margins, 218 px remain, about 36 for each of six swatches, above the 34
    // that the large ones need.
    setFixedWidth(246);
}

// Null when the current colour is not in the palette. The cast holds because the constructor
// appends only Swatch objects.
QAbstractButton* LapColorPicker::ringed() const {
    for (QAbstractButton* b : m_swatches) {
        if (static_cast<Swatch*>(b)->ringed()) return b;
    }
    return nullptr;
}

LapColorPanel& LapColorPanel::shared() {
    // Made on first use and never deleted, so no widget is destroyed during static destruction,
    // after QApplication has gone.
    static LapColorPanel* panel = new LapColorPanel;
    return *panel;
}

void LapColorPanel::open(const QString& color, std::function<void(QString)> onPick) {
    if (!m_dialog) {
        // Without a parent the dialog is a window of its own, and it is kept and reused for later
        // laps.
        m_dialog = new QColorDialog;
        // Closing must only hide the dialog, because the next open() uses it again.
        m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        // With no OK or Cancel button there is no final answer: each change of the current colour
        // is reported as it happens.
        m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        m_dialog->setWindowTitle(QStringLiteral("Cores"));
        m_dialog->setModal(false);
        connect(m_dialog, &QColorDialog::currentColorChanged, this, &LapColorPanel::changed);
    }
    // Nothing is reported while the panel is set up.
    m_onPick = nullptr;
    // setCurrentColor() can emit currentColorChanged at once; with the old callback still set, the
    // previous lap would be given this lap's colour. An unreadable colour leaves the dialog on its
    // last one.
    if (const QColor c = lapColor(color); c.isValid()) m_dialog->setCurrentColor(c);
    // Replaces the earlier callback, so only the lap the panel was last opened for receives
    // colours.
    m_onPick = std::move(onPick);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void LapColorPanel::changed(const QColor& color) {
    if (!color.isValid() || !m_onPick) return;
    m_onPick(lapColorText(color));
}

}  // namespace zavora
