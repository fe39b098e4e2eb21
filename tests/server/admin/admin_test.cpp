// Administrator procedures and functions with a second-level session, their audit rows, and the
// second-factor rules that keep a password alone from reaching them.
#include <ctime>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

// Calls a test server over HTTP as ordinary users and administrators do, then checks the replies
// and, where it matters, the rows left in the database. An administrator is an ordinary account
// that is promoted and then passes the second factor; both of its logins are kept, so a test can
// send one request at each level. Requests go through the rpc helper or straight to the auth and
// functions paths, and direct SQL reads or prepares what the replies do not show. Each test uses
// e-mail addresses of its own, so the accounts do not collide.
struct Admin {
    Login fraco, forte;
};

// Promotion goes straight to the database by its connection string, not through the server. The
// login taken before it stays as fraco, and the one returned by the second factor is forte; both
// belong to the same account.
Admin admin(const std::string& email) {
    Login l = conta_nova(email);
    EXPECT_TRUE(promover_admin(mundo().pg->conninfo(), email));
    return {l, segunda_etapa(l)};
}

// The body is sent as it stands, so callers must pass finished JSON and quote their own strings,
// mostly with json::texto.
Resposta rpc(const Login& l, const std::string& nome, const std::string& corpo) {
    return pedir("POST", "/rest/v1/rpc/" + nome, corpo, l.acesso);
}

TEST(Administracao, UsuarioComumEhRecusadoComMensagemEmPortugues) {
    Login l = conta_nova("comum@kart.example");
    const char* nomes[] = {"admin_usuarios", "admin_contas", "admin_convites",
                           "admin_auditoria_ler", "admin_registros"};
    for (const char* n : nomes) {
        auto r = rpc(l, n, "{}");
        EXPECT_EQ(r.status, 403) << n;
        EXPECT_EQ(r.json().texto("code"), "42501") << n;
        EXPECT_EQ(r.json().texto("message"), "só administradores podem fazer isso") << n;
    }
    // An unknown name gives 404 even to an ordinary user, so the 403 replies above come from
    // procedures that exist.
    EXPECT_EQ(rpc(l, "admin_inexistente", "{}").status, 404);
}

TEST(Administracao, PlanoPapelConfigEConvitesGravamEAuditam) {
    Admin a = admin("gerente@kart.example");
    Login alvo = conta_nova("cliente@kart.example");
    // Already quoted and escaped here, so it can be joined into the request bodies below without
    // quotes round it.
    std::string conta = json::texto(alvo.usuario);
    EXPECT_EQ(rpc(a.forte, "admin_definir_plano",
                  "{\"ate\":\"2099-01-01\",\"conta\":" + conta + ",\"plano\":\"pro\"}")
                  .status,
              200);
    // The refused plan must leave the earlier change whole: the account read below still has pro
    // and its 2099 end date, although this call sent a null date.
    EXPECT_EQ(rpc(a.forte, "admin_definir_plano",
                  "{\"ate\":null,\"conta\":" + conta + ",\"plano\":\"ouro\"}")
                  .status,
              400);
    EXPECT_EQ(
        rpc(a.forte, "admin_definir_papel", "{\"conta\":" + conta + ",\"papel\":\"admin\"}").status,
        200);
    // This reading is itself audited, and shows up as ver_usuario in the log checked at the end.
    auto u = rpc(a.forte, "admin_usuario", "{\"conta\":" + conta + "}").json();
    EXPECT_EQ(u.texto("plano"), "pro");
    EXPECT_EQ(u.texto("plano_ate"), "2099-01-01");
    EXPECT_EQ(u.texto("papel"), "admin");
    // The Pro plan's space is set in MB and reported in bytes: 51200 × 1048576 = 53687091200.
    EXPECT_EQ(u.campo("limite_bytes")->inteiro(), 51200LL * 1048576);

    EXPECT_EQ(rpc(a.forte, "admin_config_salvar", R"({"chave":"aviso_texto","valor":"Oi"})").status,
              200);
    // Two different refusals: a known numeric setting given text, then a key that is not among the
    // settings.
    EXPECT_EQ(
        rpc(a.forte, "admin_config_salvar", R"({"chave":"limite_pro_mb","valor":"x"})").status,
        400);
    EXPECT_EQ(rpc(a.forte, "admin_config_salvar", R"({"chave":"senha_root","valor":"1"})").status,
              400);
    // Settings reach ordinary accounts through their own profile, so this is read with the
    // customer's login and not the administrator's.
    auto perfil = rpc(alvo, "meu_perfil", "{}").json();
    EXPECT_EQ(perfil.campo("config")->texto("aviso_texto"), "Oi");

    EXPECT_EQ(rpc(a.forte, "admin_convidar", R"({"email":"  Novo@Kart.Example "})").status, 200);
    auto convites = rpc(a.forte, "admin_convites", "{}").json();
    // Fatal, because the next line indexes the first item. The address comes back trimmed and in
    // lower case.
    ASSERT_EQ(convites.itens.size(), 1u);
    EXPECT_EQ(convites.itens[0].texto("email"), "novo@kart.example");
    EXPECT_EQ(rpc(a.forte, "admin_convite_cancelar", R"({"email":"novo@kart.example"})").status,
              200);
    EXPECT_TRUE(rpc(a.forte, "admin_convites", "{}").json().itens.empty());

    auto log = rpc(a.forte, "admin_auditoria_ler", "{\"conta\":" + conta + ",\"limite\":200}");
    ASSERT_EQ(log.status, 200) << log.corpo;
    std::vector<std::string> acoes;
    for (const auto& linha : log.json().itens) {
        acoes.push_back(linha.texto("acao").value_or(""));
        EXPECT_EQ(linha.texto("admin_email"), "gerente@kart.example");
        EXPECT_EQ(linha.texto("conta_email"), "cliente@kart.example");
    }
    // Newest first, and only what was done to this account: the refused plan left no row, and the
    // settings and invitations are absent because the log was asked for one account.
    EXPECT_EQ(acoes, (std::vector<std::string>{"ver_usuario", "definir_papel", "definir_plano"}));
}

