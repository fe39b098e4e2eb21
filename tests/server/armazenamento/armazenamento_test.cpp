// Session-file storage and signed downloads: objects only under the caller's own id, content
// checked against its name, a second upload refused with 409, deletion that never reaches another
// account nor loses a file uploaded again meanwhile, a row whose file is gone counted as missing,
// and signed addresses that expire and cannot be pointed elsewhere.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

// The folder owner is passed apart from the login, so a test can try to write into another
// account's folder. With no sha the object is named by the hash of its bytes; passing one makes
// name and content disagree.
Resposta subir(const Login& l, const std::string& dono, const std::string& bytes,
               const std::string& sha = "") {
    return pedir("POST",
                 "/storage/v1/object/dash-arquivos/" + dono + "/" +
                     (sha.empty() ? cripto::sha256_hex(bytes) : sha),
                 bytes, l.acesso, {{"x-upsert", "false"}}, "application/octet-stream");
}

// The host, path and query of an address on the test server.
std::string caminho_de(const std::string& url) {
    // Cuts everything before "/storage/", leaving the path and query that the client's Get takes:
    // "host:80/storage/x?y=1" becomes "/storage/x?y=1". An address without that part gives an
    // empty string.
    auto p = url.find("/storage/");
    return p == std::string::npos ? "" : url.substr(p);
}

// Unlike pedir, sends neither apikey nor Authorization, so only the address itself can grant the
// download. Returns 0 when no answer came, and then leaves corpo as it was.
int baixar_sem_cabecalhos(const std::string& caminho, std::string* corpo = nullptr) {
    httplib::Client cli("127.0.0.1", mundo().servidor->porta());
    auto r = cli.Get(caminho);
    if (!r) return 0;
    if (corpo) *corpo = r->body;
    return r->status;
}

// The same bytes hash to the same name, so the second call asks for an object that already exists,
// with x-upsert false.
TEST(Objetos, SegundoEnvioDoMesmoObjetoResponde409) {
    Login l = conta_nova("dup@kart.example");
    EXPECT_EQ(subir(l, l.usuario, "sessao um").status, 200);
    auto r = subir(l, l.usuario, "sessao um");
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.corpo.find("already exists"), std::string::npos);
}

TEST(Objetos, PrefixoDeOutraContaNaoApagaNada) {
    Login dono = conta_nova("dono@kart.example");
    Login outro = conta_nova("outro@kart.example");
    std::string bytes = "sessao do dono";
    std::string sha = cripto::sha256_hex(bytes);
    ASSERT_EQ(subir(dono, dono.usuario, bytes).status, 200);
    std::string nome = dono.usuario + "/" + sha;
    // Four ways to aim at the owner's object from another account: its exact name, its whole
    // folder, a climb out of the caller's own folder with "..", and the same hash under the
    // caller's own id, where nothing was stored.
    const std::string tentativas[] = {
        "{\"prefixes\":[" + json::texto(nome) + "]}",
        "{\"prefixes\":[" + json::texto(dono.usuario + "/") + "]}",
        "{\"prefixes\":[" + json::texto(outro.usuario + "/../" + nome) + "]}",
        "{\"prefixes\":[" + json::texto(outro.usuario + "/" + sha) + "]}",
    };
    for (const auto& t : tentativas) {
        auto r = pedir("DELETE", "/storage/v1/object/dash-arquivos", t, outro.acesso);
        EXPECT_EQ(r.status, 200) << t;
        // These deletions answer 200 with an empty list, not an error, so the status proves
        // little. The row count and the owner's download after the loop show that the object is
        // still there.
        EXPECT_EQ(r.corpo, "[]") << t;
    }
    EXPECT_EQ(sql("SELECT count(*) FROM objetos WHERE nome = $1", nome)[0][0].as<int>(), 1);
    EXPECT_EQ(pedir("GET", "/storage/v1/object/dash-arquivos/" + nome, "", dono.acesso).status,
              200);
}

