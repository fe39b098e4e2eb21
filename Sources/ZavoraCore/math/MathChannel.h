// A user-defined channel: a formula over other channels, with its unit, sampling rate (Hz; a
// value not above 0 is evaluated at 10 Hz), a group label and a comment. Stored in the session
// library as a JSON object with exactly the six field names as keys, and sent to the core as a
// record of six fields (texts, frequency as f64). Equality compares all six fields, the frequency
// as a number (so a NaN frequency is never equal).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "bridge/WireWriter.h"

namespace zavora {

struct MathChannel {
    MathChannel(QString name, QString formula, QString unit, double frequency, QString group,
                QString comment)
        : name(std::move(name)),
          formula(std::move(formula)),
          unit(std::move(unit)),
          frequency(frequency),
          group(std::move(group)),
          comment(std::move(comment)) {}

    QString name;
    QString formula;
    QString unit;
    double frequency;
    QString group;
    QString comment;

    bool operator==(const MathChannel& o) const {
        return name == o.name && formula == o.formula && unit == o.unit &&
               frequency == o.frequency && group == o.group && comment == o.comment;
    }

    // The JSON form: all six keys; "frequency" a number, the others strings.
    QJsonObject toJson() const;
    // Requires all six keys with their types; nothing on a missing key or a wrong type.
    static std::optional<MathChannel> fromJson(const QJsonObject& object);
};

// The math-channel list in the core wire format: a u32 count, then each record's name, formula,
// unit, frequency (f64), group and comment.
void writeMaths(WireWriter& w, const QList<MathChannel>& maths);

}  // namespace zavora
