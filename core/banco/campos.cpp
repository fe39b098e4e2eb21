// The flat field block: walking it, changing it, and its stored form.
#include "banco/campos.h"

#include <cstring>
#include <stdexcept>

#include "util/utf8.h"

namespace nucleo::banco {

namespace {

// Copies the bytes out because names and values of any length come before it, so a length can sit
// at an address not aligned for a direct 32-bit read.
std::uint32_t u32_em(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The parts of the field that starts at p.
struct Partes {
    std::string_view nome;
    std::string_view valor;
    std::int64_t t;
    const char* fim;
};

// Checks no bounds: p must be at the start of a whole field, which ler establishes for stored
// bytes before a block is walked. Name "ab" with value "1" takes 4+2+4+1+8 = 19 bytes, so fim is
// p+19.
Partes partes(const char* p) {
    Partes x;
    const std::uint32_t n = u32_em(p);
    x.nome = std::string_view(p + 4, n);
    p += 4 + n;
    const std::uint32_t v = u32_em(p);
    x.valor = std::string_view(p + 4, v);
    p += 4 + v;
    std::memcpy(&x.t, p, 8);
    x.fim = p + 8;
    return x;
}

// Must append the parts in the order and widths that partes reads, since both definir and the
// stored form rely on that layout.
void anexar(std::string& s, std::string_view nome, std::string_view valor, std::int64_t t) {
    const auto n = static_cast<std::uint32_t>(nome.size());
    const auto v = static_cast<std::uint32_t>(valor.size());
    char cab[4];
    std::memcpy(cab, &n, 4);
    s.append(cab, 4);
    s.append(nome);
    std::memcpy(cab, &v, 4);
    s.append(cab, 4);
    s.append(valor);
    char tt[8];
    std::memcpy(tt, &t, 8);
    s.append(tt, 8);
}

}  // namespace

Campos::Iter::value_type Campos::Iter::operator*() const {
    const Partes x = partes(p_);
    return {x.nome, CampoLido{x.valor, x.t}};
}

Campos::Iter& Campos::Iter::operator++() {
    p_ = partes(p_).fim;
    return *this;
}

// The copy comes before the reset: vista_ points into the image, which may be freed once this
// share of its ownership is dropped.
void Campos::tornar_proprio() {
    if (!imagem_) return;
    proprio_.assign(vista_);
    vista_ = {};
    imagem_.reset();
}

std::optional<CampoLido> Campos::achar(std::string_view nome) const {
    const std::string_view d = dados();
    const char* p = d.data();
    const char* const fim = p + d.size();
    while (p < fim) {
        const Partes x = partes(p);
        const int c = x.nome.compare(nome);
        if (c == 0) return CampoLido{x.valor, x.t};
        if (c > 0) break;  // the block is in name order
        p = x.fim;
    }
    return std::nullopt;
}

CampoLido Campos::at(std::string_view nome) const {
    if (auto c = achar(nome)) return *c;
    throw std::out_of_range("campo ausente");
}

// Walks to the first name not less than nome and replaces or inserts there, which keeps the block
// in the strict name order that achar's early stop needs. Views and iterators taken earlier may
// dangle afterwards.
void Campos::definir(std::string_view nome, std::string_view valor, std::int64_t t) {
    tornar_proprio();
    const char* const base = proprio_.data();
    const char* p = base;
    const char* const fim = p + proprio_.size();
    while (p < fim) {
        const Partes x = partes(p);
        const int c = x.nome.compare(nome);
        if (c >= 0) {
            // The new field is built apart first, so the block's tail shifts only once, and valor
            // is already copied if it views the field being replaced.
            std::string novo;
            anexar(novo, nome, valor, t);
            const auto at = static_cast<std::size_t>(p - base);
            if (c == 0) {
                proprio_.replace(at, static_cast<std::size_t>(x.fim - p), novo);
            } else {
                proprio_.insert(at, novo);
                ++n_;
            }
            return;
        }
        p = x.fim;
    }
    // Reached when the block is empty or every name in it is smaller, so the end is the ordered
    // place.
    anexar(proprio_, nome, valor, t);
    ++n_;
}

void Campos::carimbar(std::int64_t t) {
    tornar_proprio();
    char* p = proprio_.data();
    char* const fim = p + proprio_.size();
    while (p < fim) {
        const Partes x = partes(p);
        // The stamp is a field's last 8 bytes; in a 19-byte field it starts at p+11. Sizes do not
        // change, so the walk stays valid while writing.
        char* stamp = p + (x.fim - p) - 8;
        std::memcpy(stamp, &t, 8);
        p += x.fim - p;
    }
}

void Campos::escrever(wire::W& w) const {
    const std::string_view d = dados();
    w.u32(n_);
    w.put(d.data(), d.size());
}

Campos Campos::ler(wire::R& r, const std::shared_ptr<const void>& imagem) {
    Campos out;
    const std::uint32_t n = r.u32();
    if (!r.ok()) return out;
    const std::size_t inicio = r.position();
    // Taking zero bytes gives the address of the first field without consuming it; the block is
    // later cut from here.
    const std::uint8_t* const primeiro = r.take(0);
    std::string_view anterior;
    bool ordenado = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t nl = r.u32();
        const std::uint8_t* nome = r.take(nl);
        const std::uint32_t vl = r.u32();
        const std::uint8_t* valor = r.take(vl);
        (void)r.i64();
        // Tested before the pointers are used. A count larger than the bytes present ends here at
        // the first short field, and no partial record is returned.
        if (!r.ok()) return Campos{};
        if (!util::is_valid_utf8(nome, nl) || !util::is_valid_utf8(valor, vl)) {
            r.refuse();
            return Campos{};
        }
        const std::string_view atual(reinterpret_cast<const char*>(nome), nl);
        // The comparison is strict, so an equal name also counts as out of order and sends
        // duplicates to the field-by-field path.
        if (i > 0 && !(anterior < atual)) ordenado = false;
        anterior = atual;
    }
    if (n == 0) return out;
    const std::size_t tamanho = r.position() - inicio;
    if (ordenado) {
        const std::string_view bloco(reinterpret_cast<const char*>(primeiro), tamanho);
        if (imagem) {
            out.vista_ = bloco;
            out.imagem_ = imagem;
        } else {
            out.proprio_.assign(bloco);
        }
        out.n_ = n;
        return out;
    }
    // Another order, or a name twice: field by field, the later one winning.
    const char* p = reinterpret_cast<const char*>(primeiro);
    // The loop above has already checked these bytes. Here definir keeps n_, so names b, a, b end
    // as two fields, a and the last b, not the three the count gave.
    const char* const fim = p + tamanho;
    while (p < fim) {
        const Partes x = partes(p);
        out.definir(x.nome, x.valor, x.t);
        p = x.fim;
    }
    return out;
}

}  // namespace nucleo::banco