TEST(Objetos, OutraContaNaoLeNemGravaNoPrefixoAlheio) {
    Login dono = conta_nova("alheio@kart.example");
    Login intruso = conta_nova("intruso2@kart.example");
    std::string bytes = "privado";
    ASSERT_EQ(subir(dono, dono.usuario, bytes).status, 200);
    std::string caminho =
        "/storage/v1/object/dash-arquivos/" + dono.usuario + "/" + cripto::sha256_hex(bytes);
    // A valid login of the wrong account gets 403. The last request below has no token, for which
    // pedir sends the public key as bearer, and gets 401 instead.
    EXPECT_EQ(pedir("GET", caminho, "", intruso.acesso).status, 403);
    EXPECT_EQ(subir(intruso, dono.usuario, "outro").status, 403);
    EXPECT_EQ(pedir("GET", caminho, "").status, 401);
}

TEST(Objetos, ConteudoQueNaoConfereComONomeEhRecusado) {
    Login l = conta_nova("sha@kart.example");
    // First a well-formed hash that belongs to other bytes, then a name that is no hash at all and
    // tries to climb out of the folder. Both must be refused and leave no row behind.
    EXPECT_EQ(subir(l, l.usuario, "bytes", cripto::sha256_hex("outros bytes")).status, 400);
    EXPECT_EQ(subir(l, l.usuario, "bytes", "../../etc/passwd").status, 400);
    EXPECT_EQ(sql("SELECT count(*) FROM objetos o JOIN contas c ON c.id = o.conta "
                  "WHERE c.email = 'sha@kart.example'")[0][0]
                  .as<int>(),
              0);
}

TEST(Objetos, ArquivoDeSessaoApagadaApareceParaApagar) {
    Login l = conta_nova("conferir@kart.example");
    std::string bytes = "sessao que vai sair";
    std::string sha = cripto::sha256_hex(bytes);
    ASSERT_EQ(subir(l, l.usuario, bytes).status, 200);
    // The session row is created at 10, named at 11 and marked deleted at 12, while its uploaded
    // file stays. The check must therefore list the file under "apagar" and not under "faltam".
    pedir("POST", "/rest/v1/rpc/sync_enviar",
          "{\"mudancas\":[" + mudanca("arquivos", sha, 10, "name", "\"a.xrk\"", 11, "12") + "]}",
          l.acesso);
    auto c = pedir("POST", "/rest/v1/rpc/arquivos_conferir", "{}", l.acesso).json();
    // Stops the test here unless there is exactly one entry, because the next line reads itens[0].
    ASSERT_EQ(c.campo("apagar")->itens.size(), 1u);
    EXPECT_EQ(c.campo("apagar")->itens[0].s, sha);
    EXPECT_TRUE(c.campo("faltam")->itens.empty());
}

// Mirrors the server's layout on disk, so tests can look at or remove a file without going through
// the server. It has to change together with that layout.
std::filesystem::path arquivo_de(const Login& l, const std::string& sha) {
    return mundo().dados / "objetos" / "dash-arquivos" / l.usuario / sha;
}

// An answer without "faltam" also yields an empty list, so the status is checked here; otherwise a
// failed check could pass for "nothing missing". The parsed value is kept in v because f points
// into it.
std::vector<std::string> faltam(const Login& l) {
    std::vector<std::string> ids;
    auto c = pedir("POST", "/rest/v1/rpc/arquivos_conferir", "{}", l.acesso);
    EXPECT_EQ(c.status, 200) << c.corpo;
    const auto v = c.json();
    if (auto f = v.campo("faltam"))
        for (const auto& i : f->itens) ids.push_back(i.s);
    return ids;
}

