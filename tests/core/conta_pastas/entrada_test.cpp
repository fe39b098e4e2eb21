// Data folder choice for accounts sharing one library root: the root for the first account,
// short- and long-label siblings for the others, unreadable marks never reclaimed, folders
// private to their owner, and the bridge operation 146.
#include "conta/entrada/entrada.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../conta/ponte.h"
#include "TempFolder.h"

namespace nucleo::conta::entrada {
namespace {

// Fixture with a library root that does not exist yet. The root sits one level below the temporary
// folder because siblings are created beside it, and this keeps them inside.
class Pastas : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta_temp.ok());
        tmp = pasta_temp.path();
        raiz = tmp / "Zavora";
    }
    // Reads in binary so that marks compare byte for byte. A missing file gives an empty string.
    static std::string ler(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Plants an owner mark before entrada() runs, replacing an earlier one. The temporary stream
    // closes at the end of the statement, so the text is in the file on return.
    static void marca(const fs::path& pasta, const std::string& texto) {
        fs::create_directories(pasta / "banco");
        std::ofstream(pasta / "banco" / "conta.json", std::ios::binary) << texto;
    }
    // Builds the session text by pasting, without escaping, so ids and emails must not contain
    // quotes. Without an email the field is a JSON null, not an empty string.
    static std::string sessao(const std::string& id, const char* email = nullptr) {
        return R"({"acesso":"a","renovacao":"r","expira":1,"usuario":")" + id + R"(","email":)" +
               (email ? "\"" + std::string(email) + "\"" : "null") + "}";
    }
    velmora_test::TempFolder pasta_temp{"velmora-entrada"};
    fs::path tmp, raiz;
};

// The first eight letters or digits form the short label: kA gives 11111111, while kB, kC and kD
// all give 2222aaaa and differ only at the end.
constexpr const char* kA = "11111111-aaaa-4bbb-8ccc-000000000001";
constexpr const char* kB = "2222aaaa-bbbb-4ccc-8ddd-000000000002";
constexpr const char* kC = "2222aaaa-bbbb-4ccc-8ddd-000000000003";  // same short label as kB
constexpr const char* kD = "2222aaaa-bbbb-4ccc-8ddd-000000000004";

