// The whole account journey against a live server: sign-up, the code from the outbox, profile,
// sync, a session file, the second factor and an administrator call that needs it; plus the
// sign-in failures the application classifies by their machine codes, and an address signed up by
// someone besides its owner.
#include <fstream>
#include <sstream>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

std::string sha_de(const std::string& bytes) { return cripto::sha256_hex(bytes); }

TEST(Jornada, CadastroSincronizaArquivoSegundaEtapaEAdministracao) {
    const std::string email = "piloto@kart.example";
    // Sign-up answers a user without a session: the e-mail must be confirmed first.
    auto cad = pedir("POST", "/auth/v1/signup",
                     R"({"email":"piloto@kart.example","password":"volta1rapida"})");
    ASSERT_EQ(cad.status, 200) << cad.corpo;
    EXPECT_EQ(cad.json().campo("access_token"), nullptr);
    auto antes = pedir("POST", "/auth/v1/token?grant_type=password",
                       R"({"email":"piloto@kart.example","password":"volta1rapida"})");
    EXPECT_EQ(antes.status, 400);
    EXPECT_EQ(antes.json().texto("error_code"), "email_not_confirmed");

    std::string codigo = codigo_da_caixa(email);
    ASSERT_EQ(codigo.size(), 6u);
    auto ver =
        pedir("POST", "/auth/v1/verify",
              R"({"type":"signup","email":"piloto@kart.example","token":")" + codigo + "\"}");
    ASSERT_EQ(ver.status, 200) << ver.corpo;
    Login l = ler_login(ver);
    ASSERT_FALSE(l.acesso.empty());
    ASSERT_FALSE(l.renovacao.empty());
    EXPECT_EQ(ver.json().campo("user")->texto("email"), email);
    EXPECT_TRUE(ver.json().campo("expires_at")->inteiro().has_value());

    auto perfil = pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso);
    ASSERT_EQ(perfil.status, 200) << perfil.corpo;
    auto p = perfil.json();
    EXPECT_EQ(p.texto("papel"), "usuario");
    EXPECT_EQ(p.texto("plano"), "gratis");
    EXPECT_EQ(p.campo("registros")->inteiro(), 0);
    EXPECT_FALSE(p.campo("segunda_etapa")->logico);
    EXPECT_TRUE(p.campo("config")->e_objeto());

    // Sync: a batch in the upload form, then the page after cursor 0.
    std::string arquivo = "conteúdo de uma sessão XRK";
    std::string sha = sha_de(arquivo);
    std::string lote = "{\"mudancas\":[" + mudanca("pistas", "p1", 500, "nome", "\"Norte\"", 501) +
                       "," + mudanca("arquivos", sha, 600, "name", "\"s.xrk\"", 601) + "]}";
    auto env = pedir("POST", "/rest/v1/rpc/sync_enviar", lote, l.acesso);
    ASSERT_EQ(env.status, 200) << env.corpo;
    auto rec = pedir("POST", "/rest/v1/rpc/sync_receber", R"({"desde":0,"limite":500})", l.acesso);
    ASSERT_EQ(rec.status, 200) << rec.corpo;
    auto pagina = rec.json();
    ASSERT_EQ(pagina.campo("mudancas")->itens.size(), 2u);
    EXPECT_EQ(pagina.campo("ate")->inteiro(), 2);
    EXPECT_FALSE(pagina.campo("mais")->logico);
    const auto& primeira = pagina.campo("mudancas")->itens[0];
    EXPECT_EQ(primeira.texto("c"), "pistas");
    EXPECT_EQ(primeira.campo("campos")->campo("nome")->texto("v"), "\"Norte\"");
    EXPECT_EQ(primeira.campo("campos")->campo("nome")->campo("t")->inteiro(), 501);
    EXPECT_TRUE(primeira.campo("apagado")->e_nulo());

    // The file record has no object yet: the check lists it as missing.
    auto conf = pedir("POST", "/rest/v1/rpc/arquivos_conferir", "{}", l.acesso);
    ASSERT_EQ(conf.status, 200);
    ASSERT_EQ(conf.json().campo("faltam")->itens.size(), 1u);
    EXPECT_EQ(conf.json().campo("faltam")->itens[0].s, sha);

    std::string objeto = "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + sha;
    auto up = pedir("POST", objeto, arquivo, l.acesso, {{"x-upsert", "false"}},
                    "application/octet-stream");
    ASSERT_EQ(up.status, 200) << up.corpo;
    auto down = pedir("GET", objeto, "", l.acesso);
    ASSERT_EQ(down.status, 200);
    EXPECT_EQ(down.corpo, arquivo);
    EXPECT_TRUE(pedir("POST", "/rest/v1/rpc/arquivos_conferir", "{}", l.acesso)
                    .json()
                    .campo("faltam")
                    ->itens.empty());
    auto del = pedir("DELETE", "/storage/v1/object/dash-arquivos",
                     "{\"prefixes\":[" + json::texto(l.usuario + "/" + sha) + "]}", l.acesso);
    ASSERT_EQ(del.status, 200);
    EXPECT_EQ(del.json().itens.size(), 1u);
    EXPECT_EQ(pedir("GET", objeto, "", l.acesso).status, 404);

    // An administrator without the second factor is refused in the form the app shows.
    ASSERT_TRUE(promover_admin(mundo().pg->conninfo(), email));
    auto sem = pedir("POST", "/rest/v1/rpc/admin_usuarios", "{}", l.acesso);
    EXPECT_EQ(sem.status, 403);
    EXPECT_EQ(sem.json().texto("code"), "42501");
    EXPECT_EQ(sem.json().texto("message"),
              "confirme a segunda etapa de login para usar a administração");

    // TOTP enrolment and verification give a second-level login.
    Login forte = segunda_etapa(l);
    ASSERT_FALSE(forte.acesso.empty());
    auto fatores = pedir("GET", "/auth/v1/user", "", forte.acesso);
    ASSERT_EQ(fatores.json().campo("factors")->itens.size(), 1u);
    EXPECT_EQ(fatores.json().campo("factors")->itens[0].texto("status"), "verified");
    EXPECT_TRUE(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", forte.acesso)
                    .json()
                    .campo("segunda_etapa")
                    ->logico);

    auto com = pedir("POST", "/rest/v1/rpc/admin_usuarios", "{}", forte.acesso);
    ASSERT_EQ(com.status, 200) << com.corpo;
    auto lista = com.json();
    ASSERT_EQ(lista.itens.size(), 1u);
    EXPECT_EQ(lista.itens[0].texto("usuario"), l.usuario);
    EXPECT_EQ(lista.itens[0].texto("papel"), "admin");
    EXPECT_EQ(lista.itens[0].campo("registros")->inteiro(), 2);
    auto audit = sql("SELECT acao, admin_email FROM auditoria ORDER BY id");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0][0].as<std::string>(), "listar_usuarios");
    EXPECT_EQ(audit[0][1].as<std::string>(), email);

    // The old first-level token is still refused for administrator work.
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/admin_convites", "{}", l.acesso).status, 403);

    // Sign-out ends the session: its token no longer works.
    EXPECT_EQ(pedir("POST", "/auth/v1/logout?scope=local", "", forte.acesso).status, 204);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", forte.acesso).status, 401);
}