// A row whose file is gone (what a deletion racing an upload used to leave) is no object: the
// file check lists it as missing, the quota no longer counts it, and the client's upload of it
// stores it again.
TEST(Objetos, LinhaSemArquivoContaComoFaltandoEONovoEnvioGrava) {
    // With 1024 KiB allowed, the 700 KiB and 600 KiB files fit one at a time but not together
    // (1300 KiB). The second upload can thus succeed only if the lost file has stopped counting.
    sql("UPDATE config SET valor = '1' WHERE chave = 'limite_gratis_mb'");  // 1 MiB
    Login l = conta_nova("perdido@kart.example");
    std::string perdido(700 << 10, 'p'), outro(600 << 10, 'o');
    std::string sha = cripto::sha256_hex(perdido);
    ASSERT_EQ(
        pedir("POST", "/rest/v1/rpc/sync_enviar",
              "{\"mudancas\":[" + mudanca("arquivos", sha, 10, "name", "\"a.xrk\"", 11) + "]}",
              l.acesso)
            .status,
        200);
    ASSERT_EQ(subir(l, l.usuario, perdido).status, 200);
    EXPECT_TRUE(faltam(l).empty());
    // Removes the file directly on disk, so the row in objetos is left without it.
    ASSERT_TRUE(std::filesystem::remove(arquivo_de(l, sha)));

    std::string caminho = "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + sha;
    EXPECT_EQ(pedir("GET", caminho, "", l.acesso).status, 404);
    EXPECT_EQ(faltam(l), std::vector<std::string>{sha});
    // 600 KiB fit once the lost 700 KiB no longer count.
    EXPECT_EQ(subir(l, l.usuario, outro).status, 200);
    // Storing the lost file again brings the total to 1300 KiB, which needs the higher limit.
    sql("UPDATE config SET valor = '2' WHERE chave = 'limite_gratis_mb'");
    EXPECT_EQ(subir(l, l.usuario, perdido).status, 200);
    auto de_volta = pedir("GET", caminho, "", l.acesso);
    EXPECT_EQ(de_volta.status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 700 KiB strings.
    EXPECT_TRUE(de_volta.corpo == perdido);
    EXPECT_TRUE(faltam(l).empty());
    // The config table is shared by the tests of this program, so the limit goes back to the value
    // they expect.
    sql("UPDATE config SET valor = '1024' WHERE chave = 'limite_gratis_mb'");
}

// A look at the files that fails for a reason other than their absence forgets nothing: the
// check answers an error and every row stays, and once the folder is back the files count as
// stored. Tests run as root, which permission bits do not stop, so the failure is made real in
// the path itself: the account's folder replaced by a file (ENOTDIR) or by a link to itself
// (ELOOP).
TEST(Objetos, FalhaAoOlharOsArquivosNaoEsqueceNenhum) {
    struct Caso {
        const char* nome;
        std::function<void(const std::filesystem::path&)> estragar;
    } casos[] = {
        {"pasta-arquivo", [](const std::filesystem::path& p) { std::ofstream(p) << "x"; }},
        {"pasta-laco", [](const std::filesystem::path& p) { std::filesystem::create_symlink(p, p); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Login l = conta_nova(std::string(caso.nome) + "@kart.example");
        std::vector<std::string> shas;
        std::string lote;
        for (const std::string bytes : {"um arquivo guardado", "outro arquivo guardado"}) {
            shas.push_back(cripto::sha256_hex(bytes));
            lote += (lote.empty() ? "" : ",") + mudanca("arquivos", shas.back(), 10, "name",
                                                         "\"a.xrk\"", 11);
            ASSERT_EQ(subir(l, l.usuario, bytes).status, 200);
        }
        ASSERT_EQ(pedir("POST", "/rest/v1/rpc/sync_enviar", "{\"mudancas\":[" + lote + "]}",
                        l.acesso)
                      .status,
                  200);
        ASSERT_TRUE(faltam(l).empty());
        // The real folder is moved aside with its files intact, which frees its name for the file
        // or link that estragar puts there.
        const auto pasta = arquivo_de(l, shas[0]).parent_path();
        const auto guardada = pasta.string() + ".guardada";
        std::filesystem::rename(pasta, guardada);
        caso.estragar(pasta);
        auto r = pedir("POST", "/rest/v1/rpc/arquivos_conferir", "{}", l.acesso);
        EXPECT_EQ(r.status, 500) << r.corpo;
        EXPECT_EQ(sql("SELECT count(*) FROM objetos WHERE conta = $1", l.usuario)[0][0].as<int>(),
                  2);
        std::filesystem::remove(pasta);
        std::filesystem::rename(guardada, pasta);
        EXPECT_TRUE(faltam(l).empty());
        EXPECT_EQ(sql("SELECT count(*) FROM objetos WHERE conta = $1", l.usuario)[0][0].as<int>(),
                  2);
    }
}

// The deletion of many large objects while the same account uploads one of them again: after
// each round the object's row and its file agree (both there, or neither), so what the server
// lists is what it can serve.
TEST(Objetos, ApagarEnquantoOMesmoArquivoVoltaNuncaDeixaLinhaSemArquivo) {
    sql("UPDATE config SET valor = '1024' WHERE chave = 'limite_gratis_mb'");
    Login l = conta_nova("corrida@kart.example");
    std::vector<std::string> arquivos;
    // Each 1 MiB file is filled with its own letter, 'a' to 'p', so the 16 hashes differ. The
    // contested file is the last one and so also the last prefix in the deletion request.
    for (int i = 0; i < 16; ++i) arquivos.push_back(std::string(1 << 20, char('a' + i)));
    const std::string& alvo = arquivos.back();
    const std::string sha = cripto::sha256_hex(alvo);
    std::string prefixos = "{\"prefixes\":[";
    for (size_t i = 0; i < arquivos.size(); ++i)
        prefixos += (i ? "," : "") + json::texto(l.usuario + "/" + cripto::sha256_hex(arquivos[i]));
    prefixos += "]}";
    for (int rodada = 0; rodada < 8; ++rodada) {
        for (const auto& a : arquivos) {
            int st = subir(l, l.usuario, a).status;
            // From the second round on, the contested file may have survived the previous
            // deletion, in which case its upload answers 409.
            ASSERT_TRUE(st == 200 || st == 409) << st;
        }
        std::atomic<bool> apagou{false};
        std::thread reenvio([&] {
            while (!apagou) subir(l, l.usuario, alvo);
        });
        // Must not become an ASSERT: returning while reenvio is still joinable would end the whole
        // program. The flag below has to be set before join, or the thread would keep uploading.
        EXPECT_EQ(pedir("DELETE", "/storage/v1/object/dash-arquivos", prefixos, l.acesso).status,
                  200);
        apagou = true;
        reenvio.join();
        // Row and file are read only after the join, when no upload from this test is running any
        // more. Either outcome of the race is accepted as long as the two agree.
        bool linha =
            sql("SELECT count(*) FROM objetos WHERE nome = $1", l.usuario + "/" + sha)[0][0]
                .as<int>() == 1;
        bool arquivo = std::filesystem::exists(arquivo_de(l, sha));
        ASSERT_EQ(linha, arquivo) << "rodada " << rodada;
        EXPECT_EQ(
            pedir("GET", "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + sha, "", l.acesso)
                .status,
            linha ? 200 : 404);
    }
}

TEST(Assinados, EnderecoDoAdminBaixaSemLoginMasNaoSeEstendeNemMudaDeObjeto) {
    Login dono = conta_nova("assinado@kart.example");
    std::string a = "arquivo a", b = "arquivo b";
    ASSERT_EQ(subir(dono, dono.usuario, a).status, 200);
    ASSERT_EQ(subir(dono, dono.usuario, b).status, 200);
    Login admin = conta_nova("chefe@kart.example");
    ASSERT_TRUE(promover_admin(mundo().pg->conninfo(), "chefe@kart.example"));
    std::string corpo = "{\"conta\":" + json::texto(dono.usuario) +
                        ",\"sha\":" + json::texto(cripto::sha256_hex(a)) + "}";
    // Being promoted is not enough: the admin's login without a second factor is refused, and so
    // is the owner of the file.
    EXPECT_EQ(pedir("POST", "/functions/v1/admin-arquivo", corpo, admin.acesso).status, 403);
    EXPECT_EQ(pedir("POST", "/functions/v1/admin-arquivo", corpo, dono.acesso).status, 403);
    Login forte = segunda_etapa(admin);
    auto r = pedir("POST", "/functions/v1/admin-arquivo", corpo, forte.acesso);
    ASSERT_EQ(r.status, 200) << r.corpo;
    std::string url = r.json().texto("url").value_or("");
    // rfind with position 0 is a "starts with" test: it gives 0 only if the address begins with
    // this server's own host and port.
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(mundo().servidor->porta()) + "/", 0),
              0u)
        << url;
    std::string caminho = caminho_de(url), baixado;
    EXPECT_EQ(baixar_sem_cabecalhos(caminho, &baixado), 200);
    EXPECT_EQ(baixado, a);

    std::string sha_a = cripto::sha256_hex(a), sha_b = cripto::sha256_hex(b);
    // Only the hash in the path is swapped for that of b, a file that does exist, so the 403
    // cannot come from a missing object.
    std::string outro_objeto = caminho;
    outro_objeto.replace(outro_objeto.find(sha_a), sha_a.size(), sha_b);
    EXPECT_EQ(baixar_sem_cabecalhos(outro_objeto), 403);
    // "expira=" has 7 characters, so pos is the first digit of its value. That digit is raised by
    // one, 1 to 2 or 9 to 0, which keeps the length and changes only the expiry.
    auto pos = caminho.find("expira=") + 7;
    std::string estendido = caminho;
    estendido.replace(pos, 1, std::to_string((caminho[pos] - '0' + 1) % 10));
    EXPECT_EQ(baixar_sem_cabecalhos(estendido), 403);
    EXPECT_EQ(baixar_sem_cabecalhos(caminho.substr(0, caminho.find('?'))), 403);

    // Counts the rows of all accounts, so another test in this program that causes a
    // 'baixar_arquivo' entry would break the expected single row.
    auto audit = sql("SELECT detalhe->>'sha' FROM auditoria WHERE acao = 'baixar_arquivo'");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0][0].as<std::string>(), sha_a);
}

