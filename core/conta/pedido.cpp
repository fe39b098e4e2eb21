// Request building for the account actions: the common frame (headers in a fixed order, the
// address, the time-out) and each action's method, path and JSON body. Path segments taken from
// the caller are validated first, so nothing is ever percent-encoded.
#include <array>
#include <cmath>

#include "conta/conta.h"
#include "math/unicode/unicode.h"

namespace nucleo::conta {

namespace uni = math::unicode;
namespace json = banco::json;

Falha Falha::sem_conexao(std::string_view detalhe) {
    if (detalhe.empty()) return de(kSemConexao, "sem conexão com a nuvem");
    return de(kSemConexao, "sem conexão com a nuvem (" + std::string(detalhe) + ")");
}

Falha Falha::resposta(std::string_view detalhe) {
    return de(kResposta, "resposta estranha da nuvem: " + std::string(detalhe));
}

// The round trip through code points is what repairs the text: invalid bytes are replaced while
// decoding, so the result is well-formed UTF-8 for the JSON reader and the text searches.
std::string lossy(std::string_view bytes) { return uni::encode(uni::decode(bytes)); }

// Trims by code point rather than by byte, so white space that takes several UTF-8 bytes is
// removed whole. Input made up of white space alone leaves a == b and gives an empty string.
std::string aparar(std::string_view s) {
    std::u32string u = uni::decode(s);
    std::size_t a = 0, b = u.size();
    while (a < b && uni::is_white_space(u[a])) ++a;
    while (b > a && uni::is_white_space(u[b - 1])) --b;
    return uni::encode(std::u32string_view(u).substr(a, b - a));
}

std::string minusculas(std::string_view s) { return uni::lower(s); }

// Empty input counts as blank too. corpo_json and valor_json rely on that to treat an empty body
// like one made of spaces.
bool so_branco(std::string_view s) {
    for (char32_t c : uni::decode(s)) {
        if (!uni::is_white_space(c)) return false;
    }
    return true;
}

// NaN gives 0 and fractions are cut toward zero: 12.9 becomes 12 and 1e19 becomes INT64_MAX.
std::int64_t saturar(double v) {
    if (std::isnan(v)) return 0;
    // The bound is 2^63, which a double holds exactly, whereas INT64_MAX would be rounded up to
    // it. The test needs >= because 2^63 itself is one past the range, and casting an out-of-range
    // double is undefined behaviour.
    if (v >= 9223372036854775808.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

Config Config::novo(std::string_view base, std::string_view chave) {
    Config c;
    // The trim has to come before the slash loop: in "x/ " the final space would hide the slash.
    // Paths handed to pedido_base start with '/', so a base without trailing slashes joins with
    // exactly one.
    c.base = aparar(base);
    while (!c.base.empty() && c.base.back() == '/') c.base.pop_back();
    c.chave = aparar(chave);
    return c;
}

// Joins base and id so that the same user id on two bases gives two different keys. Since novo
// normalises the base, "x/" and "x" lead to the same key.
std::string Config::conta(std::string_view id) const { return base + "|" + std::string(id); }

namespace {

// The position in this table is the numeric value of the Acao, in both directions (nome_de and
// acao_de), so the order must follow the enum. A list shorter than kAcoes still compiles and
// leaves empty names at the end.
constexpr std::array<std::string_view, kAcoes> kNomes = {
    "entrar",
    "criar_conta",
    "pedir_codigo",
    "confirmar_codigo",
    "recuperar_senha",
    "nova_senha",
    "renovar",
    "sair",
    "perfil",
    "salvar_nome",
    "admin_contas",
    "excluir_conta",
    "rpc",
    "funcao",
    "fatores",
    "fator_criar",
    "fator_desafio",
    "fator_verificar",
    "fator_remover",
};

std::string email(std::string_view s) { return minusculas(aparar(s)); }

// Drops white space anywhere, not just at the ends, so a code typed as "123 456" is sent as
// "123456". Other characters are kept.
std::string codigo(std::string_view s) {
    std::u32string out;
    for (char32_t c : uni::decode(s)) {
        if (!uni::is_white_space(c)) out.push_back(c);
    }
    return uni::encode(out);
}

// The name is later appended to the URL path without encoding, so the alphabet here is the guard:
// a-z and '_' leave no room for '/', '?' or '%'. "admin_contas" passes; "admin_Contas" and
// "admin_x/y" are refused.
bool rpc_valida(std::string_view n) {
    if (n == "app_config") return true;
    if (n.size() < 6 || n.size() > 39 || n.substr(0, 6) != "admin_") return false;
    for (char c : n) {
        if (c != '_' && (c < 'a' || c > 'z')) return false;
    }
    return true;
}

// The default branch demands a session, so a new action requires login until it is listed here.
// Renovar is deliberately absent from the list: its request is sent with the key, but its body
// needs the session's refresh token.
bool precisa_sessao(Acao a) {
    switch (a) {
        case Acao::Entrar:
        case Acao::CriarConta:
        case Acao::PedirCodigo:
        case Acao::ConfirmarCodigo:
        case Acao::RecuperarSenha:
            return false;
        default:
            return true;
    }
}

constexpr const char* kIdInvalido = "segunda etapa: id inválido";
constexpr const char* kJson = "application/json";

}  // namespace

// The bounds test matters because an Acao may hold a value with no entry in the table; that gives
// an empty name instead of a read past the array.
std::string_view nome_de(Acao acao) {
    const auto i = static_cast<std::size_t>(acao);
    return i < kNomes.size() ? kNomes[i] : std::string_view();
}

std::optional<Acao> acao_de(std::string_view nome) {
    for (std::size_t i = 0; i < kNomes.size(); ++i) {
        if (kNomes[i] == nome) return static_cast<Acao>(i);
    }
    return std::nullopt;
}

// The callers paste the result straight after a JSON key, so it is a complete string literal with
// its own quotes and escapes. Text placed in a hand-built body must go through here.
std::string txt(std::string_view s) {
    std::string out;
    json::texto(out, s);
    return out;
}

// Checks the shape alone: 32 hex digits of either case with hyphens at 8, 13, 18 and 23. Version
// bits are not examined. What passes can stand as a single path segment without encoding.
bool e_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

Res<std::string> uuid(std::string_view s) {
    if (!e_uuid(s)) return falha(kRecusado, kIdInvalido);
    return std::string(s);
}

// A blank body becomes "{}". Otherwise the parsed value is written out again, so what is sent is
// the parser's reading and not the caller's raw text; arrays, scalars and malformed text are
// refused.
Res<std::string> corpo_json(std::string_view s) {
    if (so_branco(s)) return std::string("{}");
    auto v = json::parse(s);
    if (!v.ok() || !v->is_objeto()) {
        return falha(kRecusado, "corpo da função tem de ser um objeto JSON");
    }
    return v->texto();
}

// Searches from the end so that the last of duplicate keys wins: in {"a":1,"a":2} the result is 2.
// The pointer looks into `objeto` and must not outlive it.
const json::Json* campo(const json::Json& objeto, std::string_view chave) {
    if (!objeto.is_objeto()) return nullptr;
    const auto& m = objeto.membros();
    for (auto it = m.rbegin(); it != m.rend(); ++it) {
        if (it->first == chave) return &it->second;
    }
    return nullptr;
}

// Null covers a missing key and a value that is not a string. An empty string still counts as
// present, which the callers that pick the first field found depend on.
const std::string* texto_em(const json::Json& objeto, std::string_view chave) {
    const json::Json* v = campo(objeto, chave);
    return v && v->is_str() ? &v->s() : nullptr;
}

Pedido pedido_base(const Config& c, std::string_view metodo, std::string_view caminho,
                   std::optional<std::string_view> token, std::optional<std::string_view> tipo,
                   std::string_view corpo) {
    Pedido p;
    p.metodo = metodo;
    p.url = c.base + std::string(caminho);
    p.cabecalhos.emplace_back("apikey", c.chave);
    // Without a token the configured key doubles as the bearer; the apikey header carries it in
    // both cases.
    p.cabecalhos.emplace_back("Authorization", "Bearer " + std::string(token ? *token : c.chave));
    if (tipo) p.cabecalhos.emplace_back("Content-Type", std::string(*tipo));
    p.corpo = corpo;
    p.tempo = 60;
    return p;
}

Res<Pedido> pedido(Acao acao, const Config& c, const std::optional<Sessao>& sessao,
                   const std::vector<std::string>& args) {
    // A missing argument reads as empty, so a short `args` never goes out of bounds: the name and
    // id checks then refuse it, and the optional arguments fall to their defaults.
    auto arg = [&](std::size_t i) -> std::string_view {
        return i < args.size() ? std::string_view(args[i]) : std::string_view();
    };
    // Check 1: names of procedures and functions.
    if (acao == Acao::Rpc && !rpc_valida(arg(0))) {
        return falha(kRecusado, "função desconhecida: " + std::string(arg(0)));
    }
    if (acao == Acao::Funcao && arg(0) != "admin-conta" && arg(0) != "admin-arquivo") {
        return falha(kRecusado, "função desconhecida: " + std::string(arg(0)));
    }
    // Check 2: factor ids.
    if ((acao == Acao::FatorDesafio || acao == Acao::FatorVerificar ||
         acao == Acao::FatorRemover) &&
        !e_uuid(arg(0))) {
        // These actions put arg(0) into the path as it stands, so the id is checked before any URL
        // is built.
        return falha(kRecusado, kIdInvalido);
    }
    // Check 3: the session.
    if (precisa_sessao(acao) && !sessao) {
        // Bad names and first ids are reported before a missing login, so the order of the checks
        // decides which code the caller sees. Past this point Renovar can dereference `sessao`.
        return falha(kLogin, "entre na sua conta primeiro");
    }
    // Check 4.
    if (acao == Acao::FatorVerificar && !e_uuid(arg(1))) return falha(kRecusado, kIdInvalido);

    const std::optional<std::string_view> chave;  // bearer: the publishable key
    std::optional<std::string_view> acesso;
    if (sessao) acesso = sessao->acesso;
    auto publico = [&](std::string_view caminho, const std::string& corpo) {
        return pedido_base(c, "POST", caminho, chave, kJson, corpo);
    };
    auto logado = [&](std::string_view metodo, std::string_view caminho,
                      std::optional<std::string> corpo) {
        // No body also means no Content-Type header, unlike an empty object "{}", which is sent as
        // JSON.
        if (!corpo) return pedido_base(c, metodo, caminho, acesso, std::nullopt, "");
        return pedido_base(c, metodo, caminho, acesso, kJson, *corpo);
    };
    // The e-mail is normalised, but the password goes out exactly as given apart from JSON
    // escaping, because outer spaces may be part of it.
    auto login = [&] {
        return "{\"email\":" + txt(email(arg(0))) + ",\"password\":" + txt(arg(1)) + "}";
    };

    switch (acao) {
        case Acao::Entrar:
            return publico("/auth/v1/token?grant_type=password", login());
        case Acao::CriarConta:
            return publico("/auth/v1/signup", login());
        case Acao::PedirCodigo:
            return publico("/auth/v1/otp",
                           "{\"email\":" + txt(email(arg(0))) +
                               ",\"create_user\":" + (arg(1) == "1" ? "true" : "false") + "}");
        case Acao::ConfirmarCodigo: {
            // Just "recovery" and "signup" pass through; a missing or unknown third argument
            // becomes "email".
            const std::string_view t =
                arg(2) == "recovery" || arg(2) == "signup" ? arg(2) : std::string_view("email");
            return publico("/auth/v1/verify", "{\"type\":" + txt(t) +
                                                  ",\"email\":" + txt(email(arg(0))) +
                                                  ",\"token\":" + txt(codigo(arg(1))) + "}");
        }
        case Acao::RecuperarSenha:
            return publico("/auth/v1/recover", "{\"email\":" + txt(email(arg(0))) + "}");
        case Acao::NovaSenha:
            return logado("PUT", "/auth/v1/user", "{\"password\":" + txt(arg(0)) + "}");
        case Acao::Renovar:
            return publico("/auth/v1/token?grant_type=refresh_token",
                           "{\"refresh_token\":" + txt(sessao->renovacao) + "}");
        case Acao::Sair:
            return logado("POST", "/auth/v1/logout?scope=local", std::nullopt);
        case Acao::Perfil:
            return logado("POST", "/rest/v1/rpc/meu_perfil", "{}");
        case Acao::SalvarNome:
            return logado("POST", "/rest/v1/rpc/perfil_salvar",
                          "{\"nome\":" + txt(aparar(arg(0))) + "}");
        case Acao::AdminContas:
            return logado("POST", "/rest/v1/rpc/admin_contas", "{}");
        case Acao::ExcluirConta:
            return logado("POST", "/functions/v1/excluir-conta",
                          "{\"email\":" + txt(email(arg(0))) + "}");
        case Acao::Rpc:
        case Acao::Funcao: {
            auto corpo = corpo_json(arg(1));
            if (!corpo.ok()) return util::err(corpo.error());
            // arg(0) has already passed the name check for its action, so it can be joined to the
            // root as one segment.
            const std::string raiz = acao == Acao::Rpc ? "/rest/v1/rpc/" : "/functions/v1/";
            return logado("POST", raiz + std::string(arg(0)), *corpo);
        }
        case Acao::Fatores:
            return logado("GET", "/auth/v1/user", std::nullopt);
        case Acao::FatorCriar: {
            std::string nome = aparar(arg(0));
            if (nome.empty()) nome = "Velmora";
            return logado("POST", "/auth/v1/factors",
                          "{\"factor_type\":\"totp\",\"friendly_name\":" + txt(nome) + "}");
        }
        case Acao::FatorDesafio:
            return logado("POST", "/auth/v1/factors/" + std::string(arg(0)) + "/challenge", "{}");
        case Acao::FatorVerificar:
            return logado(
                "POST", "/auth/v1/factors/" + std::string(arg(0)) + "/verify",
                "{\"challenge_id\":" + txt(arg(1)) + ",\"code\":" + txt(codigo(arg(2))) + "}");
        case Acao::FatorRemover:
            return logado("DELETE", "/auth/v1/factors/" + std::string(arg(0)), std::nullopt);
    }
    // The switch has no default, so a compiler can warn when a new Acao lacks a case. A value
    // outside the enum ends here as a failure.
    return util::err(Falha::resposta("ação de conta desconhecida"));
}

}  // namespace nucleo::conta
