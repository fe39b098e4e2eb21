// Account protection as an attacker with a password, a stolen refresh token or a list of
// addresses would try it: guessing the second factor across challenges, changing the password or
// deleting the account with the password alone, sign-out scopes, telling accounts apart from
// unknown addresses, locking an owner out from elsewhere, hashing inside a transaction, the
// refresh grace, lifetimes and rate, another session's challenge, other spellings of a token, and
// the cleaning of rows past their use.
#include <atomic>
#include <future>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

const std::string kSenha = "senha123segura";

Login entrar(const Alvo& alvo, const std::string& email, const std::string& senha = kSenha) {
    auto r =
        pedir_em(alvo, "POST", "/auth/v1/token?grant_type=password",
                 "{\"email\":" + json::texto(email) + ",\"password\":" + json::texto(senha) + "}");
    EXPECT_EQ(r.status, 200) << r.corpo;
    return ler_login(r);
}

// A six-digit code that no step near the time accepts.
std::string codigo_errado(const std::string& segredo, std::int64_t em) {
    for (int n = 0;; ++n) {
        char b[16];
        std::snprintf(b, sizeof b, "%06d", (123456 + n) % 1000000);
        bool vale = false;
        for (int d = -2; d <= 2; ++d) vale |= codigo_totp(segredo, d, em) == b;
        if (!vale) return b;
    }
}

// The second factor of a password-only session: failures add up across challenges and lock the
// factor for a while; a session may not create challenges without end.
TEST(SegundaEtapa, ErrosSomadosEntreDesafiosBloqueiamOFatorPorUmTempo) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) { c.relogio = relogio.funcao(); });
    Alvo a = s.alvo();
    const std::string email = "adivinha@kart.example";
    Login l = conta_nova_em(a, email);
    Fator f = cadastrar_fator(a, l);
    ASSERT_EQ(verificar_fator(a, l, f.id, desafio(a, l, f.id),
                              codigo_totp(f.segredo, 0, relogio.segundos()))
                  .status,
              200);
    Login ladrao = entrar(a, email);  // knows the password, not the authenticator
    std::string errado = codigo_errado(f.segredo, relogio.segundos());
    for (int i = 0; i < 5; ++i) {
        auto r = verificar_fator(a, ladrao, f.id, desafio(a, ladrao, f.id), errado);
        EXPECT_EQ(r.status, 422) << i;
    }
    // Even the right code of the next step is refused now, whatever the challenge.
    std::string certo = codigo_totp(f.segredo, 1, relogio.segundos());
    auto bloqueado = verificar_fator(a, ladrao, f.id, desafio(a, ladrao, f.id), certo);
    EXPECT_EQ(bloqueado.status, 429) << bloqueado.corpo;
    // The lock holds for the owner too, then ends.
    relogio.avancar_s(16 * 60);
    auto depois = verificar_fator(a, ladrao, f.id, desafio(a, ladrao, f.id),
                                  codigo_totp(f.segredo, 0, relogio.segundos()));
    EXPECT_EQ(depois.status, 200) << depois.corpo;
}

TEST(SegundaEtapa, ErrosEmVariosFatoresSomamNaConta) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) { c.relogio = relogio.funcao(); });
    Alvo a = s.alvo();
    const std::string email = "tres-fatores@kart.example";
    Login l = conta_nova_em(a, email);
    std::vector<Fator> fatores;
    Login forte = l;
    for (int i = 0; i < 3; ++i) {
        Fator f = cadastrar_fator(a, forte, "App " + std::to_string(i));
        auto v = verificar_fator(a, forte, f.id, desafio(a, forte, f.id),
                                 codigo_totp(f.segredo, 0, relogio.segundos()));
        ASSERT_EQ(v.status, 200) << v.corpo;
        forte = ler_login(v);
        fatores.push_back(f);
    }
    Login ladrao = entrar(a, email);
    const int tentativas[] = {4, 4, 2};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < tentativas[i]; ++k)
            EXPECT_EQ(verificar_fator(a, ladrao, fatores[size_t(i)].id,
                                      desafio(a, ladrao, fatores[size_t(i)].id),
                                      codigo_errado(fatores[size_t(i)].segredo, relogio.segundos()))
                          .status,
                      422);
    // The next step's code of a factor that failed only four times.
    auto r = verificar_fator(a, ladrao, fatores[0].id, desafio(a, ladrao, fatores[0].id),
                             codigo_totp(fatores[0].segredo, 1, relogio.segundos()));
    EXPECT_EQ(r.status, 429) << r.corpo;
}