TEST(Contas, ExcluirContaApagaOsArquivosEExigeOEmailCerto) {
    Login l = conta_nova("sair@kart.example");
    std::string bytes = "sessao final";
    ASSERT_EQ(subir(l, l.usuario, bytes).status, 200);
    auto pasta = mundo().dados / "objetos" / "dash-arquivos" / l.usuario;
    ASSERT_TRUE(std::filesystem::exists(pasta / cripto::sha256_hex(bytes)));
    auto errado =
        pedir("POST", "/functions/v1/excluir-conta", R"({"email":"outro@kart.example"})", l.acesso);
    EXPECT_EQ(errado.status, 400);
    EXPECT_EQ(errado.json().texto("code"), "P0001");
    auto ok =
        pedir("POST", "/functions/v1/excluir-conta", R"({"email":"sair@kart.example"})", l.acesso);
    EXPECT_EQ(ok.status, 200) << ok.corpo;
    EXPECT_FALSE(std::filesystem::exists(pasta));
    // The token obtained before the deletion must stop working with the account.
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status, 401);
}

TEST(Objetos, EnviosParalelosNaoPassamDaCota) {
    Login l = conta_nova("cota@kart.example");
    sql("UPDATE config SET valor = '1' WHERE chave = 'limite_gratis_mb'");  // 1 MiB
    std::atomic<int> aceitos{0}, recusados{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            // A different letter per thread gives different hashes, so no upload can end in 409.
            // Three files take 900 of the 1024 KiB and a fourth would need 1200, hence 3 accepted
            // and 5 refused in whatever order they arrive.
            std::string bytes(300 << 10, char('a' + i));
            int s = subir(l, l.usuario, bytes).status;
            (s == 200 ? aceitos : recusados)++;
            EXPECT_TRUE(s == 200 || s == 413) << s;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(aceitos.load(), 3);
    EXPECT_EQ(recusados.load(), 5);
    EXPECT_LE(sql("SELECT sum(tamanho) FROM objetos WHERE conta = $1", l.usuario)[0][0].as<long>(),
              1 << 20);
}

TEST(Objetos, PastasDeObjetosSoODonoAbre) {
    Login l = conta_nova("pastas@kart.example");
    ASSERT_EQ(subir(l, l.usuario, "sessao guardada").status, 200);
    auto raiz = mundo().dados / "objetos";
    for (const auto& p : {raiz, raiz / "dash-arquivos", raiz / "dash-arquivos" / l.usuario}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        // The mask includes the setuid, setgid and sticky bits, so the mode must be exactly 0700.
        // For the file below only the group and other bits are checked.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
    struct stat st {};
    ASSERT_EQ(
        ::stat((raiz / "dash-arquivos" / l.usuario / cripto::sha256_hex("sessao guardada")).c_str(),
               &st),
        0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
