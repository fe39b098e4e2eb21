// Account data folders: which folder holds the library of the account of a stored login. The
// first account on a computer gets the library root itself; every other account a folder beside
// it named after the root and the account's user id. A folder is claimed by the owner mark
// "conta.json" in its "banco" folder.
//
// A mark that exists but cannot be read (not UTF-8, not a JSON object, no usable "conta") counts
// as owned by some other account: claiming it again would bind that account's library to the
// asking one. Only a folder without a mark is free.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "conta/conta.h"

namespace nucleo::conta::entrada {

namespace fs = std::filesystem;

struct Decisao {
    fs::path pasta;
    bool nova = false;
    std::string usuario;
    std::optional<std::string> email;
};

struct Dono {
    enum class Tipo : std::uint8_t { Nenhum, Conta, Ilegivel };
    Tipo tipo = Tipo::Nenhum;
    std::string conta;
};

Res<std::optional<Decisao>> entrada(const fs::path& raiz, const std::optional<std::string>& texto);
Res<std::pair<fs::path, bool>> pasta_da_conta(const fs::path& raiz, std::string_view id,
                                              const std::optional<std::string>& email);
Dono dono(const fs::path& pasta);
fs::path pasta_irma(const fs::path& raiz, std::string_view id);
fs::path irma(const fs::path& raiz, std::string_view rotulo);
std::string rotulo_curto(std::string_view id);
std::string rotulo_longo(std::string_view id);

}  // namespace nucleo::conta::entrada
