// A thin progress bar: 6 px high, as wide as it is given, a capsule in the track colour with an
// orange capsule over it as wide as the fraction. The fraction is kept within 0…1; a value that
// is not a number draws nothing and an infinite one draws nothing or everything by its sign, so
// a progress computed from a zero total never reaches the painter as garbage.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace zavora {

class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(double fraction = 0, QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    // The unfilled bar; by default the rule colour of the appearance.
    void setTrack(const QColor& color);

    // `fraction` limited to 0…1 (NaN and −∞ give 0, +∞ gives 1).
    static double clamped(double fraction);
    // The width of the orange part of a bar `width` wide.
    static double fillWidth(double width, double fraction);
    // A whole percentage of a fraction for texts ("42 %"): clamped, rounded down, NaN gives 0.
    static int percent(double fraction);
    static void paint(QPainter& painter, const QRectF& rect, double fraction, const QColor& track);

    QSize sizeHint() const override { return {120, 6}; }
    QSize minimumSizeHint() const override { return {12, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    std::optional<QColor> m_track;
};

}  // namespace zavora
