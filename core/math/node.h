// The tree of a parsed formula. One record type with a kind tag: Num (a number), Chan (a channel
// reference with an optional unit), Call (a named function with its argument trees; "!" is a call
// of NOT), Neg (unary minus of one tree) and Bin (a binary operator over two trees). A tree owns
// its subtrees by value. Its nesting is bounded by the parser, but a chain of one level's
// operators (a+b+c+…, grouped to the left) is not nesting and may be as long as the formula: code
// that walks a tree follows such a left spine in a loop, and dropping a tree never recurses.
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
    int depth = 1;  // levels of nesting below and including this node; a left chain counts once

    // Moved, never copied: a copy would recurse once per link of a chain.
    Node() = default;
    Node(const Node&) = delete;
    Node(Node&&) noexcept = default;
    Node& operator=(const Node&) = delete;
    Node& operator=(Node&&) noexcept = default;
    ~Node();

    // Channel names of the Chan nodes, depth first, left to right, repeats kept.
    static std::vector<std::string> channels(const Node& tree);
};

}  // namespace nucleo::math
