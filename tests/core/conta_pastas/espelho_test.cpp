// The administrator's read-only copy: page requests, the account check, a page applied to a
// fresh copy, missing files and the digest-checked, confined writing of a downloaded file,
// through operations 148-151.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "../conta/ponte.h"
#include "../conta_ciclo/pasta.h"
#include "TempFolder.h"
#include "banco/disco/abertos.h"
#include "banco/sha256/sha256.h"

namespace conta_teste {
namespace {

namespace fs = std::filesystem;
namespace disco = nucleo::banco::disco;

// In upper case on purpose: the tests expect this id back with its case unchanged, both in page
// requests and in the stored owner.
constexpr const char* kConta = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kOutra = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Fixture with a fresh, open database inside the copy's folder. The folder path is also the name
// under which the bridge operations find the open database, so the same string goes into each
// request.
class Espelho : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta_temp.ok());
        tmp = pasta_temp.path();
        copia = tmp / "admin" / "conta";
        banco = (copia / "banco").string();
        ASSERT_TRUE(disco::abrir_pasta(banco).ok());
    }
    // Runs before the members are destroyed, so the database is closed before the temporary folder
    // object goes away.
    void TearDown() override { disco::fechar(banco); }
    Resposta pedido(const std::string& conta, std::uint32_t limite) {
        W w;
        w.str(banco);
        w.str(conta);
        w.u32(limite);
        return chamar(148, w);
    }
    Resposta aplicar(const std::string& conta, const std::string& pagina) {
        W w;
        w.str(banco);
        w.str(conta);
        w.str(pagina);
        return chamar(149, w);
    }
    Resposta faltando() {
        W w;
        w.str(banco);
        w.str(copia.string());
        return chamar(150, w);
    }
    Resposta gravar(const std::string& id, const std::string& bytes) {
        W w;
        w.str(banco);
        w.str(copia.string());
        w.str(id);
        w.bytes(std::string_view(bytes));
        return chamar(151, w);
    }
    std::string meta(const std::string& k) {
        auto r = disco::consultar(banco, [&](const nucleo::banco::Banco& b) {
            const std::string* v = b.meta(k);
            return v ? *v : std::string("<none>");
        });
        return *r;
    }
    velmora_test::TempFolder pasta_temp{"velmora-espelho"};
    fs::path tmp, copia;
    std::string banco;
};

// Builds one file record for a page. Field values are JSON text held inside a JSON string, so
// s.xrz is sent as "\"s.xrz\"". Names and paths are pasted unescaped and must not contain quotes
// or backslashes.
std::string registro(const std::string& id, const std::string& nome, const std::string& caminho) {
    return R"({"c":"arquivos","id":")" + id + R"(","criado":1,"apagado":null,"campos":{)" +
           R"("name":{"v":"\")" + nome + R"(\"","t":1},"path":{"v":"\")" + caminho +
           R"(\"","t":1}}})";
}

