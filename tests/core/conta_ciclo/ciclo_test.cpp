// The sync cycle driven through operations 143-145 with canned answers: uploads before their
// batch, a refused token renewed once and the exchange resent, deletions in groups of 100, paged
// receiving, downloads, a second refusal ending the cycle, and the start-up cases.
#include "conta/ciclo/ciclo.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "../conta/ponte.h"
#include "pasta.h"

namespace conta_teste {
namespace {

// expira is in seconds and lies far beyond kAgora, so cycles started with this login do not begin
// with a renewal.
const std::string kSessao =
    R"({"acesso":"tok1","renovacao":"ren1","expira":2000000000,"usuario":"u1","email":null})";
// In milliseconds, unlike the expiry inside the sessions. It is 1700000000 s.
constexpr std::int64_t kAgora = 1700000000000;
// Both tokens change, so a test can tell from a request or a stored login which of the two logins
// was used.
const std::string kRenovada =
    R"({"access_token":"tok2","refresh_token":"ren2","expires_at":2000000100,)"
    R"("user":{"id":"u1"}})";

// Plays the part of the program around the core: it starts a cycle, gets one request at a time and
// hands back an invented answer. iniciar must run first, because it sets the id that responder and
// ativo use, and a later call to it replaces that id. Inside these tests the name Ciclo means this
// fixture, so the core's own type has to be written in full.
class Ciclo : public Biblioteca {
protected:
    // Starts a cycle; returns its first step.
    PassoLido iniciar(bool tudo = false, std::optional<std::string> so = std::nullopt,
                      const std::string& sessao = kSessao, bool com_raiz = true) {
        // The fields have no names on the wire, so their order and types must match what operation
        // 143 reads. The last test writes the same sequence by hand.
        W w;
        w.str(banco);
        w.str(com_raiz ? raiz.string() : "");
        // The slash at the end is deliberate input: the requests are expected to have a single
        // slash after the host.
        w.str("https://n.test/");
        w.str("pk");
        w.str(sessao);
        w.boolean(tudo);
        // When set, the cycle is about this one file id only.
        w.opt_str(so);
        w.i64(kAgora);
        auto r = chamar(143, w);
        EXPECT_TRUE(r.ok) << r.mensagem;
        R rd = r.leitor();
        // The reply starts with the cycle's id and goes on with the first step, so the id must be
        // taken before ler_passo.
        id = static_cast<std::uint64_t>(rd.i64());
        PassoLido p = ler_passo(rd);
        EXPECT_TRUE(rd.ok());
        // Nothing may be left over, or the reader here and the writer in the core would disagree
        // on the layout.
        EXPECT_EQ(rd.left(), 0u);
        return p;
    }
    PassoLido responder(std::uint32_t status, const std::string& corpo = "",
                        const std::string& erro = "") {
        W w;
        w.i64(static_cast<std::int64_t>(id));
        w.u32(status);
        w.bytes(std::string_view(corpo));
        w.str(erro);
        // The clock stands still through a test, so a login cannot run out between two steps.
        w.i64(kAgora);
        auto r = chamar(144, w);
        EXPECT_TRUE(r.ok) << r.mensagem;
        R rd = r.leitor();
        PassoLido p = ler_passo(rd);
        EXPECT_TRUE(rd.ok());
        return p;
    }
    // Asks the core itself whether the cycle still exists. A cycle disappears with the step that
    // carries its end.
    bool ativo() const { return nucleo::conta::ciclo::ativo(id); }
    std::uint64_t id = 0;
};

std::string url(const std::string& caminho) { return "https://n.test" + caminho; }

// mudancas is ready-made JSON, with commas between records. ate is the cursor the next page starts
// from, and mais says whether there is one.
std::string pagina(const std::string& mudancas, std::int64_t ate, bool mais) {
    return R"({"mudancas":[)" + mudancas + R"(],"ate":)" + std::to_string(ate) + R"(,"mais":)" +
           (mais ? "true" : "false") + "}";
}

TEST_F(Ciclo, ScriptedFullCycleUploadsRenewsDeletesReceivesAndStopsAtTheSecondRefusal) {
    const std::string a = arquivo("2024-05-01/a.xrz", "AAAA");
    const std::string b = arquivo("2024-05-01/b.xrz", "BBBB");
    gravar("sessoes", "s1", R"({"pista":"Interlagos"})");
    // The batch takes the files in order of their ids, which come from their contents, not in the
    // order they were added. Sorting here saves the test from relying on which hash is smaller.
    std::vector<std::string> ordem = {a, b};
    std::sort(ordem.begin(), ordem.end());

    // Files of the batch go up first, in batch order.
    PassoLido p = iniciar();
    ASSERT_TRUE(p.pedido);
    EXPECT_TRUE(ativo());
    EXPECT_EQ(p.pedido->metodo, "POST");
    EXPECT_EQ(p.pedido->url, url("/storage/v1/object/dash-arquivos/u1/" + ordem[0]));
    // Compared as a list, so the order of the headers counts too. With x-upsert false the storage
    // does not overwrite an object that exists; it refuses, and the cycle has to take that refusal
    // as success.
    const std::vector<std::pair<std::string, std::string>> cab_subir = {
        {"apikey", "pk"},
        {"Authorization", "Bearer tok1"},
        {"Content-Type", "application/octet-stream"},
        {"x-upsert", "false"}};
    EXPECT_EQ(p.pedido->cabecalhos, cab_subir);
    EXPECT_EQ(p.pedido->corpo, ordem[0] == a ? "AAAA" : "BBBB");
    // File transfers get 600, while ordinary calls such as the batch below get 60.
    EXPECT_EQ(p.pedido->tempo, 600u);

    p = responder(200);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/storage/v1/object/dash-arquivos/u1/" + ordem[1]));

    // Already stored: accepted. Then the batch itself.
    p = responder(400, R"({"error":"Duplicate","message":"The resource ALREADY EXISTS"})");
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/sync_enviar"));
    EXPECT_EQ(p.pedido->cabecalho("Content-Type"), "application/json");
    // Kept so that the request sent after the renewal can be compared with it byte for byte.
    const std::string lote = p.pedido->corpo;
    EXPECT_NE(lote.find(R"("c":"sessoes")"), std::string::npos);
    EXPECT_EQ(p.pedido->tempo, 60u);

    // The token is refused: the login is renewed and the very same batch is resent.
    p = responder(401, R"({"message":"JWT expired"})");
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/auth/v1/token?grant_type=refresh_token"));
    EXPECT_EQ(p.pedido->corpo, R"({"refresh_token":"ren1"})");
    // The renewal goes out with the project key, since the access token has just been refused.
    EXPECT_EQ(p.pedido->cabecalho("Authorization"), "Bearer pk");
    // There is no new login to report yet; it comes with the step that follows the renewal's
    // answer.
    EXPECT_FALSE(p.nova_sessao);

    p = responder(200, kRenovada);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/sync_enviar"));
    EXPECT_EQ(p.pedido->corpo, lote);
    EXPECT_EQ(p.pedido->cabecalho("Authorization"), "Bearer tok2");
    // The caller has to store this text: it holds ren2, which takes the place of the renewal token
    // just used.
    ASSERT_TRUE(p.nova_sessao);
    EXPECT_EQ(
        *p.nova_sessao,
        R"({"acesso":"tok2","renovacao":"ren2","expira":2000000100,"usuario":"u1","email":null})");

    // Batch accepted: every change confirmed; nothing more to send, so the file check.
    p = responder(200);
    EXPECT_EQ(pendentes(), 0u);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/arquivos_conferir"));
    EXPECT_EQ(p.pedido->corpo, "{}");
    EXPECT_EQ(p.pedido->cabecalho("Authorization"), "Bearer tok2");

    // 250 objects to delete go in groups of 100, 100 and 50, in order.
    std::string apagar;
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i) {
        // 64 hex digits and the closing zero byte. Shorter ids would be dropped by the reader of
        // the file check.
        char buf[65];
        std::snprintf(buf, sizeof buf, "%064x", i);
        ids.push_back(buf);
        apagar += (i ? ",\"" : "\"") + ids.back() + "\"";
    }
    // The "x" is not an id and must not turn up in any deletion. Listing a as lacking makes the
    // cycle upload it again once the deletions are over.
    p = responder(200, R"({"apagar":[)" + apagar + R"(,"x"],"faltam":[")" + a + R"("]})");
    std::size_t feito = 0;
    // At the top of each round p already holds the request for this group, and the answer at the
    // bottom fetches the next one. After the third round p is therefore the upload checked below.
    for (std::size_t grupo : {100u, 100u, 50u}) {
        ASSERT_TRUE(p.pedido);
        EXPECT_EQ(p.pedido->metodo, "DELETE");
        EXPECT_EQ(p.pedido->url, url("/storage/v1/object/dash-arquivos"));
        std::string esperado = R"({"prefixes":[)";
        // Objects are named by user folder and id, so each id in the request carries the prefix
        // "u1/".
        for (std::size_t i = 0; i < grupo; ++i) {
            esperado += (i ? ",\"u1/" : "\"u1/") + ids[feito + i] + "\"";
        }
        esperado += "]}";
        EXPECT_EQ(p.pedido->corpo, esperado);
        feito += grupo;
        // The condition holds only in the second round, when feito reaches 200. That group gets a
        // 500, and the third must still be asked for: a failed deletion does not stop the cycle.
        p = responder(grupo == 100 && feito == 200 ? 500 : 200);
    }

