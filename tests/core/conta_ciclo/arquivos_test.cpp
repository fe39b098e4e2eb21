// Placement of downloaded files and the reader of the file check's answer.
#include <gtest/gtest.h>

#include "conta/ciclo/ciclo.h"

namespace nucleo::conta::ciclo {
namespace {

const std::string kId(64, 'a');

TEST(DestinoDeArquivo, PlainRelativePathsStayAndTheRestGoesToNuvem) {
    const fs::path r = "/lib";
    struct C {
        const char* nome;
        const char* caminho;
        fs::path esperado;
    };
    const C casos[] = {
        {"s.xrz", "2024-05-01/sessao.xrz", "/lib/2024-05-01/sessao.xrz"},
        {"s.xrz", "./a/./b.xrz", "/lib/./a/./b.xrz"},
        {"s.xrz", "../fora.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "a/../../b.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "a\\..\\b.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "/abs/x.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "C:\\x.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "", "/lib/Nuvem/s.xrz"},
        {"a/b:c\\d.xrz", "../x", "/lib/Nuvem/a_b_c_d.xrz"},
        {"..", "", fs::path("/lib/Nuvem") / kId},
        {"", "", fs::path("/lib/Nuvem") / kId},
    };
    for (const C& c : casos) {
        EXPECT_EQ(destino_em(r, c.nome, c.caminho, kId), c.esperado) << c.caminho;
    }
}

TEST(DestinoDeArquivo, AbsoluteMeansSlashBackslashOrDrive) {
    EXPECT_TRUE(absoluto("/x"));
    EXPECT_TRUE(absoluto("\\x"));
    EXPECT_TRUE(absoluto("C:/x"));
    EXPECT_FALSE(absoluto("C:"));
    EXPECT_FALSE(absoluto(""));
    EXPECT_FALSE(absoluto("a/b"));
}

TEST(Conferencia, KeepsOnlyTextsOf64HexDigits) {
    const std::string up(64, 'F');
    auto a = ler_conferencia(R"({"apagar":["abc",")" + up + R"(",7],"faltam":"x"})");
    EXPECT_EQ(a.apagar, std::vector<std::string>{up});
    EXPECT_TRUE(a.faltam.empty());
    auto b = ler_conferencia(R"({"faltam":[1],"faltam":[")" + kId + R"("]})");
    EXPECT_EQ(b.faltam, std::vector<std::string>{kId});
    auto c = ler_conferencia("\xff[");
    EXPECT_TRUE(c.apagar.empty() && c.faltam.empty());
}

}  // namespace
}  // namespace nucleo::conta::ciclo
