// The account module's common records and its request side. The core never opens a connection:
// for every account action it builds a complete HTTP request (`Pedido`) that the application sends
// unchanged, and reads the answer back (resposta.h). Failures are `Falha` values (code 1-10 and a
// Portuguese text) that leave the bridge as failures of domain 7.
//
// Texts reaching these functions are valid UTF-8 (the bridge checks them); answer bodies are not
// trusted and are decoded with invalid sequences replaced before anything reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banco/json/json.h"
#include "util/result.h"

namespace nucleo::conta {

// Failure codes of domain 7.
enum Codigo : std::uint8_t {
    kSemConexao = 1,
    kLogin = 2,
    kCredenciais = 3,
    kCodigoErrado = 4,
    kNaoConfirmado = 5,
    kJaExiste = 6,
    kTentativas = 7,
    kRecusado = 8,
    kNuvem = 9,
    kResposta = 10,
};

struct Falha {
    std::string mensagem;
    std::uint8_t tipo = kResposta;

    static Falha de(std::uint8_t tipo, std::string mensagem) { return {std::move(mensagem), tipo}; }
    static Falha sem_conexao(std::string_view detalhe);
    static Falha resposta(std::string_view detalhe);
    friend bool operator==(const Falha&, const Falha&) = default;
};

template <class T>
using Res = util::Result<T, Falha>;

inline util::Err<Falha> falha(std::uint8_t tipo, std::string mensagem) {
    return util::err(Falha::de(tipo, std::move(mensagem)));
}

struct Config {
    std::string base;
    std::string chave;

    static Config novo(std::string_view base, std::string_view chave);
    // The account key of a database bound to an account: base, "|", the account id.
    std::string conta(std::string_view id) const;
};

enum class Acao : std::uint8_t {
    Entrar,
    CriarConta,
    PedirCodigo,
    ConfirmarCodigo,
    RecuperarSenha,
    NovaSenha,
    Renovar,
    Sair,
    Perfil,
    SalvarNome,
    AdminContas,
    ExcluirConta,
    Rpc,
    Funcao,
    Fatores,
    FatorCriar,
    FatorDesafio,
    FatorVerificar,
    FatorRemover,
};

inline constexpr std::size_t kAcoes = static_cast<std::size_t>(Acao::FatorRemover) + 1;

// The name of an action as the application gives it ("entrar", "criar_conta", …), and back.
std::string_view nome_de(Acao acao);
std::optional<Acao> acao_de(std::string_view nome);

struct Pedido {
    std::string metodo;
    std::string url;
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    std::string corpo;  // bytes
    std::uint32_t tempo = 60;
    friend bool operator==(const Pedido&, const Pedido&) = default;
};

struct Sessao {
    std::string acesso;
    std::string renovacao;
    std::string usuario;
    std::optional<std::string> email;
    std::int64_t expira = 0;  // seconds since 1970

    // The stored session text and its reading (sessao.cpp).
    std::string texto() const;
    static Res<Sessao> ler(std::string_view texto);
    // True when the access token has less than a minute left at `agora` (ms since 1970).
    bool expira_logo(std::int64_t agora) const;
    friend bool operator==(const Sessao&, const Sessao&) = default;
};

Pedido pedido_base(const Config& c, std::string_view metodo, std::string_view caminho,
                   std::optional<std::string_view> token, std::optional<std::string_view> tipo,
                   std::string_view corpo);
Res<Pedido> pedido(Acao acao, const Config& c, const std::optional<Sessao>& sessao,
                   const std::vector<std::string>& args);

// A JSON string literal, quotes included.
std::string txt(std::string_view s);
Res<std::string> corpo_json(std::string_view s);
Res<std::string> uuid(std::string_view s);
bool e_uuid(std::string_view s);
// The value under `chave` (the last occurrence counts), or null.
const banco::json::Json* campo(const banco::json::Json& objeto, std::string_view chave);
// The text under `chave` when it is a string.
const std::string* texto_em(const banco::json::Json& objeto, std::string_view chave);

// Text helpers shared by the module.
std::string lossy(std::string_view bytes);  // invalid UTF-8 sequences replaced by U+FFFD
std::string aparar(std::string_view s);     // Unicode white space removed at both ends
std::string minusculas(std::string_view s);
bool so_branco(std::string_view s);
// A double to i64: fraction dropped, NaN gives 0, out-of-range values saturate.
std::int64_t saturar(double v);

}  // namespace nucleo::conta
