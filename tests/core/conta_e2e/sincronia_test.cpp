// Two data folders of one account synchronised through the backend stand-in: the core builds
// every request (operations 140-146), this test sends them over loopback HTTP exactly as built,
// and hands the answers back. Records and session files end up equal on both sides, and a
// deletion made on the second folder travels back to the first.
#include <gtest/gtest.h>

#ifndef VELMORA_COM_SERVIDOR

TEST(SincroniaPeloServidor, NeedsTheServerLibrary) {
    GTEST_SKIP() << "velmora-servidor is not built in this preset";
}

#else

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "../conta/ponte.h"
#include "TempFolder.h"
#include "banco/disco/abertos.h"
#include "banco/sha256/sha256.h"
#include "conta/conta.h"
#include "servidor_teste.hpp"

namespace {

namespace fs = std::filesystem;
namespace disco = nucleo::banco::disco;
using conta_teste::chamar;
using conta_teste::PassoLido;
using conta_teste::PedidoLido;

struct Http {
    std::uint32_t status = 0;
    std::string corpo;
    std::string erro;
};

// Sends a request exactly as the core built it: method, headers in order, body, time-out.
Http executar(const PedidoLido& p) {
    const std::string base = teste::mundo().servidor->base();
    EXPECT_EQ(p.url.rfind(base, 0), 0u) << p.url;
    const std::string caminho = p.url.substr(base.size());
    httplib::Client cli("127.0.0.1", teste::mundo().servidor->porta());
    cli.set_read_timeout(p.tempo, 0);
    httplib::Headers h;
    std::string tipo;
    for (const auto& [n, v] : p.cabecalhos) {
        if (n == "Content-Type") {
            tipo = v;
        } else {
            h.emplace(n, v);
        }
    }
    httplib::Result r{nullptr, httplib::Error::Unknown};
    if (p.metodo == "GET") {
        r = cli.Get(caminho, h);
    } else if (p.metodo == "POST") {
        r = cli.Post(caminho, h, p.corpo, tipo.c_str());
    } else if (p.metodo == "PUT") {
        r = cli.Put(caminho, h, p.corpo, tipo.c_str());
    } else if (p.metodo == "DELETE") {
        r = cli.Delete(caminho, h, p.corpo, tipo.c_str());
    }
    if (!r) return {0, "", httplib::to_string(r.error())};
    return {static_cast<std::uint32_t>(r->status), r->body, ""};
}

std::int64_t agora() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Sincronia : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta_temp.ok());
        tmp = pasta_temp.path();
    }
    void TearDown() override {
        for (const auto& b : abertos) disco::fechar(b);
    }

    // Signs in through operations 140 and 141; returns the stored login text.
    std::string entrar(const std::string& email, const std::string& senha) {
        conta_teste::W w;
        w.str("entrar");
        w.str(teste::mundo().servidor->base() + "/");
        w.str(teste::mundo().servidor->chave_publica());
        w.opt_str(std::nullopt);
        w.strs({email, senha});
        auto r = chamar(140, w);
        EXPECT_TRUE(r.ok) << r.mensagem;
        auto rd = r.leitor();
        const Http h = executar(conta_teste::ler_pedido(rd));
        conta_teste::W l;
        l.str("entrar");
        l.u32(h.status);
        l.bytes(std::string_view(h.corpo));
        l.str(h.erro);
        l.i64(agora());
        auto s = chamar(141, l);
        EXPECT_TRUE(s.ok) << s.mensagem;
        auto sr = s.leitor();
        EXPECT_EQ(sr.u8(), 1);
        return sr.str();
    }

    // The data folder of the login under a root (operation 146), with its database open.
    fs::path pasta(const fs::path& raiz, const std::string& login) {
        conta_teste::W w;
        w.str(raiz.string());
        w.opt_str(login);
        auto r = chamar(146, w);
        EXPECT_TRUE(r.ok) << r.mensagem;
        auto rd = r.leitor();
        EXPECT_EQ(rd.u8(), 1);
        fs::path p = rd.str();
        EXPECT_TRUE(disco::abrir_pasta((p / "banco").string()).ok());
        abertos.push_back((p / "banco").string());
        return p;
    }

    // Runs one full cycle to its end; returns the end report.
    conta_teste::FimLido ciclo(const fs::path& dados, std::string& login) {
        conta_teste::W w;
        w.str((dados / "banco").string());
        w.str(dados.string());
        w.str(teste::mundo().servidor->base());
        w.str(teste::mundo().servidor->chave_publica());
        w.str(login);
        w.boolean(true);
        w.opt_str(std::nullopt);
        w.i64(agora());
        auto r = chamar(143, w);
        EXPECT_TRUE(r.ok) << r.mensagem;
        auto rd = r.leitor();
        const std::int64_t id = rd.i64();
        PassoLido p = conta_teste::ler_passo(rd);
        for (int i = 0; i < 200 && p.pedido; ++i) {
            const Http h = executar(*p.pedido);
            conta_teste::W a;
            a.i64(id);
            a.u32(h.status);
            a.bytes(std::string_view(h.corpo));
            a.str(h.erro);
            a.i64(agora());
            auto s = chamar(144, a);
            EXPECT_TRUE(s.ok) << s.mensagem;
            if (!s.ok) break;
            auto sr = s.leitor();
            p = conta_teste::ler_passo(sr);
            if (p.nova_sessao) login = *p.nova_sessao;
        }
        EXPECT_TRUE(p.fim);
        return p.fim.value_or(conta_teste::FimLido{});
    }

    void gravar(const fs::path& dados, const std::string& c, const std::string& id,
                const std::string& json) {
        auto r = disco::com((dados / "banco").string(), [&](nucleo::banco::Banco& b) {
            auto e = b.gravar(c, id, json, std::nullopt, agora());
            std::vector<nucleo::banco::Entrada> es;
            if (e.ok() && *e) es.push_back(**e);
            return nucleo::banco::Res<disco::Feito<bool> >(disco::Feito<bool>{e.ok(), es});
        });
        ASSERT_TRUE(r.ok() && *r);
    }

    void apagar(const fs::path& dados, const std::string& c, const std::string& id) {
        auto r = disco::com((dados / "banco").string(), [&](nucleo::banco::Banco& b) {
            std::vector<nucleo::banco::Entrada> es;
            if (auto e = b.apagar(c, id, agora())) es.push_back(*e);
            return nucleo::banco::Res<disco::Feito<bool> >(disco::Feito<bool>{!es.empty(), es});
        });
        ASSERT_TRUE(r.ok() && *r);
    }

    std::vector<std::pair<std::string, std::string> > registros(const fs::path& dados,
                                                                const std::string& c) {
        auto r = disco::consultar((dados / "banco").string(),
                                  [&](const nucleo::banco::Banco& b) { return b.listar(c); });
        return r.ok() ? *r : std::vector<std::pair<std::string, std::string> >{};
    }

    static std::string ler(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    velmora_test::TempFolder pasta_temp{"velmora-e2e"};
    fs::path tmp;
    std::vector<std::string> abertos;
};