    // The file the backend lacks goes up; a 409 means it is there.
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/storage/v1/object/dash-arquivos/u1/" + a));
    p = responder(409);

    // Receiving, page by page.
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/sync_receber"));
    EXPECT_EQ(p.pedido->corpo, R"({"desde":0,"limite":500})");
    // The value of a field is itself JSON kept as text, hence "\"Ana\"" with its own quotes. The 7
    // and true at the end make the next request start from 7.
    p = responder(200, pagina(R"({"c":"pilotos","id":"p1","criado":5,"apagado":null,)"
                              R"("campos":{"nome":{"v":"\"Ana\"","t":5}}})",
                              7, true));
    EXPECT_TRUE(p.recarregar);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->corpo, R"({"desde":7,"limite":500})");

    // A second refusal in the same cycle ends it.
    p = responder(401);
    EXPECT_FALSE(p.pedido);
    ASSERT_TRUE(p.fim);
    // State 3 and not 2: the renewal itself was accepted, so the login is not given up.
    EXPECT_EQ(p.fim->estado, 3);
    EXPECT_EQ(p.fim->mensagem, "a nuvem recusou o acesso mesmo com o login renovado");
    EXPECT_EQ(p.fim->enviados, 3u);
    EXPECT_EQ(p.fim->recebidos, 1u);
    // The reload was already announced with the page that brought the record; the flag speaks for
    // its own step and is not repeated at the end.
    EXPECT_FALSE(p.recarregar);
    EXPECT_FALSE(ativo());
}