TEST(Administracao, DataFinalDoPlanoSoComoDataQueAindaNaoPassou) {
    Admin a = admin("planos@kart.example");
    Login alvo = conta_nova("assinante@kart.example");
    const std::string conta = json::texto(alvo.usuario);
    // Gives the UTC date a number of days before now, as a quoted JSON string like the literal
    // dates in the table: dia(0) is today, dia(2) the day before yesterday.
    auto dia = [](std::int64_t dias_atras) {
        const std::time_t t = agora_s() - dias_atras * 86400;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char s[16];
        std::strftime(s, sizeof s, "%Y-%m-%d", &tm);
        return json::texto(s);
    };
    // Reads the row afresh at each call. The coalesce turns a missing end date into a visible
    // marker that can be compared as text with the table's last column.
    auto guardada = [&] {
        return sql("SELECT plano, coalesce(plano_ate, '<nula>') FROM contas WHERE email = $1",
                   "assinante@kart.example");
    };
    // The rows run in order on one account, so a refused row expects the date stored by the last
    // accepted one. 2099-02-29 is refused because 2099 is not a leap year, while 2096-02-29 exists
    // and passes. Today is still accepted as an end date.
    struct Caso {
        std::string ate;       // the JSON value sent
        const char* mensagem;  // the refusal's message; nullptr: accepted
        const char* fica;      // the end date stored afterwards
    } casos[] = {
        {"\"2099-12-31\"", nullptr, "2099-12-31"},
        {"\"31/12/2099\"", "data final do plano inválida: use AAAA-MM-DD", "2099-12-31"},
        {"\"2099-02-29\"", "data final do plano inválida: use AAAA-MM-DD", "2099-12-31"},
        {"\"2099-13-01\"", "data final do plano inválida: use AAAA-MM-DD", "2099-12-31"},
        {"\"2099-12-31T12:00:00Z\"", "data final do plano inválida: use AAAA-MM-DD", "2099-12-31"},
        {"\"amanhã\"", "data final do plano inválida: use AAAA-MM-DD", "2099-12-31"},
        {"\"\"", "data final do plano inválida: use AAAA-MM-DD", "2099-12-31"},
        {"20991231", "data final do plano inválida: use AAAA-MM-DD", "2099-12-31"},
        {"\"2001-01-01\"", "a data final do plano já passou", "2099-12-31"},
        {dia(2), "a data final do plano já passou", "2099-12-31"},
        {"\"2096-02-29\"", nullptr, "2096-02-29"},
        {dia(0), nullptr, nullptr},
        {"null", nullptr, "<nula>"},
    };
    for (const Caso& c : casos) {
        // A refused change asks for the free plan: the account must stay Pro.
        const std::string plano = c.mensagem ? "\"gratis\"" : "\"pro\"";
        auto r = rpc(a.forte, "admin_definir_plano",
                     "{\"ate\":" + c.ate + ",\"conta\":" + conta + ",\"plano\":" + plano + "}");
        if (c.mensagem) {
            EXPECT_EQ(r.status, 400) << c.ate;
            EXPECT_EQ(r.json().texto("message"), std::string(c.mensagem)) << c.ate;
        } else {
            EXPECT_EQ(r.status, 200) << c.ate << " " << r.corpo;
        }
        // Without a fixed expected date, the one sent is used: substr(1, 10) skips the opening
        // quote and takes the ten characters of the date.
        const std::string fica = c.fica ? std::string(c.fica) : c.ate.substr(1, 10);
        EXPECT_EQ(guardada()[0][1].as<std::string>(), fica) << c.ate;
        EXPECT_EQ(guardada()[0][0].as<std::string>(), "pro") << c.ate;
    }
}

