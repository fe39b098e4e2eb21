// Helpers of the folder tests: a fresh temporary folder, whole-file reads and writes, and a few
// direct calls into the table of open databases.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "banco/disco/abertos.h"
#include "banco/disco/codigo.h"

namespace teste {

namespace fs = std::filesystem;
using namespace nucleo::banco;

// The database folder is "banco" below raiz_; the constructor only builds that path and opens
// nothing, so a test calls disco::abrir_pasta itself. The destructor body runs before the members
// are destroyed, so the database is closed while raiz_ still exists.
class PastaTemp {
public:
    PastaTemp() : pasta_((raiz_.path() / "banco").string()) {}
    ~PastaTemp() { disco::fechar(pasta_); }
    const std::string& pasta() const { return pasta_; }
    std::string arquivo(const char* nome) const { return pasta_ + "/" + nome; }

private:
    // Must stay declared before pasta_: members are initialized in declaration order, and pasta_
    // is built from raiz_.path().
    velmora_test::TempFolder raiz_{"velmora-banco"};
    std::string pasta_;
};

// A file that can't be opened gives an empty vector, the same result as an empty file.
inline std::vector<std::uint8_t> ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void escrever(const std::string& caminho, const std::vector<std::uint8_t>& b) {
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The error_code overload keeps a missing file from throwing; it counts as 0 bytes.
inline std::uintmax_t tamanho(const std::string& caminho) {
    std::error_code ec;
    auto n = fs::file_size(caminho, ec);
    return ec ? 0 : n;
}

// The exported image of an open database (empty when it is not open).
inline std::vector<std::uint8_t> imagem(const std::string& chave) {
    auto r = disco::consultar(chave, [](const Banco& b) { return disco::exportar(b); });
    return r.ok() ? *r : std::vector<std::uint8_t>{};
}

// Writes one record as one change through disco::com. The result is the number of journal entries
// produced, 0 or 1, not a sequence number.
inline Res<std::uint32_t> por(const std::string& chave, const std::string& col,
                              const std::string& id, const std::string& json, std::int64_t t) {
    return disco::com(chave, [&](Banco& b) -> Res<disco::Feito<std::uint32_t>> {
        auto e = b.gravar(col, id, json, {}, t);
        if (!e.ok()) return nucleo::util::err(e.error());
        disco::Feito<std::uint32_t> f{0, {}};
        // The outer result says whether gravar succeeded, the inner optional whether it produced
        // an entry; hence the double dereference.
        if (*e) f.entradas.push_back(**e);
        f.valor = static_cast<std::uint32_t>(f.entradas.size());
        return f;
    });
}

// Returns 1 when definir_meta yields an entry, and 0 when it yields none.
inline Res<std::uint32_t> meta(const std::string& chave, const std::string& k,
                               const std::string& v) {
    return disco::com(chave, [&](Banco& b) -> Res<disco::Feito<std::uint32_t>> {
        disco::Feito<std::uint32_t> f{0, {}};
        if (auto e = b.definir_meta(k, v)) f.entradas.push_back(*e);
        f.valor = static_cast<std::uint32_t>(f.entradas.size());
        return f;
    });
}

}  // namespace teste