TEST(SegundaEtapa, UmaSessaoNaoCriaDesafiosSemFim) {
    Login l = conta_nova("desafios@kart.example");
    Fator f = cadastrar_fator(padrao(), l);
    int aceitos = 0, status = 0;
    for (int i = 0; i < 100; ++i) {
        status = pedir("POST", "/auth/v1/factors/" + f.id + "/challenge", "{}", l.acesso).status;
        if (status != 200) break;
        ++aceitos;
    }
    EXPECT_EQ(aceitos, 20);
    EXPECT_EQ(status, 429);
}

TEST(Conta, SoSenhaNaoTrocaASenhaNemExcluiUmaContaComFatorVerificado) {
    const std::string email = "protegida@kart.example";
    Login l = conta_nova(email);
    Login forte = segunda_etapa(l);
    Login fraco = entrar(padrao(), email);
    auto troca = pedir("PUT", "/auth/v1/user", R"({"password":"roubada123senha"})", fraco.acesso);
    EXPECT_EQ(troca.status, 403);
    EXPECT_EQ(troca.json().texto("error_code"), "insufficient_aal");
    EXPECT_NE(troca.json().texto("msg").value_or("").find("segunda etapa"), std::string::npos);
    auto exclui = pedir("POST", "/functions/v1/excluir-conta",
                        "{\"email\":" + json::texto(email) + "}", fraco.acesso);
    EXPECT_EQ(exclui.status, 403);
    EXPECT_EQ(exclui.json().texto("code"), "42501");
    EXPECT_NE(exclui.json().texto("message").value_or("").find("segunda etapa"), std::string::npos);
    // Nothing changed: the old password still signs in and the account is there.
    entrar(padrao(), email);
    // The second-level session may change it.
    EXPECT_EQ(pedir("PUT", "/auth/v1/user", R"({"password":"nova123senha"})", forte.acesso).status,
              200);
}

TEST(Conta, TrocarASenhaEncerraAsOutrasSessoes) {
    const std::string email = "troca@kart.example";
    Login a = conta_nova(email);
    Login b = entrar(padrao(), email);
    ASSERT_EQ(pedir("PUT", "/auth/v1/user", R"({"password":"outra123senha"})", a.acesso).status,
              200);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", a.acesso).status, 200);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", b.acesso).status, 401);
    auto r = pedir("POST", "/auth/v1/token?grant_type=refresh_token",
                   "{\"refresh_token\":" + json::texto(b.renovacao) + "}");
    EXPECT_EQ(r.status, 400);
}

TEST(Sair, EscopoGlobalLocalEOutros) {
    struct Caso {
        std::string escopo;
        bool quem_sai, outras;  // which sessions still work afterwards
    } casos[] = {{"local", false, true}, {"others", true, false}, {"global", false, false}};
    int n = 0;
    for (const auto& c : casos) {
        std::string email = "sair" + std::to_string(n++) + "@kart.example";
        Login a = conta_nova(email);
        Login b = entrar(padrao(), email);
        Login d = entrar(padrao(), email);
        Login vizinho = conta_nova("vizinho" + std::to_string(n) + "@kart.example");
        EXPECT_EQ(pedir("POST", "/auth/v1/logout?scope=" + c.escopo, "", a.acesso).status, 204);
        auto vale = [](const Login& l) {
            return pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status == 200;
        };
        EXPECT_EQ(vale(a), c.quem_sai) << c.escopo;
        EXPECT_EQ(vale(b), c.outras) << c.escopo;
        EXPECT_EQ(vale(d), c.outras) << c.escopo;
        EXPECT_TRUE(vale(vizinho)) << c.escopo;
    }
    Login x = conta_nova("escopo-ruim@kart.example");
    EXPECT_EQ(pedir("POST", "/auth/v1/logout?scope=todas", "", x.acesso).status, 400);
}

