// Reading the session table. The text is repaired UTF-8 without NULs; the header is the first
// "name," (else the first "name;"), and its fifth character picks the separator. Lines are cut at
// every line-break character and empty pieces vanish, so CR LF, LF and CR all work.
#include "dash/sessions.h"

#include <limits>
#include <map>
#include <string_view>

#include "dash/command.h"
#include "dash/text.h"

namespace nucleo::dash {

// Turns the session table a dash sends into a list of records. The bytes are repaired first,
// because the line cutting and trimming need well-formed UTF-8; then the header is found, its
// column names are mapped to positions, and every later line is read through that map. Column
// order after the name is therefore free, and unknown columns are ignored. Numbers go through the
// strict integer parser, whose refusals become 0 or an absent value.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number: its range holds the most negative value too.
    std::int64_t v = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Tests before multiplying, so v * 10 - d cannot overflow. With v at -922337203685477580,
        // a digit 8 gives exactly the minimum and passes, while a 9 makes the bound
        // -922337203685477579 and is refused.
        if (v < (kMin + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (negative) return v;
    // The minimum has no positive counterpart: 9223372036854775808 is accepted only with a minus
    // sign, and negating it here would overflow.
    if (v == kMin) return std::nullopt;
    return -v;
}

namespace {

// The text cut at every line-break character, empty pieces skipped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = char_length(text, i);
        if (is_line_break_at(text, i)) {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + n;
        }
        i += n;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Unlike empty lines, empty fields are kept, because columns are matched by position: "a,,b" gives
// three fields, the middle one empty.
std::vector<std::string_view> fields_of(std::string_view line, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        if (at == std::string_view::npos) {
            out.push_back(trim_space(line.substr(start)));
            return out;
        }
        out.push_back(trim_space(line.substr(start, at - start)));
        start = at + 1;
    }
}

bool ends_with_xrz(std::string_view name) {
    if (name.size() < 4) return false;
    return ascii_lower(name.substr(name.size() - 4)) == ".xrz";
}

}  // namespace

std::vector<ListedSession> parse_sessions(std::span<const std::uint8_t> bytes) {
    std::string text = repair_utf8(bytes);
    // Removing NULs after the repair keeps the text well-formed, since a zero byte is a whole
    // character in UTF-8.
    std::erase(text, '\0');

    std::size_t header = text.find("name,");
    if (header == std::string::npos) header = text.find("name;");
    if (header == std::string::npos) return {};
    const char separator = text[header + 4];

    // Lines and fields are views into text, so text must stay alive and unchanged until the rows
    // have been copied out.
    const std::vector<std::string_view> lines = lines_of(std::string_view(text).substr(header));
    if (lines.empty()) return {};

    std::map<std::string, std::size_t> columns;
    {
        const auto names = fields_of(lines[0], separator);
        for (std::size_t i = 0; i < names.size(); ++i) {
            columns.emplace(ascii_lower(names[i]), i);  // the first occurrence stays
        }
    }
    const auto position = [&](const char* name) -> std::optional<std::size_t> {
        auto it = columns.find(name);
        if (it == columns.end()) return std::nullopt;
        return it->second;
    };
    const auto col_name = position("name"), col_size = position("size"),
               col_date = position("date"), col_hour = position("hour"),
               col_laps = position("nlap"), col_nbest = position("nbest"),
               col_best = position("best"), col_driver = position("pilota"),
               col_track = position("track_name");

    std::vector<ListedSession> out;
    for (std::size_t li = 1; li < lines.size(); ++li) {
        const auto fields = fields_of(lines[li], separator);
        const auto field = [&](const std::optional<std::size_t>& col) -> std::string_view {
            // A missing column and a row that is too short both read as empty text, which then
            // gives an empty string, a 0 or an absent number.
            if (!col || *col >= fields.size()) return {};
            return fields[*col];
        };
        const std::string_view name = field(col_name);
        // Both tests are needed: the name rule alone allows other extensions, and the suffix test
        // alone allows forbidden characters. A row without a name fails here too.
        if (!ends_with_xrz(name) || !is_valid_file_name(name)) continue;
        // Only the best-lap values treat zero and negatives as absent; size and laps keep any
        // number that parses.
        const auto positive = [](std::optional<std::int64_t> v) -> std::optional<std::int64_t> {
            if (v && *v > 0) return v;
            return std::nullopt;
        };
        ListedSession s;
        s.file_name = std::string(name);
        s.size = parse_integer(field(col_size)).value_or(0);
        s.date = std::string(field(col_date));
        s.time = std::string(field(col_hour));
        s.laps = parse_integer(field(col_laps)).value_or(0);
        s.best_lap_number = positive(parse_integer(field(col_nbest)));
        s.best_lap_ms = positive(parse_integer(field(col_best)));
        s.driver = std::string(field(col_driver));
        s.track = std::string(field(col_track));
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace nucleo::dash
