// Answer reading: the per-action table, the session in a sign-in answer, the factor list, and the
// failure classifiers. Every body is decoded with invalid UTF-8 replaced and parsed by the record
// database's JSON reader; a backend text quoted into a failure is bounded to 200 characters when
// the body is not a JSON object.
#include "conta/resposta.h"

#include <initializer_list>

#include "math/unicode/unicode.h"

namespace nucleo::conta {

namespace json = banco::json;

namespace {

bool sucesso(std::uint32_t s) { return s >= 200 && s <= 299; }

// A plain, case-sensitive substring search. The patterns are written in lower case, so the text
// must have gone through minusculas first, as it has in busca and the token tests.
bool tem(std::string_view texto, std::initializer_list<std::string_view> padroes) {
    for (auto p : padroes) {
        if (texto.find(p) != std::string_view::npos) return true;
    }
    return false;
}

// Malformed JSON and valid JSON that is not an object give the same nullopt. The renewal path uses
// this as its test of whether an answer came from the backend at all.
std::optional<json::Json> objeto(std::string_view corpo) {
    auto v = json::parse(lossy(corpo));
    if (!v.ok() || !v->is_objeto()) return std::nullopt;
    return std::move(*v);
}

// ": " and the message, else ": " and the code, else nothing.
std::string sufixo(const Mensagem& m) {
    if (!m.texto.empty()) return ": " + m.texto;
    if (!m.codigo.empty()) return ": " + m.codigo;
    return {};
}

// Code and text are searched together, so a pattern may match either one. The space keeps the end
// of one and the start of the other from forming a false match.
std::string busca(const Mensagem& m) { return minusculas(m.codigo + " " + m.texto); }

// `ok` separates a real 0 from a missing, non-numeric or unreadable value, which also return 0.
// Fractions and huge numbers go through saturar.
std::int64_t inteiro(const json::Json* v, bool& ok) {
    ok = false;
    if (!v || !v->is_num()) return 0;
    auto d = v->num();
    if (!d) return 0;
    ok = true;
    return saturar(*d);
}

// As "perfil": empty body done, else the value written again.
Res<Resultado> valor_json(std::string_view corpo) {
    const std::string t = lossy(corpo);
    if (so_branco(t)) return Resultado{};
    auto v = json::parse(t);
    // Only blank bodies count as done; any other text that does not parse is a failure even though
    // the status was a success.
    if (!v.ok()) return util::err(Falha::resposta(v.error()));
    Resultado r;
    r.tipo = Resultado::Tipo::Json;
    r.json = v->texto();
    return r;
}

Res<Resultado> com_sessao(const json::Json& o, std::int64_t agora) {
    auto s = ler_sessao(o, agora);
    if (!s.ok()) return util::err(s.error());
    Resultado r;
    r.tipo = Resultado::Tipo::Sessao;
    r.sessao = std::move(*s);
    return r;
}

}  // namespace

Mensagem mensagem(std::string_view corpo) {
    Mensagem m;
    const std::string t = lossy(corpo);
    auto v = json::parse(t);
    if (v.ok() && v->is_objeto()) {
        // "error_code" wins over "code", and either counts only as a string. In
        // {"code":400,"error_code":"bad_jwt"} the result is "bad_jwt"; {"code":400} alone leaves
        // the code empty.
        if (const std::string* c = texto_em(*v, "error_code")) {
            m.codigo = *c;
        } else if (const std::string* c2 = texto_em(*v, "code")) {
            m.codigo = *c2;
        }
        // The first of these keys that holds a string wins, even an empty one, so the order sets
        // which wording reaches the user.
        for (auto k : {"msg", "message", "error_description", "error"}) {
            if (const std::string* s = texto_em(*v, k)) {
                m.texto = *s;
                break;
            }
        }
        return m;
    }
    std::u32string u = math::unicode::decode(t);
    // The cut is made on code points, so no multi-byte character is split; the encoded text may
    // therefore be longer than 200 bytes.
    if (u.size() > 200) u.resize(200);
    m.texto = math::unicode::encode(u);
    return m;
}

// A 401 is enough by itself. With 400 or 403 the body has to mention the token, since those
// statuses have many other causes; any other status is never a token refusal.
bool token_recusado(std::uint32_t status, std::string_view corpo) {
    if (status == 401) return true;
    if (status != 400 && status != 403) return false;
    const Mensagem m = mensagem(corpo);
    // The whole body is added to the search because mensagem keeps just one text field, or the
    // first 200 characters of a non-JSON body, and the marker may lie elsewhere.
    const std::string t = minusculas(m.texto + " " + m.codigo + " " + lossy(corpo));
    return tem(t, {"jwt", "invalid_jwt", "token is expired", "bad_jwt"});
}

// Stricter than token_recusado: even a 401 needs a JSON object with a known marker. This keeps an
// error page from something between the application and the backend from ending a login that may
// still be good.
bool renovacao_recusada(std::uint32_t status, std::string_view corpo) {
    if (status != 400 && status != 401 && status != 403) return false;
    auto o = objeto(corpo);
    if (!o) return false;
    std::string t;
    // Joins every string field instead of taking the first, because the marker may be in any of
    // them. {"error":"invalid_grant","msg":"Already Used"} is searched as "invalid_grant already
    // used".
    for (auto k : {"error_code", "code", "error", "error_description", "msg", "message"}) {
        if (const std::string* s = texto_em(*o, k)) {
            if (!t.empty()) t += ' ';
            t += *s;
        }
    }
    t = minusculas(t);
    return tem(t, {"refresh_token_not_found", "refresh_token_already_used", "session_not_found",
                   "session_expired", "user_not_found", "user_banned", "invalid_grant",
                   "invalid refresh token", "refresh token not found", "already used",
                   "session not found", "session expired", "user not found", "user is banned"});
}

Falha falha_http(std::uint32_t status, std::string_view corpo, std::string_view erro) {
    if (status == 0) return Falha::sem_conexao(erro);
    // These statuses are reported like a lost connection, with the number as detail. A 500 is not
    // among them and ends as kNuvem: with {"msg":"boom"} the text is "a nuvem respondeu 500:
    // boom".
    if (status == 408 || status == 502 || status == 503 || status == 504) {
        return Falha::sem_conexao("HTTP " + std::to_string(status));
    }
    if (status == 429) {
        return Falha::de(kTentativas,
                         "muitas tentativas seguidas: espere um pouco e tente de novo");
    }
    if (token_recusado(status, corpo)) return Falha::de(kLogin, "o login venceu: entre de novo");
    return Falha::de(kNuvem,
                     "a nuvem respondeu " + std::to_string(status) + sufixo(mensagem(corpo)));
}

Falha falha_auth(Acao acao, std::uint32_t status, std::string_view corpo, std::string_view erro) {
    // Every path of this branch returns, so the wording tests further down never apply to a
    // renewal. kLogin is given only when the backend clearly refused the refresh token.
    if (acao == Acao::Renovar) {
        if (renovacao_recusada(status, corpo)) {
            return Falha::de(kLogin, "o login venceu: entre de novo");
        }
        if (status == 0 || status == 408 || status == 429 || status >= 500) {
            return falha_http(status, corpo, erro);
        }
        // A JSON object with an unknown reason is a backend error. Anything else, such as a 403
        // with an HTML page, counts as no connection, so the stored login is not declared expired.
        if (objeto(corpo)) {
            return Falha::de(kNuvem, "a nuvem respondeu " + std::to_string(status) +
                                         " ao renovar o login" + sufixo(mensagem(corpo)));
        }
        return Falha::sem_conexao("HTTP " + std::to_string(status) + " sem ser da nuvem");
    }
    const Mensagem m = mensagem(corpo);
    const std::string t = busca(m);
    if (status == 0 || status == 429) return falha_http(status, corpo, erro);
    // Must stand before the general test for status >= 500, which would otherwise take the
    // invitation refusal as a plain server error.
    if ((acao == Acao::CriarConta || acao == Acao::PedirCodigo) && status == 500) {
        if (tem(t, {"database error saving new user"})) {
            return Falha::de(kRecusado, "cadastro só por convite: peça um convite ao Velmora");
        }
        return falha_http(status, corpo, erro);
    }
    if (status == 408 || status >= 500) return falha_http(status, corpo, erro);
    if (tem(t, {"rate_limit", "rate limit", "security purposes"})) {
        return Falha::de(kTentativas,
                         "muitas tentativas seguidas: espere um minuto e tente de novo");
    }
    if (tem(t, {"email_not_confirmed", "not confirmed"})) {
        return Falha::de(kNaoConfirmado, "confirme o e-mail primeiro: use o código que mandamos");
    }
    if (tem(t, {"user_already_exists", "already registered", "email_exists"})) {
        return Falha::de(kJaExiste,
                         "já existe uma conta com esse e-mail: entre ou recupere a senha");
    }
    if (tem(t, {"weak_password", "password should"})) {
        return Falha::de(kRecusado,
                         "senha fraca: use pelo menos 8 caracteres, com letras e números");
    }
    // "validation_failed" is too general by itself, so it counts as a bad e-mail only when the
    // text also mentions "email".
    if (tem(t, {"email_address_invalid", "invalid format"}) ||
        (tem(t, {"validation_failed"}) && tem(t, {"email"}))) {
        return Falha::de(kRecusado, "e-mail inválido");
    }
    if (tem(t, {"signup_disabled", "signups not allowed"})) {
        return Falha::de(kRecusado, "a criação de contas está fechada no momento");
    }
    if (tem(t, {"otp_disabled"})) return Falha::de(kRecusado, "não existe conta com esse e-mail");
    // The fallback for a 400 that no pattern above recognised. It has to come after them: an
    // unconfirmed e-mail answered with 400 would otherwise be reported as a wrong password.
    if (acao == Acao::Entrar && status == 400) {
        return Falha::de(kCredenciais, "e-mail ou senha errados");
    }
    // Comes before falha_http, which would turn a bare 401 into "login expired" although the user
    // was only typing a code.
    if (acao == Acao::ConfirmarCodigo && (status == 400 || status == 401 || status == 403)) {
        return Falha::de(kCodigoErrado, "código errado ou vencido: peça outro");
    }
    return falha_http(status, corpo, erro);
}

Falha falha_funcao(std::uint32_t status, std::string_view corpo, std::string_view erro) {
    const Mensagem m = mensagem(corpo);
    // A 403 and code 42501 count as a refusal whatever the other one says; P0001 counts only
    // together with 400.
    const bool recusa =
        status == 403 || m.codigo == "42501" || (status == 400 && m.codigo == "P0001");
    // The backend's own text is shown unchanged for a refusal. An expired token can also arrive as
    // 403, so it is excluded here and falls to falha_http as kLogin; an empty text would leave the
    // user with a blank message.
    if (recusa && !token_recusado(status, corpo) && !m.texto.empty()) {
        return Falha::de(kRecusado, m.texto);
    }
    return falha_http(status, corpo, erro);
}

Falha falha_fator(Acao acao, std::uint32_t status, std::string_view corpo, std::string_view erro) {
    const std::string t = busca(mensagem(corpo));
    // The token test must precede the patterns: "token is expired" contains "expired", so an
    // expired login would otherwise be reported as a wrong code. With that text and a 403, control
    // passes on to falha_funcao and ends as kLogin.
    if (acao == Acao::FatorVerificar && status >= 400 && status <= 499 &&
        !token_recusado(status, corpo) &&
        tem(t, {"mfa_verification_failed", "invalid totp", "challenge_expired", "expired"})) {
        return Falha::de(kCodigoErrado,
                         "código errado ou vencido: confira o app autenticador e tente de novo");
    }
    if (tem(t, {"mfa_factor_name_conflict", "friendly name"})) {
        return Falha::de(kRecusado, "já existe um app autenticador com esse nome");
    }
    if (tem(t, {"too_many_enrolled", "maximum number"})) {
        return Falha::de(kRecusado, "app autenticador demais nesta conta: tire um antes");
    }
    if (tem(t,
            {"mfa_totp_enroll_not_enabled", "mfa_totp_verify_not_enabled", "totp is disabled"})) {
        return Falha::de(kRecusado, "a segunda etapa de login está desligada na nuvem");
    }
    return falha_funcao(status, corpo, erro);
}

// Both tokens, the user object and its id are required, and the first one missing names the
// failure. The e-mail is optional.
Res<Sessao> ler_sessao(const json::Json& o, std::int64_t agora) {
    Sessao s;
    const std::string* a = texto_em(o, "access_token");
    if (!a) return util::err(Falha::resposta("login sem token"));
    s.acesso = *a;
    const std::string* r = texto_em(o, "refresh_token");
    if (!r) return util::err(Falha::resposta("login sem renovação"));
    s.renovacao = *r;
    const json::Json* u = campo(o, "user");
    if (!u || !u->is_objeto()) return util::err(Falha::resposta("login sem usuário"));
    const std::string* id = texto_em(*u, "id");
    if (!id) return util::err(Falha::resposta("usuário sem id"));
    s.usuario = *id;
    bool ok = false;
    // An absolute "expires_at" is preferred, as it does not depend on the local clock.
    const std::int64_t em = inteiro(campo(o, "expires_at"), ok);
    if (ok) {
        s.expira = em;
    } else {
        std::int64_t vida = inteiro(campo(o, "expires_in"), ok);
        // With neither field the login is taken to last 3600 seconds. `agora` is in milliseconds
        // and `expira` in seconds: 1,700,000,000,000 with a life of 3600 gives 1,700,003,600.
        if (!ok) vida = 3600;
        std::int64_t soma = 0;
        if (__builtin_add_overflow(agora / 1000, vida, &soma)) {
            // A sum overflows only when both terms have the same sign, so the sign of `vida` tells
            // which end to saturate to.
            soma = vida > 0 ? INT64_MAX : INT64_MIN;
        }
        s.expira = soma;
    }
    if (const std::string* e = texto_em(*u, "email")) s.email = *e;
    return s;
}

// A missing "factors" or one that is not a list gives "[]", so an account without factors is not
// an error.
std::string ler_fatores(const json::Json& usuario) {
    std::vector<json::Json> lista;
    const json::Json* f = campo(usuario, "factors");
    if (f && f->is_lista()) {
        for (const json::Json& e : f->itens()) {
            if (!e.is_objeto()) continue;
            auto t = [&](std::string_view k) {
                const std::string* s = texto_em(e, k);
                // A missing or non-string field becomes an empty string, so each entry always has
                // the same four keys.
                return json::Json::str(s ? *s : std::string());
            };
            lista.push_back(json::Json::objeto({{"id", t("id")},
                                                {"nome", t("friendly_name")},
                                                {"status", t("status")},
                                                {"tipo", t("factor_type")}}));
        }
    }
    return json::Json::lista(std::move(lista)).texto();
}

Res<Resultado> ler(Acao acao, std::uint32_t status, std::string_view corpo, std::string_view erro,
                   std::int64_t agora) {
    const bool ok = sucesso(status);
    switch (acao) {
        case Acao::Entrar:
        case Acao::CriarConta:
        case Acao::ConfirmarCodigo:
        case Acao::Renovar: {
            if (!ok) return util::err(falha_auth(acao, status, corpo, erro));
            auto o = objeto(corpo);
            if (!o) {
                // A success status without a JSON object is treated on renewal like the same case
                // in falha_auth: as no connection, not as a broken login.
                if (acao == Acao::Renovar) {
                    return util::err(
                        Falha::sem_conexao("HTTP " + std::to_string(status) + " sem ser da nuvem"));
                }
                return util::err(Falha::resposta("login sem JSON"));
            }
            // The presence of the key decides, not its type. A sign-up answer without it means the
            // e-mail must be confirmed first; with a null token, ler_sessao reports the failure.
            if (campo(*o, "access_token")) return com_sessao(*o, agora);
            if (acao == Acao::CriarConta) {
                Resultado r;
                r.tipo = Resultado::Tipo::ConfirmarEmail;
                return r;
            }
            return util::err(Falha::resposta("login sem token"));
        }
        case Acao::PedirCodigo:
        case Acao::RecuperarSenha:
        case Acao::NovaSenha:
            if (!ok) return util::err(falha_auth(acao, status, corpo, erro));
            return Resultado{};
        // Signing out succeeds whatever the status, even 0, so the user can leave while offline.
        case Acao::Sair:
            return Resultado{};
        case Acao::Perfil:
        case Acao::SalvarNome:
            // Goes through falha_http directly, so a 403 here is shown with its status as kNuvem
            // rather than with the backend's bare text as kRecusado.
            if (!ok) return util::err(falha_http(status, corpo, erro));
            return valor_json(corpo);
        case Acao::AdminContas:
        case Acao::ExcluirConta:
        case Acao::Rpc:
        case Acao::Funcao:
            if (!ok) return util::err(falha_funcao(status, corpo, erro));
            return valor_json(corpo);
        // The answer is the whole user object; ler_fatores extracts the factors, and the rest is
        // not passed on.
        case Acao::Fatores: {
            if (!ok) return util::err(falha_fator(acao, status, corpo, erro));
            auto o = objeto(corpo);
            if (!o) return util::err(Falha::resposta("usuário sem JSON"));
            Resultado r;
            r.tipo = Resultado::Tipo::Json;
            r.json = ler_fatores(*o);
            return r;
        }
        case Acao::FatorCriar:
        case Acao::FatorDesafio:
        case Acao::FatorRemover:
            if (!ok) return util::err(falha_fator(acao, status, corpo, erro));
            return valor_json(corpo);
        // A verified factor brings a complete new session, read like a sign-in. A success without
        // a token is therefore a failure.
        case Acao::FatorVerificar: {
            if (!ok) return util::err(falha_fator(acao, status, corpo, erro));
            auto o = objeto(corpo);
            if (!o || !campo(*o, "access_token")) {
                return util::err(Falha::resposta("segunda etapa sem sessão"));
            }
            return com_sessao(*o, agora);
        }
    }
    return util::err(Falha::resposta("ação de conta desconhecida"));
}

}  // namespace nucleo::conta
