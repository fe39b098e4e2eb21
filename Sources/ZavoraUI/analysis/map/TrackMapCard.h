// The card of kind "map" on the analysis board: a header (the board's grip and title items, the
// title, the fit button while zoomed, the two rotate buttons, the sectors-and-background menu, the
// board's own controls) over the map area (`TrackMapCanvas`). The header drops detail as the card
// narrows: "Mapa da pista" with "Ajustar" and a named menu label, then without them, then "Mapa",
// then icons with what fits of "Mapa"; narrower still, the rotate buttons and then the menu go,
// so that the board's close button always stays whole.
//
// The rotation is stored per track in the library (5° a click, right click back to north), the
// background in the setting "analiseFundoMapa"; both are shared with the track map screens.
// `TrackMapHeader` holds the header's pure decisions (which candidate fits, the texts), with
// table tests.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "analysis/model/AnalysisState.h"
#include "ZavoraUI/analysis/board/CardContext.h"

class QLabel;
class QToolButton;
class QHBoxLayout;

namespace zavora {

class Clock;
class ElidedLabel;
class MapImagery;
class TrackMapCanvas;

namespace TrackMapHeader {
// The header candidate that fits `available` points: 0 ("Mapa da pista", full), 1 ("Mapa da
// pista", count), 2 ("Mapa", count), 3 ("Mapa"), 4 (no title). `widths` are the five candidates'
// ideal widths.
int candidate(double available, const std::array<double, 5>& widths);
QString title(int candidate);
bool full(int candidate);
bool count(int candidate);
// "Girar o mapa 5° no sentido horário" and, when turned, " (agora 355°). Botão direito: voltar
// ao norte".
QString rotateTip(const QString& direction, double rotation);
// The menu label's text: "N setores", preceded by the map's name (or "Automático") and " · "
// when named.
QString menuText(bool named, bool automatic, const QString& mapName, int sectors);
// A menu entry of a stored map: "track · name (N setores)".
QString mapEntry(const QString& track, const QString& name, int sectors);
}  // namespace TrackMapHeader

class TrackMapCard : public QWidget {
    Q_OBJECT
public:
    // `imagery` and `clock` default to the program's (MapImagery::shared(), the system clock).
    explicit TrackMapCard(const CardContext& ctx, MapImagery* imagery = nullptr,
                          Clock* clock = nullptr);
    ~TrackMapCard() override;

    TrackMapCanvas* canvas() const { return m_canvas; }
    QToolButton* fitButton() const { return m_fit; }
    QToolButton* rotateButton(bool clockwise) const { return clockwise ? m_cw : m_ccw; }
    QToolButton* mapMenuButton() const { return m_menu; }
    int headerCandidate() const { return m_candidate; }
    // Turns the map by `delta` degrees (stored for the track once the turns rest).
    void rotate(double delta);
    void resetNorth();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshHeader();
    void layoutHeader();
    void buildMenu();
    double rotation() const;

    AnalysisState& m_state;
    Settings& m_settings;
    MapImagery& m_imagery;
    QPointer<Navigation> m_navigation;
    QWidget* m_leading;
    QWidget* m_trailing;
    ElidedLabel* m_title;
    QToolButton* m_fit;
    QToolButton* m_ccw;
    QToolButton* m_cw;
    QToolButton* m_menu;
    TrackMapCanvas* m_canvas;
    int m_candidate = 0;
};

QWidget* makeTrackMapCard(const CardContext& ctx);

}  // namespace zavora
