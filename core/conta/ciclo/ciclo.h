// The sync cycle: a state machine that keeps one account's record database and session files in
// step with the backend, one HTTP exchange at a time. The core decides every exchange and keeps
// the cycle between calls in a table of active cycles; the application executes each step's
// request and hands the answer back.
//
// A full cycle binds the database to the account, sends local changes in batches (each preceded
// by the uploads of the session files its file records name), asks which stored files to delete
// and which are missing, deletes (100 per request) and uploads, receives remote changes page by
// page, downloads missing files when asked, and ends with a report. A file cycle only downloads
// one file. One refused access token per cycle is renewed and the refused exchange resent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "banco/banco.h"
#include "conta/conta.h"

namespace nucleo::conta::ciclo {

namespace fs = std::filesystem;

struct EmVoo {
    enum class Tipo : std::uint8_t {
        Renovar = 0,
        Subir = 1,
        Enviar = 2,
        Conferir = 3,
        Apagar = 4,
        Receber = 5,
        Baixar = 6,
    };
    Tipo tipo = Tipo::Renovar;
    std::string id;                // Subir, Baixar
    std::vector<std::string> ids;  // Apagar
};

struct Item {
    std::string colecao;
    std::string id;
    std::uint64_t seq = 0;
};

struct Fim {
    std::uint8_t estado = 0;
    std::string mensagem;
    std::uint32_t enviados = 0, recebidos = 0, baixados = 0, faltando = 0, pendentes = 0;
};

struct Passo {
    std::optional<Pedido> pedido;
    std::optional<Fim> fim;
    bool recarregar = false;
    std::optional<std::string> nova_sessao;
    bool sair = false;
};

struct Ciclo {
    std::optional<EmVoo> em_voo;
    std::optional<EmVoo> repetir;
    std::string pasta;
    Config config;
    Sessao sessao;
    std::vector<std::string> subir;
    std::optional<fs::path> raiz;
    std::optional<std::string> so_arquivo;
    std::uint64_t max_mudancas = 200;
    std::uint64_t max_bytes = 2097152;
    std::uint32_t limite = 500;
    bool baixar_tudo = false;
    std::optional<std::string> lote;
    std::vector<Item> itens;
    std::optional<std::vector<std::string>> apagar;
    std::optional<std::vector<std::string>> baixar;
    std::uint32_t nao_apagados = 0;
    std::uint32_t ilegiveis = 0;  // remote changes left out, unreadable
    std::uint32_t enviados = 0, recebidos = 0, baixados = 0, faltando = 0;
    bool renovado = false;
    bool comecou = false;
    std::uint8_t fase = 0;

    // The phase machine: runs until it has a request to hand out or the cycle is over.
    Res<Passo> avancar();
    Passo fim(std::uint8_t estado, std::string mensagem) const;

    // Requests and files (arquivos.cpp).
    Res<std::optional<Pedido>> voar(EmVoo voo);
    std::string objeto(std::string_view id) const;
    std::optional<fs::path> caminho(std::string_view id) const;
    std::optional<fs::path> destino(std::string_view id) const;
    bool ja_tem(std::string_view id) const;
    util::Result<void, std::string> gravar(std::string_view id, std::string_view bytes) const;
};

// Fixed limits of a cycle started from the bridge.
struct Limites {
    std::uint64_t max_mudancas = 200;
    std::uint64_t max_bytes = 2097152;
    std::uint32_t limite = 500;
};

Res<std::pair<std::uint64_t, Passo>> iniciar(const std::string& pasta, std::string_view raiz,
                                             const Config& config, const Sessao& sessao,
                                             bool baixar_tudo,
                                             const std::optional<std::string>& so_arquivo,
                                             std::int64_t agora, Limites limites = {});
Res<Passo> responder(std::uint64_t id, std::uint32_t status, std::string_view corpo,
                     std::string_view erro, std::int64_t agora);
void cancelar(std::uint64_t id);
void guardar(std::uint64_t id, Ciclo ciclo, const Passo& passo);
// True when the table holds a cycle under the id (tests).
bool ativo(std::uint64_t id);

// "banco local: " and the database error's debug form.
Falha erro_banco(const banco::Erro& e);

struct LinhaArquivo {
    std::string nome;
    std::string caminho;
};
std::optional<LinhaArquivo> linha_arquivo(const std::string& pasta, std::string_view id);
// Where a downloaded file goes, below the root: the recorded path's three components when it
// follows the session-folder layout (device folder / day folder / file name), else "Nuvem" and
// the cleaned name (or the id).
std::vector<std::string> partes_destino(std::string_view nome, std::string_view caminho,
                                        std::string_view id);
fs::path destino_em(const fs::path& raiz, std::string_view nome, std::string_view caminho,
                    std::string_view id);
bool absoluto(std::string_view caminho);
struct Conferencia {
    std::vector<std::string> apagar;
    std::vector<std::string> faltam;
};
Conferencia ler_conferencia(std::string_view corpo);

}  // namespace nucleo::conta::ciclo
