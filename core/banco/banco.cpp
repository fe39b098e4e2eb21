// The record store's writes, reads, replay and undo log. The merge of remote records is in
// mesclar.cpp.
#include "banco/banco.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "banco/json/json.h"

namespace nucleo::banco {

namespace {

// Reserved field for the list position. It is stored and stamped like other fields but left out of
// the JSON given to readers.
constexpr std::string_view kOrdem = "_ordem";
// A removed field stays in the record with this text, so that the removal carries a stamp of its
// own.
constexpr std::string_view kNulo = "null";

// Doubles in IEEE total order as signed integers (negative zero before zero).
std::int64_t chave_total(double d) {
    std::int64_t i;
    std::memcpy(&i, &d, sizeof i);
    // Flipping the lower 63 bits reverses the negatives, whose raw bits grow with magnitude.
    // Negative zero becomes -1, just below positive zero at 0.
    return i < 0 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(i) ^ 0x7FFFFFFFFFFFFFFFull)
                 : i;
}

}  // namespace

std::int64_t Registro::ultimo_campo() const {
    // A record without fields counts as last changed when it was created, which lets `vivo`
    // compare it with a deletion too.
    if (campos.empty()) return criado;
    std::int64_t m = std::numeric_limits<std::int64_t>::min();
    for (const auto& [nome, c] : campos) m = std::max(m, c.t);
    return m;
}

// A field stamped after the deletion brings the record back: deleted at 10 with a field at 12 is
// live. On equal stamps the deletion wins.
bool Registro::vivo() const { return !apagado || *apagado < ultimo_campo(); }

std::int64_t Registro::alterado() const {
    std::int64_t m = std::max(criado, ultimo_campo());
    if (apagado) m = std::max(m, *apagado);
    return m;
}

// Infinity puts records without a usable position after the positioned ones in `listar`.
double Registro::ordem() const {
    auto it = campos.achar(kOrdem);
    if (!it) return std::numeric_limits<double>::infinity();
    auto v = json::parse(it->valor);
    if (!v.ok()) return std::numeric_limits<double>::infinity();
    auto n = v->num();
    return n ? *n : std::numeric_limits<double>::infinity();
}

std::string Registro::json() const {
    std::string out = "{";
    bool primeiro = true;
    for (const auto& [nome, c] : campos) {
        if (c.valor == kNulo || nome == kOrdem) continue;
        if (!primeiro) out.push_back(',');
        primeiro = false;
        json::texto(out, nome);
        out.push_back(':');
        // The stored value is already JSON text, so it goes in as it is; only the name needs
        // quoting.
        out += c.valor;
    }
    out.push_back('}');
    return out;
}

Entrada Entrada::meta(std::string chave, std::optional<std::string> valor) {
    Entrada e;
    e.tipo = Tipo::Meta;
    e.colecao = std::move(chave);
    e.valor = std::move(valor);
    return e;
}

Entrada Entrada::confirmada(std::string colecao, std::string id) {
    Entrada e;
    e.tipo = Tipo::Confirmada;
    e.colecao = std::move(colecao);
    e.id = std::move(id);
    return e;
}