TEST_F(Pastas, TwoAccountsOnOneRootGetTheRootAndASibling) {
    auto a = entrada(raiz, sessao(kA, "a@x.com"));
    ASSERT_TRUE(a.ok() && *a);
    EXPECT_EQ((*a)->pasta, raiz);
    EXPECT_TRUE((*a)->nova);
    // The mark is compared whole, including its final newline.
    EXPECT_EQ(ler(raiz / "banco" / "conta.json"),
              std::string(R"({"conta":")") + kA + R"(","email":"a@x.com"})" + "\n");

    auto b = entrada(raiz, sessao(kB));
    ASSERT_TRUE(b.ok() && *b);
    EXPECT_EQ((*b)->pasta, tmp / "Zavora - 2222aaaa");
    EXPECT_TRUE((*b)->nova);
    EXPECT_EQ(ler(tmp / "Zavora - 2222aaaa" / "banco" / "conta.json"),
              std::string(R"({"conta":")") + kB + R"(","email":null})" + "\n");

    // Next starts find their own folders again, without claiming anything.
    auto a2 = entrada(raiz, sessao(kA));
    ASSERT_TRUE(a2.ok() && *a2);
    EXPECT_EQ((*a2)->pasta, raiz);
    EXPECT_FALSE((*a2)->nova);
    auto b2 = entrada(raiz, sessao(kB));
    EXPECT_EQ((*b2)->pasta, tmp / "Zavora - 2222aaaa");
    EXPECT_FALSE((*b2)->nova);

    // Same short label: the long label; a fourth account finds no free folder.
    auto c = entrada(raiz, sessao(kC));
    ASSERT_TRUE(c.ok() && *c);
    EXPECT_EQ((*c)->pasta, tmp / (std::string("Zavora - ") + kC));
    // Takes the last candidate away from kD: the root belongs to kA, the short-label sibling to
    // kB, and now the long-label one to "someone".
    marca(tmp / (std::string("Zavora - ") + kD), R"({"conta":"someone"})");
    auto d = entrada(raiz, sessao(kD));
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().tipo, 9);
    EXPECT_EQ(d.error().mensagem, "não encontrei uma pasta livre para os dados desta conta");
}

TEST_F(Pastas, CreatedFoldersArePrivate) {
    auto a = entrada(raiz, sessao(kA));
    ASSERT_TRUE(a.ok() && *a);
    for (const fs::path& p : {raiz, raiz / "banco"}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask drops the file type bits. A plain folder creation under the common umask 022
        // would give 0755 and fail here.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
}

TEST_F(Pastas, UnreadableMarksBelongToSomeoneElse) {
    // Marks that name no usable owner: broken JSON, a list, invalid UTF-8, an empty or numeric
    // owner, and no owner field.
    const std::string marcas[] = {
        "{not json", "[]", "\xff\xfe", R"({"conta":""})", R"({"conta":7})", R"({"email":"x"})"};
    for (const std::string& m : marcas) {
        SCOPED_TRACE(m);
        marca(raiz, m);
        auto a = entrada(raiz, sessao(kA));
        ASSERT_TRUE(a.ok() && *a);
        EXPECT_EQ((*a)->pasta, tmp / "Zavora - 11111111");
        EXPECT_EQ(ler(raiz / "banco" / "conta.json"), m);  // left as it was
        std::error_code ec;
        // Otherwise the next round would find kA's own sibling from this round instead of claiming
        // a new one. The root needs no cleaning because marca() overwrites its mark.
        fs::remove_all(tmp / "Zavora - 11111111", ec);
    }
}

TEST_F(Pastas, LastOwnerEntryCounts) {
    // The owner key appears twice, first as another account and then as kA. The later value
    // decides, so the root is recognised as already owned.
    marca(raiz, std::string(R"({"conta":"outro","conta":")") + kA + R"("})");
    auto a = entrada(raiz, sessao(kA));
    ASSERT_TRUE(a.ok() && *a);
    EXPECT_EQ((*a)->pasta, raiz);
    EXPECT_FALSE((*a)->nova);
}

TEST_F(Pastas, LabelsAndSiblingNames) {
    // The short label skips punctuation and stops at eight characters, which leaves out "ijk".
    // With nothing left it falls back to "conta".
    EXPECT_EQ(rotulo_curto("ab-cd_ef.gh!ijk"), "abcdefgh");
    EXPECT_EQ(rotulo_curto("--__"), "conta");
    // The long label keeps hyphens but drops underscores and non-ASCII letters, so "--__" still
    // has a label and "__é" does not.
    EXPECT_EQ(rotulo_longo("--__"), "--");
    EXPECT_EQ(rotulo_longo("__é"), "conta");
    // A path ending in a slash has an empty last component, so the name must come from the part
    // before it. The bare "/" has no name, and "Zavora" is used.
    EXPECT_EQ(irma("/data/Zavora/", "x"), fs::path("/data/Zavora - x"));
    EXPECT_EQ(irma("/", "x"), fs::path("/Zavora - x"));
}

TEST_F(Pastas, EntryOperationWritesTheDecision) {
    using namespace conta_teste;
    W w;
    w.str(raiz.string());
    w.opt_str(sessao(kA, "e@x"));
    auto r = chamar(146, w);
    ASSERT_TRUE(r.ok) << r.mensagem;
    R rd = r.leitor();
    // The reply is read in the order it was written: a presence byte, the folder, whether it is
    // new, the account and the optional email. The final check for zero bytes left catches an
    // extra field.
    EXPECT_EQ(rd.u8(), 1);
    EXPECT_EQ(rd.str(), raiz.string());
    EXPECT_TRUE(rd.boolean());
    EXPECT_EQ(rd.str(), kA);
    EXPECT_EQ(rd.opt_str(), std::optional<std::string>("e@x"));
    EXPECT_TRUE(rd.ok());
    EXPECT_EQ(rd.left(), 0u);
}

}  // namespace
}  // namespace nucleo::conta::entrada
