// Parser of the formula language: recursive descent over the token list, loosest operator first
// (OR, XOR, AND, comparisons, sums, products, prefixes, power). Every failure is the user's error
// text. Nesting is bounded (kMaxDepth levels of parentheses, prefixes, powers, call arguments and
// operands of operators) so that neither parsing nor evaluating a hostile formula can exhaust the
// stack. A chain of one level's operators (a sum of many terms) is built in a loop and counts as
// one level whatever its length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "math/node.h"
#include "math/token.h"
#include "util/result.h"

namespace nucleo::math {

inline constexpr int kMaxDepth = 100;

util::Result<Node, std::string> parse(const std::string& formula);

// Absent when the formula parses, else the parse error.
std::optional<std::string> check(const std::string& formula);

// The 48 named functions and PERCENTILE (name already upper-cased, compared byte for byte).
bool is_function(const std::string& upper_name);

// An identifier that reads as an operator (AND, XOR, OR, LT, GT, LE, GE, EQ, NE in any case).
std::optional<std::string> word_op(const std::string& ident);

// The 48 function names in table order.
const std::vector<std::string>& function_names();

class Parser {
public:
    explicit Parser(std::vector<Tok> tokens) : t_(std::move(tokens)) {}
    util::Result<Node, std::string> formula();

private:
    using R = util::Result<Node, std::string>;
    R or_expr();
    R level(int which);
    R unary();
    R primary();
    R call(const std::string& written);
    bool at(Tok::Kind k) const { return p_ < t_.size() && t_[p_].kind == k; }
    std::optional<std::string> level_op(int which) const;

    std::vector<Tok> t_;
    std::size_t p_ = 0;
    int nesting_ = 0;
};

}  // namespace nucleo::math
