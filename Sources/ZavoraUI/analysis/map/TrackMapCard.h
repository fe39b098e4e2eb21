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
// table tests. When the chosen map does not fit the session, a line under the header says so and
// why (`MapMismatch`).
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

// Why a chosen track map does not fit the open session, in the words the card shows under its
// header while the automatic sectors stand in for it. The analysis model only says that the map
// does not fit (its lap aligner did not find the reference lap following the map's line); this
// looks at the map and the reference lap once more to name the usual cause: a line too short to
// align on, a lap driven somewhere else (another track or layout), a lap much longer or shorter
// than the line (another layout, or a line drawn over more or less than one turn), or a lap that
// leaves the line on the way.
namespace MapMismatch {
enum class Reason { shortLine, elsewhere, length, path };
// The aligner needs a line of more than 20 m; a lap whose length differs from the line's by 5 %
// or more never follows it.
constexpr double minLine = 20;
constexpr double lengthTolerance = 0.05;
// The cause for `map` against the reference lap's trace on the plane around `origin` (without an
// origin only the lengths are compared).
Reason reason(const TrackMap& map, const LapTrace& reference,
              const std::optional<GPSSample>& origin);
// "O mapa "Curvas" não serve para esta sessão: <why>. Os setores mostrados são os automáticos."
QString text(const QString& mapName, Reason reason, double lapLength, double mapLength);
}  // namespace MapMismatch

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
    // The line under the header that says why the chosen map is not used (hidden while it is).
    QLabel* mismatchLabel() const { return m_mismatch; }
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
    void refreshMismatch();
    double rotation() const;

    AnalysisState& m_state;
    Settings& m_settings;
    MapImagery& m_imagery;
    QPointer<Navigation> m_navigation;
    QWidget* m_leading;
    QWidget* m_trailing;
    ElidedLabel* m_title;
    QLabel* m_mismatch;
    QToolButton* m_fit;
    QToolButton* m_ccw;
    QToolButton* m_cw;
    QToolButton* m_menu;
    TrackMapCanvas* m_canvas;
    int m_candidate = 0;
};

QWidget* makeTrackMapCard(const CardContext& ctx);

}  // namespace zavora
