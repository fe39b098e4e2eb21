// The route table: see rotas.hpp.
#include "rotas.hpp"

#include <stdexcept>

namespace velmora::servidor {

std::vector<std::string> segmentos_de(const std::string& padrao) {
    if (padrao.empty() || padrao[0] != '/') throw std::invalid_argument("rota sem /: " + padrao);
    std::vector<std::string> s;
    size_t i = 1;
    while (true) {
        size_t j = padrao.find('/', i);
        s.push_back(padrao.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    for (size_t k = 0; k + 1 < s.size(); ++k)
        if (s[k] == "**") throw std::invalid_argument("** só no fim: " + padrao);
    return s;
}

// Consumes the path from the left, one segment per pattern segment. A mismatch can return false
// with earlier wildcard matches still in partes, so its content counts only on true.
bool casa(const std::vector<std::string>& segmentos, std::string_view caminho,
          std::vector<std::string>& partes) {
    partes.clear();
    if (caminho.empty() || caminho[0] != '/') return false;
    std::string_view resto = caminho.substr(1);
    for (size_t k = 0; k < segmentos.size(); ++k) {
        const std::string& s = segmentos[k];
        if (s == "**") {
            // The rest: one or more segments, none of them empty.
            if (resto.empty() || resto.front() == '/' || resto.back() == '/' ||
                resto.find("//") != std::string_view::npos)
                return false;
            partes.emplace_back(resto);
            return true;
        }
        size_t fim = resto.find('/');
        std::string_view seg = resto.substr(0, fim);
        bool ultimo = k + 1 == segmentos.size();
        // Pattern and path must end together: pattern "/a" against "/a/b" fails here, as does
        // "/a/b" against "/a".
        if (ultimo != (fim == std::string_view::npos)) return false;
        if (s == "*") {
            if (seg.empty()) return false;
            partes.emplace_back(seg);
        } else if (seg != s) {
            return false;
        }
        resto = ultimo ? std::string_view() : resto.substr(fim + 1);
    }
    return true;
}

void Rotas::adicionar(const std::string& metodo, const std::string& padrao, Corpo corpo, int exige,
                      Manipulador f, Conferencia antes) {
    rotas_.push_back({metodo, segmentos_de(padrao), corpo, exige, std::move(f), std::move(antes)});
}

// The pointer refers into rotas_, so a later adicionar may invalidate it; add all routes before
// looking any up.
const Rota* Rotas::achar(std::string_view metodo, std::string_view caminho,
                         std::vector<std::string>& partes) const {
    for (const auto& r : rotas_)
        if (r.metodo == metodo && casa(r.segmentos, caminho, partes)) return &r;
    // A pattern that failed midway, or matched nothing after a wildcard, may have left captures
    // behind.
    partes.clear();
    return nullptr;
}

}  // namespace velmora::servidor