// The answers an outsider sees, for an address with an account and one without.
TEST(Contas, ContaExistenteEEnderecoDesconhecidoTemAsMesmasRespostas) {
    const std::string existe = "existe@kart.example", nao = "ninguem-aqui@kart.example";
    conta_nova(existe);
    sql("UPDATE codigos SET criado = now() - interval '2 minutes'");
    auto resumo = [](const Resposta& r) {
        std::string s = std::to_string(r.status) + " " + r.json().texto("error_code").value_or("");
        auto v = r.json();
        for (const auto& [k, _] : v.membros) s += " " + k;
        return s;
    };
    auto sequencia = [&](const std::string& email) {
        std::vector<std::string> s;
        std::string e = json::texto(email);
        s.push_back(resumo(pedir("POST", "/auth/v1/recover", "{\"email\":" + e + "}")));
        s.push_back(resumo(pedir("POST", "/auth/v1/recover", "{\"email\":" + e + "}")));
        return s;
    };
    EXPECT_EQ(sequencia(existe), sequencia(nao));

    // Sign-up of a taken address looks like a new sign-up; the owner hears of it by mail.
    sql("UPDATE codigos SET criado = now() - interval '2 minutes'");
    sql("DELETE FROM saida_correio");
    auto cadastro = [&](const std::string& email) {
        auto r = pedir("POST", "/auth/v1/signup",
                       "{\"email\":" + json::texto(email) + ",\"password\":\"outra123senha\"}");
        auto u = r.json();
        std::string s =
            resumo(r) + " " + u.texto("email").value_or("") + " " +
            (u.campo("email_confirmed_at") && u.campo("email_confirmed_at")->e_nulo() ? "nulo"
                                                                                      : "?");
        size_t i = s.find(email);
        return i == std::string::npos ? s : s.substr(0, i) + s.substr(i + email.size());
    };
    std::string novo = "novo-aqui@kart.example";
    EXPECT_EQ(cadastro(existe), cadastro(novo));
    EXPECT_EQ(cadastro(existe), cadastro(novo));  // and again within the minute: both limited
    auto aviso = sql("SELECT corpo FROM saida_correio WHERE para = $1", existe);
    ASSERT_EQ(aviso.size(), 1u);
    EXPECT_NE(aviso[0][0].as<std::string>().find("já existe uma conta"), std::string::npos);
    // The account keeps its password.
    entrar(padrao(), existe);

    // Many wrong passwords: the same answer, lockout included.
    auto erros = [&](const std::string& email) {
        std::vector<std::string> s;
        for (int i = 0; i < 12; ++i)
            s.push_back(
                resumo(pedir("POST", "/auth/v1/token?grant_type=password",
                             "{\"email\":" + json::texto(email) + ",\"password\":\"errada123\"}")));
        return s;
    };
    auto a = erros(existe);
    EXPECT_EQ(a, erros(nao));
    EXPECT_EQ(a.back().substr(0, 3), "429");
}

TEST(Entrada, ErrosDeUmEnderecoNaoTrancamODonoEmOutro) {
    const std::string email = "dono@kart.example";
    conta_nova(email);
    std::string errada = "{\"email\":" + json::texto(email) + ",\"password\":\"errada123\"}";
    std::string certa = "{\"email\":" + json::texto(email) + ",\"password\":\"" + kSenha + "\"}";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(
            pedir_de("127.0.0.20", "POST", "/auth/v1/token?grant_type=password", errada).status,
            400);
    EXPECT_EQ(pedir_de("127.0.0.20", "POST", "/auth/v1/token?grant_type=password", certa).status,
              429);
    EXPECT_EQ(pedir_de("127.0.0.21", "POST", "/auth/v1/token?grant_type=password", certa).status,
              200);
}

