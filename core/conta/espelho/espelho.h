// The administrator's read-only copy of another account: the body of each page request, the
// check that a database really is the copy of the requested account (or still empty), the
// application of a page together with the copy mark, the list of session files still missing,
// and the writing of a downloaded file, after checking its digest, inside the copy's folder only.
// Every failure text begins with "cópia do admin: ".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "banco/banco.h"
#include "conta/conta.h"

namespace nucleo::conta::espelho {

namespace fs = std::filesystem;

struct Aplicado {
    std::uint32_t registros = 0;
    bool mais = false;
    std::int64_t cursor = 0;
};

Res<std::string> pedido(const std::string& pasta, std::string_view conta, std::uint32_t limite);
Res<Aplicado> aplicar(const std::string& pasta, std::string_view conta, std::string_view pagina);
Res<std::vector<std::pair<std::string, std::string>>> faltando(const std::string& pasta,
                                                               const fs::path& raiz);
Res<std::string> gravar(const std::string& pasta, const fs::path& raiz, std::string_view id,
                        std::string_view bytes);

// Shared checks (with the table lock held for `conferir`).
Res<bool> conferir(const banco::Banco& b, std::string_view conta);
Res<bool> so_espelho(const std::string& pasta);
std::optional<fs::path> destino(const std::string& pasta, const fs::path& raiz,
                                std::string_view id);

}  // namespace nucleo::conta::espelho
