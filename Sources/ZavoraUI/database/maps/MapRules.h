// What the track map screens decide, as plain functions with table tests: the texts of a map row
// and of the sheets, which sessions are offered for a new map and how a new map is named, the
// suggested reference lap, and the sector editor's geometry and steps (the trace point of a
// distance, the nearest trace point to a pointer, where a click splits, how a divider moves, the
// zoom sequence, the alignment step and its read-out).
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

#include "ZavoraUI/mapdraw/MapFit.h"
#include "analysis/AnalysisData.h"
#include "analysis/TrackMap.h"
#include "library/DatabaseEntry.h"

namespace zavora::MapRules {

// ---- Track maps section
// "12 setores · 1234 m · X.xrk · 05/03/2025 · volta 7" (the word stays plural).
QString rowDetail(const TrackMap& map);
// The stored sessions a new map may come from: those with their file, newest first, at most 200.
QList<DatabaseEntry> offered(const QList<DatabaseEntry>& entries);
constexpr qsizetype mostOffered = 200;
// "Curvas" for a track's first map, then "Mapa 2", "Mapa 3", …
QString newName(qsizetype mapsStored);
// "X.xrk · 05/03/2025 · volta 7"
QString newSource(const DatabaseEntry& entry, std::int64_t lap);
QString deleteTitle(const QString& mapName);
QString sheetId(const DatabaseEntry& entry);  // "escolher-<session identity>"
QString sheetId(const TrackMap& map);         // "editar-<uuid>"

// ---- Reference-lap chooser
// The fastest timed lap numbered 3 or more; without one, the fastest timed lap; none without a
// timed lap. The earlier lap wins a tie.
std::optional<std::int64_t> suggested(const AnalysisData& data);
// The lap the chooser opens with (and frames): the suggestion, else the first lap, else 1.
std::int64_t initialLap(const AnalysisData& data);
QString chooserSubtitle(const DashSession& session);
QString createTitle(std::int64_t lap);  // "Criar mapa com a volta 5"

// ---- Sector editor
QString editorSummary(const TrackMap& map);  // "1234 m · 5 setores"
// The trace point of a distance: whole metres, truncated, kept within the trace.
qsizetype idx(double distance, qsizetype points);
// The distance along the line of the trace point drawn nearest to `point` (the first of equal
// ones); 0 for an empty trace.
double nearest(const MapFit& fit, const LapTrace& trace, QPointF point);
// A click closer than this to the line splits the sector there.
constexpr double splitReach = 24;
// The sector selected after a click at distance `d` that split (or tried to): the first sector
// starting within 0.5 m of it.
std::optional<qsizetype> sectorStartingAt(const TrackMap& map, double d);
// Moves divider `i` (the end of sector i) toward `to`, 5 m short of its neighbours; the last
// divider is held short of the map's length, whatever the last sector's stored end.
void moveDivider(TrackMap& map, qsizetype i, double to);
// The radius of a sector's round label.
constexpr double labelRadius = 10;
// Where sector i's label goes (none for a line too short to place it): beside the middle of the
// sector. A label that would touch one of `obstacles` (panels drawn over the map, canvas
// coordinates) moves along its own sector, beside the line, to the place nearest the middle that
// is clear of them; where none is, it stays at the middle.
std::optional<QPointF> labelPoint(const MapFit& fit, const LapTrace& trace, const TrackMap& map,
                                  qsizetype sector, const QList<QRectF>& obstacles = {});
// Every sector's label, in sector order, none touching another: each is placed as `labelPoint`
// places it with the labels before it as obstacles too; where its own sector has no clear place
// beside the line (short sectors drawn small), it moves further out from the line at its middle,
// a label's width at a time, to the first place clear of the others.
std::vector<std::optional<QPointF>> labelPoints(const MapFit& fit, const LapTrace& trace,
                                                const TrackMap& map,
                                                const QList<QRectF>& obstacles = {});
// The trace indices the line of a sector runs through (every second metre).
QList<qsizetype> sectorPoints(double from, double to, qsizetype points);

constexpr double maxZoom = 12;
double zoomedIn(double zoom);   // × 1.5, at most 12
double zoomedOut(double zoom);  // ÷ 1.5, at least 1
// The step of an alignment arrow: 5 m with Shift (or Alt) held, else 0.5 m.
double nudgeStep(Qt::KeyboardModifiers modifiers);
// "sem ajuste", or "L +0,5 m · N -1,0 m".
QString readout(MapOffset offset);

}  // namespace zavora::MapRules
