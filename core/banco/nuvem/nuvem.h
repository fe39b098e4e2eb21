// The cloud change payloads: the upload body built from the pending queue, the download request
// body built from the cursor, the reading of a downloaded page and its merge into the store, and
// the binding of a database to an account. Bodies only: nothing here opens a connection.
//
// Meta keys: "nuvem_conta" (the bound account) and "nuvem_cursor" (the download cursor, signed
// decimal; absent or unreadable means 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "banco/banco.h"
#include "banco/json/json.h"

namespace nucleo::banco::nuvem {

inline constexpr std::string_view kConta = "nuvem_conta";
inline constexpr std::string_view kCursor = "nuvem_cursor";

struct Enviado {
    std::string colecao;
    std::string id;
    std::uint64_t seq = 0;
    friend bool operator==(const Enviado&, const Enviado&) = default;
};

struct Envio {
    std::string corpo;
    std::vector<Enviado> itens;
};

struct Pagina {
    std::vector<Mudanca> mudancas;
    std::int64_t ate = 0;
    bool mais = false;
    // The changes that could not be read ("collection/id: why"), left out of `mudancas`: a record
    // another client wrote in a form this one cannot read stays as it was here, and the records
    // after it still come.
    std::vector<std::string> ilegiveis;
};

// The oldest pending changes that fit in maxBytes (the first always goes), as the upload body.
Envio envio(const Banco& banco, std::uint32_t max_itens, std::uint32_t max_bytes);
// {"desde":cursor,"limite":limit}, a limit of 0 sent as 1.
std::string recebimento(const Banco& banco, std::uint32_t limite);
std::int64_t cursor(const Banco& banco);

// Reads a page; an error of the page itself leaves nothing half-read, an unreadable change is
// left out (listed in `ilegiveis`).
Res<Pagina> ler_recebido(std::string_view pagina);
// Merges a page read whole and moves the cursor forward; returns the count of changes that
// altered the store and the entries to journal.
std::pair<std::uint32_t, std::vector<Entrada>> aplicar(Banco& banco, const Pagina& pagina);
// Binds the database to an account: a new account clears the cursor and queues every record of
// every shared collection. The account's meta entry comes last among the entries, so that a
// journal torn in the middle never leaves the database bound without its records queued.
std::pair<bool, std::vector<Entrada>> conta(Banco& banco, std::string_view conta);

// A JSON integer: exact when its text is a decimal that fits i64, else a double without fraction
// below 9e15 in magnitude.
util::Result<std::int64_t, std::string> inteiro(const json::Json* valor, std::string_view nome);
const json::Json* campo(const std::vector<json::Json::Membro>& membros, std::string_view nome);

}  // namespace nucleo::banco::nuvem
