// The snapshot and journal codecs. A damaged snapshot is refused whole with one of four texts; a
// damaged journal entry is the end of the journal (everything before it applies, nothing after).
#include "banco/disco/codigo.h"

#include <cstring>

#include "banco/disco/formato.h"

namespace nucleo::banco::disco {

void put_registro(wire::W& w, const Registro& r) {
    w.i64(r.criado);
    w.u8(r.apagado ? 1 : 0);
    if (r.apagado) w.i64(*r.apagado);
    r.campos.escrever(w);
}

Registro get_registro(wire::R& r, const std::shared_ptr<const void>& imagem) {
    Registro reg;
    reg.criado = r.i64();
    if (r.u8()) reg.apagado = r.i64();
    reg.campos = Campos::ler(r, imagem);
    return reg;
}

void put_entrada(wire::W& w, const Entrada& e) {
    w.u8(static_cast<std::uint8_t>(e.tipo));
    switch (e.tipo) {
        case Entrada::Tipo::Registro:
            w.str(e.colecao);
            w.str(e.id);
            put_registro(w, e.registro);
            w.u8(e.seq ? 1 : 0);
            if (e.seq) w.u64(*e.seq);
            break;
        case Entrada::Tipo::Confirmada:
            w.str(e.colecao);
            w.str(e.id);
            break;
        case Entrada::Tipo::Meta:
            w.str(e.colecao);
            w.opt_str(e.valor);
            break;
    }
}

void put_entradas(wire::W& w, const std::vector<Entrada>& entradas) {
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        const std::size_t inicio = w.size();
        w.u32(0);
        w.u32(0);
        put_entrada(w, entradas[i]);
        if (const std::size_t seguem = entradas.size() - 1 - i) {
            w.put(kMais, sizeof kMais);
            w.len(seguem);
        }
        const std::size_t n = w.size() - inicio - kCabecalhoEntrada;
        // The body is in place; fill its length and hash in the header.
        std::uint32_t cab[2] = {static_cast<std::uint32_t>(n),
                                fnv1a(w.data() + inicio + kCabecalhoEntrada, n)};
        std::memcpy(const_cast<std::uint8_t*>(w.data()) + inicio, cab, sizeof cab);
    }
}

namespace {

void put_u32_em(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    std::memcpy(v.data() + at, &x, 4);
}

}  // namespace

bool exportar_em_pedacos(const Banco& banco, std::size_t pedaco,
                         const std::function<bool(std::span<const std::uint8_t>)>& saida,
                         std::uint32_t& soma) {
    wire::W w;
    w.reserve(pedaco + 4096);
    std::uint32_t h = kFnvBase;
    std::size_t corpo = kCabecalhoFoto;  // where the hashed body begins in the current piece
    auto soltar = [&](bool fim) {
        if (!fim && w.size() < pedaco) return true;
        h = fnv1a(h, w.data() + corpo, w.size() - corpo);
        corpo = 0;
        const bool ok = saida(std::span<const std::uint8_t>(w.data(), w.size()));
        w.resize(0);
        return ok;
    };
    w.put(kMagia, 4);
    w.u32(kVersao);
    w.u32(0);  // hash, filled in by the writer
    w.u64(banco.seq());
    w.i64(banco.relogio());
    w.len(banco.metas().size());
    for (const auto& [k, v] : banco.metas()) {
        w.str(k);
        w.str(v);
        if (!soltar(false)) return false;
    }
    w.len(banco.colecoes().size());
    for (const auto& [nome, col] : banco.colecoes()) {
        w.str(nome);
        w.len(col.size());
        for (const auto& [id, reg] : col) {
            w.str(id);
            put_registro(w, reg);
            if (!soltar(false)) return false;
        }
    }
    w.len(banco.fila().size());
    for (const auto& [k, s] : banco.fila()) {
        w.str(k.first);
        w.str(k.second);
        w.u64(s);
        if (!soltar(false)) return false;
    }
    if (!soltar(true)) return false;
    soma = h;
    return true;
}

std::vector<std::uint8_t> exportar(const Banco& banco) {
    std::vector<std::uint8_t> out;
    std::uint32_t soma = 0;
    exportar_em_pedacos(
        banco, std::size_t{1} << 20,
        [&](std::span<const std::uint8_t> p) {
            out.insert(out.end(), p.begin(), p.end());
            return true;
        },
        soma);
    put_u32_em(out, 8, soma);
    return out;
}