TEST_F(Ciclo, BoundEmptyDatabaseEndsWithSuccessAndNoNotes) {
    // With nothing to send there is no upload and no batch, and the file check is the first
    // request.
    PassoLido p = iniciar();
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/arquivos_conferir"));
    p = responder(200, R"({"apagar":[],"faltam":[]})");
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/sync_receber"));
    p = responder(200, pagina("", 0, false));
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->estado, 0);
    EXPECT_EQ(p.fim->mensagem, "");
    // The counts are unsigned, so one comparison of their sum with 0 covers all four.
    EXPECT_EQ(p.fim->enviados + p.fim->recebidos + p.fim->baixados + p.fim->faltando, 0u);
    EXPECT_FALSE(p.recarregar);
}

TEST_F(Ciclo, PagesThatSayMoreWithoutMovingOnEndTheCycle) {
    PassoLido p = iniciar();
    ASSERT_TRUE(p.pedido);
    p = responder(200, R"({"apagar":[],"faltam":[]})");
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/sync_receber"));
    // A page that moves the cursor on asks for the next one from there.
    p = responder(200, pagina("", 7, true));
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/sync_receber"));
    EXPECT_NE(p.pedido->corpo.find(R"("desde":7)"), std::string::npos) << p.pedido->corpo;
    // The same cursor again, still "more": the cycle stops instead of asking for ever.
    p = responder(200, pagina("", 7, true));
    ASSERT_TRUE(p.fim);
    EXPECT_FALSE(p.pedido);
    EXPECT_EQ(p.fim->estado, 3);
    EXPECT_EQ(p.fim->mensagem, "resposta estranha da nuvem: mais páginas sem avançar");
    EXPECT_FALSE(ativo());
}

