// The quota and the temporary files of uploads, as an attacker met them: an account over its
// quota could push a whole body before being refused, a signed-out session could still start
// one, and parallel uploads each got a temporary file of the announced size. Everything here is
// decided on the upload's head, before a byte of its body is sent.
#include <filesystem>
#include <map>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

std::string nome_falso(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", i);
    return std::string(60, 'c') + b;
}

std::string envio(const Alvo& alvo, const Login& l, const std::string& sha, std::uint64_t tamanho) {
    return "POST /storage/v1/object/dash-arquivos/" + l.usuario + "/" + sha +
           " HTTP/1.1\r\nHost: x\r\napikey: " + alvo.chave + "\r\nAuthorization: Bearer " +
           l.acesso + "\r\nContent-Type: application/octet-stream\r\nx-upsert: false\r\n" +
           "Content-Length: " + std::to_string(tamanho) + "\r\n\r\n";
}

std::size_t temporarios(const std::filesystem::path& objetos) {
    std::size_t n = 0;
    for (const auto& d : std::filesystem::directory_iterator(objetos / ".recebendo")) {
        (void)d;
        ++n;
    }
    return n;
}

// The heads sent on their own connections: how many were answered at once, with which status.
std::map<int, int> respostas_sem_corpo(std::vector<Conexao>& cs) {
    std::map<int, int> n;
    for (auto& c : cs) ++n[c.resposta(2).status];
    return n;
}

struct Cota {
    explicit Cota(const char* mb) { sql("UPDATE config SET valor = $1 WHERE chave = 'limite_gratis_mb'", mb); }
    ~Cota() { sql("UPDATE config SET valor = '1024' WHERE chave = 'limite_gratis_mb'"); }
};

TEST(Cota, EspacoESessaoSaoConferidosNoCabecalho) {
    Cota cota("1");  // 1 MiB
    Login l = conta_nova("cota-cabeca@kart.example");
    Conexao grande(padrao().porta);
    grande.enviar(envio(padrao(), l, nome_falso(1), 2 << 20));
    auto r = grande.resposta(5);
    EXPECT_EQ(r.status, 413);
    EXPECT_NE(r.corpo.find("não cabe no espaço do plano"), std::string::npos) << r.corpo;
    // A session that ended cannot start an upload, though its token still verifies.
    EXPECT_EQ(pedir("POST", "/auth/v1/logout", "", l.acesso).status, 204);
    Conexao encerrada(padrao().porta);
    encerrada.enviar(envio(padrao(), l, nome_falso(2), 1000));
    EXPECT_EQ(encerrada.resposta(5).status, 401);
    EXPECT_EQ(temporarios(mundo().dados / "objetos"), 0u);
}

TEST(Cota, EnviosParalelosReservamOEspacoAntesDoCorpo) {
    Cota cota("1");
    Login l = conta_nova("cota-paralela@kart.example");
    // 20 uploads of 300 KiB at once: three fit the 1 MiB, the other heads are refused at once
    // and no temporary file is made for them.
    std::vector<Conexao> cs;
    for (int i = 0; i < 20; ++i) {
        cs.emplace_back(padrao().porta, "127.0.9." + std::to_string(1 + i / 8));
        cs.back().enviar(envio(padrao(), l, nome_falso(i), 300 << 10));
    }
    std::map<int, int> n = respostas_sem_corpo(cs);
    EXPECT_EQ(n[413], 17);
    EXPECT_EQ(n[0], 3);  // still waiting for their bodies
    EXPECT_EQ(temporarios(mundo().dados / "objetos"), 3u);
    EXPECT_EQ(sql("SELECT count(*) FROM objetos o JOIN contas c ON c.id = o.conta WHERE c.email = "
                  "'cota-paralela@kart.example'")[0][0]
                  .as<int>(),
              0);
}

TEST(Cota, TemporariosTemTetoPorContaENoTodo) {
    OutroServidor s([](Config& c) {
        c.limites.temporarios_por_conta = 700 << 10;
        c.limites.temporarios = 1000 << 10;
        c.diario = [](const std::string&) {};
    });
    Login a = conta_nova_em(s.alvo(), "temp-a@kart.example");
    Login b = conta_nova_em(s.alvo(), "temp-b@kart.example");
    std::vector<Conexao> cs;
    auto abrir = [&](const Login& l, int i) {
        cs.emplace_back(s.alvo().porta);
        cs.back().enviar(envio(s.alvo(), l, nome_falso(i), 300 << 10));
        return cs.back().resposta(2).status;
    };
    EXPECT_EQ(abrir(a, 1), 0);
    EXPECT_EQ(abrir(a, 2), 0);
    EXPECT_EQ(abrir(a, 3), 503);  // the account's share: 600 of 700 KiB in use
    EXPECT_EQ(abrir(b, 4), 0);
    EXPECT_EQ(abrir(b, 5), 503);  // all accounts: 900 of 1000 KiB in use
    cs.clear();                    // the waiting uploads end, their reservations with them
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string bytes(300 << 10, 'x');
    auto r = pedir_em(s.alvo(), "POST",
                      "/storage/v1/object/dash-arquivos/" + b.usuario + "/" + cripto::sha256_hex(bytes),
                      bytes, b.acesso, {{"x-upsert", "false"}}, "application/octet-stream");
    EXPECT_EQ(r.status, 200) << r.corpo;
}

}  // namespace