// The buffer must hold the longest plain notation of a double, which runs to more than 300
// characters. 1e21 is written as 1 followed by 21 zeros.
std::string texto_ordem(double ordem) {
    if (ordem == 0) return "0";  // negative zero too
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, ordem, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// ---- undo log -------------------------------------------------------------------------------

void Banco::iniciar() {
    // Starting again discards what an earlier log held, so that earlier work can no longer be
    // undone.
    desfazer_ = Desfazer{};
    desfazer_.ativo = true;
}

// Keeps the changes made and drops the saved states, which also stops further logging.
void Banco::concluir() { desfazer_ = Desfazer{}; }

void Banco::desfazer() {
    if (!desfazer_.ativo) return;
    auto& d = desfazer_;
    // Newest first, because a record touched twice is logged twice. With states A then B saved, B
    // is put back first and A, the oldest, has the last word.
    for (auto it = d.registros.rbegin(); it != d.registros.rend(); ++it) {
        auto col = colecoes_.find(it->first.first);
        if (col == colecoes_.end()) continue;
        // An empty saved state means the record did not exist before, so undoing removes it. The
        // queue and meta logs below follow the same convention.
        if (it->second) {
            col->second.insert_or_assign(it->first.second, std::move(*it->second));
        } else {
            col->second.erase(it->first.second);
        }
    }
    // This comes after the records, since the loop above leaves a collection created by the write
    // in place but empty.
    for (const auto& nome : d.colecoes_novas) colecoes_.erase(nome);
    for (auto it = d.fila.rbegin(); it != d.fila.rend(); ++it) {
        if (it->second) {
            fila_[it->first] = *it->second;
        } else {
            fila_.erase(it->first);
        }
    }
    for (auto it = d.meta.rbegin(); it != d.meta.rend(); ++it) {
        if (it->second) {
            meta_.insert_or_assign(it->first, std::move(*it->second));
        } else {
            meta_.erase(it->first);
        }
    }
    // seq and relogio stay where they are: numbers and stamps are never handed out twice.
    desfazer_ = Desfazer{};
}

// Must run before the change, and before the collection is created: it copies the present state
// and notes a missing collection as new.
void Banco::guardar_registro(std::string_view colecao, std::string_view id) {
    if (!desfazer_.ativo) return;
    std::optional<Registro> antes;
    auto col = colecoes_.find(colecao);
    if (col != colecoes_.end()) {
        auto r = col->second.find(id);
        if (r != col->second.end()) antes = r->second;
    } else {
        desfazer_.colecoes_novas.emplace_back(colecao);
    }
    desfazer_.registros.emplace_back(Chave(colecao, id), std::move(antes));
}

void Banco::guardar_fila(const Chave& k) {
    if (!desfazer_.ativo) return;
    auto it = fila_.find(k);
    desfazer_.fila.emplace_back(
        k, it == fila_.end() ? std::nullopt : std::optional<std::uint64_t>(it->second));
}

void Banco::guardar_meta(std::string_view chave) {
    if (!desfazer_.ativo) return;
    auto it = meta_.find(chave);
    desfazer_.meta.emplace_back(std::string(chave), it == meta_.end()
                                                        ? std::nullopt
                                                        : std::optional<std::string>(it->second));
}

// ---- writes ---------------------------------------------------------------------------------

std::int64_t Banco::carimbar(std::int64_t dado) {
    // A stamp near the top of the range saturates instead of overflowing.
    const std::int64_t seguinte =
        relogio_ == std::numeric_limits<std::int64_t>::max() ? relogio_ : relogio_ + 1;
    // One past the clock, or the caller's stamp when that is later. With the clock at 100, a stamp
    // of 50 yields 101 and a stamp of 500 yields 500, so a caller's clock running backwards does
    // not produce older stamps.
    relogio_ = std::max(seguinte, dado);
    return relogio_;
}

std::optional<std::uint64_t> Banco::enfileirar(std::string_view colecao, std::string_view id) {
    if (local(colecao)) return std::nullopt;
    Chave k(colecao, id);
    guardar_fila(k);
    // A record has one place in the queue. A further change replaces its number with a new, higher
    // one, which is how `confirmar` recognises an outdated confirmation.
    fila_[std::move(k)] = ++seq_;
    return seq_;
}

// Copies the record as it stands, so it must be called after the change and after `enfileirar` has
// given the number. An unknown record gives an entry with a default one.
Entrada Banco::entrada(std::string_view colecao, std::string_view id,
                       std::optional<std::uint64_t> seq) const {
    Entrada e;
    e.tipo = Entrada::Tipo::Registro;
    e.colecao = colecao;
    e.id = id;
    if (const Registro* r = registro(colecao, id)) e.registro = *r;
    e.seq = seq;
    return e;
}

// The creation stamp is used only for a new record. The reference points into the map and stays
// valid while other records are inserted.
Registro& Banco::achar_ou_criar(std::string_view colecao, std::string_view id, std::int64_t criado,
                                bool& novo) {
    auto col = colecoes_.find(colecao);
    if (col == colecoes_.end()) col = colecoes_.emplace(std::string(colecao), Colecao{}).first;
    auto r = col->second.find(id);
    novo = r == col->second.end();
    if (novo) {
        Registro reg;
        reg.criado = criado;
        r = col->second.emplace(std::string(id), std::move(reg)).first;
    }
    return r->second;
}

Res<std::optional<Entrada>> Banco::gravar(std::string_view colecao, std::string_view id,
                                          std::string_view json, std::optional<double> ordem,
                                          std::int64_t carimbo) {
    return gravar_uma(colecao, id, json, ordem, carimbo);
}

// The JSON is the whole new content: fields missing from it are removed. Storing {a:1, b:2} and
// then writing {a:1, c:3} changes c to 3 and b to null, while a keeps its old stamp. Both errors
// are returned before anything is touched.
Res<std::optional<Entrada>> Banco::gravar_uma(std::string_view colecao, std::string_view id,
                                              std::string_view texto, std::optional<double> ordem,
                                              std::int64_t carimbo) {
    auto lido = json::parse(texto);
    if (!lido.ok()) return util::err(Erro::json(std::move(lido.error())));
    if (!lido->is_objeto()) return util::err(Erro::nao_e_objeto());

    // The new field values, by name (the parser left the keys unique).
    std::map<std::string, std::string, std::less<>> novos;
    for (auto& [nome, valor] : lido->membros()) {
        // The position comes only from the `ordem` argument; a field of that name in the JSON is
        // ignored.
        if (nome == kOrdem) continue;
        novos.emplace(nome, valor.texto());
    }
    if (ordem && std::isfinite(*ordem)) novos.emplace(std::string(kOrdem), texto_ordem(*ordem));

    const Registro* atual = registro(colecao, id);
    const bool existe = atual != nullptr;
    const bool vivo = existe && atual->vivo();

    // Changed fields: (name, new text). The names are copies: a name read from the record views
    // its block of fields, which the first change below rewrites.
    std::vector<std::pair<std::string, std::string_view>> mudados;
    for (const auto& [nome, valor] : novos) {
        // For a new or deleted record each given field counts as changed, even when its text
        // equals the stored one.
        if (!vivo) {
            mudados.emplace_back(nome, valor);
            continue;
        }
        auto c = atual->campos.achar(nome);
        if (!c || c->valor != valor) mudados.emplace_back(nome, valor);
    }
    if (existe) {
        for (const auto& [nome, c] : atual->campos) {
            // Fields that are already null are skipped, so a removal keeps its first stamp on a
            // live record.
            if (novos.count(nome) || c.valor == kNulo) continue;
            // Omitting the position keeps the stored one. A position given but not finite was left
            // out of `novos`, so it clears the stored one to null.
            if (nome == kOrdem && !ordem) continue;
            mudados.emplace_back(nome, kNulo);
        }
    }
    // An identical write uses up no stamp and no queue number, and yields no entry to journal.
    if (vivo && mudados.empty()) return std::optional<Entrada>();

    // The state is saved before `achar_ou_criar`, which may add the record and its collection.
    guardar_registro(colecao, id);
    const std::int64_t t = carimbar(carimbo);
    bool novo = false;
    Registro& reg = achar_ou_criar(colecao, id, t, novo);
    if (!novo && !vivo) {
        // Reviving restamps the kept fields, nulls included. Without any field there is no stamp
        // to outdate the deletion, so the mark itself is cleared, as when {} is written over a
        // deleted empty record.
        reg.campos.carimbar(t);
        if (reg.campos.empty()) reg.apagado.reset();
    }
    // The values are views into `novos`, which must stay alive and unchanged up to here.
    for (const auto& [nome, valor] : mudados) reg.campos.definir(nome, valor, t);
    // A deleted record with fields is live again: every field now carries t > apagado.
    const auto seq = enfileirar(colecao, id);
    return std::optional<Entrada>(entrada(colecao, id, seq));
}

// Writes each item, then deletes the live records not in the list; an empty list therefore empties
// the collection. An error stops midway with the earlier items already written, so the caller
// needs `iniciar` beforehand and `desfazer` afterwards for all-or-nothing.
Res<std::vector<Entrada>> Banco::substituir(std::string_view colecao,
                                            const std::vector<Item>& itens, std::int64_t carimbo) {
    std::vector<Entrada> out;
    std::vector<std::string_view> ids;
    ids.reserve(itens.size());
    for (const auto& item : itens) {
        auto r = gravar_uma(colecao, item.id, item.json, item.ordem, carimbo);
        if (!r.ok()) return util::err(std::move(r.error()));
        if (*r) out.push_back(std::move(**r));
        ids.push_back(item.id);
    }
    // Sorted for the binary search below. The ids are views into `itens`, so no text is copied.
    std::sort(ids.begin(), ids.end());
    auto col = colecoes_.find(colecao);
    if (col != colecoes_.end()) {
        std::vector<std::string> sobra;
        for (const auto& [id, reg] : col->second) {
            if (reg.vivo() && !std::binary_search(ids.begin(), ids.end(), std::string_view(id))) {
                sobra.push_back(id);
            }
        }
        for (const auto& id : sobra) {
            if (auto e = apagar(colecao, id, carimbo)) out.push_back(std::move(*e));
        }
    }
    return out;
}

std::optional<Entrada> Banco::apagar(std::string_view colecao, std::string_view id,
                                     std::int64_t carimbo) {
    const Registro* atual = registro(colecao, id);
    // Deleting a second time does nothing, so the first deletion stamp stays.
    if (!atual || !atual->vivo()) return std::nullopt;
    guardar_registro(colecao, id);
    const std::int64_t t = carimbar(carimbo);
    // Only the stamp is set; the fields remain, and `vivo` reports the record as deleted until a
    // field gets a later stamp.
    colecoes_.find(colecao)->second.find(id)->second.apagado = t;
    const auto seq = enfileirar(colecao, id);
    return entrada(colecao, id, seq);
}

std::optional<Entrada> Banco::definir_meta(std::string_view chave,
                                           std::optional<std::string_view> valor) {
    auto it = meta_.find(chave);
    if (valor) {
        // Setting the value already held yields no entry, so nothing is journaled for it.
        if (it != meta_.end() && it->second == *valor) return std::nullopt;
        guardar_meta(chave);
        meta_.insert_or_assign(std::string(chave), std::string(*valor));
        return Entrada::meta(std::string(chave), std::string(*valor));
    }
    if (it == meta_.end()) return std::nullopt;
    guardar_meta(chave);
    meta_.erase(it);
    return Entrada::meta(std::string(chave), std::nullopt);
}

// The number must be the one still queued. If a record sent as 7 was changed meanwhile and
// requeued as 9, confirming 7 does nothing and the newer change keeps waiting.
std::optional<Entrada> Banco::confirmar(std::string_view colecao, std::string_view id,
                                        std::uint64_t seq) {
    Chave k(colecao, id);
    auto it = fila_.find(k);
    if (it == fila_.end() || it->second != seq) return std::nullopt;
    guardar_fila(k);
    fila_.erase(it);
    return Entrada::confirmada(std::string(colecao), std::string(id));
}

// ---- reads ----------------------------------------------------------------------------------

const Registro* Banco::registro(std::string_view colecao, std::string_view id) const {
    // Deleted records are returned as well; callers that want only live ones must check `vivo`.
    // The pointer leads into the store and does not survive the removal of the record.
    auto col = colecoes_.find(colecao);
    if (col == colecoes_.end()) return nullptr;
    auto r = col->second.find(id);
    return r == col->second.end() ? nullptr : &r->second;
}

const std::string* Banco::meta(std::string_view chave) const {
    auto it = meta_.find(chave);
    return it == meta_.end() ? nullptr : &it->second;
}

std::optional<std::string> Banco::ler(std::string_view colecao, std::string_view id) const {
    const Registro* r = registro(colecao, id);
    if (!r || !r->vivo()) return std::nullopt;
    return r->json();
}

std::vector<std::pair<std::string, std::string>> Banco::listar(std::string_view colecao) const {
    std::vector<std::pair<std::string, std::string>> out;
    auto col = colecoes_.find(colecao);
    if (col == colecoes_.end()) return out;
    // Holds the position worked out once per record, since `ordem` parses JSON and would otherwise
    // run at each comparison. The pointers refer to map entries, which do not move.
    struct Vivo {
        std::int64_t ordem;
        std::int64_t criado;
        const std::string* id;
        const Registro* reg;
    };
    std::vector<Vivo> vivos;
    for (const auto& [id, reg] : col->second) {
        if (reg.vivo()) vivos.push_back({chave_total(reg.ordem()), reg.criado, &id, &reg});
    }
    // The map is already in id order, so a stable sort on (order, creation) finishes the job.
    std::stable_sort(vivos.begin(), vivos.end(), [](const Vivo& a, const Vivo& b) {
        if (a.ordem != b.ordem) return a.ordem < b.ordem;
        return a.criado < b.criado;
    });
    out.reserve(vivos.size());
    for (const auto& v : vivos) out.emplace_back(*v.id, v.reg->json());
    return out;
}

std::size_t Banco::contagem(std::string_view colecao) const {
    auto col = colecoes_.find(colecao);
    if (col == colecoes_.end()) return 0;
    std::size_t n = 0;
    // Deleted records stay in the map, so its size would count too many.
    for (const auto& [id, reg] : col->second) n += reg.vivo() ? 1 : 0;
    return n;
}

// The queue is ordered by collection and id, not by number, so the numbers are gathered and the n
// lowest sorted to the front, oldest change first. An n beyond the queue's length returns what
// there is.
std::vector<Mudanca> Banco::pendentes(std::size_t n) const {
    std::vector<std::pair<std::uint64_t, const Chave*>> todos;
    todos.reserve(fila_.size());
    for (const auto& [k, s] : fila_) todos.emplace_back(s, &k);
    const std::size_t corte = std::min(n, todos.size());
    std::partial_sort(todos.begin(), todos.begin() + static_cast<std::ptrdiff_t>(corte),
                      todos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Mudanca> out;
    for (std::size_t i = 0; i < corte; ++i) {
        const Chave& k = *todos[i].second;
        const Registro* r = registro(k.first, k.second);
        if (!r) continue;
        out.push_back(Mudanca{k.first, k.second, *r, todos[i].first});
    }
    return out;
}

// Looks up each id directly instead of walking the queue. An id given twice appears twice.
std::vector<Mudanca> Banco::pendentes(std::string_view colecao,
                                      const std::vector<std::string>& ids) const {
    std::vector<Mudanca> out;
    for (const std::string& id : ids) {
        const auto it = fila_.find(Chave{std::string(colecao), id});
        if (it == fila_.end()) continue;
        const Registro* r = registro(colecao, id);
        if (!r) continue;
        out.push_back(Mudanca{std::string(colecao), id, *r, it->second});
    }
    return out;
}

// ---- replay ---------------------------------------------------------------------------------

void Banco::aplicar(const Entrada& e) {
    // Entries state final states, so this overwrites without comparing or merging, and they must
    // be applied in the order they were made.
    switch (e.tipo) {
        case Entrada::Tipo::Registro: {
            guardar_registro(e.colecao, e.id);
            // The clock moves up to the newest stamp in the record, so later local changes are
            // stamped after it.
            relogio_ = std::max(relogio_, e.registro.alterado());
            // The recorded number is restored as it was and the counter raised to at least that.
            // An entry without a number leaves the queue alone.
            if (e.seq) {
                seq_ = std::max(seq_, *e.seq);
                Chave k(e.colecao, e.id);
                guardar_fila(k);
                fila_[std::move(k)] = *e.seq;
            }
            auto col = colecoes_.find(e.colecao);
            if (col == colecoes_.end()) {
                col = colecoes_.emplace(e.colecao, Colecao{}).first;
            }
            col->second.insert_or_assign(e.id, e.registro);
            return;
        }
        case Entrada::Tipo::Confirmada: {
            Chave k(e.colecao, e.id);
            guardar_fila(k);
            // Removes the record whatever its number, since `confirmar` made that check before it
            // issued the entry.
            fila_.erase(k);
            return;
        }
        case Entrada::Tipo::Meta:
            guardar_meta(e.colecao);
            if (e.valor) {
                meta_.insert_or_assign(e.colecao, *e.valor);
            } else {
                meta_.erase(e.colecao);
            }
            return;
    }
}

void Banco::carregar(std::uint64_t seq, std::int64_t relogio,
                     std::map<std::string, std::string, std::less<>> meta,
                     std::map<std::string, Colecao, std::less<>> colecoes,
                     std::map<Chave, std::uint64_t> fila) {
    seq_ = seq;
    relogio_ = relogio;
    meta_ = std::move(meta);
    colecoes_ = std::move(colecoes);
    fila_ = std::move(fila);
    // Saved states belong to the contents just replaced, so they must not be put back into the new
    // ones.
    desfazer_ = Desfazer{};
}

}  // namespace nucleo::banco