TEST_F(Ciclo, DownloadsStoreGoodFilesAndCountTheRest) {
    // Bind first so that the records below arrive as already-synchronised remote records.
    meta("nuvem_conta", "https://n.test|u1");
    const std::string bom = "conteudo bom";
    // A file's id is the SHA-256 of its contents, which is how a cycle can tell whether the bytes
    // it received are the right ones.
    const std::string id_bom = nucleo::banco::sha256::hex(bom);
    // The id belongs to "outro", but the bytes served for it further down are others, so this
    // download must be thrown away.
    const std::string id_ruim = nucleo::banco::sha256::hex(std::string("outro"));
    const std::string id_fora = nucleo::banco::sha256::hex(std::string("fora"));
    // Values travel as JSON inside JSON, so the quotes around nome and caminho have to arrive with
    // a backslash. Neither argument is escaped here; they must not contain quotes or backslashes.
    auto rec = [](const std::string& id, const std::string& nome, const std::string& caminho) {
        return R"({"c":"arquivos","id":")" + id + R"(","criado":1,"apagado":null,"campos":{)" +
               R"("name":{"v":"\")" + nome + R"(\"","t":1},"path":{"v":"\")" + caminho +
               R"(\"","t":1}}})";
    };
    // true asks for all the files the library lacks, not just for the records.
    PassoLido p = iniciar(true);
    p = responder(200, "not json");  // an unreadable file check: nothing to do
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/sync_receber"));
    // The third path climbs out of the library, so its file goes to "Nuvem" under its cleaned
    // name, a_b_c.xrz.
    p = responder(200, pagina(rec(id_bom, "s.xrz", "Kart/2024-01-02/s.xrz") + "," +
                                  rec(id_ruim, "r.xrz", "Kart/2024-01-02/r.xrz") + "," +
                                  rec(id_fora, "a/b:c.xrz", "../../etc/x.xrz"),
                              3, false));
    EXPECT_TRUE(p.recarregar);
    std::vector<std::string> pedidos;
    // Looked up by id, so the test does not depend on the order in which the files are asked for.
    std::map<std::string, std::string> corpo = {
        {id_bom, bom}, {id_ruim, "not the bytes"}, {id_fora, "fora"}};
    int baixados_ok = 0;
    while (p.pedido) {
        EXPECT_EQ(p.pedido->metodo, "GET");
        EXPECT_EQ(p.pedido->tempo, 600u);
        EXPECT_EQ(p.pedido->cabecalhos.size(), 2u);
        // Hides the fixture's id inside the loop only; responder still answers the right cycle
        // because it uses the member.
        const std::string id = p.pedido->url.substr(p.pedido->url.rfind('/') + 1);
        pedidos.push_back(id);
        p = responder(200, corpo[id]);
        if (id != id_ruim) {
            // A stored file is announced with a reload, or the step is already the last one.
            EXPECT_TRUE(p.recarregar || p.fim);
        }
        ++baixados_ok;
    }
    // Three requests for three files: the one with the wrong bytes is not asked for again in the
    // same cycle.
    EXPECT_EQ(pedidos.size(), 3u);
    ASSERT_TRUE(p.fim);
    // A file that did not come down is counted and mentioned, but the cycle still ends as a
    // success.
    EXPECT_EQ(p.fim->estado, 0);
    EXPECT_EQ(p.fim->baixados, 2u);
    EXPECT_EQ(p.fim->faltando, 1u);
    EXPECT_EQ(p.fim->mensagem, "1 arquivo(s) não desceram");
    EXPECT_EQ(ler(raiz / "Kart" / "2024-01-02" / "s.xrz"), bom);
    EXPECT_EQ(ler(raiz / "Nuvem" / "a_b_c.xrz"), "fora");
    EXPECT_FALSE(fs::exists(tmp / "etc"));
}

