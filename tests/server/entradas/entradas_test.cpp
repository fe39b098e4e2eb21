// Bad input inside well-formed requests: records larger than any the application writes, or
// grown past a bound as batch after batch merges into them, record bytes past the plan's
// allowance, texts holding a NUL character (which PostgreSQL's text cannot hold) or half a UTF-16
// surrogate pair, and a head with two Authorization fields. Each is refused and stores nothing.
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

// A change of one record with n new fields of 1 MiB each, named prefix0, prefix1...
std::string campos_grandes(const std::string& id, const std::string& prefixo, int n, long t) {
    std::string m =
        "{\"c\":\"t\",\"id\":" + json::texto(id) + ",\"criado\":1,\"apagado\":null,\"campos\":{";
    for (int i = 0; i < n; ++i)
        m += (i ? "," : "") + json::texto(prefixo + std::to_string(i)) +
             ":{\"v\":" + json::texto(std::string(1 << 20, char('a' + i))) +
             ",\"t\":" + std::to_string(t) + "}";
    return m + "}}";
}

// The fields of a record on the server, by name.
std::size_t campos_no_servidor(const std::string& email, const std::string& id) {
    const std::string consulta =
        "SELECT count(*) FROM registros r JOIN contas c ON c.id = r.conta, "
        "jsonb_object_keys(r.campos) WHERE c.email = $1 AND r.id = '" +
        id + "'";
    return sql(consulta, email)[0][0].as<std::size_t>();
}

// Each change is within its bounds, but merged batch after batch they grew one record without
// end: the batch that would take the merged record past 8 MiB is refused whole.
TEST(Registros, RegistroMescladoNaoCresceAlemDoLimite) {
    const std::string email = "crescente@kart.example";
    Login l = conta_nova(email);
    auto enviar = [&](const std::string& mudancas) {
        return pedir("POST", "/rest/v1/rpc/sync_enviar", lote(mudancas), l.acesso);
    };
    ASSERT_EQ(enviar(campos_grandes("r", "a", 7, 2)).status, 200);
    auto r = enviar(mudanca("t", "outro", 1, "n", "1", 2) + "," + campos_grandes("r", "b", 7, 3));
    EXPECT_EQ(r.status, 400) << r.corpo.substr(0, 200);
    EXPECT_EQ(r.json().texto("code"), "22023");
    EXPECT_EQ(campos_no_servidor(email, "r"), 7u);
    EXPECT_EQ(campos_no_servidor(email, "outro"), 0u);
    // Changing fields it already has keeps the record's size: accepted.
    EXPECT_EQ(enviar(campos_grandes("r", "a", 7, 4)).status, 200);
    // A small field more still fits under the bound.
    EXPECT_EQ(enviar(mudanca("t", "r", 1, "pequeno", "1", 5)).status, 200);
    EXPECT_EQ(campos_no_servidor(email, "r"), 8u);
}

// The records' bytes are counted against the plan's allowance, with the stored files.
TEST(Registros, BytesDosRegistrosContamNoEspacoDoPlano) {
    const std::string email = "espaco@kart.example";
    Login l = conta_nova(email);
    sql("UPDATE config SET valor = '2' WHERE chave = 'limite_gratis_mb'");  // 2 MiB
    auto enviar = [&](const std::string& mudancas) {
        return pedir("POST", "/rest/v1/rpc/sync_enviar", lote(mudancas), l.acesso);
    };
    EXPECT_EQ(enviar(campos_grandes("um", "a", 1, 2)).status, 200);
    auto cheio = enviar(campos_grandes("dois", "a", 1, 2));
    EXPECT_EQ(cheio.status, 413) << cheio.corpo;
    EXPECT_EQ(campos_no_servidor(email, "dois"), 0u);
    // Nor does a session file of 1 MiB fit beside the record.
    std::string arquivo(1 << 20, 'x');
    EXPECT_EQ(
        pedir("POST",
              "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + cripto::sha256_hex(arquivo),
              arquivo, l.acesso, {{"x-upsert", "false"}}, "application/octet-stream")
            .status,
        413);
    auto perfil = pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).json();
    EXPECT_GT(perfil.campo("bytes")->inteiro().value_or(0), 1 << 20);
    // Over the allowance (lowered under the account's use), a record may not grow, but its
    // deletion, which keeps its size, is accepted.
    sql("UPDATE config SET valor = '1' WHERE chave = 'limite_gratis_mb'");
    EXPECT_EQ(enviar(mudanca("t", "um", 1, "n", "1", 3)).status, 413);
    EXPECT_EQ(enviar("{\"c\":\"t\",\"id\":\"um\",\"criado\":1,\"apagado\":9,\"campos\":{}}").status,
              200);
    sql("UPDATE config SET valor = '1024' WHERE chave = 'limite_gratis_mb'");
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
        {R"(\ud800x)", 400},      {R"(\udc00x)", 400},      {R"(x\ud800)", 400},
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
    const std::string sorriso = "\xF0\x9F\x98\x80";  // U+1F600, the pair's character
    EXPECT_EQ(ids, (std::set<std::string>{sorriso, sorriso + "a", "\\ud800x"}));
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
                 "\r\nAuthorization: Bearer " + l.acesso + "\r\nauthorization: Bearer " + segundo +
                 "\r\nConnection: close\r\n\r\n");
        auto r = c.resposta(10);
        EXPECT_EQ(r.status, 400) << r.corpo;
    }
    EXPECT_EQ(pedir("GET", "/auth/v1/user", "", l.acesso).status, 200);
}

}  // namespace