TEST(Entrada, FalhasTrazemOsCodigosQueOAppClassifica) {
    conta_nova("falhas@kart.example", "senha123boa");
    struct Caso {
        std::string caminho, corpo;
        int status;
        std::string codigo;
    } casos[] = {
        {"/auth/v1/token?grant_type=password",
         R"({"email":"falhas@kart.example","password":"errada123"})", 400, "invalid_credentials"},
        {"/auth/v1/token?grant_type=password",
         R"({"email":"ninguem@kart.example","password":"errada123"})", 400, "invalid_credentials"},
        // A taken address answers like any sign-up, so it says nothing of the account; here the
        // mail rate answers, because the sign-up above mailed a code moments ago.
        {"/auth/v1/signup", R"({"email":"falhas@kart.example","password":"senha123boa"})", 429,
         "over_email_send_rate_limit"},
        {"/auth/v1/signup", R"({"email":"novo@kart.example","password":"curta"})", 422,
         "weak_password"},
        {"/auth/v1/signup", R"({"email":"sem-arroba","password":"senha123boa"})", 400,
         "validation_failed"},
        {"/auth/v1/otp", R"({"email":"sem-arroba","create_user":true})", 400, "validation_failed"},
        {"/auth/v1/recover", R"({"email":"sem-arroba"})", 400, "validation_failed"},
        {"/auth/v1/otp", R"({"email":"ninguem@kart.example","create_user":false})", 422,
         "otp_disabled"},
        {"/auth/v1/verify", R"({"type":"email","email":"falhas@kart.example","token":"000000"})",
         403, "otp_expired"},
        {"/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":"inventado"})", 400,
         "refresh_token_not_found"},
        // The sign-up mailed a code moments ago.
        {"/auth/v1/otp", R"({"email":"falhas@kart.example","create_user":false})", 429,
         "over_email_send_rate_limit"},
    };
    for (const auto& c : casos) {
        auto r = pedir("POST", c.caminho, c.corpo);
        EXPECT_EQ(r.status, c.status) << c.caminho << " " << c.corpo << " -> " << r.corpo;
        EXPECT_EQ(r.json().texto("error_code"), c.codigo) << c.corpo;
    }
}