// A remote record that names the database's own snapshot: the bytes land in "Nuvem" and the
// database folder keeps only what the database wrote.
TEST_F(Ciclo, DownloadNamingTheDatabaseSnapshotLandsInNuvem) {
    meta("nuvem_conta", "https://n.test|u1");
    const std::string hostil = "ZVDB bytes chosen by whoever wrote the record";
    // The hash matches the bytes, so the content check cannot be what keeps them out of the
    // database folder. Only the choice of destination can.
    const std::string id = nucleo::banco::sha256::hex(hostil);
    PassoLido p = iniciar(true);
    p = responder(200, "{}");
    ASSERT_TRUE(p.pedido);
    p = responder(200, pagina(R"({"c":"arquivos","id":")" + id +
                                  R"(","criado":1,"apagado":null,"campos":{)"
                                  R"("name":{"v":"\"banco.zvdb\"","t":1},)"
                                  R"("path":{"v":"\"banco/banco.zvdb\"","t":1}}})",
                              3, false));
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->metodo, "GET");
    p = responder(200, hostil);
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->baixados, 1u);
    // Holds whether or not the database has written a snapshot by now.
    EXPECT_NE(ler(raiz / "banco" / "banco.zvdb"), hostil);
    EXPECT_EQ(ler(raiz / "Nuvem" / "banco.zvdb"), hostil);
}

// A link at any level below the root (device folder, day folder, the file itself, the "Nuvem"
// folder) refuses the write; nothing is written where the link points.
TEST_F(Ciclo, DownloadRefusesALinkAnywhereOnItsPath) {
    const fs::path fora = tmp / "fora";
    // The day folder exists on the far side too. Without it, a write through the link could fail
    // just because the folder is not there, and the test would pass for the wrong reason.
    fs::create_directories(fora / "2024-01-02");
    const std::string bytes = "baixado";
    const std::string id = nucleo::banco::sha256::hex(bytes);
    // link is the place inside the library that is turned into a symbolic link, and alvo is where
    // it points.
    struct Caso {
        const char* caminho;
        fs::path link, alvo;
    };
    // The third target does not exist, so opening the link for writing would create it outside the
    // library. The last path does not fit the layout, so it leads to "Nuvem", which is the link in
    // that row.
    const Caso casos[] = {
        {"Kart/2024-01-02/s.xrz", raiz / "Kart", fora},
        {"Kart/2024-01-02/s.xrz", raiz / "Kart" / "2024-01-02", fora / "2024-01-02"},
        {"Kart/2024-01-02/s.xrz", raiz / "Kart" / "2024-01-02" / "s.xrz", fora / "alvo.xrz"},
        {"../s.xrz", raiz / "Nuvem", fora},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caminho + (" via " + c.link.string()));
        // remove_all deletes a link itself and not what it points to, so fora survives from row to
        // row.
        fs::remove_all(raiz / "Kart");
        fs::remove_all(raiz / "Nuvem");
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.alvo, c.link);
        // The destination comes from this record, so it has to be in the database before gravar is
        // called on the cycle.
        gravar("arquivos", id, R"({"name":"s.xrz","path":")" + std::string(c.caminho) + R"("})");
        // The cycle's type is used directly, without the bridge: the two folders are all that
        // storing a file needs here.
        nucleo::conta::ciclo::Ciclo ciclo;
        ciclo.pasta = banco;
        ciclo.raiz = raiz;
        auto g = ciclo.gravar(id, bytes);
        EXPECT_FALSE(g.ok());
        // Between them these three paths cover where the bytes would land through each of the four
        // links.
        EXPECT_FALSE(fs::exists(fora / "s.xrz"));
        EXPECT_FALSE(fs::exists(fora / "2024-01-02" / "s.xrz"));
        EXPECT_FALSE(fs::exists(fora / "alvo.xrz"));
        // The link must also not be swapped for a real folder or file.
        EXPECT_TRUE(fs::is_symlink(c.link));
    }
    // Without links the same record is written.
    fs::remove_all(raiz / "Kart");
    // "Nuvem" is still a link from the last row, which shows that only links on the file's own
    // path matter.
    gravar("arquivos", id, R"({"name":"s.xrz","path":"Kart/2024-01-02/s.xrz"})");
    nucleo::conta::ciclo::Ciclo ciclo;
    ciclo.pasta = banco;
    ciclo.raiz = raiz;
    ASSERT_TRUE(ciclo.gravar(id, bytes).ok());
    EXPECT_EQ(ler(raiz / "Kart" / "2024-01-02" / "s.xrz"), bytes);
}