TEST_F(Espelho, CopyFoldersCreatedByOpeningArePrivate) {
    // Checks each folder level that opening had to create, not just the deepest one.
    for (const fs::path& p : {tmp / "admin", copia, fs::path(banco)}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
}

TEST_F(Espelho, PageRequestLimitsTheSizeAndStartsAtZero) {
    // The limit is held between 1 and 1000: 0 becomes 1, 5000 becomes 1000 and 20 passes
    // unchanged.
    const std::pair<std::uint32_t, const char*> casos[] = {{0, "1"}, {5000, "1000"}, {20, "20"}};
    for (auto [limite, texto] : casos) {
        auto r = pedido(kConta, limite);
        ASSERT_TRUE(r.ok) << r.mensagem;
        R rd = r.leitor();
        EXPECT_EQ(rd.str(),
                  std::string(R"({"conta":")") + kConta + R"(","desde":0,"limite":)" + texto + "}");
    }
    // The same id without its last digit, 35 characters instead of 36.
    auto ruim = pedido("0F8FAD5B-D9CB-469F-A165-70867728950", 1);
    EXPECT_EQ(ruim.codigo, 8u);
    EXPECT_EQ(ruim.mensagem, "cópia do admin: conta inválida");
}

TEST_F(Espelho, PageAppliedToAFreshCopyMarksItAndWritesFilesInsideIt) {
    const std::string bytes = "sessao da conta";
    const std::string id = nucleo::banco::sha256::hex(bytes);
    // The digest of the text "fora", so the later write of those bytes passes the digest check and
    // the outcome depends on the path alone.
    const std::string fora = nucleo::banco::sha256::hex(std::string("fora"));
    const std::string pagina = R"({"mudancas":[)" + registro(id, "s.xrz", "Kart/2024-02-03/s.xrz") +
                               "," + registro(fora, "f.xrz", "../../f.xrz") +
                               R"(],"ate":9,"mais":true})";
    auto r = aplicar(kConta, pagina);
    ASSERT_TRUE(r.ok) << r.mensagem;
    R rd = r.leitor();
    // The reply gives the number of changes applied, whether more pages follow, and the new
    // cursor.
    EXPECT_EQ(rd.u32(), 2u);
    EXPECT_TRUE(rd.boolean());
    EXPECT_EQ(rd.i64(), 9);
    // The first page turns the empty database into a copy by storing its owner, which later
    // requests are checked against.
    EXPECT_EQ(meta("admin_espelho"), kConta);
    EXPECT_EQ(meta("migracao_json"), "cópia do admin");

    // The next page request continues from the cursor.
    auto p = pedido(kConta, 10);
    R pr = p.leitor();
    EXPECT_EQ(pr.str(), std::string(R"({"conta":")") + kConta + R"(","desde":9,"limite":10})");

    // Another account's page is refused and changes nothing.
    auto outra = aplicar(kOutra, R"({"mudancas":[],"ate":99,"mais":false})");
    EXPECT_EQ(outra.codigo, 8u);
    EXPECT_EQ(outra.mensagem, "cópia do admin: esta cópia é de outra conta");
    // The refused page carried 99, so a cursor still at 9 shows that it was not stored.
    EXPECT_EQ(meta("nuvem_cursor"), "9");

    auto f = faltando();
    ASSERT_TRUE(f.ok);
    R fr = f.leitor();
    ASSERT_EQ(fr.u32(), 2u);
    // A map makes the comparison independent of the order in which the missing files are listed.
    std::map<std::string, std::string> lista;
    for (int i = 0; i < 2; ++i) {
        std::string k = fr.str();
        lista[k] = fr.str();
    }
    EXPECT_EQ(lista, (std::map<std::string, std::string>{{id, "s.xrz"}, {fora, "f.xrz"}}));

    // Digest checked in lower case; upper-case ids never match.
    std::string maiusc = id;
    // The cast to unsigned char is required because toupper is undefined for negative values.
    // Digits stay as they are.
    for (char& c : maiusc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto errado = gravar(maiusc, bytes);
    EXPECT_EQ(errado.codigo, 8u);
    EXPECT_EQ(errado.mensagem, "cópia do admin: o arquivo baixado não confere (SHA-256)");
    // Here the bytes do match their digest, so the refusal comes from the missing record and not
    // from the digest check.
    auto sem = gravar(nucleo::banco::sha256::hex(std::string("x")), "x");
    EXPECT_EQ(sem.mensagem, "cópia do admin: arquivo sem registro na cópia");

    auto g = gravar(id, bytes);
    ASSERT_TRUE(g.ok) << g.mensagem;
    R gr = g.leitor();
    EXPECT_EQ(gr.str(), (copia / "Kart" / "2024-02-03" / "s.xrz").string());
    std::ifstream in(copia / "Kart" / "2024-02-03" / "s.xrz", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    struct stat st {};
    ASSERT_EQ(::stat((copia / "Kart" / "2024-02-03").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((copia / "Kart" / "2024-02-03" / "s.xrz").c_str(), &st), 0);
    // The file is readable and writable by its owner alone, and its folder, checked above, is just
    // as private.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The climbing path lands in the copy's "Nuvem" folder.
    auto g2 = gravar(fora, "fora");
    ASSERT_TRUE(g2.ok) << g2.mensagem;
    EXPECT_TRUE(fs::exists(copia / "Nuvem" / "f.xrz"));
    // The copy is two levels below the temporary folder, so "../../f.xrz" taken literally would
    // have landed exactly here.
    EXPECT_FALSE(fs::exists(tmp / "f.xrz"));

    // With both files written, the same query finds nothing missing.
    auto f2 = faltando();
    R fr2 = f2.leitor();
    EXPECT_EQ(fr2.u32(), 0u);
}

// Records that name the copy's database or reach through a link never write there.
TEST_F(Espelho, FileWritesStayInTheSessionLayoutAndRefuseLinks) {
    const std::string a = "snapshot chosen remotely", b = "through a link";
    const std::string ida = nucleo::banco::sha256::hex(a), idb = nucleo::banco::sha256::hex(b);
    const std::string pagina =
        R"({"mudancas":[)" + registro(ida, "banco.zvdb", "banco/banco.zvdb") + "," +
        registro(idb, "s.xrz", "Kart/2024-02-03/s.xrz") + R"(],"ate":2,"mais":false})";
    ASSERT_TRUE(aplicar(kConta, pagina).ok);
    auto g = gravar(ida, a);
    ASSERT_TRUE(g.ok) << g.mensagem;
    R gr = g.leitor();
    // The requested folder is dropped and the file name kept, so the bytes end up beside the
    // session folders instead of over the database.
    EXPECT_EQ(gr.str(), (copia / "Nuvem" / "banco.zvdb").string());
    std::ifstream snap(copia / "banco" / "banco.zvdb", std::ios::binary);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(snap), {}), a);

    // The target's date folder exists beforehand, so a write that followed the link would have
    // somewhere to land. The missing file at the end then shows a refusal, not a lack of folders.
    fs::create_directories(tmp / "fora" / "2024-02-03");
    fs::create_symlink(tmp / "fora", copia / "Kart");
    auto l = gravar(idb, b);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.dominio, 7u);
    // Finding the prefix at position 0 means the message starts with it; the rest of the text is
    // left open.
    EXPECT_EQ(l.mensagem.rfind("cópia do admin: ", 0), 0u) << l.mensagem;
    EXPECT_FALSE(fs::exists(tmp / "fora" / "2024-02-03" / "s.xrz"));
}

TEST_F(Espelho, DatabaseWithDataIsNotACopy) {
    // A single unrelated entry is enough for the database to count as holding data, and both the
    // page request and the missing-file list then refuse it.
    ASSERT_TRUE(definir_meta(banco, "outra", "1"));
    auto p = pedido(kConta, 1);
    EXPECT_EQ(p.codigo, 8u);
    EXPECT_EQ(p.mensagem, "cópia do admin: este banco tem dados e não é uma cópia do admin");
    auto f = faltando();
    EXPECT_EQ(f.mensagem, "cópia do admin: este banco não é uma cópia do admin");
}

TEST_F(Espelho, UnreadablePageAndClosedFolderFailCleanly) {
    auto a = aplicar(kConta, "{nope");
    EXPECT_EQ(a.codigo, 10u);
    // Only the start is compared, because the parser's own description follows it.
    EXPECT_EQ(a.mensagem.rfind("cópia do admin: Json(\"", 0), 0u);
    W w;
    // This name was not opened, so the operation must report that instead of opening a database
    // itself.
    w.str(banco + "x");
    w.str(kConta);
    w.u32(1);
    auto n = chamar(148, w);
    EXPECT_EQ(n.codigo, 10u);
    EXPECT_EQ(n.mensagem, "cópia do admin: NaoAberto");
    // Neither failure may claim the database: it has no owner yet, so a valid first page could
    // still set one.
    EXPECT_EQ(meta("admin_espelho"), "<none>");
}

}  // namespace
}  // namespace conta_teste
