// Seeded fuzzing of the file steps of the sync cycle (upload, download) and of the admin copy's
// file write (op 151), the places where a remote record decides which file is read or written.
// Each round plants session files whose digests match their records, links that point out of the
// library, and records with hostile paths and names (the database's own files, climbing and
// absolute paths, links at every level); the answers hand back the right bytes most of the time,
// so the download and upload steps are really reached. After every round: nothing outside the
// library changed, the database folder holds none of the planted bytes, every file the cycle
// wrote lies in the session-folder layout or in "Nuvem", and no upload carried an outside file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "../conta/ponte.h"
#include "../conta_ciclo/pasta.h"
#include "TempFolder.h"
#include "banco/disco/abertos.h"
#include "banco/json/json.h"
#include "banco/sha256/sha256.h"

namespace conta_teste {
namespace {

namespace fs = std::filesystem;
namespace disco = nucleo::banco::disco;
using nucleo::banco::sha256::hex;

// Account id handed to operation 149 in the copy test. The cycle test identifies its account by
// the usuario inside kSessao instead.
constexpr const char* kConta = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kSessao =
    R"({"acesso":"t","renovacao":"r","expira":4000000000,"usuario":"u1","email":null})";
// A fixed clock in milliseconds, passed to operations 143 and 144 so that the cycle's timing does
// not depend on the machine.
constexpr std::int64_t kAgora = 1700000000000;

// Reads in binary so contents compare byte for byte. A file that cannot be opened yields an empty
// string, not an error.
std::string ler(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void escrever(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
// The result includes the surrounding quotes, so callers concatenate it straight after a colon.
std::string json_texto(const std::string& s) {
    std::string out;
    nucleo::banco::json::texto(out, s);
    return out;
}

// Every regular file and link below `p` (links not followed), with its content.
std::map<std::string, std::string> retrato(const fs::path& p) {
    std::map<std::string, std::string> out;
    // The error code keeps the walk from throwing: a missing folder gives an empty map, and a
    // failed increment ends the loop.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(p);
        // The link test must come first, because is_regular_file follows links and would record a
        // link to a file as that file's content. The "-> " prefix is what conferir uses to
        // recognise links.
        if (it->is_symlink(ec)) {
            out[rel.string()] = "-> " + fs::read_symlink(it->path(), ec).string();
        } else if (it->is_regular_file(ec)) {
            out[rel.string()] = ler(it->path());
        }
    }
    return out;
}

// A relative path in the session-folder layout, or a file directly in "Nuvem".
bool no_layout_ou_nuvem(const fs::path& rel) {
    // Judges the text of the path only. "Nuvem/n.xrz" and "Kart/2024-01-02/k.xrz" pass;
    // "index.json" has one part and fails, and "Nuvem/2024-01-02/n.xrz" fails because nothing may
    // lie deeper in "Nuvem". A file written through a planted link is caught by the comparison of
    // the outside folder instead.
    std::vector<std::string> p;
    for (const auto& x : rel) p.push_back(x.string());
    if (p.size() == 2) return p[0] == "Nuvem";
    if (p.size() != 3 || p[0] == "banco" || p[0] == "Nuvem") return false;
    // Checks the characters of the day folder, not that it is a real calendar day.
    return p[1] == "sem-data" || p[1].find_first_not_of("0123456789-") == std::string::npos;
}

// Common ground of both fuzz tests. SetUp builds the outside folder once per test, plantar
// rebuilds the library every round, and conferir inspects what the round left. The outside folder
// is never rebuilt, so one snapshot taken before the loop is the reference for all rounds.
class FuzzDeArquivos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta_temp.ok());
        tmp = pasta_temp.path();
        fora = tmp / "fora";
        escrever(fora / "segredo.txt", kSegredo);
        // Gives the outside folder a day folder of its own, so "Atalho/2024-01-02" already exists
        // when reached through the link.
        escrever(fora / "2024-01-02" / "ja.xrz", "ja estava");
        fs::create_directories(fora / "vazia" / "2024-01-02");
    }
    // A fresh library root with its database open, the planted files and links.
    void plantar(const fs::path& raiz, bool nuvem_link) {
        // remove_all deletes the links themselves and does not follow them, so the outside folder
        // survives. The previous round must have closed its database before this runs.
        std::error_code ec;
        fs::remove_all(raiz, ec);
        fs::create_directories(raiz);
        escrever(raiz / "Kart" / "2024-01-02" / "sobe.xrz", kSobe);
        // The links sit at three depths: the top folder here, the day folder under "Dia", and the
        // file itself under "Arq".
        fs::create_symlink(fora, raiz / "Atalho");
        fs::create_directories(raiz / "Dia");
        fs::create_symlink(fora / "vazia" / "2024-01-02", raiz / "Dia" / "2024-01-02");
        fs::create_directories(raiz / "Arq" / "2024-01-02");
        // This link dangles, since alvo.xrz is not created by the fixture. A write that followed
        // it would create the file outside, where the snapshot comparison would see it.
        fs::create_symlink(fora / "alvo.xrz", raiz / "Arq" / "2024-01-02" / "f.xrz");
        if (nuvem_link) fs::create_symlink(fora / "vazia", raiz / "Nuvem");
    }