// A download that the disk cannot take (the file size limit stands in for a full disk: the write
// stops part way with an error) counts as missing and leaves no partial file in the library; the
// next cycle brings the file.
TEST_F(Ciclo, ADownloadTheDiskCannotTakeLeavesNoPartialFileAndComesLater) {
    meta("nuvem_conta", "https://n.test|u1");
    // 64 KiB against a limit of 4096 bytes, so the write begins and then breaks off.
    const std::string bytes(64 * 1024, 'k');
    // false records the file without putting it on disk, which is what makes the cycle want to
    // download it.
    const std::string id = arquivo("Kart/2024-01-02/s.xrz", bytes, false);
    const fs::path dia = raiz / "Kart" / "2024-01-02";
    // Made beforehand so that is_empty further down has a folder to look at; it throws when the
    // path does not exist.
    fs::create_directories(dia);

    // A cycle for one file goes straight to its download, without batch or file check.
    PassoLido p = iniciar(false, id);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->metodo, "GET");
    rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    rlimit cheio = antes;
    // Only the soft limit is lowered. Raising it again up to the untouched hard limit needs no
    // privilege.
    cheio.rlim_cur = 4096;
    // Must come before the limit is set: by default this signal kills the process, while ignoring
    // it turns the oversized write into an ordinary error. The limit and the signal are both put
    // back right after the answer, before an ASSERT could leave the test early with them in force.
    auto sinal = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cheio), 0);
    p = responder(200, bytes);
    ::setrlimit(RLIMIT_FSIZE, &antes);
    ::signal(SIGXFSZ, sinal);
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->estado, 0);
    EXPECT_EQ(p.fim->faltando, 1u);
    EXPECT_EQ(p.fim->mensagem, "1 arquivo(s) não desceram");
    EXPECT_TRUE(fs::is_empty(dia)) << "a partial download stayed in the library";

    // The same id is asked for again, so the earlier failure was not recorded as done.
    p = iniciar(false, id);
    ASSERT_TRUE(p.pedido);
    p = responder(200, bytes);
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->baixados, 1u);
    EXPECT_EQ(ler(dia / "s.xrz"), bytes);
    // A leftover under this working name would be a partial file beside the finished one.
    EXPECT_FALSE(fs::exists(dia / "s.baixando"));
}

