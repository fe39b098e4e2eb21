// The server's view of JSON: a plain tree the handlers read field by field, over the core's own
// reader and writer (nucleo::banco::json), so both sides parse and escape with one piece of code.
// Request bodies come from the network; the core reader bounds nesting (200 levels) and keeps
// every number's source text, so large stamps travel without passing through a double. A key
// repeated in an object is kept once, with the last value, as the application's reader does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::servidor::json {

enum class Tipo { nulo, booleano, numero, texto, lista, objeto };

struct Valor {
    Tipo tipo = Tipo::nulo;
    bool logico = false;
    std::string s;  // number text or string content
    std::vector<Valor> itens;
    std::vector<std::pair<std::string, Valor>> membros;

    // The member stored under the key (last occurrence), or nullptr.
    const Valor* campo(std::string_view chave) const;
    bool e_texto() const { return tipo == Tipo::texto; }
    bool e_objeto() const { return tipo == Tipo::objeto; }
    bool e_lista() const { return tipo == Tipo::lista; }
    bool e_nulo() const { return tipo == Tipo::nulo; }
    // A number whose text is a decimal integer that fits 64 bits.
    std::optional<std::int64_t> inteiro() const;
    // The text under the key when it holds a string.
    std::optional<std::string> texto(std::string_view chave) const;
};

// The structure marks of a JSON text ('[', '{', ',' and ':' outside strings), counted up to one
// past `limite`. Every value but the first follows one of them, so this bounds the number of
// values before the text is read: a tiny value costs the reader some forty times its bytes.
std::size_t marcas(std::string_view texto, std::size_t limite);

// True when a \u escape of the text is half of a UTF-16 surrogate pair without its other half
// right beside it ("\ud800x", "\udc00", "\ud800\u0041"). The core reader turns such a half into
// U+FFFD, so different texts would read as one (two ids folded into one stored record).
bool substituto_sozinho(std::string_view texto);

// Parses a whole document; on failure returns nothing and, when asked, the reader's reason. A
// text with a lone surrogate escape (above) is refused.
std::optional<Valor> ler(std::string_view entrada, std::string* erro = nullptr);

// The JSON string literal of a text, quotes included.
std::string texto(std::string_view s);

// Compact canonical form of a value: object members sorted by key bytes.
std::string escrever(const Valor& v);

}  // namespace velmora::servidor::json
