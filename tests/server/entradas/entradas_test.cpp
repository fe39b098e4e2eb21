// Bad input inside well-formed requests: records larger than any the application writes, texts
// holding a NUL character (which PostgreSQL's text cannot hold) or half a UTF-16 surrogate pair,
// and a head with two Authorization fields. Each is refused with 400 and stores nothing.
#include <set>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

std::string lote(const std::string& mudancas) { return "{\"mudancas\":[" + mudancas + "]}"; }

int registros() { return sql("SELECT count(*) FROM registros")[0][0].as<int>(); }

TEST(Registros, ForaDosLimitesSaoRecusadosCom400ENadaFica) {
    Login l = conta_nova("limites@kart.example");
    std::string bom = mudanca("pistas", "p1", 1, "nome", "\"A\"", 2);
    std::string muitos =
        "{\"c\":\"t\",\"id\":\"muitos\",\"criado\":1,\"apagado\":null,\"campos\":{";
    for (int i = 0; i < 501; ++i)
        muitos += (i ? "," : "") + json::texto("f" + std::to_string(i)) + ":{\"v\":\"1\",\"t\":2}";
    muitos += "}}";
    struct Caso {
        std::string nome, mudanca;
        int status;
    } casos[] = {
        {"coleção de 65 bytes", mudanca(std::string(65, 'c'), "x", 1, "n", "1", 2), 400},
        {"id de 6000 bytes", mudanca("t", std::string(6000, 'i'), 1, "n", "1", 2), 400},
        {"nome de campo de 129 bytes", mudanca("t", "x", 1, std::string(129, 'n'), "1", 2), 400},
        {"valor de 1 MiB + 1", mudanca("t", "x", 1, "n", std::string((1 << 20) + 1, 'v'), 2), 400},
        {"501 campos", muitos, 400},
        {"valor de 20 MB", mudanca("t", "x", 1, "n", std::string(20 << 20, 'v'), 2), 413},
    };
    for (const auto& c : casos) {
        auto r = pedir("POST", "/rest/v1/rpc/sync_enviar", lote(bom + "," + c.mudanca), l.acesso);
        EXPECT_EQ(r.status, c.status) << c.nome << ": " << r.corpo.substr(0, 200);
        if (c.status == 400) {
            EXPECT_EQ(r.json().texto("code"), "22023") << c.nome;
        }
    }
    EXPECT_EQ(registros(), 0);
    // The largest of each passes.
    auto r = pedir("POST", "/rest/v1/rpc/sync_enviar",
                   lote(mudanca(std::string(64, 'c'), std::string(512, 'i'), 1,
                                std::string(128, 'n'), std::string(1 << 20, 'v'), 2)),
                   l.acesso);
    EXPECT_EQ(r.status, 200) << r.corpo;
    EXPECT_EQ(registros(), 1);
}