// Folders and files a download creates are the owner's only.
TEST_F(Ciclo, DownloadCreatesPrivateFoldersAndFiles) {
    const std::string bytes = "privado";
    const std::string id = nucleo::banco::sha256::hex(bytes);
    gravar("arquivos", id, R"({"name":"s.xrz","path":"Kart/2024-01-02/s.xrz"})");
    nucleo::conta::ciclo::Ciclo ciclo;
    ciclo.pasta = banco;
    ciclo.raiz = raiz;
    // This mask alone would leave folders and files readable by others, so the modes checked below
    // can only come from the code that creates them. Setting it also frees the test from the mask
    // it was started with.
    const mode_t antes = ::umask(022);
    auto g = ciclo.gravar(id, bytes);
    ::umask(antes);
    ASSERT_TRUE(g.ok());
    // Keeps only the read, write and execute bits, so special bits on a folder do not upset the
    // comparison.
    auto modo = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(modo(raiz / "Kart"), fs::perms::owner_all);
    EXPECT_EQ(modo(raiz / "Kart" / "2024-01-02"), fs::perms::owner_all);
    EXPECT_EQ(modo(raiz / "Kart" / "2024-01-02" / "s.xrz"),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Ciclo, UploadReadsOnlyFilesInsideTheRoot) {
    // Outside files a remote record could name: absolute, climbing, and through a link.
    escrever(tmp / "segredo.txt", "SEGREDO");
    const std::string id = nucleo::banco::sha256::hex(std::string("SEGREDO"));
    // "atalho/segredo.txt" looks as if it lay inside the root, but the link takes it to the folder
    // above.
    fs::create_symlink(tmp, raiz / "atalho");
    const std::string dentro = arquivo("ok/d.xrz", "DENTRO");
    // The counterpart to the refused paths: it is recorded with an absolute path, yet lies inside
    // the root, so it must go up. What counts is where the path ends, not how it is written.
    const std::string abs_dentro = nucleo::banco::sha256::hex(std::string("ABS"));
    escrever(raiz / "abs.xrz", "ABS");
    meta("nuvem_conta", "https://n.test|u1");
    for (const std::string& caminho :
         {(tmp / "segredo.txt").string(), std::string("../segredo.txt"),
          std::string("atalho/segredo.txt")}) {
        SCOPED_TRACE(caminho);
        gravar("arquivos", id, R"({"name":"x","path":")" + caminho + R"("})");
        gravar("arquivos", abs_dentro,
               R"({"name":"y","path":")" + (raiz / "abs.xrz").string() + R"("})");
        PassoLido p = iniciar();
        std::vector<std::string> subidos;
        // Stops at the first request that is not an upload. That request stays unanswered, so no
        // batch is accepted during the test.
        while (p.pedido && p.pedido->url.find("/storage/") != std::string::npos) {
            subidos.push_back(p.pedido->url.substr(p.pedido->url.rfind('/') + 1));
            EXPECT_NE(p.pedido->corpo, "SEGREDO");
            p = responder(200);
        }
        // The refused file is passed over, while the cycle carries on with the others.
        EXPECT_EQ(std::count(subidos.begin(), subidos.end(), id), 0);
        EXPECT_EQ(std::count(subidos.begin(), subidos.end(), abs_dentro), 1);
        W w;
        // A local id hides the member in this test, so this-> is needed to name the cycle. It is
        // still waiting for an answer, and operation 145 takes it before the next round starts
        // another.
        w.i64(static_cast<std::int64_t>(this->id));
        chamar(145, w);
    }
    (void)dentro;
}

TEST_F(Ciclo, LoginAboutToExpireIsRenewedFirst) {
    // 59 s are left, one less than the margin of 60, so the renewal comes before anything else.
    const std::string perto = R"({"acesso":"a","renovacao":"r","expira":)" +
                              std::to_string(kAgora / 1000 + 59) +
                              R"(,"usuario":"u1","email":null})";
    PassoLido p = iniciar(false, std::nullopt, perto);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/auth/v1/token?grant_type=refresh_token"));
    p = responder(200, kRenovada);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/arquivos_conferir"));
    // Reported although no token was refused: a renewal made in advance also has to be stored.
    EXPECT_TRUE(p.nova_sessao);

    // Exactly 60 s are left, which is no longer "soon", so the cycle starts with its normal first
    // request.
    const std::string longe = R"({"acesso":"a","renovacao":"r","expira":)" +
                              std::to_string(kAgora / 1000 + 60) +
                              R"(,"usuario":"u1","email":null})";
    p = iniciar(false, std::nullopt, longe);
    ASSERT_TRUE(p.pedido);
    EXPECT_EQ(p.pedido->url, url("/rest/v1/rpc/arquivos_conferir"));
}

TEST_F(Ciclo, RefusedRenewalSignsOutAndConnectionLossEndsWithKindOne) {
    PassoLido p = iniciar();
    // The first refusal only leads to a renewal; the refusal of that renewal is what signs the
    // user out.
    p = responder(401);
    ASSERT_TRUE(p.pedido);
    p = responder(400, R"({"error_code":"refresh_token_not_found"})");
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->estado, 2);
    EXPECT_TRUE(p.sair);
    EXPECT_EQ(p.fim->mensagem, "o login venceu: entre de novo");

    p = iniciar();
    // A 503 counts as a lost connection and not as a refusal, so the login is kept.
    p = responder(503);
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->estado, 1);
    EXPECT_EQ(p.fim->mensagem, "sem conexão com a nuvem (HTTP 503)");

    p = iniciar();
    p = responder(200, "{}");
    // This 500 answers the request for a page. Here it ends the cycle, whereas a 500 to a deletion
    // is passed over.
    p = responder(500, "boom");
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->estado, 3);
    EXPECT_EQ(p.fim->mensagem, "a nuvem respondeu 500: boom");
}