TEST(Entrada, UmEnderecoQueErraEmMuitasContasEhLimitado) {
    int ultimo = 0, tentativas = 0;
    for (int i = 0; i < 200 && ultimo != 429; ++i, ++tentativas)
        ultimo = pedir_de("127.0.0.22", "POST", "/auth/v1/token?grant_type=password",
                          "{\"email\":\"conta" + std::to_string(i) +
                              "@kart.example\",\"password\":\"errada123\"}")
                     .status;
    EXPECT_EQ(ultimo, 429);
    EXPECT_LE(tentativas, 51);
    // Another address is not affected.
    EXPECT_EQ(pedir_de("127.0.0.23", "POST", "/auth/v1/token?grant_type=password",
                       R"({"email":"conta0@kart.example","password":"errada123"})")
                  .status,
              400);
}

TEST(Entrada, SenhaEhConferidaForaDeQualquerTransacao) {
    // Slow hashing makes any transaction held across it plain to see.
    OutroServidor s([](Config& c) { c.iteracoes = 1500000; });
    Alvo a = s.alvo();
    std::atomic<bool> fim{false};
    int longas = 0;
    std::thread t([&] {
        auto r = pedir_em(a, "POST", "/auth/v1/signup",
                          R"({"email":"lento@kart.example","password":"senha123lenta"})");
        EXPECT_EQ(r.status, 200);
        auto v = pedir_em(a, "POST", "/auth/v1/verify",
                          R"({"type":"signup","email":"lento@kart.example","token":")" +
                              codigo_da_caixa("lento@kart.example") + "\"}");
        EXPECT_EQ(v.status, 200) << v.corpo;
        auto e = pedir_em(a, "POST", "/auth/v1/token?grant_type=password",
                          R"({"email":"lento@kart.example","password":"senha123lenta"})");
        EXPECT_EQ(e.status, 200);
        auto x = pedir_em(a, "POST", "/auth/v1/token?grant_type=password",
                          R"({"email":"lento@kart.example","password":"errada123lenta"})");
        EXPECT_EQ(x.status, 400);
        fim = true;
    });
    pqxx::connection c(mundo().pg->conninfo());
    while (!fim) {
        pqxx::nontransaction w(c);
        longas += w.exec(
                       "SELECT count(*) FROM pg_stat_activity WHERE state = "
                       "'idle in transaction' AND state_change < now() - interval '300 ms'")[0][0]
                      .as<int>();
    }
    t.join();
    EXPECT_EQ(longas, 0);
}

TEST(Renovacao, ReusoNaGracaDevolveOFilhoAtualSemNovaCadeia) {
    Login l = conta_nova("graca@kart.example");
    auto renovar = [](const std::string& token) {
        auto r = pedir("POST", "/auth/v1/token?grant_type=refresh_token",
                       "{\"refresh_token\":" + json::texto(token) + "}");
        EXPECT_EQ(r.status, 200) << r.corpo;
        return ler_login(r);
    };
    Login a = renovar(l.renovacao);
    Login b = renovar(l.renovacao);
    EXPECT_EQ(a.renovacao, b.renovacao);
    // Only this account's tokens: the program's other tests share the database.
    auto tokens = [] {
        return sql("SELECT count(*) FROM renovacoes r JOIN sessoes s ON s.id = r.sessao "
                   "JOIN contas c ON c.id = s.conta WHERE c.email = 'graca@kart.example'")[0][0]
            .as<int>();
    };
    EXPECT_EQ(tokens(), 2);
    // After the child was used in turn, the first token still answers with the newest one.
    Login c = renovar(a.renovacao);
    EXPECT_NE(c.renovacao, a.renovacao);
    EXPECT_EQ(renovar(l.renovacao).renovacao, c.renovacao);
    EXPECT_EQ(renovar(a.renovacao).renovacao, c.renovacao);
    EXPECT_EQ(tokens(), 3);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", c.acesso).status, 200);
}

