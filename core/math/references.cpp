// Both lists are sorted by the bytes of their UTF-8 texts (std::string's order) and deduplicated
// by exact comparison.
#include "math/references.h"

#include <algorithm>

#include "math/parser.h"
#include "math/unicode/unicode.h"

namespace nucleo::math {

namespace {

// Parses a formula, gathers the channel names in its tree and reduces them to one sorted list; the
// version for several channels merges the lists after lower-casing.
void sort_unique(std::vector<std::string>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

std::string MathChannel::id() const { return unicode::lower(name); }

std::optional<std::vector<std::string>> references(const std::string& formula) {
    auto tree = parse(formula);
    if (!tree) return std::nullopt;
    std::vector<std::string> names = Node::channels(*tree);
    // The emptiness test guards n[0]; an empty name stays in the list.
    std::erase_if(names, [](const std::string& n) { return !n.empty() && n[0] == '#'; });
    sort_unique(names);
    return names;
}

std::vector<std::string> needs(const std::vector<MathChannel>& maths) {
    std::vector<std::string> out;
    for (const MathChannel& m : maths) {
        auto refs = references(m.formula);
        // A formula that does not parse contributes no names and does not stop the others.
        if (!refs) continue;
        for (const std::string& r : *refs) out.push_back(unicode::lower(r));
    }
    // Needed again because each formula was deduplicated alone: Speed in one and SPEED in another
    // both arrive as speed.
    sort_unique(out);
    return out;
}

}  // namespace nucleo::math