TEST(Entrada, SenhaCertaDepoisDeMuitasErradasEsperaComLimite) {
    conta_nova("teimoso@kart.example", "senha123boa");
    for (int i = 0; i < 10; ++i)
        pedir("POST", "/auth/v1/token?grant_type=password",
              R"({"email":"teimoso@kart.example","password":"errada123"})");
    auto r = pedir("POST", "/auth/v1/token?grant_type=password",
                   R"({"email":"teimoso@kart.example","password":"senha123boa"})");
    EXPECT_EQ(r.status, 429);
}

TEST(Renovacao, TokenTrocadoValeNaGracaEDepoisDerrubaASessao) {
    Login l = conta_nova("renova@kart.example");
    std::string corpo = "{\"refresh_token\":" + json::texto(l.renovacao) + "}";
    auto a = pedir("POST", "/auth/v1/token?grant_type=refresh_token", corpo);
    auto b = pedir("POST", "/auth/v1/token?grant_type=refresh_token", corpo);
    ASSERT_EQ(a.status, 200) << a.corpo;
    ASSERT_EQ(b.status, 200) << b.corpo;  // a client that renewed twice
    Login nova = ler_login(b);
    EXPECT_NE(nova.renovacao, l.renovacao);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", nova.acesso).status, 200);

    // Past the grace period the old token signals theft: refused, and the session ends.
    sql("UPDATE renovacoes SET usado_em = now() - interval '1 hour' WHERE usado_em IS NOT NULL");
    auto c = pedir("POST", "/auth/v1/token?grant_type=refresh_token", corpo);
    EXPECT_EQ(c.status, 400);
    EXPECT_EQ(c.json().texto("error_code"), "refresh_token_already_used");
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", nova.acesso).status, 401);
}

TEST(Codigos, CincoTentativasErradasGastamOCodigo) {
    const std::string email = "tentativas@kart.example";
    pedir("POST", "/auth/v1/signup", "{\"email\":\"" + email + "\",\"password\":\"senha123boa\"}");
    std::string certo = codigo_da_caixa(email);
    std::string errado = certo == "111111" ? "222222" : "111111";
    for (int i = 0; i < 5; ++i)
        pedir("POST", "/auth/v1/verify",
              "{\"type\":\"signup\",\"email\":\"" + email + "\",\"token\":\"" + errado + "\"}");
    auto r = pedir("POST", "/auth/v1/verify",
                   "{\"type\":\"signup\",\"email\":\"" + email + "\",\"token\":\"" + certo + "\"}");
    EXPECT_EQ(r.status, 403);
    // The code is kept only as a keyed digest.
    auto guardado =
        sql("SELECT hash FROM codigos c JOIN contas a ON a.id = c.conta "
            "WHERE a.email = $1",
            email);
    ASSERT_EQ(guardado.size(), 1u);
    EXPECT_EQ(guardado[0][0].as<std::string>().find(certo), std::string::npos);
}

