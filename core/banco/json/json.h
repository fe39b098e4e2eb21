// The core's own JSON value: a reader that keeps every number's text as it stood, and the one
// canonical writer whose bytes the record store stores, compares, merges and uploads. Two replicas
// that write the same value must produce the same bytes, so the writer never varies: no
// whitespace, object members sorted by the unsigned bytes of their keys, a fixed set of escapes.
//
// The reader is standard JSON plus three allowances: leading zeros in numbers, repeated object
// keys (the last one wins, at the end of the member list) and lone surrogate escapes (read as
// U+FFFD). Failures are Portuguese texts, most with the byte offset. Nesting is limited to 200
// levels, so neither the reader nor the writer nor the destructor recurses further than that on
// parsed input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace nucleo::banco::json {

// Deepest nesting of '[' and '{' the reader accepts.
inline constexpr int kMaxDepth = 200;

class Json {
public:
    enum class Tipo : unsigned char { Nulo, Bool, Num, Str, Lista, Objeto };
    using Membro = std::pair<std::string, Json>;

    Json() = default;
    static Json nulo() { return Json(); }
    static Json boolean(bool b);
    static Json numero(std::string texto);  // the text must already be a valid number
    static Json str(std::string s);
    static Json lista(std::vector<Json> itens);
    static Json objeto(std::vector<Membro> membros);

    Tipo tipo() const { return tipo_; }
    bool is_nulo() const { return tipo_ == Tipo::Nulo; }
    bool is_bool() const { return tipo_ == Tipo::Bool; }
    bool is_num() const { return tipo_ == Tipo::Num; }
    bool is_str() const { return tipo_ == Tipo::Str; }
    bool is_lista() const { return tipo_ == Tipo::Lista; }
    bool is_objeto() const { return tipo_ == Tipo::Objeto; }

    bool b() const { return b_; }
    // A number's text, or a string's decoded UTF-8 bytes.
    const std::string& s() const { return s_; }
    std::string& s() { return s_; }
    const std::vector<Json>& itens() const { return itens_; }
    std::vector<Json>& itens() { return itens_; }
    const std::vector<Membro>& membros() const { return membros_; }
    std::vector<Membro>& membros() { return membros_; }

    // Appends the canonical text.
    void escrever(std::string& out) const;
    std::string texto() const;
    // A number converted to the nearest double (beyond range: infinite; tiny: zero).
    std::optional<double> num() const;

    friend bool operator==(const Json&, const Json&) = default;

private:
    Tipo tipo_ = Tipo::Nulo;
    bool b_ = false;
    std::string s_;
    std::vector<Json> itens_;
    std::vector<Membro> membros_;
};

// Reads one complete value; the error is the message text.
util::Result<Json, std::string> parse(std::string_view input);

// Appends `s` as a JSON string literal, quotes included.
void texto(std::string& out, std::string_view s);

}  // namespace nucleo::banco::json