namespace {

Res<Banco> ler_foto(std::span<const std::uint8_t> b, const std::shared_ptr<const void>& imagem) {
    if (b.size() < kCabecalhoFoto || std::memcmp(b.data(), kMagia, 4) != 0) {
        return util::err(Erro::corrompido(kNaoEBanco));
    }
    std::uint32_t versao, soma;
    std::memcpy(&versao, b.data() + 4, 4);
    std::memcpy(&soma, b.data() + 8, 4);
    if (versao >= 2) return util::err(Erro::corrompido(kVersaoNova));
    if (fnv1a(b.data() + kCabecalhoFoto, b.size() - kCabecalhoFoto) != soma) {
        return util::err(Erro::corrompido(kSomaErrada));
    }
    wire::R r(b.data() + kCabecalhoFoto, b.size() - kCabecalhoFoto);
    const std::uint64_t seq = r.u64();
    const std::int64_t relogio = r.i64();
    std::map<std::string, std::string, std::less<>> meta;
    std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        std::string k = r.str();
        std::string v = r.str();
        if (r.ok()) meta.insert_or_assign(std::move(k), std::move(v));
    }
    std::map<std::string, Colecao, std::less<>> colecoes;
    n = r.u32();
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        std::string nome = r.str();
        Colecao& col = colecoes[nome];
        const std::uint32_t m = r.u32();
        for (std::uint32_t j = 0; j < m && r.ok(); ++j) {
            std::string id = r.str();
            Registro reg = get_registro(r, imagem);
            if (!r.ok()) break;
            // A snapshot of ours lists ids in order: each goes at the end without a search.
            if (col.empty() || col.rbegin()->first < id) {
                col.emplace_hint(col.end(), std::move(id), std::move(reg));
            } else {
                col.insert_or_assign(std::move(id), std::move(reg));
            }
        }
    }
    std::map<Chave, std::uint64_t> fila;
    n = r.u32();
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        std::string c = r.str();
        std::string id = r.str();
        const std::uint64_t s = r.u64();
        if (!r.ok()) break;
        Chave k(std::move(c), std::move(id));
        // The queue comes in key order too.
        if (fila.empty() || fila.rbegin()->first < k) {
            fila.emplace_hint(fila.end(), std::move(k), s);
        } else {
            fila.insert_or_assign(std::move(k), s);
        }
    }
    if (!r.ok()) return util::err(Erro::corrompido(kFotoIncompleta));
    Banco banco;
    banco.carregar(seq, relogio, std::move(meta), std::move(colecoes), std::move(fila));
    return banco;
}

}  // namespace

Res<Banco> de_bytes(std::span<const std::uint8_t> b) { return ler_foto(b, nullptr); }

Res<Banco> de_imagem(std::shared_ptr<const std::uint8_t[]> imagem, std::size_t tamanho) {
    const std::span<const std::uint8_t> b(imagem.get(), tamanho);
    return ler_foto(b, std::shared_ptr<const void>(imagem));
}

namespace {

// Decodes one entry body; false on an unknown kind or a body that ends before its fields.
bool get_entrada(wire::R& r, Entrada& e) {
    const std::uint8_t tipo = r.u8();
    switch (tipo) {
        case 1:
            e.tipo = Entrada::Tipo::Registro;
            e.colecao = r.str();
            e.id = r.str();
            e.registro = get_registro(r);
            if (r.u8()) e.seq = r.u64();
            break;
        case 2:
            e.tipo = Entrada::Tipo::Confirmada;
            e.colecao = r.str();
            e.id = r.str();
            break;
        case 3:
            e.tipo = Entrada::Tipo::Meta;
            e.colecao = r.str();
            e.valor = r.opt_str();
            break;
        default:
            return false;
    }
    return r.ok();
}

// The number of entries of the same change that follow this one: the "MAIS" mark after the
// entry's fields, 0 when there is none (any other leftover bytes are ignored).
std::uint32_t seguem(const std::uint8_t* corpo, const wire::R& r) {
    if (r.left() != kCaudaMais) return 0;
    const std::uint8_t* p = corpo + r.position();
    if (std::memcmp(p, kMais, sizeof kMais) != 0) return 0;
    std::uint32_t n;
    std::memcpy(&n, p + sizeof kMais, 4);
    return n;
}

}  // namespace

std::uint64_t reaplicar(Banco& banco, std::span<const std::uint8_t> d) {
    std::uint64_t p = 0;
    std::uint64_t valido = 0;      // end of the last change applied
    std::vector<Entrada> mudanca;  // the entries of the change being read
    std::uint32_t faltam = 0;      // entries of that change still to come
    const std::uint64_t n = d.size();
    while (n - p >= kCabecalhoEntrada) {
        std::uint32_t cab[2];
        std::memcpy(cab, d.data() + p, sizeof cab);
        const std::uint64_t l = cab[0];
        if (l == 0 || n - p - kCabecalhoEntrada < l) break;
        const std::uint8_t* corpo = d.data() + p + kCabecalhoEntrada;
        if (fnv1a(corpo, l) != cab[1]) break;
        wire::R r(corpo, l);
        Entrada e;
        if (!get_entrada(r, e)) break;
        const std::uint32_t mais = seguem(corpo, r);
        // Inside a change each entry counts one fewer to come; anything else is damage.
        if (!mudanca.empty() && mais != faltam - 1) break;
        mudanca.push_back(std::move(e));
        faltam = mais;
        p += kCabecalhoEntrada + l;
        if (faltam == 0) {
            for (const auto& x : mudanca) banco.aplicar(x);
            mudanca.clear();
            valido = p;
        }
    }
    return valido;
}

}  // namespace nucleo::banco::disco