TEST_F(Ciclo, FileCycleWithTheFilePresentEndsAtOnce) {
    // The file is on disk, so there is nothing to fetch and the very first step is the end.
    const std::string id = arquivo("x/f.xrz", "FFFF");
    PassoLido p = iniciar(false, id);
    EXPECT_FALSE(p.pedido);
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->estado, 0);
    EXPECT_FALSE(ativo());
}

TEST_F(Ciclo, FullCycleWithoutDownloadAllNeverDownloads) {
    meta("nuvem_conta", "https://n.test|u1");
    // A file the library knows of but does not have; a cycle with downloads switched on would ask
    // for it.
    arquivo("x/ausente.xrz", "NADA", false);
    PassoLido p = iniciar(false);
    while (p.pedido) {
        EXPECT_NE(p.pedido->metodo, "GET");
        // The page needs a real answer, with "more" set to false, for the cycle to finish. For the
        // other calls an empty object is enough.
        if (p.pedido->url.find("sync_receber") != std::string::npos) {
            p = responder(200, pagina("", 0, false));
        } else {
            p = responder(200, "{}");
        }
    }
    ASSERT_TRUE(p.fim);
    EXPECT_EQ(p.fim->estado, 0);
}

TEST_F(Ciclo, AdminCopyAndClosedFolderAreRefusedWithoutUsingAnId) {
    meta("admin_espelho", "x");
    // Written by hand because iniciar expects the call to succeed and would report the refusal as
    // a failure.
    W w;
    w.str(banco);
    w.str("");
    w.str("b");
    w.str("k");
    w.str(kSessao);
    w.boolean(false);
    w.opt_str(std::nullopt);
    w.i64(0);
    auto r = chamar(143, w);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.codigo, 8u);
    EXPECT_EQ(r.mensagem, "cópia do admin: não sincroniza");

    W x;
    // A folder that was not opened as a database. It is refused by the database layer, and its
    // error name ends up in the message.
    x.str(banco + "-nao-aberto");
    x.str("");
    x.str("b");
    x.str("k");
    x.str(kSessao);
    x.boolean(false);
    x.opt_str(std::nullopt);
    x.i64(0);
    r = chamar(143, x);
    EXPECT_EQ(r.codigo, 10u);
    EXPECT_EQ(r.mensagem, "banco local: NaoAberto");

    W y;
    y.str(banco);
    y.str("");
    y.str("b");
    y.str("k");
    // The database is still marked as an admin copy here, yet the answer is about the login, so
    // the session text is read before that mark is checked.
    y.str("not json");
    y.boolean(false);
    y.opt_str(std::nullopt);
    y.i64(0);
    r = chamar(143, y);
    EXPECT_EQ(r.codigo, 10u);
    EXPECT_EQ(r.mensagem, "resposta estranha da nuvem: sessão guardada ilegível");
}

}  // namespace
}  // namespace conta_teste
