// Second link of the dispatcher chain: the record database owns 120-139 and 153 (the changes
// waiting among a few given records, numbered after the account module's 140-151). Every other
// number goes on to the account module's link. Requests are read whole before anything runs; a
// short field or a text that is not UTF-8 is a malformed request (the bridge's 99/1), except that
// the writes refused on the administrator's copy first check the path (not open: code 5; the
// copy: code 6).
#include <string>

#include "banco/disco/codigo.h"
#include "banco/nuvem/nuvem.h"
#include "banco/ops/ops.h"
#include "banco/sha256/sha256.h"

namespace nucleo::banco::ops {

namespace {

constexpr std::uint32_t kPrimeira = 120;
constexpr std::uint32_t kUltima = 139;
constexpr std::uint32_t kPendentesDe = 153;

ffi::Status de(const Erro& e) { return falha(e); }

template <class T>
bool falhou(const Res<T>& r, ffi::Status& s) {
    if (r.ok()) return false;
    s = falha(r.error());
    return true;
}

// A write answered with how many records it changed: `mudar(Banco&, elemento)` runs for each
// element of `lista` in one all-or-nothing change and gives the journal entry of what it
// changed, or nothing when that element changed nothing.
template <class Lista, class Mudar>
ffi::Status contar_mudancas(const std::string& chave, const Lista& lista, Mudar&& mudar,
                            wire::W& w) {
    ffi::Status s;
    auto v = com(chave, [&](Banco& b) -> Res<Feito<std::uint32_t>> {
        Feito<std::uint32_t> f{0, {}};
        for (const auto& x : lista) {
            if (auto e = mudar(b, x)) f.entradas.push_back(std::move(*e));
        }
        f.valor = static_cast<std::uint32_t>(f.entradas.size());
        return f;
    });
    if (falhou(v, s)) return s;
    w.u32(*v);
    return s;
}

std::vector<Item> ler_itens(wire::R& r) {
    return r.list([](wire::R& x) {
        Item it;
        it.id = x.str();
        it.json = x.str();
        it.ordem = x.opt_f64();
        return it;
    });
}

void put_mudanca(wire::W& w, const Mudanca& m) {
    w.str(m.colecao);
    w.str(m.id);
    w.u64(m.seq);
    w.i64(m.registro.criado);
    w.opt_i64(m.registro.apagado);
    m.registro.campos.escrever(w);
}

Mudanca get_mudanca(wire::R& r) {
    Mudanca m;
    m.colecao = r.str();
    m.id = r.str();
    m.seq = r.u64();
    m.registro.criado = r.i64();
    m.registro.apagado = r.opt_i64();
    m.registro.campos = Campos::ler(r);
    return m;
}

// Writes refused on the administrator's copy: the path is checked before the rest is read.
ffi::Status checar_escrita(const wire::R& r) {
    wire::R olhar = r;
    const std::string chave = olhar.str();
    if (!olhar.ok()) return ffi::unreadable();
    std::lock_guard<std::mutex> g(disco::trava_abertos());
    const disco::Aberto* a = disco::achar(chave);
    if (!a) return de(Erro::nao_aberto());
    if (a->banco.meta(kEspelho)) {
        return ffi::failed(ffi::kDomainBanco, kCodigoEspelho, kTextoEspelho);
    }
    return {};
}

bool escreve(std::uint32_t op) {
    switch (op) {
        case 126:
        case 127:
        case 128:
        case 130:
        case 132:
        case 133:
        case 136:
        case 138:
        case 139:
            return true;
        default:
            return false;
    }
}

ffi::Status executar(std::uint32_t op, wire::R& r, wire::W& w) {
    ffi::Status s;
    if (op == 135) {
        auto dados = r.bytes();
        if (!r.ok()) return ffi::unreadable();
        w.str(sha256::hex(dados));
        return s;
    }
    const std::string chave = r.str();
    if (!r.ok()) return ffi::unreadable();
    switch (op) {
        case 120: {
            auto v = disco::abrir_pasta(chave);
            if (falhou(v, s)) return s;
            w.u8(*v ? 1 : 0);
            return s;
        }
        case 121: {
            const bool tem = r.u8() != 0;
            std::span<const std::uint8_t> foto;
            if (tem) foto = r.bytes();
            if (!r.ok()) return ffi::unreadable();
            auto v = disco::abrir_memoria(
                chave, tem ? std::optional<std::span<const std::uint8_t>>(foto) : std::nullopt);
            if (falhou(v, s)) return s;
            return s;
        }
        case 122:
            disco::fechar(chave);
            return s;
        case 123: {
            auto v = consultar(chave, [](const Banco& b) { return disco::exportar(b); });
            if (falhou(v, s)) return s;
            w.bytes(std::span<const std::uint8_t>(*v));
            return s;
        }
        case 124: {
            const std::string col = r.str();
            if (!r.ok()) return ffi::unreadable();
            auto v = consultar(chave, [&](const Banco& b) { return b.listar(col); });
            if (falhou(v, s)) return s;
            w.len(v->size());
            for (const auto& [id, json] : *v) {
                w.str(id);
                w.str(json);
            }
            return s;
        }
        case 125: {
            const std::string col = r.str();
            const std::string id = r.str();
            if (!r.ok()) return ffi::unreadable();
            auto v = consultar(chave, [&](const Banco& b) { return b.ler(col, id); });
            if (falhou(v, s)) return s;
            w.opt_str(*v);
            return s;
        }
        case 126:
        case 127: {
            const std::string col = r.str();
            const std::int64_t carimbo = r.i64();
            const std::vector<Item> itens = ler_itens(r);
            if (!r.ok()) return ffi::unreadable();
            auto v = com(chave, [&](Banco& b) -> Res<Feito<std::uint32_t>> {
                Feito<std::uint32_t> f{0, {}};
                if (op == 126) {
                    auto e = b.substituir(col, itens, carimbo);
                    if (!e.ok()) return util::err(std::move(e.error()));
                    f.entradas = std::move(*e);
                } else {
                    for (const auto& it : itens) {
                        auto e = b.gravar(col, it.id, it.json, it.ordem, carimbo);
                        if (!e.ok()) return util::err(std::move(e.error()));
                        if (*e) f.entradas.push_back(std::move(**e));
                    }
                }
                f.valor = static_cast<std::uint32_t>(f.entradas.size());
                return f;
            });
            if (falhou(v, s)) return s;
            w.u32(*v);
            return s;
        }
        case 128: {
            const std::string col = r.str();
            const std::int64_t carimbo = r.i64();
            const std::vector<std::string> ids = r.strs();
            if (!r.ok()) return ffi::unreadable();
            return contar_mudancas(
                chave, ids,
                [&](Banco& b, const std::string& id) { return b.apagar(col, id, carimbo); }, w);
        }
        case 129: {
            const std::string k = r.str();
            if (!r.ok()) return ffi::unreadable();
            auto v = consultar(chave, [&](const Banco& b) {
                const std::string* m = b.meta(k);
                return m ? std::optional<std::string>(*m) : std::nullopt;
            });
            if (falhou(v, s)) return s;
            w.opt_str(*v);
            return s;
        }
        case 130: {
            const std::string k = r.str();
            const std::optional<std::string> valor = r.opt_str();
            if (!r.ok()) return ffi::unreadable();
            auto v = com(chave, [&](Banco& b) -> Res<Feito<bool>> {
                Feito<bool> f{true, {}};
                if (auto e = b.definir_meta(
                        k, valor ? std::optional<std::string_view>(*valor) : std::nullopt)) {
                    f.entradas.push_back(std::move(*e));
                }
                return f;
            });
            if (falhou(v, s)) return s;
            return s;
        }
        case 131: {
            const std::uint32_t max = r.u32();
            if (!r.ok()) return ffi::unreadable();
            auto v = consultar(chave, [&](const Banco& b) { return b.pendentes(max); });
            if (falhou(v, s)) return s;
            w.len(v->size());
            for (const auto& m : *v) put_mudanca(w, m);
            return s;
        }
        case kPendentesDe: {
            const std::string colecao = r.str();
            const std::vector<std::string> ids = r.strs();
            if (!r.ok()) return ffi::unreadable();
            auto v = consultar(chave, [&](const Banco& b) { return b.pendentes(colecao, ids); });
            if (falhou(v, s)) return s;
            w.len(v->size());
            for (const auto& m : *v) put_mudanca(w, m);
            return s;
        }
        case 132: {
            struct Conf {
                std::string col, id;
                std::uint64_t seq;
            };
            const auto confs = r.list([](wire::R& x) {
                Conf c;
                c.col = x.str();
                c.id = x.str();
                c.seq = x.u64();
                return c;
            });
            if (!r.ok()) return ffi::unreadable();
            return contar_mudancas(
                chave, confs,
                [](Banco& b, const Conf& c) { return b.confirmar(c.col, c.id, c.seq); }, w);
        }
        case 133: {
            const auto mudancas = r.list(get_mudanca);
            if (!r.ok()) return ffi::unreadable();
            return contar_mudancas(
                chave, mudancas,
                [](Banco& b, const Mudanca& m) { return b.mesclar(m.colecao, m.id, m.registro); },
                w);
        }
        case 134: {
            using Resumo = std::pair<std::vector<std::pair<std::string, std::size_t>>, std::size_t>;
            auto v = consultar(chave, [](const Banco& b) {
                Resumo out;
                for (const auto& [nome, col] : b.colecoes()) {
                    out.first.emplace_back(nome, b.contagem(nome));
                }
                out.second = b.fila().size();
                return out;
            });
            if (falhou(v, s)) return s;
            w.len(v->first.size());
            for (const auto& [nome, n] : v->first) {
                w.str(nome);
                w.len(n);
            }
            w.len(v->second);
            return s;
        }
        case 136: {
            const std::uint32_t max_itens = r.u32();
            const std::uint32_t max_bytes = r.u32();
            if (!r.ok()) return ffi::unreadable();
            auto v = consultar(
                chave, [&](const Banco& b) { return nuvem::envio(b, max_itens, max_bytes); });
            if (falhou(v, s)) return s;
            w.str(v->corpo);
            w.len(v->itens.size());
            for (const auto& it : v->itens) {
                w.str(it.colecao);
                w.str(it.id);
                w.u64(it.seq);
            }
            return s;
        }
        case 137: {
            const std::uint32_t limite = r.u32();
            if (!r.ok()) return ffi::unreadable();
            auto v =
                consultar(chave, [&](const Banco& b) { return nuvem::recebimento(b, limite); });
            if (falhou(v, s)) return s;
            w.str(*v);
            return s;
        }
        case 138: {
            const std::string texto = r.str();
            if (!r.ok()) return ffi::unreadable();
            auto pagina = nuvem::ler_recebido(texto);
            if (falhou(pagina, s)) return s;
            struct Aplicado {
                std::uint32_t n;
                bool mais;
                std::int64_t cursor;
            };
            auto v = com(chave, [&](Banco& b) -> Res<Feito<Aplicado>> {
                auto [n, entradas] = nuvem::aplicar(b, *pagina);
                return Feito<Aplicado>{{n, pagina->mais, nuvem::cursor(b)}, std::move(entradas)};
            });
            if (falhou(v, s)) return s;
            w.u32(v->n);
            w.u8(v->mais ? 1 : 0);
            w.i64(v->cursor);
            return s;
        }
        case 139: {
            const std::string conta = r.str();
            if (!r.ok()) return ffi::unreadable();
            auto v = com(chave, [&](Banco& b) -> Res<Feito<bool>> {
                auto [mudou, entradas] = nuvem::conta(b, conta);
                return Feito<bool>{mudou, std::move(entradas)};
            });
            if (falhou(v, s)) return s;
            w.u8(*v ? 1 : 0);
            return s;
        }
        default:
            return ffi::unreadable();
    }
}

}  // namespace

ffi::Status falha(const Erro& e) {
    switch (e.tipo) {
        case Erro::Tipo::Json:
            return ffi::failed(ffi::kDomainBanco, kCodigoJson, e.texto);
        case Erro::Tipo::NaoEObjeto:
            return ffi::failed(ffi::kDomainBanco, kCodigoNaoEObjeto, kTextoNaoEObjeto);
        case Erro::Tipo::Disco:
            return ffi::failed(ffi::kDomainBanco, kCodigoDisco, e.texto);
        case Erro::Tipo::Corrompido:
            return ffi::failed(ffi::kDomainBanco, kCodigoCorrompido, e.texto);
        case Erro::Tipo::NaoAberto:
            return ffi::failed(ffi::kDomainBanco, kCodigoNaoAberto, kTextoNaoAberto);
    }
    return ffi::failed(ffi::kDomainBanco, kCodigoDisco, e.texto);
}

ffi::Status dispatch(std::uint32_t op, wire::R& r, wire::W& w) {
    if ((op < kPrimeira || op > kUltima) && op != kPendentesDe)
        return conta::ops::dispatch(op, r, w);
    if (escreve(op)) {
        auto s = checar_escrita(r);
        if (!s.ok()) return s;
    }
    return executar(op, r, w);
}

}  // namespace nucleo::banco::ops