TEST(Administracao, ConfiguracoesTemFormaCertaEVazioTiraAChave) {
    Admin a = admin("configurador@kart.example");
    // Both parts are quoted as JSON strings, so even numeric settings are sent as text.
    auto salvar = [&](const std::string& chave, const std::string& valor) {
        return rpc(a.forte, "admin_config_salvar",
                   "{\"chave\":" + json::texto(chave) + ",\"valor\":" + json::texto(valor) + "}");
    };
    // The order matters: the last accepted value of a key is what the checks after the loop read,
    // cinza for aviso_cor and 2 for versao_minima. The text of 2001 characters is one over the
    // limit.
    struct Caso {
        const char* chave;
        std::string valor;
        int status;
        const char* mensagem;  // part of the refusal's message
    } casos[] = {
        {"aviso_cor", "roxo", 400, "laranja, vermelho ou cinza"},
        {"aviso_cor", "Vermelho", 400, "laranja, vermelho ou cinza"},
        {"aviso_cor", "vermelho", 200, ""},
        {"aviso_cor", "cinza", 200, ""},
        {"versao_minima", "1.2.x", 400, "números separados por pontos"},
        {"versao_minima", "1..2", 400, "números separados por pontos"},
        {"versao_minima", "1.2.", 400, "números separados por pontos"},
        {"versao_minima", " 1.2", 400, "números separados por pontos"},
        {"versao_minima", "v1.2", 400, "números separados por pontos"},
        {"versao_minima", "1.4.2", 200, ""},
        {"versao_minima", "2", 200, ""},
        {"cadastro", "talvez", 400, "convite ou aberto"},
        {"limite_pro_mb", "-5", 400, "número inteiro de MB"},
        {"aviso_texto", std::string(2001, 'a'), 400, "2000 caracteres"},
        {"aviso_texto", "Pista fechada amanhã", 200, ""},
    };
    for (const auto& c : casos) {
        auto r = salvar(c.chave, c.valor);
        EXPECT_EQ(r.status, c.status) << c.chave << " " << c.valor;
        // Accepted rows carry an empty message that is not compared.
        if (c.status == 400) {
            EXPECT_EQ(r.json().texto("code"), "P0001");
            EXPECT_NE(r.json().texto("message").value_or("").find(c.mensagem), std::string::npos)
                << r.corpo;
        }
    }
    // Returns a copy, because the parsed profile that campo points into ends with this lambda. A
    // profile without settings gives an empty value, whose lookups then find nothing.
    auto config = [&] {
        auto p = rpc(a.forte, "meu_perfil", "{}").json();
        return p.campo("config") ? *p.campo("config") : json::Valor{};
    };
    EXPECT_EQ(config().texto("aviso_cor"), "cinza");
    EXPECT_EQ(config().texto("versao_minima"), "2");
    // An empty value removes the setting; a plan's space then falls back to its default.
    EXPECT_EQ(salvar("versao_minima", "").status, 200);
    EXPECT_EQ(salvar("aviso_texto", "").status, 200);
    EXPECT_EQ(salvar("limite_gratis_mb", "").status, 200);
    // A removed setting must be absent from the profile, not present with an empty text.
    EXPECT_EQ(config().campo("versao_minima"), nullptr);
    EXPECT_EQ(config().campo("aviso_texto"), nullptr);
    EXPECT_EQ(config().campo("limite_gratis_mb"), nullptr);
    // Read on the administrator's own account, whose plan this test does not change: 1024 ×
    // 1048576 = 1073741824 bytes.
    EXPECT_EQ(rpc(a.forte, "meu_perfil", "{}").json().campo("limite_bytes")->inteiro(),
              1024LL * 1048576);
    EXPECT_EQ(salvar("limite_gratis_mb", "1024").status, 200);
    // Removing a setting is audited like saving one, with the empty value in the detail: three
    // empty saves above, three rows. The query is not limited to one administrator, so an empty
    // save elsewhere in the same database would change the count.
    EXPECT_EQ(sql("SELECT count(*) FROM auditoria WHERE acao = 'config_salvar' AND "
                  "detalhe->>'valor' = ''")[0][0]
                  .as<int>(),
              3);
}