TEST_F(Sincronia, TwoFoldersOfOneAccountEndEqualAndADeletionTravelsBack) {
    const std::string email = "e2e-sincronia@kart.example";
    teste::conta_nova(email);
    std::string login_a = entrar(email, "senha123segura");
    std::string login_b = entrar(email, "senha123segura");
    const fs::path a = pasta(tmp / "pc-a" / "Zavora", login_a);
    const fs::path b = pasta(tmp / "pc-b" / "Zavora", login_b);

    // First folder: two sessions with their files, and a driver.
    const std::string bytes1 = "arquivo de sessão 1", bytes2 = "arquivo de sessão 2";
    const std::string id1 = nucleo::banco::sha256::hex(bytes1);
    const std::string id2 = nucleo::banco::sha256::hex(bytes2);
    const fs::path dia = fs::path("Kart") / "2024-05-01";
    fs::create_directories(a / dia);
    std::ofstream(a / dia / "s1.xrz", std::ios::binary) << bytes1;
    std::ofstream(a / dia / "s2.xrz", std::ios::binary) << bytes2;
    gravar(a, "arquivos", id1, R"({"name":"s1.xrz","path":"Kart/2024-05-01/s1.xrz"})");
    gravar(a, "arquivos", id2, R"({"name":"s2.xrz","path":"Kart/2024-05-01/s2.xrz"})");
    gravar(a, "pilotos", "p1", R"({"nome":"Ana","numero":7})");
    gravar(a, "sessoes", "s1", R"({"pista":"Interlagos"})");

    auto fa = ciclo(a, login_a);
    EXPECT_EQ(fa.estado, 0) << fa.mensagem;
    EXPECT_EQ(fa.enviados, 4u);
    EXPECT_EQ(fa.pendentes, 0u);

    auto fb = ciclo(b, login_b);
    EXPECT_EQ(fb.estado, 0) << fb.mensagem;
    EXPECT_EQ(fb.baixados, 2u);
    EXPECT_EQ(fb.faltando, 0u);
    for (const char* c : {"arquivos", "pilotos", "sessoes"}) {
        EXPECT_EQ(registros(a, c), registros(b, c)) << c;
    }
    EXPECT_EQ(ler(b / dia / "s1.xrz"), bytes1);
    EXPECT_EQ(ler(b / dia / "s2.xrz"), bytes2);

    // A deletion on the second folder travels back to the first.
    apagar(b, "sessoes", "s1");
    auto fb2 = ciclo(b, login_b);
    EXPECT_EQ(fb2.estado, 0) << fb2.mensagem;
    auto fa2 = ciclo(a, login_a);
    EXPECT_EQ(fa2.estado, 0) << fa2.mensagem;
    EXPECT_TRUE(registros(a, "sessoes").empty());
    for (const char* c : {"arquivos", "pilotos", "sessoes"}) {
        EXPECT_EQ(registros(a, c), registros(b, c)) << c;
    }
}