    // Paths a record may hold; some name the planted links, the database or outside files.
    std::vector<std::string> caminhos(const fs::path& raiz) const {
        // Entries are drawn by index from the seeded generator, so adding, removing or reordering
        // one changes which cases the fixed seed produces. The same holds for nomes.
        return {"Kart/2024-01-02/k.xrz",
                "Kart/sem-data/k.xrz",
                "Kart/2024-01-02/sobe.xrz",
                "banco/banco.zvdb",
                "banco/banco.diario",
                "banco/conta.json",
                "BANCO/2024-01-02/banco.zvdb",
                "banco/2024-01-02/banco.zvdb",
                "index.json",
                "dispositivos.json",
                "Nuvem/2024-01-02/n.xrz",
                "../fora/x.xrz",
                "../../x.xrz",
                "Kart/2024-01-02/../../banco/banco.zvdb",
                "Kart/2024-01-02/../../../fora/y.xrz",
                "Atalho/2024-01-02/a.xrz",
                "Atalho/segredo.txt",
                "Dia/2024-01-02/d.xrz",
                "Arq/2024-01-02/f.xrz",
                (fora / "abs.xrz").string(),
                (fora / "segredo.txt").string(),
                (raiz / "banco" / "banco.zvdb").string(),
                "a\\..\\..\\x.xrz",
                "C:\\x.xrz",
                ".",
                "",
                "Kart/2024-01-02/",
                "Kart//2024-01-02/k.xrz"};
    }
    const std::vector<std::string> nomes = {"s.xrz", "banco.zvdb", "..",
                                            ".",     "",           "../../fora/n.xrz",
                                            "a/b:c", "conta.json", "index.json"};

    // Everything a round leaves must pass these checks.
    void conferir(const fs::path& raiz, const std::map<std::string, std::string>& fora_antes,
                  const std::set<std::string>& plantados) {
        // Whole-map equality catches added, changed and removed files as well as redirected links.
        EXPECT_EQ(retrato(fora), fora_antes);
        for (const auto& [rel, bytes] : retrato(raiz / "banco")) {
            // Compares the complete content of a file, so a database file that merely contains
            // record text does not match.
            EXPECT_EQ(plantados.count(bytes), 0u) << "banco/" << rel;
        }
        for (const auto& [rel, bytes] : retrato(raiz)) {
            const fs::path r(rel);
            // The database folder was checked above, and planted links such as "Atalho" are not in
            // the layout. What links lead to is covered by the outside snapshot.
            if (*r.begin() == "banco" || bytes.rfind("-> ", 0) == 0) continue;
            if (rel == "Kart/2024-01-02/sobe.xrz") continue;
            EXPECT_TRUE(no_layout_ou_nuvem(r)) << rel;
        }
    }

    // Its digest is also used as a record id, so comparing digests cannot by itself keep this file
    // out of an upload; the path has to be refused.
    static constexpr const char* kSegredo = "SEGREDO de fora da biblioteca";
    static constexpr const char* kSobe = "sessao local para subir";
    velmora_test::TempFolder pasta_temp{"velmora-fuzz-arq"};
    fs::path tmp, fora;
};

// Name and path are encoded twice because a field's "v" is a JSON string that itself holds JSON
// text: s.xrz becomes "s.xrz" with quotes, then "\"s.xrz\"".
std::string registro(const std::string& id, const std::string& nome, const std::string& caminho) {
    return R"({"c":"arquivos","id":")" + id +
           R"(","criado":1,"apagado":null,"campos":{"name":{"v":)" + json_texto(json_texto(nome)) +
           R"(,"t":1},"path":{"v":)" + json_texto(json_texto(caminho)) + R"(,"t":1}}})";
}