TEST(Codigos, EntrarPorCodigoERecuperarASenha) {
    const std::string email = "esquecido@kart.example";
    conta_nova(email, "antiga123senha");
    auto liberar = [] { sql("UPDATE codigos SET criado = now() - interval '2 minutes'"); };
    liberar();
    ASSERT_EQ(
        pedir("POST", "/auth/v1/otp", "{\"email\":\"" + email + "\",\"create_user\":false}").status,
        200);
    auto porCodigo = pedir("POST", "/auth/v1/verify",
                           "{\"type\":\"email\",\"email\":\"" + email + "\",\"token\":\"" +
                               codigo_da_caixa(email) + "\"}");
    ASSERT_EQ(porCodigo.status, 200) << porCodigo.corpo;
    EXPECT_FALSE(ler_login(porCodigo).acesso.empty());

    liberar();
    ASSERT_EQ(pedir("POST", "/auth/v1/recover", "{\"email\":\"" + email + "\"}").status, 200);
    // A recovery code does not pass as a code of another kind.
    std::string codigo = codigo_da_caixa(email);
    EXPECT_EQ(pedir("POST", "/auth/v1/verify",
                    "{\"type\":\"email\",\"email\":\"" + email + "\",\"token\":\"" + codigo + "\"}")
                  .status,
              403);
    auto r =
        pedir("POST", "/auth/v1/verify",
              "{\"type\":\"recovery\",\"email\":\"" + email + "\",\"token\":\"" + codigo + "\"}");
    ASSERT_EQ(r.status, 200) << r.corpo;
    Login l = ler_login(r);
    EXPECT_EQ(pedir("PUT", "/auth/v1/user", R"({"password":"fraca"})", l.acesso).status, 422);
    EXPECT_EQ(pedir("PUT", "/auth/v1/user", R"({"password":"nova123senha"})", l.acesso).status,
              200);
    EXPECT_EQ(pedir("POST", "/auth/v1/token?grant_type=password",
                    "{\"email\":\"" + email + "\",\"password\":\"antiga123senha\"}")
                  .status,
              400);
    EXPECT_EQ(pedir("POST", "/auth/v1/token?grant_type=password",
                    "{\"email\":\"" + email + "\",\"password\":\"nova123senha\"}")
                  .status,
              200);
    // An unknown address gets the same answer, and no mail.
    EXPECT_EQ(pedir("POST", "/auth/v1/recover", R"({"email":"ninguem2@kart.example"})").status,
              200);
    EXPECT_EQ(sql("SELECT count(*) FROM saida_correio WHERE para = 'ninguem2@kart.example'")[0][0]
                  .as<int>(),
              0);
}

TEST(Codigos, EntrarPorCodigoNumaContaNaoConfirmadaDescartaASenhaDoCadastro) {
    // Someone signs up with another person's address and a password of their own.
    const std::string email = "vitima@kart.example";
    ASSERT_EQ(pedir("POST", "/auth/v1/signup",
                    "{\"email\":\"" + email + "\",\"password\":\"intruso123\"}")
                  .status,
              200);
    sql("UPDATE codigos SET criado = now() - interval '2 minutes'");
    // The owner of the address signs in with a code instead.
    ASSERT_EQ(
        pedir("POST", "/auth/v1/otp", "{\"email\":\"" + email + "\",\"create_user\":true}").status,
        200);
    auto r = pedir("POST", "/auth/v1/verify",
                   "{\"type\":\"email\",\"email\":\"" + email + "\",\"token\":\"" +
                       codigo_da_caixa(email) + "\"}");
    ASSERT_EQ(r.status, 200) << r.corpo;
    auto intruso = pedir("POST", "/auth/v1/token?grant_type=password",
                         "{\"email\":\"" + email + "\",\"password\":\"intruso123\"}");
    EXPECT_EQ(intruso.status, 400);
    EXPECT_EQ(intruso.json().texto("error_code"), "invalid_credentials");
}

