// The record store: named collections of JSON records in memory, each field kept as its canonical
// JSON text with the stamp of its last change, deletions kept as stamps, a queue of local changes
// waiting for upload, and a few meta values. Every write returns the change entries (`Entrada`)
// that describe it whole; the folder module journals them and replays them at open.
//
// All-or-nothing writes without copying the database: between `iniciar` and `concluir` the store
// keeps an undo log (the previous state of each record, queue entry and meta value it touches),
// and `desfazer` puts those back. A write therefore costs time in proportion to what it touches,
// whatever the size of the database. The sequence counter and the stamp clock are not put back:
// a number or stamp handed out once is never handed out again, even for a change that failed.
//
// The store does no input or output, has no lock of its own (callers hold the table lock of open
// databases) and knows nothing of files, wire formats or the cloud.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banco/campos.h"
#include "util/result.h"

namespace nucleo::banco {

// Database errors, in the order the operations map them to failure codes 1-5.
struct Erro {
    enum class Tipo { Json, NaoEObjeto, Disco, Corrompido, NaoAberto };
    Tipo tipo = Tipo::Json;
    std::string texto;

    static Erro json(std::string t) { return {Tipo::Json, std::move(t)}; }
    static Erro nao_e_objeto() { return {Tipo::NaoEObjeto, {}}; }
    static Erro disco(std::string t) { return {Tipo::Disco, std::move(t)}; }
    static Erro corrompido(std::string t) { return {Tipo::Corrompido, std::move(t)}; }
    static Erro nao_aberto() { return {Tipo::NaoAberto, {}}; }
};

template <class T>
using Res = util::Result<T, Erro>;

struct Registro {
    std::int64_t criado = 0;
    std::optional<std::int64_t> apagado;
    Campos campos;

    std::int64_t ultimo_campo() const;
    bool vivo() const;
    std::int64_t alterado() const;
    // The list position: "_ordem" as a number, +infinity when absent or not a number.
    double ordem() const;
    // The record as a JSON object from the stored texts, without null fields and "_ordem".
    std::string json() const;

    friend bool operator==(const Registro&, const Registro&) = default;
};

using Colecao = std::map<std::string, Registro, std::less<>>;
using Chave = std::pair<std::string, std::string>;  // (collection, id)

// One change as read from the queue or received from elsewhere.
struct Mudanca {
    std::string colecao;
    std::string id;
    Registro registro;
    std::uint64_t seq = 0;
};

// One change entry: what the journal keeps. Every kind states a final state.
struct Entrada {
    enum class Tipo : std::uint8_t { Registro = 1, Confirmada = 2, Meta = 3 };
    Tipo tipo = Tipo::Registro;
    std::string colecao;               // Registro, Confirmada; the key for Meta
    std::string id;                    // Registro, Confirmada
    Registro registro;                 // Registro
    std::optional<std::uint64_t> seq;  // Registro: queue number after the change
    std::optional<std::string> valor;  // Meta: absent when the key was removed

    static Entrada meta(std::string chave, std::optional<std::string> valor);
    static Entrada confirmada(std::string colecao, std::string id);
};

// One record to write: id, JSON object text, optional list position.
struct Item {
    std::string id;
    std::string json;
    std::optional<double> ordem;
};

// A collection whose name begins with "_" is stored and journaled but never queued.
inline bool local(std::string_view colecao) { return !colecao.empty() && colecao[0] == '_'; }

// The "_ordem" text of a list position: shortest round-trip decimal, plain notation.
std::string texto_ordem(double ordem);

class Banco {
public:
    // Writes.
    Res<std::optional<Entrada>> gravar(std::string_view colecao, std::string_view id,
                                       std::string_view json, std::optional<double> ordem,
                                       std::int64_t carimbo);
    Res<std::vector<Entrada>> substituir(std::string_view colecao, const std::vector<Item>& itens,
                                         std::int64_t carimbo);
    std::optional<Entrada> apagar(std::string_view colecao, std::string_view id,
                                  std::int64_t carimbo);
    std::optional<Entrada> definir_meta(std::string_view chave,
                                        std::optional<std::string_view> valor);
    std::optional<Entrada> confirmar(std::string_view colecao, std::string_view id,
                                     std::uint64_t seq);
    std::optional<Entrada> mesclar(std::string_view colecao, std::string_view id,
                                   const Registro& remoto);
    std::optional<std::uint64_t> enfileirar(std::string_view colecao, std::string_view id);

    // Reads.
    std::optional<std::string> ler(std::string_view colecao, std::string_view id) const;
    std::vector<std::pair<std::string, std::string>> listar(std::string_view colecao) const;
    std::size_t contagem(std::string_view colecao) const;
    std::vector<Mudanca> pendentes(std::size_t n) const;
    // The changes waiting in the queue among the records `ids` of `colecao`, in the order given;
    // an id without one is left out.
    std::vector<Mudanca> pendentes(std::string_view colecao,
                                   const std::vector<std::string>& ids) const;
    const std::string* meta(std::string_view chave) const;
    const Registro* registro(std::string_view colecao, std::string_view id) const;

    // Replay and entries.
    void aplicar(const Entrada& e);
    Entrada entrada(std::string_view colecao, std::string_view id,
                    std::optional<std::uint64_t> seq) const;

    // All-or-nothing: the undo log.
    void iniciar();
    void desfazer();
    void concluir();

    // The whole state, read-only (snapshot writer, summaries, tests).
    const std::map<std::string, Colecao, std::less<>>& colecoes() const { return colecoes_; }
    const std::map<Chave, std::uint64_t>& fila() const { return fila_; }
    const std::map<std::string, std::string, std::less<>>& metas() const { return meta_; }
    std::uint64_t seq() const { return seq_; }
    std::int64_t relogio() const { return relogio_; }
    bool vazio() const { return colecoes_.empty() && meta_.empty(); }

    // Loading a snapshot (replaces everything; not logged).
    void carregar(std::uint64_t seq, std::int64_t relogio,
                  std::map<std::string, std::string, std::less<>> meta,
                  std::map<std::string, Colecao, std::less<>> colecoes,
                  std::map<Chave, std::uint64_t> fila);

    friend bool operator==(const Banco& a, const Banco& b) {
        return a.seq_ == b.seq_ && a.relogio_ == b.relogio_ && a.meta_ == b.meta_ &&
               a.colecoes_ == b.colecoes_ && a.fila_ == b.fila_;
    }

private:
    std::int64_t carimbar(std::int64_t dado);
    Registro& achar_ou_criar(std::string_view colecao, std::string_view id, std::int64_t criado,
                             bool& novo);
    void guardar_registro(std::string_view colecao, std::string_view id);
    void guardar_fila(const Chave& k);
    void guardar_meta(std::string_view chave);
    Res<std::optional<Entrada>> gravar_uma(std::string_view colecao, std::string_view id,
                                           std::string_view json, std::optional<double> ordem,
                                           std::int64_t carimbo);

    std::map<std::string, Colecao, std::less<>> colecoes_;
    std::map<Chave, std::uint64_t> fila_;
    std::uint64_t seq_ = 0;
    std::int64_t relogio_ = 0;
    std::map<std::string, std::string, std::less<>> meta_;

    struct Desfazer {
        bool ativo = false;
        std::vector<std::pair<Chave, std::optional<Registro>>> registros;
        std::vector<std::string> colecoes_novas;
        std::vector<std::pair<Chave, std::optional<std::uint64_t>>> fila;
        std::vector<std::pair<std::string, std::optional<std::string>>> meta;
    };
    Desfazer desfazer_;
};

}  // namespace nucleo::banco