TEST(Administracao, DesativarEncerraAsSessoesEImpedeEntrar) {
    Admin a = admin("porteiro@kart.example");
    Login alvo = conta_nova("bloqueado@kart.example");
    std::string corpo = "{\"acao\":\"desativar\",\"conta\":" + json::texto(alvo.usuario) + "}";
    // The same body is sent at both levels, weaker first: if the password-only session could
    // deactivate the account, this line would show it before the allowed call does the work.
    EXPECT_EQ(pedir("POST", "/functions/v1/admin-conta", corpo, a.fraco.acesso).status, 403);
    EXPECT_EQ(pedir("POST", "/functions/v1/admin-conta", corpo, a.forte.acesso).status, 200);
    // The access token issued before the deactivation stops working at once, without waiting for
    // it to expire.
    EXPECT_EQ(rpc(alvo, "meu_perfil", "{}").status, 401);
    auto entrar = pedir("POST", "/auth/v1/token?grant_type=password",
                        R"({"email":"bloqueado@kart.example","password":"senha123segura"})");
    // Signing in again is refused with 403, while renewing the old session gives 400 because that
    // session no longer exists.
    EXPECT_EQ(entrar.status, 403);
    auto renovar = pedir("POST", "/auth/v1/token?grant_type=refresh_token",
                         "{\"refresh_token\":" + json::texto(alvo.renovacao) + "}");
    EXPECT_EQ(renovar.status, 400);
    EXPECT_EQ(renovar.json().texto("error_code"), "session_not_found");
    EXPECT_EQ(pedir("POST", "/functions/v1/admin-inventada", "{}", a.forte.acesso).status, 404);
}

TEST(Administracao, ConviteSoParaEnderecoComFormaDeEmail) {
    Admin a = admin("convites-forma@kart.example");
    // The refused forms have an empty side, no dot in the domain, two at signs, an inner space, a
    // domain starting with a dot or angle brackets. Outer spaces are trimmed rather than refused,
    // and an accented letter before the at sign is allowed.
    const struct {
        const char* email;
        int status;
    } casos[] = {
        {"@", 400},
        {"a@", 400},
        {"@kart.example", 400},
        {"piloto@kart", 400},
        {"piloto@@kart.example", 400},
        {"pi loto@kart.example", 400},
        {"piloto@.example", 400},
        {"<piloto@kart.example>", 400},
        {"  Convidado.Forma@Kart.Example ", 200},
        {"joão@kart.example", 200},
    };
    for (const auto& c : casos) {
        auto r = rpc(a.forte, "admin_convidar", "{\"email\":" + json::texto(c.email) + "}");
        EXPECT_EQ(r.status, c.status) << c.email << " " << r.corpo;
        if (c.status == 400) {
            EXPECT_EQ(r.json().texto("message"), "e-mail inválido") << c.email;
            // The address is normalised as an accepted one would be, so a row stored by mistake is
            // found even if its spaces or capitals were changed on the way in.
            EXPECT_TRUE(
                sql("SELECT 1 FROM convites WHERE email = lower(trim($1))", c.email).empty())
                << c.email;
        }
    }
    EXPECT_EQ(sql("SELECT 1 FROM convites WHERE email = 'convidado.forma@kart.example'").size(),
              1u);
}

