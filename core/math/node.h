// The tree of a parsed formula. One record type with a kind tag: Num (a number), Chan (a channel
// reference with an optional unit), Call (a named function with its argument trees; "!" is a call
// of NOT), Neg (unary minus of one tree) and Bin (a binary operator over two trees). A tree owns
// its subtrees by value; its depth is bounded by the parser, so walking it recursively is safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nucleo::math {

struct Node {
    enum Kind { Num, Chan, Call, Neg, Bin };

    Kind kind = Num;
    double value = 0;                 // Num
    std::string name;                 // Chan: channel name; Call: function name (upper case);
                                      // Bin: operator text ("OR" … "^")
    std::optional<std::string> unit;  // Chan
    std::vector<Node> args;           // Call: arguments; Neg: the operand; Bin: left, right
    int depth = 1;                    // levels of the tree below and including this node

    // Channel names of the Chan nodes, depth first, left to right, repeats kept.
    static std::vector<std::string> channels(const Node& tree);
};

}  // namespace nucleo::math