TEST(Renovacao, TokenDeRenovacaoESessaoTemPrazo) {
    Login l = conta_nova("prazo@kart.example");
    auto renovar = [](const std::string& token) {
        return pedir("POST", "/auth/v1/token?grant_type=refresh_token",
                     "{\"refresh_token\":" + json::texto(token) + "}");
    };
    // A refresh token left unused past its lifetime no longer renews.
    sql("UPDATE renovacoes SET criado = now() - interval '61 days'");
    auto velho = renovar(l.renovacao);
    EXPECT_EQ(velho.status, 400);
    EXPECT_EQ(velho.json().texto("error_code"), "session_expired");

    // A session past its lifetime ends, however recently it was renewed.
    Login m = conta_nova("prazo2@kart.example");
    ASSERT_EQ(renovar(m.renovacao).status, 200);
    Login n = ler_login(renovar(m.renovacao));
    sql("UPDATE sessoes SET criado = now() - interval '366 days' WHERE conta = $1", m.usuario);
    auto r = renovar(n.renovacao);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json().texto("error_code"), "session_expired");
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", n.acesso).status, 401);
}

// A challenge belongs to the session that asked for it: another session of the account, one that
// knows only the password, cannot answer it, even with the right code.
TEST(SegundaEtapa, DesafioDeUmaSessaoNaoServeAOutra) {
    const std::string email = "desafio-alheio@kart.example";
    Login dono = conta_nova(email);
    Fator f = cadastrar_fator(padrao(), dono);
    auto v = verificar_fator(padrao(), dono, f.id, desafio(padrao(), dono, f.id),
                             codigo_totp(f.segredo));
    ASSERT_EQ(v.status, 200) << v.corpo;
    Login ladrao = entrar(padrao(), email);
    std::string do_dono = desafio(padrao(), dono, f.id);
    auto r = verificar_fator(padrao(), ladrao, f.id, do_dono, codigo_totp(f.segredo, 1));
    EXPECT_EQ(r.status, 422) << r.corpo;
    EXPECT_EQ(r.json().texto("error_code"), "mfa_challenge_expired");
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", ladrao.acesso)
                  .json()
                  .campo("segunda_etapa")
                  ->logico,
              false);
    // The challenge is still the owner's to answer.
    EXPECT_EQ(verificar_fator(padrao(), dono, f.id, do_dono, codigo_totp(f.segredo, 1)).status,
              200);
}

// The signature's last base64url character carries bits past its last byte; only the spelling
// with those bits zero is the token.
TEST(Tokens, AssinaturaSoTemUmaGrafia) {
    Login l = conta_nova("grafias@kart.example");
    const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const size_t v = alfabeto.find(l.acesso.back());
    ASSERT_NE(v, std::string::npos);
    ASSERT_EQ(l.acesso.size() - l.acesso.rfind('.') - 1, 43u);  // 32 bytes: 2 bits to spare
    for (size_t sobra = 1; sobra < 4; ++sobra) {
        std::string outra = l.acesso;
        outra.back() = alfabeto[v ^ sobra];
        EXPECT_EQ(pedir("GET", "/auth/v1/user", "", outra).status, 401) << outra.back();
    }
    EXPECT_EQ(pedir("GET", "/auth/v1/user", "", l.acesso).status, 200);
}

Resposta renovar_em(const Alvo& a, const std::string& token) {
    return pedir_em(a, "POST", "/auth/v1/token?grant_type=refresh_token",
                    "{\"refresh_token\":" + json::texto(token) + "}");
}