// Someone else signs up the same address with a password of their own: whichever order the
// sign-ups come in, the password that survives the confirmation is one the mailbox's holder chose.
std::string cadastrar_senha(const std::string& email, const std::string& senha) {
    auto r =
        pedir("POST", "/auth/v1/signup",
              "{\"email\":" + json::texto(email) + ",\"password\":" + json::texto(senha) + "}");
    EXPECT_EQ(r.status, 200) << r.corpo;
    std::string codigo = codigo_da_caixa(email);
    // The next mail to the address may go out at once.
    sql("UPDATE codigos SET criado = now() - interval '2 minutes'");
    return codigo;
}

Resposta confirmar(const std::string& email, const std::string& tipo, const std::string& codigo) {
    return pedir("POST", "/auth/v1/verify",
                 "{\"type\":\"" + tipo + "\",\"email\":" + json::texto(email) + ",\"token\":\"" +
                     codigo + "\"}");
}

int entrar_com(const std::string& email, const std::string& senha, std::string* erro = nullptr) {
    auto r =
        pedir("POST", "/auth/v1/token?grant_type=password",
              "{\"email\":" + json::texto(email) + ",\"password\":" + json::texto(senha) + "}");
    if (erro) *erro = r.json().texto("error_code").value_or("");
    return r.status;
}

// Sign-ups of one address waiting at once give a guess no more chances: the wrong guesses that
// spend every code shrink with the number of codes waiting, so the codes compared with wrong
// guesses number five whether one sign-up waits or ten. The oldest waiting sign-up is the one a
// guess always meets.
TEST(Cadastro, CadastrosEsperandoNaoMultiplicamAsChancesDeAdivinhar) {
    struct Caso {
        int pendentes, erradas, resposta;
    } casos[] = {{1, 4, 200}, {1, 5, 403}, {2, 2, 200}, {2, 3, 403},
                 {10, 0, 200}, {10, 1, 403}};
    int n = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.pendentes) + " pendentes, " +
                     std::to_string(caso.erradas) + " erradas");
        const std::string email = "chances-" + std::to_string(n++) + "@kart.example";
        std::vector<std::string> codigos;
        for (int i = 0; i < caso.pendentes; ++i)
            codigos.push_back(cadastrar_senha(email, "senha123segura" + std::to_string(i)));
        std::string errado = "000000";
        while (std::find(codigos.begin(), codigos.end(), errado) != codigos.end())
            errado = std::to_string(std::stoi(errado) + 100001).substr(0, 6);
        for (int i = 0; i < caso.erradas; ++i)
            EXPECT_EQ(confirmar(email, "signup", errado).status, 403);
        EXPECT_EQ(confirmar(email, "signup", codigos.front()).status, caso.resposta);
    }
}

TEST(Cadastro, SegundoCadastroDoMesmoEnderecoNaoTrocaASenhaDoPrimeiro) {
    const std::string email = "vitima2@kart.example";
    std::string da_vitima = cadastrar_senha(email, "VictimPass111");
    std::string do_intruso = cadastrar_senha(email, "AttackerPass222");
    ASSERT_NE(da_vitima, do_intruso);
    // Before a confirmation no password signs in.
    EXPECT_EQ(entrar_com(email, "AttackerPass222"), 400);
    EXPECT_EQ(entrar_com(email, "VictimPass111"), 400);
    std::string erro;

    // The owner types the code of their own sign-up: it confirms their password, and only it.
    auto v = confirmar(email, "signup", da_vitima);
    ASSERT_EQ(v.status, 200) << v.corpo;
    EXPECT_EQ(entrar_com(email, "VictimPass111"), 200);
    EXPECT_EQ(entrar_com(email, "AttackerPass222", &erro), 400);
    EXPECT_EQ(erro, "invalid_credentials");
    // The other sign-up's code went with the confirmation.
    EXPECT_EQ(confirmar(email, "signup", do_intruso).status, 403);
    EXPECT_EQ(entrar_com(email, "AttackerPass222"), 400);
    // Its mail warned that another sign-up of the address was waiting.
    auto aviso =
        sql("SELECT corpo FROM saida_correio WHERE para = $1 ORDER BY id DESC LIMIT 1", email);
    EXPECT_NE(aviso[0][0].as<std::string>().find("outro pedido de cadastro"), std::string::npos);
}