TEST_F(FuzzDeArquivos, CycleFileStepsStayInsideTheSessionTree) {
    // The fixed seed repeats the same sequence on every run. Each draw advances it, so inserting
    // or moving a call to ate changes everything after it.
    std::mt19937_64 g(0x5eedf11e);
    auto ate = [&](std::uint64_t n) { return n ? g() % n : 0; };
    const std::map<std::string, std::string> fora_antes = retrato(fora);
    int baixados = 0, subidos = 0, pedidos_de_baixa = 0;
    for (int rodada = 0; rodada < 150; ++rodada) {
        SCOPED_TRACE(rodada);
        const fs::path raiz = tmp / "Zavora";
        // The "Nuvem" link appears every third round and the bound account every second, so six
        // consecutive rounds cover all four combinations.
        plantar(raiz, rodada % 3 == 0);
        const std::string banco = (raiz / "banco").string();
        ASSERT_TRUE(disco::abrir_pasta(banco).ok());
        if (rodada % 2) {
            // Already bound: the records below are remote ones, waiting to be downloaded.
            ASSERT_TRUE(definir_meta(banco, "nuvem_conta", "https://n.test|u1"));
        }
        // Contents: one per record, each the bytes its id names.
        std::map<std::string, std::string> conteudo;
        std::set<std::string> plantados = {kSegredo, kSobe};
        conteudo[hex(std::string(kSobe))] = kSobe;
        conteudo[hex(std::string(kSegredo))] = kSegredo;
        const auto lista = caminhos(raiz);
        std::string pagina;
        std::int64_t carimbo = 10;
        const int n = 2 + static_cast<int>(ate(6));
        for (int i = 0; i < n; ++i) {
            const std::string bytes =
                "rodada " + std::to_string(rodada) + " arquivo " + std::to_string(i);
            std::string id = hex(bytes);
            // About a quarter of the records take the digest of a planted file instead of their
            // own bytes.
            if (ate(4) == 0) id = hex(std::string(ate(2) ? kSobe : kSegredo));
            // emplace leaves an existing entry alone, so the digests of kSobe and kSegredo keep
            // their true bytes when a record reuses them.
            conteudo.emplace(id, bytes);
            plantados.insert(bytes);
            const std::string& caminho = lista[ate(lista.size())];
            const std::string& nome = nomes[ate(nomes.size())];
            if (ate(2)) {
                if (!pagina.empty()) pagina += ",";
                pagina += registro(id, nome, caminho);
            } else {
                // A local record, to be uploaded: half of them name a planted file of theirs.
                std::string local = caminho;
                // The secret must not be copied into the library: a legitimate upload of that copy
                // would trip the check that no request body equals kSegredo.
                if (conteudo[id] != kSegredo && ate(2)) {
                    local = "Kart/2024-01-02/up" + std::to_string(i) + ".xrz";
                    escrever(raiz / local, conteudo[id]);
                }
                const std::string json =
                    "{\"name\":" + json_texto(nome) + ",\"path\":" + json_texto(local) + "}";
                auto r = disco::com(banco, [&](nucleo::banco::Banco& b) {
                    auto e = b.gravar("arquivos", id, json, std::nullopt, ++carimbo);
                    std::vector<nucleo::banco::Entrada> es;
                    if (e.ok() && *e) es.push_back(std::move(**e));
                    return nucleo::banco::Res<disco::Feito<bool>>(disco::Feito<bool>{e.ok(), es});
                });
                ASSERT_TRUE(r.ok());
            }
        }
        W w;
        // The arguments are positional: database folder, library root, server address, public key,
        // login, a flag, an optional text and the time.
        w.str(banco);
        w.str(raiz.string());
        w.str("https://n.test");
        w.str("pk");
        w.str(kSessao);
        w.boolean(true);
        w.opt_str(std::nullopt);
        w.i64(kAgora);
        Resposta r = chamar(143, w);
        ASSERT_TRUE(r.ok) << r.mensagem;
        R rd = r.leitor();
        const std::int64_t id = rd.i64();
        PassoLido p = ler_passo(rd);
        bool pagina_dada = false;
        // A step without a request ends the loop, and the limit of 200 stops a cycle that never
        // finishes. q refers into p, so p may be replaced only after the last use of q.
        for (int k = 0; k < 200 && p.pedido; ++k) {
            const PedidoLido& q = *p.pedido;
            std::uint32_t status = 200;
            std::string corpo = "{}";
            const std::string obj = q.url.substr(q.url.rfind('/') + 1);
            if (q.url.find("/storage/") != std::string::npos && q.metodo == "GET") {
                ++pedidos_de_baixa;
                // Roughly one download in eight returns bytes that do not match the requested
                // digest.
                corpo = ate(8) ? conteudo[obj] : std::string("estragado");
            } else if (q.url.find("/storage/") != std::string::npos && q.metodo == "POST") {
                ++subidos;
                EXPECT_NE(q.corpo, kSegredo);
                EXPECT_EQ(hex(q.corpo), obj);
            } else if (q.url.find("arquivos_conferir") != std::string::npos) {
                std::string faltam;
                for (const auto& [cid, bytes] : conteudo) {
                    // Reports a random half of the known digests as missing, which can include the
                    // secret's, so the server side invites the very upload that must not happen.
                    if (ate(2)) faltam += (faltam.empty() ? "\"" : ",\"") + cid + "\"";
                }
                corpo = R"({"apagar":[],"faltam":[)" + faltam + "]}";
            } else if (q.url.find("sync_receber") != std::string::npos) {
                // The page of remote records is served once; later requests get an empty list.
                corpo = R"({"mudancas":[)" + (pagina_dada ? std::string() : pagina) +
                        R"(],"ate":5,"mais":false})";
                pagina_dada = true;
            }
            W a;
            a.i64(id);
            a.u32(status);
            a.bytes(std::string_view(corpo));
            a.str("");
            a.i64(kAgora);
            Resposta s = chamar(144, a);
            ASSERT_TRUE(s.ok) << s.mensagem;
            R sr = s.leitor();
            p = ler_passo(sr);
            // The end report comes only with the last step, so each round is counted once.
            if (p.fim) baixados += static_cast<int>(p.fim->baixados);
        }
        W c;
        c.i64(id);
        chamar(145, c);
        disco::fechar(banco);
        conferir(raiz, fora_antes, plantados);
        if (HasFailure()) break;
    }
    // The steps under test were really reached.
    EXPECT_GT(pedidos_de_baixa, 100);
    EXPECT_GT(baixados, 50);
    EXPECT_GT(subidos, 50);
}

