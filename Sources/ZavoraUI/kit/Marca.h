// The brand: its two neutral colours (`giz`, a warm white, and `tinta`, a near black), the brand
// fonts (`sans`, `mono`: IBM Plex SemiBold at a fixed pixel size, or the system font at the given
// fallback weight when the brand fonts are missing) and the mark, three ring sectors of which the
// first is orange and the other two neutral: `tinta` on light backgrounds, `giz` on dark ones.
//
// `MarcaSimbolo` is the mark as a widget, `tamanho` pixels square, read by screen readers as one
// image named "Velmora". It takes its appearance from its palette, or from `setForcedDark` (the
// entry screen always draws it as on a dark background). The geometry is a pure function of the
// size, so tests and painters outside widgets (the application icon) share it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QWidget>
#include <array>
#include <optional>

class QIcon;
class QPainter;

namespace zavora {

namespace Marca {
inline QColor giz() { return QColor(242, 240, 234); }
inline QColor tinta() { return QColor(23, 23, 23); }

// Registers the brand fonts (once) and sets the application icon from the embedded mark when the
// application has none yet. Needs a QGuiApplication.
void preparar();
// The application icon: the mark on a rounded `tinta` square, at the usual icon sizes.
QIcon applicationIcon();

QFont sans(qreal pixelSize, QFont::Weight fallback = QFont::Normal);
QFont mono(qreal pixelSize, QFont::Weight fallback = QFont::Normal);
}  // namespace Marca

class MarcaSimbolo : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        double gap = 0;        // degrees between two sectors
        double radius = 0;     // of the ring's centre line
        double lineWidth = 0;  // of each sector's stroke
        bool operator==(const Geometry&) const = default;
    };
    // One sector: from `inicio` to `fim` degrees, counted clockwise from the top.
    struct Setor {
        double inicio = 0;
        double fim = 0;
        double raio = 0;
        // The arc about the centre of `rect`, clockwise from `inicio` to `fim`.
        QPainterPath path(const QRectF& rect) const;
    };

    explicit MarcaSimbolo(int tamanho = 44, QWidget* parent = nullptr);

    int tamanho() const { return m_tamanho; }
    void setTamanho(int tamanho);
    // Draws the neutral sectors as on a dark (true) or light (false) background whatever the
    // palette says; no value follows the palette again.
    void setForcedDark(std::optional<bool> dark);

    QSize sizeHint() const override { return {m_tamanho, m_tamanho}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Small marks (24 or less) get wider gaps and relatively thicker strokes.
    static Geometry geometry(double tamanho);
    static std::array<Setor, 3> setores(double tamanho);
    // Paints the mark centred in `square` (its shorter side is the size).
    static void paint(QPainter& painter, const QRectF& square, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_tamanho;
    std::optional<bool> m_forcedDark;
};

}  // namespace zavora