// Each renewal leaves a row behind: a session makes at most 30 tokens a quarter of an hour (its
// sign-in's among them), then waits.
TEST(Renovacao, UmaSessaoRenovaPoucasVezesPorQuartoDeHora) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) { c.relogio = relogio.funcao(); });
    Alvo a = s.alvo();
    Login l = conta_nova_em(a, "renova-muito@kart.example");
    std::string token = l.renovacao;
    int aceitas = 0;
    Resposta recusa;
    for (int i = 0; i < 40; ++i) {
        auto r = renovar_em(a, token);
        if (r.status != 200) {
            recusa = r;
            break;
        }
        token = ler_login(r).renovacao;
        ++aceitas;
    }
    EXPECT_EQ(aceitas, 29);
    EXPECT_EQ(recusa.status, 429) << recusa.corpo;
    EXPECT_EQ(recusa.json().texto("error_code"), "over_request_rate_limit");
    relogio.avancar_s(16 * 60);
    EXPECT_EQ(renovar_em(a, token).status, 200);
}

// Rows past their use go in the periodic cleaning, which a request starts once ten minutes of
// the server's clock have passed; rows still in use stay. Times are moved back where a row had
// to wait longer.
TEST(Limpeza, LinhasQuePassaramDoUsoSaoApagadasEAsEmUsoFicam) {
    RelogioFalso relogio;
    OutroServidor s([&](Config& c) { c.relogio = relogio.funcao(); });
    Alvo a = s.alvo();
    auto contar = [](const std::string& consulta, const std::string& p = "") {
        return sql(consulta, p)[0][0].as<int>();
    };
    // In use: a session, its current and its just replaced tokens, a fresh challenge, its mail.
    Login viva = conta_nova_em(a, "limpa-viva@kart.example");
    auto r = renovar_em(a, viva.renovacao);
    ASSERT_EQ(r.status, 200);
    viva = ler_login(r);
    Fator f = cadastrar_fator(a, viva);
    desafio(a, viva, f.id);

    // Ended two days ago: a session, its tokens, its spent code, its old mail.
    Login velha = conta_nova_em(a, "limpa-velha@kart.example");
    ASSERT_EQ(pedir_em(a, "POST", "/auth/v1/logout", "", velha.acesso).status, 204);
    sql("UPDATE sessoes SET criado = criado - interval '2 days' WHERE conta = $1", velha.usuario);
    sql("UPDATE renovacoes SET criado = criado - interval '2 days', usado_em = usado_em - "
        "interval '2 days' WHERE sessao IN (SELECT id FROM sessoes WHERE conta = $1)",
        velha.usuario);
    sql("UPDATE codigos SET criado = criado - interval '2 hours' WHERE conta = $1", velha.usuario);
    sql("UPDATE saida_correio SET em = em - interval '8 days' WHERE para = $1",
        "limpa-velha@kart.example");
    // A challenge of twenty minutes ago.
    std::string velho = desafio(a, viva, f.id);
    sql("UPDATE desafios SET criado = criado - 1200 WHERE id = $1", velho);
    // A sign-up never confirmed, two days old, and the mail rate of an unknown address.
    ASSERT_EQ(pedir_em(a, "POST", "/auth/v1/signup",
                       R"({"email":"limpa-nunca@kart.example","password":"senha123nunca"})")
                  .status,
              200);
    sql("UPDATE contas SET criado = now() - interval '2 days' WHERE email = $1",
        "limpa-nunca@kart.example");
    sql("UPDATE codigos SET criado = now() - interval '2 days', expira = now() - interval '2 days' "
        "WHERE conta = (SELECT id FROM contas WHERE email = $1)",
        "limpa-nunca@kart.example");
    ASSERT_EQ(
        pedir_em(a, "POST", "/auth/v1/recover", R"({"email":"limpa-ninguem@kart.example"})").status,
        200);
    sql("UPDATE envios SET criado = criado - interval '2 hours'");

    relogio.avancar_s(11 * 60);
    ASSERT_EQ(pedir_em(a, "POST", "/rest/v1/rpc/meu_perfil", "{}", viva.acesso).status, 200);

    const std::string de_conta = " WHERE conta = (SELECT id FROM contas WHERE email = $1)";
    EXPECT_EQ(contar("SELECT count(*) FROM sessoes" + de_conta, "limpa-velha@kart.example"), 0);
    EXPECT_EQ(contar("SELECT count(*) FROM codigos" + de_conta, "limpa-velha@kart.example"), 0);
    EXPECT_EQ(
        contar("SELECT count(*) FROM saida_correio WHERE para = $1", "limpa-velha@kart.example"),
        0);
    EXPECT_EQ(contar("SELECT count(*) FROM desafios WHERE id = $1", velho), 0);
    EXPECT_EQ(contar("SELECT count(*) FROM contas WHERE email = $1", "limpa-nunca@kart.example"),
              0);
    EXPECT_EQ(contar("SELECT count(*) FROM envios WHERE criado < now() - interval '1 hour'"), 0);
    // What is in use stayed.
    EXPECT_EQ(contar("SELECT count(*) FROM sessoes" + de_conta, "limpa-viva@kart.example"), 1);
    EXPECT_EQ(contar("SELECT count(*) FROM renovacoes r JOIN sessoes s ON s.id = r.sessao" +
                         std::string(" WHERE s.conta = (SELECT id FROM contas WHERE email = $1)"),
                     "limpa-viva@kart.example"),
              2);
    EXPECT_EQ(contar("SELECT count(*) FROM desafios d JOIN fatores f ON f.id = d.fator "
                     "WHERE f.conta = (SELECT id FROM contas WHERE email = $1)",
                     "limpa-viva@kart.example"),
              1);
    EXPECT_GT(
        contar("SELECT count(*) FROM saida_correio WHERE para = $1", "limpa-viva@kart.example"), 0);
    EXPECT_EQ(renovar_em(a, viva.renovacao).status, 200);
}

