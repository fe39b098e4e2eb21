// The record database's operations 120-139 (open, close, export, reads, writes, meta, queue,
// merge, summary, SHA-256 and the cloud payloads), and the mapping of the store's errors to the
// core's failures in domain 6. Every number outside 120-139 goes on to the account module.
#pragma once

#include "banco/banco.h"
#include "banco/disco/abertos.h"
#include "ffi/dispatch.h"

namespace nucleo::banco::ops {

// Failure codes of domain 6.
enum Codigo : std::uint32_t {
    kCodigoJson = 1,
    kCodigoNaoEObjeto = 2,
    kCodigoDisco = 3,
    kCodigoCorrompido = 4,
    kCodigoNaoAberto = 5,
    kCodigoEspelho = 6,
};

inline constexpr const char* kTextoNaoEObjeto = "o registro precisa ser um objeto JSON";
inline constexpr const char* kTextoNaoAberto = "banco não está aberto";
inline constexpr const char* kTextoEspelho = "cópia do admin: somente leitura";
// The meta key that marks the administrator's read-only copy of another account.
inline constexpr std::string_view kEspelho = "admin_espelho";

ffi::Status falha(const Erro& e);

// The one way into an open database for a change (see banco/disco/abertos.h).
using disco::com;
using disco::consultar;
using disco::Feito;

}  // namespace nucleo::banco::ops
