// Tokens of the formula language and the tokenizer that cuts a formula into them. A formula is read
// as Unicode scalar values: white space is skipped, quoted channel names may use plain or
// typographic double quotes, a bracketed unit keeps its text uninterpreted, numbers follow a small
// decimal rule and identifiers may use any alphabetic character. The first problem met is returned
// as the user's error text; nothing is thrown.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace nucleo::math {

struct Tok {
    enum Kind { Num, Str, Unit, Ident, Op, Lp, Rp, Comma };
    Kind kind = Num;
    double num = 0;    // Num
    std::string text;  // Str, Unit, Ident, Op

    bool operator==(const Tok& o) const;
};

// The token as error messages write it: rp, comma, num(2.0), op("*"), unit("km/h").
std::string describe(const Tok& t);

util::Result<std::vector<Tok>, std::string> tokenize(const std::string& formula);

}  // namespace nucleo::math