// A day-old sign-up never confirmed, signed up again: the new sign-up holds the account's row
// lock while it adds its code when the cleaning comes. The cleaning used to wait for the lock and
// then delete the account, judging its codes on what it saw before, with the code just mailed;
// now it passes the account over, and the account and its new code stay. The sign-up is played
// by a transaction of the test that does what the server's does, and holds it open until the
// cleaning either finished or waits on the lock.
TEST(Limpeza, CadastroQueSeguraAContaNaoEhApagadoPelaLimpeza) {
    const std::string email = "limpa-recadastro@kart.example";
    ASSERT_EQ(pedir("POST", "/auth/v1/signup",
                    "{\"email\":" + json::texto(email) + ",\"password\":\"senha123nunca\"}")
                  .status,
              200);
    sql("UPDATE contas SET criado = now() - interval '2 days' WHERE email = $1", email);
    sql("UPDATE codigos SET criado = now() - interval '2 days', expira = now() - interval '2 days' "
        "WHERE conta = (SELECT id FROM contas WHERE email = $1)",
        email);
    pqxx::connection c(mundo().pg->conninfo());
    pqxx::work cadastro(c);
    const std::string conta =
        cadastro.exec_params("SELECT id FROM contas WHERE email = $1 FOR UPDATE", email)[0][0]
            .as<std::string>();
    cadastro.exec_params(
        "INSERT INTO codigos(conta, tipo, hash, expira) VALUES ($1, 'signup', 'novo', "
        "now() + interval '10 minutes')",
        conta);
    // A new server's first request runs a cleaning pass.
    OutroServidor s([](Config& cfg) { cfg.diario = [](const std::string&) {}; });
    auto pedido = std::async(std::launch::async, [&] {
        return pedir_em(s.alvo(), "POST", "/auth/v1/recover", "{\"email\":\"ninguem@kart.example\"}")
            .status;
    });
    auto esperando = [] {
        return !sql("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                    "query LIKE 'DELETE FROM contas%'")
                    .empty();
    };
    EXPECT_TRUE(quando([&] {
        return pedido.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               esperando();
    }));
    cadastro.commit();
    EXPECT_EQ(pedido.get(), 200);
    EXPECT_EQ(sql("SELECT count(*) FROM contas WHERE id = $1", conta)[0][0].as<int>(), 1);
    EXPECT_EQ(sql("SELECT count(*) FROM codigos WHERE conta = $1 AND hash = 'novo'", conta)[0][0]
                  .as<int>(),
              1);
}

}  // namespace