TEST(Administracao, AdministradorNaoTiraOProprioPapelNemDesativaAPropriaConta) {
    Admin a = admin("si-mesmo@kart.example");
    const std::string eu = json::texto(a.forte.usuario);
    // The strong session is used, so the 400 comes from the rule about one's own account and not
    // from a lack of rights, which would be 403.
    auto papel =
        rpc(a.forte, "admin_definir_papel", "{\"conta\":" + eu + ",\"papel\":\"usuario\"}");
    EXPECT_EQ(papel.status, 400);
    EXPECT_EQ(papel.json().texto("message"),
              "você não pode tirar o seu próprio papel de administrador");
    auto desativar = pedir("POST", "/functions/v1/admin-conta",
                           "{\"acao\":\"desativar\",\"conta\":" + eu + "}", a.forte.acesso);
    EXPECT_EQ(desativar.status, 400);
    EXPECT_EQ(desativar.json().texto("message"), "você não pode desativar a sua própria conta");
    // Nothing changed: still an administrator, still signed in, nothing audited as done.
    EXPECT_EQ(
        sql("SELECT papel FROM contas WHERE id = $1", a.forte.usuario)[0][0].as<std::string>(),
        "admin");
    EXPECT_EQ(sql("SELECT desativado::text FROM contas WHERE id = $1", a.forte.usuario)[0][0]
                  .as<std::string>(),
              "false");
    // Counted before the accepted calls below, since confirming one's own role goes through the
    // same procedure and could add a row for this account.
    EXPECT_EQ(sql("SELECT count(*) FROM auditoria WHERE conta = $1 AND acao IN "
                  "('definir_papel', 'desativar')",
                  a.forte.usuario)[0][0]
                  .as<int>(),
              0);
    // The refused deactivation must not have ended the caller's session either, so the same token
    // is used again.
    EXPECT_EQ(rpc(a.forte, "admin_contas", "{}").status, 200);
    // Confirming one's own role, and the same calls about another account, still work.
    EXPECT_EQ(
        rpc(a.forte, "admin_definir_papel", "{\"conta\":" + eu + ",\"papel\":\"admin\"}").status,
        200);
    // A second administrator gives the role removal something to take away, and shows that the
    // refusals above depend on whose account it is.
    Admin b = admin("outro-admin@kart.example");
    const std::string outro = json::texto(b.forte.usuario);
    EXPECT_EQ(rpc(a.forte, "admin_definir_papel", "{\"conta\":" + outro + ",\"papel\":\"usuario\"}")
                  .status,
              200);
    EXPECT_EQ(pedir("POST", "/functions/v1/admin-conta",
                    "{\"acao\":\"desativar\",\"conta\":" + outro + "}", a.forte.acesso)
                  .status,
              200);
}

