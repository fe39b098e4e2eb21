// Third link of the dispatcher chain: the account and sync module owns 140-151. Every other number
// goes on to the last link. Each arm reads its whole request first; a short field or a text that
// is not UTF-8 is a malformed request and nothing of the operation runs. A `Falha` leaves as a
// failure of domain 7 with its code and text.
#include "ffi/dispatch.h"

#include "conta/agenda/agenda.h"
#include "conta/ciclo/ciclo.h"
#include "conta/entrada/entrada.h"
#include "conta/espelho/espelho.h"
#include "conta/local.h"
#include "conta/resposta.h"

namespace nucleo::conta::ops {

namespace {

// The single way a Falha becomes a status, so each arm reports the module's failures in the same
// form.
ffi::Status de(const Falha& f) { return ffi::failed(ffi::kDomainConta, f.tipo, f.mensagem); }

// The order of the writes is the format. The header count goes before the pairs, so the reader
// knows how many to take.
void put_pedido(wire::W& w, const Pedido& p) {
    w.str(p.metodo);
    w.str(p.url);
    w.len(p.cabecalhos.size());
    for (const auto& [nome, valor] : p.cabecalhos) {
        w.str(nome);
        w.str(valor);
    }
    w.bytes(std::string_view(p.corpo));
    w.u32(p.tempo);
}

// agora serves just the last flag, which tells whether the login expires soon; the expiry itself
// is sent unchanged.
void put_sessao(wire::W& w, const Sessao& s, std::int64_t agora) {
    w.str(s.texto());
    w.str(s.usuario);
    w.opt_str(s.email);
    w.i64(s.expira);
    w.boolean(s.expira_logo(agora));
}

// Each optional part is preceded by a flag, and its fields are absent when the flag is false. The
// request and the end are written independently, so a reader must test both flags.
void put_passo(wire::W& w, const ciclo::Passo& p) {
    w.boolean(p.pedido.has_value());
    if (p.pedido) put_pedido(w, *p.pedido);
    w.boolean(p.fim.has_value());
    if (p.fim) {
        w.u8(p.fim->estado);
        w.str(p.fim->mensagem);
        w.u32(p.fim->enviados);
        w.u32(p.fim->recebidos);
        w.u32(p.fim->baixados);
        w.u32(p.fim->faltando);
        w.u32(p.fim->pendentes);
    }
    w.boolean(p.recarregar);
    w.opt_str(p.nova_sessao);
    w.boolean(p.sair);
}

Res<Acao> acao(const std::string& nome) {
    auto a = acao_de(nome);
    if (!a) return util::err(Falha::resposta("ação de conta desconhecida"));
    return *a;
}

// Ids are unsigned here but travel as i64, the reverse of the cast in ciclo_iniciar. The bits are
// kept: -1 on the wire is 18446744073709551615 here.
std::uint64_t ler_id(wire::R& r) { return static_cast<std::uint64_t>(r.i64()); }

ffi::Status conta_pedido(wire::R& r, wire::W& w) {
    // Fields are read into named locals one statement at a time because C++ does not fix the order
    // in which call arguments are evaluated, and the reads must follow the wire order.
    const std::string nome = r.str();
    const std::string base = r.str();
    const std::string chave = r.str();
    const std::optional<std::string> texto = r.opt_str();
    const std::vector<std::string> args = r.strs();
    if (!r.ok()) return ffi::unreadable();
    auto a = acao(nome);
    if (!a.ok()) return de(a.error());
    std::optional<Sessao> sessao;
    // An absent or empty login means no session, and pedido receives an empty optional. Text that
    // is present but unparsable fails here instead of being treated as logged out.
    if (texto && !texto->empty()) {
        auto s = Sessao::ler(*texto);
        if (!s.ok()) return de(s.error());
        sessao = std::move(*s);
    }
    auto p = pedido(*a, Config::novo(base, chave), sessao, args);
    if (!p.ok()) return de(p.error());
    put_pedido(w, *p);
    return {};
}

ffi::Status conta_ler(wire::R& r, wire::W& w) {
    const std::string nome = r.str();
    const std::uint32_t status = r.u32();
    // A view, not a copy: it must not be kept beyond this call.
    const std::string_view corpo = r.bytes_view();
    const std::string erro = r.str();
    const std::int64_t agora = r.i64();
    if (!r.ok()) return ffi::unreadable();
    auto a = acao(nome);
    if (!a.ok()) return de(a.error());
    auto res = ler(*a, status, corpo, erro, agora);
    if (!res.ok()) return de(res.error());
    // The tag goes first because it decides what follows: a session, a JSON text or, for any other
    // type, nothing.
    w.u8(static_cast<std::uint8_t>(res->tipo));
    if (res->tipo == Resultado::Tipo::Sessao) put_sessao(w, res->sessao, agora);
    if (res->tipo == Resultado::Tipo::Json) w.str(res->json);
    return {};
}

ffi::Status conta_sessao(wire::R& r, wire::W& w) {
    const std::string texto = r.str();
    const std::int64_t agora = r.i64();
    if (!r.ok()) return ffi::unreadable();
    // Parses the login and writes it back in the same layout conta_ler uses for a session, so the
    // caller can decode both alike.
    auto s = Sessao::ler(texto);
    if (!s.ok()) return de(s.error());
    put_sessao(w, *s, agora);
    return {};
}

ffi::Status ciclo_iniciar(wire::R& r, wire::W& w) {
    const std::string pasta = r.str();
    const std::string raiz = r.str();
    const std::string base = r.str();
    const std::string chave = r.str();
    const std::string texto = r.str();
    const bool tudo = r.boolean();
    const std::optional<std::string> so = r.opt_str();
    const std::int64_t agora = r.i64();
    if (!r.ok()) return ffi::unreadable();
    auto s = Sessao::ler(texto);
    if (!s.ok()) return de(s.error());
    auto c = ciclo::iniciar(pasta, raiz, Config::novo(base, chave), *s, tudo, so, agora);
    if (!c.ok()) return de(c.error());
    // The id goes before the first step because the caller must send it back in ciclo_responder or
    // ciclo_cancelar.
    w.i64(static_cast<std::int64_t>(c->first));
    put_passo(w, c->second);
    return {};
}

ffi::Status ciclo_responder(wire::R& r, wire::W& w) {
    const std::uint64_t id = ler_id(r);
    const std::uint32_t status = r.u32();
    const std::string_view corpo = r.bytes_view();
    const std::string erro = r.str();
    const std::int64_t agora = r.i64();
    if (!r.ok()) return ffi::unreadable();
    // Hands the outcome of the previous step's request to the cycle named by the id; the reply is
    // the next step, in the layout ciclo_iniciar uses.
    auto p = ciclo::responder(id, status, corpo, erro, agora);
    if (!p.ok()) return de(p.error());
    put_passo(w, *p);
    return {};
}

// The reply has no content, so the writer is unnamed. Once the id is read the arm reports success.
ffi::Status ciclo_cancelar(wire::R& r, wire::W&) {
    const std::uint64_t id = ler_id(r);
    if (!r.ok()) return ffi::unreadable();
    ciclo::cancelar(id);
    return {};
}

ffi::Status conta_entrada(wire::R& r, wire::W& w) {
    const std::string raiz = r.str();
    const std::optional<std::string> texto = r.opt_str();
    if (!r.ok()) return ffi::unreadable();
    auto d = entrada::entrada(raiz, texto);
    if (!d.ok()) return de(d.error());
    // No decision is not a failure: the reply is the single byte 0. With a decision, 1 is followed
    // by the folder, the newly claimed flag, the user and the optional email.
    if (!*d) {
        w.u8(0);
        return {};
    }
    w.u8(1);
    w.str(texto_do_caminho((*d)->pasta));
    w.boolean((*d)->nova);
    w.str((*d)->usuario);
    w.opt_str((*d)->email);
    return {};
}

ffi::Status ciclo_agenda(wire::R& r, wire::W& w) {
    std::uint8_t tipo = r.u8();
    const std::uint32_t falhas = r.u32();
    const std::uint32_t intervalo = r.u32();
    if (!r.ok()) return ffi::unreadable();
    // Types 0 to 3 pass unchanged; 4 and above are folded into 255, so agenda::proxima sees one
    // value for all unknown types.
    if (tipo >= 4) tipo = 255;
    auto [n, espera] = agenda::proxima(tipo, falhas, intervalo);
    w.u32(n);
    // An absent wait is written as 0, which keeps the reply at two u32 values in every case.
    w.u32(espera.value_or(0));
    return {};
}

ffi::Status espelho_pedido(wire::R& r, wire::W& w) {
    const std::string pasta = r.str();
    const std::string conta = r.str();
    const std::uint32_t limite = r.u32();
    if (!r.ok()) return ffi::unreadable();
    // The limit is passed as received, since espelho::pedido brings it into range. The reply is
    // the JSON body as one text.
    auto p = espelho::pedido(pasta, conta, limite);
    if (!p.ok()) return de(p.error());
    w.str(*p);
    return {};
}

ffi::Status espelho_aplicar(wire::R& r, wire::W& w) {
    const std::string pasta = r.str();
    const std::string conta = r.str();
    const std::string pagina = r.str();
    if (!r.ok()) return ffi::unreadable();
    auto a = espelho::aplicar(pasta, conta, pagina);
    if (!a.ok()) return de(a.error());
    // The caller reads the count, then whether more pages remain, then the new cursor.
    w.u32(a->registros);
    w.boolean(a->mais);
    w.i64(a->cursor);
    return {};
}

ffi::Status espelho_faltando(wire::R& r, wire::W& w) {
    const std::string pasta = r.str();
    const std::string raiz = r.str();
    if (!r.ok()) return ffi::unreadable();
    auto f = espelho::faltando(pasta, raiz);
    if (!f.ok()) return de(f.error());
    // The count precedes the id and name pairs; a copy with nothing missing is a plain 0, not a
    // failure.
    w.len(f->size());
    for (const auto& [id, nome] : *f) {
        w.str(id);
        w.str(nome);
    }
    return {};
}

ffi::Status espelho_gravar(wire::R& r, wire::W& w) {
    const std::string pasta = r.str();
    const std::string raiz = r.str();
    const std::string id = r.str();
    // Read as raw bytes because a downloaded file need not be UTF-8, which a text field would
    // demand.
    const std::string_view bytes = r.bytes_view();
    if (!r.ok()) return ffi::unreadable();
    auto g = espelho::gravar(pasta, raiz, id, bytes);
    if (!g.ok()) return de(g.error());
    w.str(*g);
    return {};
}

}  // namespace

// Arms write to w after their operation has succeeded, so a failed one leaves no partial reply.
ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    switch (op) {
        case 140:
            return conta_pedido(r, w);
        case 141:
            return conta_ler(r, w);
        case 142:
            return conta_sessao(r, w);
        case 143:
            return ciclo_iniciar(r, w);
        case 144:
            return ciclo_responder(r, w);
        case 145:
            return ciclo_cancelar(r, w);
        case 146:
            return conta_entrada(r, w);
        case 147:
            return ciclo_agenda(r, w);
        case 148:
            return espelho_pedido(r, w);
        case 149:
            return espelho_aplicar(r, w);
        case 150:
            return espelho_faltando(r, w);
        case 151:
            return espelho_gravar(r, w);
        default:
            // Nothing has been read from r at this point, so the next link finds the request at
            // its first field.
            return nucleo::ops::dispatch(op, r, w);
    }
}

}  // namespace nucleo::conta::ops
