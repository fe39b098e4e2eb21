// Reading the answer of an account action: the HTTP status (0 when none arrived), the body and
// the transport's error text become a `Resultado` or a `Falha`. The backend's error bodies carry
// an English machine code and message; the classifiers here turn them into the module's codes and
// Portuguese texts. The sync cycle uses `falha_http` and `token_recusado` for its own requests.
#pragma once

#include "conta/conta.h"

namespace nucleo::conta {

struct Resultado {
    enum class Tipo : std::uint8_t { Feito = 0, Sessao = 1, ConfirmarEmail = 2, Json = 3 };
    Tipo tipo = Tipo::Feito;
    Sessao sessao;     // Sessao
    std::string json;  // Json
};

Res<Resultado> ler(Acao acao, std::uint32_t status, std::string_view corpo, std::string_view erro,
                   std::int64_t agora);
Res<Sessao> ler_sessao(const banco::json::Json& objeto, std::int64_t agora);
std::string ler_fatores(const banco::json::Json& usuario);

struct Mensagem {
    std::string texto;
    std::string codigo;
};
Mensagem mensagem(std::string_view corpo);

Falha falha_http(std::uint32_t status, std::string_view corpo, std::string_view erro);
Falha falha_auth(Acao acao, std::uint32_t status, std::string_view corpo, std::string_view erro);
Falha falha_fator(Acao acao, std::uint32_t status, std::string_view corpo, std::string_view erro);
Falha falha_funcao(std::uint32_t status, std::string_view corpo, std::string_view erro);
bool token_recusado(std::uint32_t status, std::string_view corpo);
bool renovacao_recusada(std::uint32_t status, std::string_view corpo);

}  // namespace nucleo::conta