TEST(Administracao, ConviteEhMandadoPorEmailEReenviadoEnquantoNaoForUsado) {
    Admin a = admin("convites-envio@kart.example");
    // Lists what the outbox holds for one address, oldest first, with the subject in column 0 and
    // the body in column 1. The address must be given in its stored form, trimmed and in lower
    // case.
    const auto mensagens = [](const std::string& email) {
        return sql("SELECT assunto, corpo FROM saida_correio WHERE para = $1 ORDER BY id", email);
    };
    ASSERT_EQ(rpc(a.forte, "admin_convidar", R"({"email":" Chamado@Kart.Example "})").status, 200);
    auto enviadas = mensagens("chamado@kart.example");
    ASSERT_EQ(enviadas.size(), 1u);
    EXPECT_EQ(enviadas[0][0].as<std::string>(), "Velmora: você recebeu um convite");
    EXPECT_NE(enviadas[0][1].as<std::string>().find("\"Criar conta\""), std::string::npos);
    // Invited again while unused: the message goes again and the invitation's date is the last
    // sending.
    sql("UPDATE convites SET criado = now() - interval '3 days' WHERE email = $1",
        "chamado@kart.example");
    ASSERT_EQ(rpc(a.forte, "admin_convidar", R"({"email":"chamado@kart.example"})").status, 200);
    EXPECT_EQ(mensagens("chamado@kart.example").size(), 2u);
    // The date was just moved three days back, so being less than a minute old proves that the
    // second invitation rewrote it.
    EXPECT_EQ(sql("SELECT (criado > now() - interval '1 minute')::text FROM convites WHERE email "
                  "= $1",
                  "chamado@kart.example")[0][0]
                  .as<std::string>(),
              "true");
    // An invitation already used, or an address that has an account, sends nothing.
    sql("UPDATE convites SET usado = now() WHERE email = $1", "chamado@kart.example");
    // Marking the invitation as used in the database stands for a finished sign-up, without
    // creating the account. That keeps this refusal apart from the next one, which is for an
    // address that has an account.
    auto usado = rpc(a.forte, "admin_convidar", R"({"email":"chamado@kart.example"})");
    EXPECT_EQ(usado.status, 400);
    EXPECT_EQ(usado.json().texto("message"), "esse convite já foi usado");
    conta_nova("ja-tem-conta@kart.example");
    auto existe = rpc(a.forte, "admin_convidar", R"({"email":"ja-tem-conta@kart.example"})");
    EXPECT_EQ(existe.status, 400);
    EXPECT_EQ(existe.json().texto("message"), "já existe uma conta com esse e-mail");
    // Still the two messages from before, so the refusal of the used invitation queued nothing.
    EXPECT_EQ(mensagens("chamado@kart.example").size(), 2u);
    EXPECT_TRUE(sql("SELECT 1 FROM convites WHERE email = 'ja-tem-conta@kart.example'").empty());
}

// The mail command fails at once, most times before the message is handed over: the invitations
// are made and listed all the same, their messages wait in the outbox and are tried again after a
// pause on the server's clock, and the server goes on answering.
TEST(Administracao, ConviteComCorreioQueFalhaEsperaNaCaixaETentaDeNovo) {
    Admin a = admin("convites-falha@kart.example");
    // Declared before the server that reads it, so it is destroyed after that server.
    RelogioFalso relogio;
    // A second server with its own mail command and clock. The administrator's token from the main
    // server is accepted here too, and the rows it writes are seen by the same sql helper.
    OutroServidor falha([&](Config& c) {
        c.correio = "false";
        c.relogio = relogio.funcao();
    });
    // The minimum over the pending messages reaches 1 only when every one of them has been tried,
    // not just the first. With no pending row min is null, which is read as 0.
    auto tentativas = [] {
        return sql("SELECT min(tentativas) FROM saida_correio WHERE pendente AND "
                   "para LIKE 'nao-saiu-%'")[0][0]
            .as<int>(0);
    };
    for (int i = 0; i < 40; ++i) {
        const std::string email = "nao-saiu-" + std::to_string(i) + "@kart.example";
        auto r = pedir_em(falha.alvo(), "POST", "/rest/v1/rpc/admin_convidar",
                          "{\"email\":" + json::texto(email) + "}", a.forte.acesso);
        // Each call must succeed although the mail command fails, because the reply does not
        // depend on the sending.
        ASSERT_EQ(r.status, 200) << r.corpo;
    }
    EXPECT_EQ(sql("SELECT count(*) FROM convites WHERE email LIKE 'nao-saiu-%'")[0][0].as<int>(),
              40);
    // Sending happens apart from the requests, so the count is awaited instead of read once.
    EXPECT_TRUE(quando([&] { return tentativas() == 1; }));
    // Moving the fake clock passes the pause between attempts without really waiting 30 s; the
    // second attempt is then due for all forty.
    relogio.avancar_s(30);
    EXPECT_TRUE(quando([&] { return tentativas() == 2; }));
    // Clears every pending message, not only this test's, so none is left waiting in the outbox.
    sql("DELETE FROM saida_correio WHERE pendente");
}

