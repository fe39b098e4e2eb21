// The open analysis as it is kept between runs, one record per library folder: which library
// sessions were open, the shown laps, the reference lap, the palette index of each lap, the chosen
// track map, the zoom range, the cursor and the laps left out of the split statistics. Stored in
// the settings under "analiseAberta." followed by the library folder's name, as compact JSON
// whose members come in a fixed order (written by an ordered writer, since QJsonObject would sort
// them).
//
// Decoding is strict, because the value comes from the settings and may have been written by
// another release or edited by hand: a missing required member, a member of the wrong type, an
// odd-length "colors" array or a lap key without integer "s" and "n" make the whole record
// unreadable, and the caller then restores nothing. Palette indices that are negative (or do not
// fit an int) are dropped while decoding.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

#include "analysis/model/LapKey.h"

namespace zavora {

struct SavedAnalysis {
    QStringList sessions;  // library identity per open session; empty for one without a row
    QList<LapKey> selected;
    std::optional<LapKey> reference;
    QMap<LapKey, int> colors;
    std::optional<QUuid> map;
    std::optional<std::vector<double>> range;  // as stored; used only as [lower, upper]
    std::optional<double> cursor;
    QList<LapKey> ignored;  // sorted; left out of the JSON when empty

    bool operator==(const SavedAnalysis&) const = default;

    // The JSON form; empty when a number cannot be written (NaN or an infinity).
    QByteArray encode() const;
    static std::optional<SavedAnalysis> decode(const QByteArray& bytes);
    // "analiseAberta." followed by the last path component of the library root.
    static QString settingsKey(const QString& root);
};

}  // namespace zavora
