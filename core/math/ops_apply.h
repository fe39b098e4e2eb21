// The binary operators of formulas as a small code, so that a column is combined with one switch
// per sample instead of a text comparison per sample.
#pragma once

#include <cmath>
#include <string>

namespace nucleo::math {

enum class BinOp { Or, Xor, And, Lt, Gt, Le, Ge, Eq, Ne, Add, Sub, Mul, Div, Pow, Unknown };

BinOp bin_op(const std::string& text);

inline double apply_op(BinOp op, double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return NAN;
    switch (op) {
        case BinOp::Add:
            return a + b;
        case BinOp::Sub:
            return a - b;
        case BinOp::Mul:
            return a * b;
        case BinOp::Div:
            return b == 0 ? NAN : a / b;
        case BinOp::Pow:
            return std::pow(a, b);
        case BinOp::Lt:
            return a < b ? 1 : 0;
        case BinOp::Gt:
            return a > b ? 1 : 0;
        case BinOp::Le:
            return a <= b ? 1 : 0;
        case BinOp::Ge:
            return a >= b ? 1 : 0;
        case BinOp::Eq:
            return a == b ? 1 : 0;
        case BinOp::Ne:
            return a != b ? 1 : 0;
        case BinOp::And:
            return a != 0 && b != 0 ? 1 : 0;
        case BinOp::Or:
            return a == 0 && b == 0 ? 0 : 1;
        case BinOp::Xor:
            return (a == 0) != (b == 0) ? 1 : 0;
        case BinOp::Unknown:
            return NAN;
    }
    return NAN;
}

}  // namespace nucleo::math
