// The route table: which handler answers a method and path, and what it accepts as a body.
// Patterns are paths split on "/": a segment is a literal, "*" (any one non-empty segment) or,
// last, "**" (one or more segments: the rest of the path, slashes kept). Matching compares
// segment by segment, so its cost is one pass over the path whatever the path holds; there is no
// pattern language a request could drive into deep recursion. Routes are tried in the order they
// were added; the first whose method and whole path match answers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http.hpp"

namespace velmora::servidor {

// What a route accepts as a body, and so how large it may announce.
enum class Corpo {
    nenhum,   // no body (an empty JSON object is accepted and ignored)
    anonimo,  // JSON before a sign-in (only the publishable key)
    json,     // JSON of a signed-in call
    lote,     // the sync batch
    arquivo,  // a session file, written to disk
};

using Manipulador = std::function<void(const Pedido&, Resposta&)>;
// A check of a request on its head, before a byte of its body is read; it may use the database
// (it runs on a worker) and refuses by writing an answer.
using Conferencia = std::function<void(Pedido&, Resposta&)>;

struct Rota {
    std::string metodo;
    std::vector<std::string> segmentos;
    Corpo corpo = Corpo::nenhum;
    int exige = 0;  // opaque here: what the triage asks of the request before its body
    Manipulador f;
    Conferencia antes;  // may be empty
};

class Rotas {
public:
    // Adds a route; throws std::invalid_argument for a pattern that does not start with "/" or
    // has "**" anywhere but last.
    void adicionar(const std::string& metodo, const std::string& padrao, Corpo corpo, int exige,
                   Manipulador f, Conferencia antes = {});
    // The route answering the request, with what its wildcards matched; nullptr when none.
    const Rota* achar(std::string_view metodo, std::string_view caminho,
                      std::vector<std::string>& partes) const;

private:
    std::vector<Rota> rotas_;
};

// The segments of a pattern; throws std::invalid_argument as Rotas::adicionar does.
std::vector<std::string> segmentos_de(const std::string& padrao);
// Matches one pattern against a path; on success `partes` holds the wildcards' matches.
bool casa(const std::vector<std::string>& segmentos, std::string_view caminho,
          std::vector<std::string>& partes);

}  // namespace velmora::servidor
