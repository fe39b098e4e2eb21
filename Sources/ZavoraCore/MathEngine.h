// The application's side of the math engine: checking a formula and listing the channels it names
// (core operations 50 and 51), and importing the math channels of an ".ajmc" file exported by
// the dash maker's analysis software. The checks run through `Nucleo::value`: their requests are
// built here, so a failure reply is a defect and stops the program.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "MathChannel.h"

namespace zavora::MathEngine {

// The error text of the formula, or nothing when it parses.
std::optional<QString> check(const QString& formula);

// The channel names the formula refers to (sorted, without repeats, bare words left out), or
// nothing when it does not parse.
std::optional<QStringList> references(const QString& formula);

// The math channels of an ".ajmc" file (a JSON array of objects), in file order: names trimmed of
// blanks, items with a blank name or repeating an earlier (name, formula) pair dropped. Throws
// MathError when the data is not such an array; nothing partial is returned.
QList<MathChannel> importAJMC(const QByteArray& data);

}  // namespace zavora::MathEngine