TEST(Textos, NulEmQualquerCampoDeTextoResponde400) {
    const std::string email = "nul@kart.example";
    Login l = conta_nova(email);
    ASSERT_TRUE(promover_admin(mundo().pg->conninfo(), email));
    Login admin = segunda_etapa(l);
    struct Caso {
        std::string caminho, corpo;
        bool login;
    } casos[] = {
        {"/auth/v1/signup", R"({"email":"outro@kart.example","password":"senha123\u0000x"})",
         false},
        {"/auth/v1/token?grant_type=password",
         R"({"email":"nul@kart.example","password":"senha123\u0000"})", false},
        {"/auth/v1/recover", R"({"email":"nul@kart.example\u0000"})", false},
        {"/rest/v1/rpc/perfil_salvar", R"({"nome":"Ana\u0000Maria"})", true},
        {"/auth/v1/factors", R"({"factor_type":"totp","friendly_name":"App\u0000x"})", true},
        {"/rest/v1/rpc/admin_convidar", R"({"email":"a\u0000@kart.example"})", true},
        {"/rest/v1/rpc/admin_config_salvar", R"({"chave":"aviso_texto","valor":"oi\u0000"})", true},
        {"/rest/v1/rpc/sync_enviar",
         R"({"mudancas":[{"c":"t","id":"x","criado":1,"apagado":null,"campos":{"n":{"v":"a\u0000","t":2}}}]})",
         true},
        {"/rest/v1/rpc/meu_perfil", R"({"\u0000":1})", true},
    };
    for (const auto& c : casos) {
        auto r = pedir("POST", c.caminho, c.corpo, c.login ? admin.acesso : "");
        EXPECT_EQ(r.status, 400) << c.caminho << " " << r.corpo;
    }
    auto apagar =
        pedir("DELETE", "/storage/v1/object/dash-arquivos",
              "{\"prefixes\":[" + json::texto(l.usuario + "/" + std::string(1, '\0')) + "]}",
              admin.acesso);
    EXPECT_EQ(apagar.status, 400) << apagar.corpo;
    auto perfil = pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", admin.acesso).json();
    EXPECT_EQ(perfil.campo("nome"), nullptr);
    EXPECT_EQ(sql("SELECT count(*) FROM convites")[0][0].as<int>(), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM fatores")[0][0].as<int>(), 1);
}

// Half a UTF-16 surrogate pair in an escape has no character of its own: read as U+FFFD, the
// ids "\ud800x" and "\udc00x" were one stored record. Such a text is refused; a whole pair, or an
// escaped backslash before "u", is an ordinary text.
TEST(Textos, SubstitutoSemParResponde400ENadaFica) {
    const std::string email = "substitutos@kart.example";
    Login l = conta_nova(email);
    struct Caso {
        std::string id;  // as written in the JSON text
        int status;
    } casos[] = {
        {R"(\ud800x)", 400},       {R"(\udc00x)", 400},       {R"(x\ud800)", 400},
        {R"(\ud800\u0041)", 400}, {R"(\ud800\ud800)", 400}, {R"(\udfff\ud800)", 400},
        {R"(\ud83d\ude00)", 200}, {R"(\\ud800x)", 200},     {R"(\uD83D\uDE00a)", 200},
    };
    for (const auto& c : casos) {
        auto r = pedir("POST", "/rest/v1/rpc/sync_enviar",
                       R"({"mudancas":[{"c":"t","id":")" + c.id +
                           R"(","criado":1,"apagado":null,"campos":{}}]})",
                       l.acesso);
        EXPECT_EQ(r.status, c.status) << c.id << ": " << r.corpo;
    }
    std::set<std::string> ids;
    for (const auto& linha : sql("SELECT r.id FROM registros r JOIN contas c ON c.id = r.conta "
                                 "WHERE c.email = $1",
                                 email))
        ids.insert(linha[0].as<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"
                                          "a",
                                          "\\ud800x"}));
    // Outside ids too: a sign-up's address.
    EXPECT_EQ(pedir("POST", "/auth/v1/signup",
                    R"({"email":"a\udc00@kart.example","password":"senha123boa"})")
                  .status,
              400);
}

// Two Authorization fields leave open which one a reader takes: refused before anything else.
TEST(Cabecalhos, DoisCamposAuthorizationRespondem400) {
    Login l = conta_nova("dois-campos@kart.example");
    Login outra = conta_nova("outro-campo@kart.example");
    for (const auto& segundo : {l.acesso, outra.acesso}) {
        Conexao c(padrao().porta);
        ASSERT_TRUE(c.aberta());
        c.enviar("GET /auth/v1/user HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + padrao().chave +
                 "\r\nAuthorization: Bearer " + l.acesso + "\r\nauthorization: Bearer " +
                 segundo + "\r\nConnection: close\r\n\r\n");
        auto r = c.resposta(10);
        EXPECT_EQ(r.status, 400) << r.corpo;
    }
    EXPECT_EQ(pedir("GET", "/auth/v1/user", "", l.acesso).status, 200);
}

}  // namespace