TEST(Cadastro, RecuperacaoQueConfirmaAContaDescartaASenhaDeAntes) {
    const std::string email = "dona@kart.example";
    cadastrar_senha(email, "AttackerPass222");  // someone else, first
    ASSERT_EQ(pedir("POST", "/auth/v1/recover", "{\"email\":" + json::texto(email) + "}").status,
              200);
    auto r = confirmar(email, "recovery", codigo_da_caixa(email));
    ASSERT_EQ(r.status, 200) << r.corpo;
    std::string erro;
    EXPECT_EQ(entrar_com(email, "AttackerPass222", &erro), 400);
    EXPECT_EQ(erro, "invalid_credentials");
    // The owner, signed in by the recovery, chooses the password.
    Login l = ler_login(r);
    ASSERT_EQ(pedir("PUT", "/auth/v1/user", R"({"password":"DonaPass333"})", l.acesso).status, 200);
    EXPECT_EQ(entrar_com(email, "DonaPass333"), 200);
    EXPECT_EQ(entrar_com(email, "AttackerPass222"), 400);
}

TEST(Correio, ComandoConfiguradoRecebeAMensagemEACaixaFicaVazia) {
    auto arquivo = mundo().dados / "correio.txt";
    Config cfg = velmora_test::serverConfig(mundo().pg->conninfo(), mundo().dados);
    cfg.correio = "tee " + arquivo.string();
    Servidor outro(cfg);
    outro.iniciar();
    std::thread t([&] { outro.rodar(); });
    httplib::Client cli("127.0.0.1", outro.porta());
    auto r = cli.Post(
        "/auth/v1/signup",
        {{"apikey", outro.chave_publica()}, {"Authorization", "Bearer " + outro.chave_publica()}},
        R"({"email":"correio@kart.example","password":"senha123boa"})", "application/json");
    // The mail sender hands the message over right after the sign-up commits, and the outbox
    // keeps no row of it once delivered.
    std::stringstream ss;
    quando([&] {
        std::ifstream f(arquivo);
        ss = std::stringstream();
        ss << f.rdbuf();
        return ss.str().find("\n\n") != std::string::npos &&
               sql("SELECT 1 FROM saida_correio WHERE para = 'correio@kart.example'").empty();
    });
    outro.parar();
    t.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(ss.str().find("To: correio@kart.example"), std::string::npos);
    EXPECT_TRUE(std::regex_search(ss.str(), std::regex("[0-9]{6}")));
    EXPECT_EQ(sql("SELECT count(*) FROM saida_correio WHERE para = 'correio@kart.example'")[0][0]
                  .as<int>(),
              0);
}

TEST(Cadastro, SoPorConviteRecusaQuemNaoFoiConvidado) {
    sql("UPDATE config SET valor = 'convite' WHERE chave = 'cadastro'");
    auto r = pedir("POST", "/auth/v1/signup",
                   R"({"email":"intruso@kart.example","password":"senha123boa"})");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json().texto("msg"), "Database error saving new user");
    sql("INSERT INTO convites(email) VALUES ('convidado@kart.example')");
    auto ok = pedir("POST", "/auth/v1/signup",
                    R"({"email":"convidado@kart.example","password":"senha123boa"})");
    EXPECT_EQ(ok.status, 200) << ok.corpo;
    sql("UPDATE config SET valor = 'aberto' WHERE chave = 'cadastro'");
}

TEST(Chaves, PedidoSemAChavePublicaEhRecusado) {
    httplib::Client cli("127.0.0.1", mundo().servidor->porta());
    auto r = cli.Post("/auth/v1/signup", R"({"email":"x@kart.example","password":"senha123boa"})",
                      "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    // The secrets were generated into the data folder with mode 0600.
    auto st = std::filesystem::status(mundo().dados / "segredos" / "chave_token");
    EXPECT_EQ(st.permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