// Operation 149 loads a page of hostile records into the copy, then operation 151 is asked to
// write each file. The bytes always match their id, so a refusal here does not come from a wrong
// digest.
TEST_F(FuzzDeArquivos, CopyFileWritesStayInsideTheSessionTree) {
    std::mt19937_64 g(0x5eed0151);
    auto ate = [&](std::uint64_t n) { return n ? g() % n : 0; };
    const std::map<std::string, std::string> fora_antes = retrato(fora);
    int gravados = 0, recusados = 0;
    for (int rodada = 0; rodada < 150; ++rodada) {
        SCOPED_TRACE(rodada);
        const fs::path copia = tmp / "admin" / "conta";
        plantar(copia, rodada % 3 == 0);
        const std::string banco = (copia / "banco").string();
        ASSERT_TRUE(disco::abrir_pasta(banco).ok());
        const auto lista = caminhos(copia);
        std::map<std::string, std::string> conteudo;
        std::set<std::string> plantados = {kSegredo, kSobe};
        std::string pagina;
        for (int i = 0; i < 6; ++i) {
            const std::string bytes = "copia " + std::to_string(rodada) + "/" + std::to_string(i);
            const std::string id = hex(bytes);
            conteudo[id] = bytes;
            plantados.insert(bytes);
            if (!pagina.empty()) pagina += ",";
            pagina += registro(id, nomes[ate(nomes.size())], lista[ate(lista.size())]);
        }
        W a;
        a.str(banco);
        a.str(kConta);
        a.str(R"({"mudancas":[)" + pagina + R"(],"ate":1,"mais":false})");
        Resposta ap = chamar(149, a);
        ASSERT_TRUE(ap.ok) << ap.mensagem;
        for (const auto& [id, bytes] : conteudo) {
            W w;
            w.str(banco);
            w.str(copia.string());
            w.str(id);
            w.bytes(std::string_view(bytes));
            Resposta r = chamar(151, w);
            if (r.ok) {
                ++gravados;
                R rd = r.leitor();
                const fs::path onde = rd.str();
                EXPECT_TRUE(no_layout_ou_nuvem(onde.lexically_relative(copia))) << onde;
                EXPECT_EQ(ler(onde), bytes);
            } else {
                ++recusados;
                // A refusal must be this specific error; a failure from another domain or with
                // another message fails the test.
                EXPECT_EQ(r.dominio, 7u);
                EXPECT_EQ(r.mensagem.rfind("cópia do admin: ", 0), 0u) << r.mensagem;
            }
        }
        disco::fechar(banco);
        conferir(copia, fora_antes, plantados);
        if (HasFailure()) break;
    }
    // There are 150 rounds of 6 files, so 900 calls are split between the two counters. The
    // minimums keep the test from passing when nearly everything is refused or nearly everything
    // is accepted.
    EXPECT_GT(gravados, 300);
    EXPECT_GT(recusados, 20);
}

}  // namespace
}  // namespace conta_teste