// Another client of the account (a newer version, or a faulty one) stores records whose field
// values this one cannot read: a value cut short, one that is no JSON at all. The backend keeps
// them; the second folder's cycle leaves them out, says so, and still takes every record after
// them. Its own copy of such a record stays as it was, and the next cycle ends clean.
TEST_F(Sincronia, RecordsThatCannotBeReadAreLeftOutAndTheRestStillArrives) {
    const std::string email = "e2e-ilegivel@kart.example";
    teste::conta_nova(email);
    std::string login_a = entrar(email, "senha123segura");
    std::string login_b = entrar(email, "senha123segura");
    const fs::path a = pasta(tmp / "Área de Trabalho" / "joão" / "Zavora", login_a);
    const fs::path b = pasta(tmp / "Documentos" / "maria çã" / "Zavora", login_b);
    gravar(a, "sessoes", "s1", R"({"pista":"Interlagos"})");
    ASSERT_EQ(ciclo(a, login_a).estado, 0);
    auto f0 = ciclo(b, login_b);
    ASSERT_EQ(f0.estado, 0) << f0.mensagem;
    const auto antes = registros(b, "sessoes");
    ASSERT_EQ(antes.size(), 1u);

    // The other client's batch, straight to the backend with A's login.
    auto sessao = nucleo::conta::Sessao::ler(login_a);
    ASSERT_TRUE(sessao.ok());
    const std::string ts = std::to_string(agora() + 1);
    const std::string lote =
        R"({"mudancas":[)"
        R"({"c":"sessoes","id":"s1","criado":1,"campos":{"pista":{"v":"\"Interla","t":)" +
        ts +
        R"(}}},)"
        R"({"c":"pilotos","id":"p9","criado":1,"campos":{"nome":{"v":"Zeca Valência","t":)" +
        ts +
        R"(}}},)"
        R"({"c":"pilotos","id":"p1","criado":1,"campos":{"nome":{"v":"\"Ana\"","t":)" +
        ts + R"(},"numero":{"v":"7","t":)" + ts + R"(}}}]})";
    httplib::Client cli("127.0.0.1", teste::mundo().servidor->porta());
    httplib::Headers h{{"apikey", teste::mundo().servidor->chave_publica()},
                       {"Authorization", "Bearer " + sessao->acesso}};
    auto r = cli.Post("/rest/v1/rpc/sync_enviar", h, lote, "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;

    auto f1 = ciclo(b, login_b);
    EXPECT_EQ(f1.estado, 0) << f1.mensagem;
    EXPECT_EQ(f1.mensagem,
              "2 registro(s) da nuvem não puderam ser lidos e ficaram como estavam neste "
              "computador");
    EXPECT_EQ(registros(b, "sessoes"), antes);
    EXPECT_EQ(registros(b, "pilotos"), (std::vector<std::pair<std::string, std::string> >{
                                           {"p1", R"({"nome":"Ana","numero":7})"}}));

    // Once past them, a cycle ends clean, and a later readable write of the record comes.
    auto f2 = ciclo(b, login_b);
    EXPECT_EQ(f2.estado, 0) << f2.mensagem;
    EXPECT_EQ(f2.mensagem, "");
    for (const std::int64_t t = agora(); agora() < t + 3;) {
    }
    gravar(a, "sessoes", "s1", R"({"pista":"Aldeia da Serra"})");
    ASSERT_EQ(ciclo(a, login_a).estado, 0);
    auto f3 = ciclo(b, login_b);
    EXPECT_EQ(f3.estado, 0) << f3.mensagem;
    EXPECT_EQ(registros(b, "sessoes"), registros(a, "sessoes"));
    EXPECT_EQ(registros(b, "sessoes")[0].second, R"({"pista":"Aldeia da Serra"})");
}

}  // namespace

#endif