TEST(Administracao, ContaQueNuncaConfirmouOEmailDizIsso) {
    Admin a = admin("confirmacao-admin@kart.example");
    // Signs up and stops there, leaving the account unconfirmed; conta_nova below gives the
    // confirmed one to compare with.
    ASSERT_EQ(pedir("POST", "/auth/v1/signup",
                    R"({"email":"sem-codigo@kart.example","password":"senha123segura"})")
                  .status,
              200);
    Login feita = conta_nova("com-codigo@kart.example");
    // No login was obtained for the unconfirmed account, so its id is taken from the database.
    const std::string sem =
        sql("SELECT id FROM contas WHERE email = 'sem-codigo@kart.example'")[0][0]
            .as<std::string>();
    auto uma = rpc(a.forte, "admin_usuario", "{\"conta\":" + json::texto(sem) + "}").json();
    ASSERT_NE(uma.campo("confirmado"), nullptr);
    EXPECT_FALSE(uma.campo("confirmado")->logico);
    EXPECT_EQ(uma.texto("email"), "sem-codigo@kart.example");
    auto outra =
        rpc(a.forte, "admin_usuario", "{\"conta\":" + json::texto(feita.usuario) + "}").json();
    EXPECT_TRUE(outra.campo("confirmado")->logico);
    // The list may hold other accounts, so only these two are checked. Counting them keeps the
    // loop from passing when neither is listed.
    int vistas = 0;
    for (const auto& linha : rpc(a.forte, "admin_usuarios", "{}").json().itens) {
        const std::string email = linha.texto("email").value_or("");
        if (email == "sem-codigo@kart.example" || email == "com-codigo@kart.example") {
            ++vistas;
            ASSERT_NE(linha.campo("confirmado"), nullptr) << email;
            EXPECT_EQ(linha.campo("confirmado")->logico, email == "com-codigo@kart.example");
            EXPECT_TRUE(linha.texto("usuario").has_value()) << email;
        }
    }
    EXPECT_EQ(vistas, 2);
}

TEST(Administracao, RegistrosDeOutraContaVemEmPaginas) {
    Admin a = admin("leitor@kart.example");
    Login alvo = conta_nova("lido@kart.example");
    // The batch is built by hand: every change but the first is preceded by a comma, and the
    // closing brackets are added when it is sent. It holds five records, p0 to p4.
    std::string lote = "{\"mudancas\":[";
    for (int i = 0; i < 5; ++i)
        lote += (i ? "," : "") + mudanca("pistas", "p" + std::to_string(i), 1, "n", "1", 2);
    ASSERT_EQ(rpc(alvo, "sync_enviar", lote + "]}").status, 200);
    auto p1 = rpc(a.forte, "admin_registros",
                  "{\"conta\":" + json::texto(alvo.usuario) + ",\"desde\":0,\"limite\":3}")
                  .json();
    // Five records in pages of three: the first page has three and says there are more, the second
    // has the other two and says there are none.
    EXPECT_EQ(p1.campo("mudancas")->itens.size(), 3u);
    EXPECT_TRUE(p1.campo("mais")->logico);
    // The first page's ate is sent back as desde. It must exclude what was already delivered, or
    // the second page would repeat a record and not have exactly two.
    auto p2 = rpc(a.forte, "admin_registros",
                  "{\"conta\":" + json::texto(alvo.usuario) + ",\"desde\":" +
                      std::to_string(*p1.campo("ate")->inteiro()) + ",\"limite\":3}")
                  .json();
    EXPECT_EQ(p2.campo("mudancas")->itens.size(), 2u);
    EXPECT_FALSE(p2.campo("mais")->logico);
    EXPECT_EQ(rpc(a.forte, "admin_registros", R"({"conta":"nao-e-uuid"})").status, 400);
}

