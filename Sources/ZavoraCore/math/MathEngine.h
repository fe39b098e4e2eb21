// The application's side of the math engine: checking a formula and listing the channels it names
// (core operations 50 and 51), evaluating math channels over a session (operations 53 and 52),
// and importing the math channels of an ".ajmc" file exported by the dash maker's analysis
// software. Formulas and sessions come from the user and from files, so every call runs through
// `Nucleo::call` and a failure of the core never stops the program: a formula it cannot check
// gets the failure's text as its error, and an evaluation that fails as a whole (out of memory
// for a long session) gives every channel that text. A formula that cannot be evaluated is no
// failure either: it comes back as a `MathError` for that channel.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "bridge/WireWriter.h"
#include "math/MathChannel.h"
#include "math/MathError.h"
#include "session/TelemetryChannel.h"
#include "session/XRKSession.h"

namespace zavora::MathEngine {

// The error text of the formula, or nothing when it parses.
std::optional<QString> check(const QString& formula);

// The channel names the formula refers to (sorted, without repeats, bare words left out), or
// nothing when it does not parse.
std::optional<QStringList> references(const QString& formula);

// The outcome of one evaluation: the computed channels in the order of the math channels (id
// "math:" + name, the math channel's name and unit, not stepped), and the error of every math
// channel that could not be computed, by its name.
struct Evaluation {
    std::vector<TelemetryChannel> channels;
    QHash<QString, MathError> errors;
};

// Computes the math channels over the session. Only the session channels the formulas name and
// the first and last GPS fix (the evaluation needs only their times) are sent to the core.
Evaluation evaluate(const QList<MathChannel>& maths, const XRKSession& session);

// Writes the session as the evaluation requests carry it: the texts and laps whole, only the
// channels whose lower-cased name is in `needed` (lower-cased names), and of more than two GPS
// fixes only the first and the last. Shared with the channel catalog.
void writeTrimmedSession(WireWriter& w, const XRKSession& session, const QStringList& needed);

// The math channels of an ".ajmc" file (a JSON array of objects), in file order: names trimmed of
// blanks, items with a blank name or repeating an earlier (name, formula) pair dropped. Throws
// MathError when the data is not such an array; nothing partial is returned.
QList<MathChannel> importAJMC(const QByteArray& data);

}  // namespace zavora::MathEngine
