// The stored login: one compact JSON object in a fixed key order, written by the core whenever a
// login is created or renewed and read back at every call that needs it. The application keeps
// the text in its secrets store and never looks inside it.
#include <charconv>

#include "conta/conta.h"

namespace nucleo::conta {

namespace json = banco::json;

std::string Sessao::texto() const {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, expira);
    std::string s = "{\"acesso\":" + txt(acesso) + ",\"renovacao\":" + txt(renovacao) +
                    ",\"expira\":" + std::string(buf, r.ptr) + ",\"usuario\":" + txt(usuario) +
                    ",\"email\":" + (email ? txt(*email) : std::string("null")) + "}";
    return s;
}

Res<Sessao> Sessao::ler(std::string_view texto) {
    auto v = json::parse(texto);
    if (!v.ok() || !v->is_objeto()) return util::err(Falha::resposta("sessão guardada ilegível"));
    Sessao s;
    const std::string* a = texto_em(*v, "acesso");
    if (!a) return util::err(Falha::resposta("sessão sem acesso"));
    s.acesso = *a;
    const std::string* r = texto_em(*v, "renovacao");
    if (!r) return util::err(Falha::resposta("sessão sem renovação"));
    s.renovacao = *r;
    if (const json::Json* e = campo(*v, "expira"); e && e->is_num()) {
        if (auto d = e->num()) s.expira = saturar(*d);
    }
    const std::string* u = texto_em(*v, "usuario");
    if (!u) return util::err(Falha::resposta("sessão sem usuário"));
    s.usuario = *u;
    if (const std::string* e = texto_em(*v, "email")) s.email = *e;
    return s;
}

// expira × 1000 − agora < 60,000, each step saturating: an expiry at the top of the range must
// read as far in the future, not wrap into the past.
bool Sessao::expira_logo(std::int64_t agora) const {
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(expira, std::int64_t{1000}, &ms)) {
        ms = expira > 0 ? INT64_MAX : INT64_MIN;
    }
    std::int64_t resto = 0;
    if (__builtin_sub_overflow(ms, agora, &resto)) {
        resto = agora < 0 ? INT64_MAX : INT64_MIN;
    }
    return resto < 60000;
}

}  // namespace nucleo::conta