TEST(SegundaEtapa, SoSenhaNaoCadastraOutroAutenticadorNemRemoveOVerificado) {
    Login l = conta_nova("duplo@kart.example");
    // Passing the second factor also registers an authenticator on the account, which is the one
    // the weaker session tries to add to and remove below.
    Login forte = segunda_etapa(l);
    // Another password-only session of the same account.
    auto outra = pedir("POST", "/auth/v1/token?grant_type=password",
                       R"({"email":"duplo@kart.example","password":"senha123segura"})");
    Login fraco = ler_login(outra);
    auto criar = pedir("POST", "/auth/v1/factors",
                       R"({"factor_type":"totp","friendly_name":"Ladrão"})", fraco.acesso);
    EXPECT_EQ(criar.status, 403);
    EXPECT_EQ(criar.json().texto("error_code"), "insufficient_aal");
    auto usuario = pedir("GET", "/auth/v1/user", "", fraco.acesso).json();
    auto fatores = usuario.campo("factors");
    // Still one factor, so the refused creation left nothing behind, not even an unverified entry.
    // The weaker session may list the factors although it cannot change them.
    ASSERT_EQ(fatores->itens.size(), 1u);
    std::string id = *fatores->itens[0].texto("id");
    EXPECT_EQ(pedir("DELETE", "/auth/v1/factors/" + id, "", fraco.acesso).status, 403);
    // The same name twice is a conflict, even for a second-level session.
    auto repetido = pedir("POST", "/auth/v1/factors",
                          R"({"factor_type":"totp","friendly_name":"Velmora"})", forte.acesso);
    EXPECT_EQ(repetido.status, 422);
    EXPECT_EQ(repetido.json().texto("error_code"), "mfa_factor_name_conflict");
    // The same request that gave 403 above, now from the second-level session.
    EXPECT_EQ(pedir("DELETE", "/auth/v1/factors/" + id, "", forte.acesso).status, 200);
    // With its only factor gone the account no longer reports a second step, and the token used to
    // remove it still works.
    EXPECT_FALSE(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", forte.acesso)
                     .json()
                     .campo("segunda_etapa")
                     ->logico);
}

TEST(SegundaEtapa, CodigoErradoOuReusadoEhRecusado) {
    Login l = conta_nova("codigo@kart.example");
    auto f = pedir("POST", "/auth/v1/factors",
                   R"({"factor_type":"totp","friendly_name":"Velmora"})", l.acesso)
                 .json();
    std::string id = *f.texto("id");
    std::string segredo = *f.campo("totp")->texto("secret");
    EXPECT_NE(f.campo("totp")->texto("uri")->find("otpauth://totp/"), std::string::npos);
    // Asks for a new challenge at each call, so the attempts below differ only in the code and not
    // in a challenge already spent.
    auto desafio = [&] {
        return *pedir("POST", "/auth/v1/factors/" + id + "/challenge", "{}", l.acesso)
                    .json()
                    .texto("id");
    };
    auto verificar = [&](const std::string& d, const std::string& codigo) {
        return pedir("POST", "/auth/v1/factors/" + id + "/verify",
                     "{\"challenge_id\":" + json::texto(d) + ",\"code\":\"" + codigo + "\"}",
                     l.acesso);
    };
    std::string certo = codigo_totp(segredo);
    // Picks a code sure to differ from the right one, even in the rare case where the right one is
    // all zeros.
    std::string errado = certo == "000000" ? "111111" : "000000";
    auto r = verificar(desafio(), errado);
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.json().texto("error_code"), "mfa_verification_failed");
    // The right code is accepted after a wrong attempt, so a failure does not use up the time
    // step.
    EXPECT_EQ(verificar(desafio(), certo).status, 200);
    auto reuso = verificar(desafio(), certo);
    EXPECT_EQ(reuso.status, 422);  // the same step never counts twice
    // This code has already been used as well, yet the error is about the challenge, so an unknown
    // challenge is reported ahead of the code.
    EXPECT_EQ(verificar("00000000-0000-4000-8000-000000000000", certo).json().texto("error_code"),
              "mfa_challenge_expired");
    // Another account's factor is answered as if it did not exist, with 404 and not 403, so the
    // reply does not reveal that the id is real.
    Login alheio = conta_nova("alheio-fator@kart.example");
    EXPECT_EQ(pedir("POST", "/auth/v1/factors/" + id + "/challenge", "{}", alheio.acesso).status,
              404);
}

}  // namespace
