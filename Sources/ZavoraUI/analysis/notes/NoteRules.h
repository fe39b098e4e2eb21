// The pure decisions of the lap notes: the texts the list, the editor and the pins show, where a
// pin and its preview bubble stand on a chart, the outline of a pin, and how the editor ends for
// each way of leaving it. The widgets (NotesLayer, NoteEditor, LapNotesList) only draw and route
// what these say, so the rules are tested as tables without a window.
//
// Pins are 13 px drops whose nearly square corner marks the note's point: the pin lies right of
// and above the point, or below it when the point is within 17 px of the top. The preview bubble
// (200 × 62) goes right of the point when it fits, else left, and never closer than half its
// height to the top or bottom of the layer.
#pragma once

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

#include "analysis/model/AnalysisRecords.h"

namespace zavora::NoteRules {

// ---- Texts
// Channel id → name from the model's channels; the first of two channels with one id wins.
QHash<QString, QString> channelNames(const QList<AnalysisChannel>& channels);
// A list row's second line: the note's time into its lap, " · ", the channel's name (its id when
// the channel is not open).
QString listLine(double lapTime, const QHash<QString, QString>& names, const QString& channel);
// The editor's caption: the lap's label, " · ", the note's time into its lap.
QString caption(const QString& lapLabel, double lapTime);
// What a screen reader says of a pin.
QString pinName(const QString& text);

// ---- Geometry
inline constexpr double pinSize = 13;
inline constexpr QSizeF previewSize{200, 62};

struct PinPlace {
    bool below = false;  // the pin hangs below its point
    QRectF rect;         // the pin's 13 × 13 square
};
// The pin of a note at `point` (layer coordinates, origin top-left).
PinPlace pin(QPointF point);
// The pin's outline in `rect`: a drop with one corner of radius 1 at the point (bottom-left, or
// top-left when `below`), the others rounded to half the width.
QPainterPath pinPath(const QRectF& rect, bool below);

struct PreviewPlace {
    QRectF rect;
    bool alignRight = false;  // the bubble lies left of the point: its text is right-aligned
};
PreviewPlace preview(QPointF point, QSizeF layer);

// ---- The editor
// The text holds nothing but white space and line breaks.
bool blank(const QString& text);
// What the editor reports as typed: the text when it is not blank and differs from the stored
// one, else none (closing with save then stores nothing).
std::optional<QString> typed(const QString& text, const QString& stored);

enum class EditorAction { enter, saveButton, clickOutside, escape, trash };
enum class EditorEnd { stayOpen, closeSaving, closeDropping, removeNote };
// How the editor ends: Enter and the save button only with a text that is not blank (the button
// is disabled then); a click outside closes saving what was typed; Escape drops the edit (and an
// unsaved draft); the trash button (stored notes only) removes the note.
EditorEnd end(EditorAction action, bool textBlank, bool isNew);

}  // namespace zavora::NoteRules
