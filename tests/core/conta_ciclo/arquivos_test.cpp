// Placement of downloaded files and the reader of the file check's answer.
#include <gtest/gtest.h>

#include "conta/ciclo/ciclo.h"

namespace nucleo::conta::ciclo {
namespace {

// Has the shape of a real file id, 64 hex digits. It becomes the file name when the given name
// cannot be used.
const std::string kId(64, 'a');

TEST(DestinoDeArquivo, OnlyTheSessionFolderLayoutStaysAndTheRestGoesToNuvem) {
    const fs::path r = "/lib";
    // nome matters only for files sent to "Nuvem"; a path that fits the layout keeps its own last
    // part, which is why the first row ends in sessao.xrz and not s.xrz.
    struct C {
        const char* nome;
        const char* caminho;
        fs::path esperado;
    };
    // A leading dot is accepted in the file name (.a.xrz) but not in the device folder (.oculta).
    // The day must be a date or "sem-data", and a five-digit year passes. In "Nuvem" the
    // separators and colons of the name turn into underscores, so "a/b:c\d.xrz" gives a_b_c_d.xrz,
    // while ".." and an empty name give way to the id.
    const C casos[] = {
        // Device folder / day folder / file name, as the library stores sessions.
        {"s.xrz", "MyChron 5 - 42/2024-05-01/sessao.xrz",
         "/lib/MyChron 5 - 42/2024-05-01/sessao.xrz"},
        {"s.xrz", "Equipe/sem-data/a_0004.xrz", "/lib/Equipe/sem-data/a_0004.xrz"},
        {"s.xrz", "Equipe/12024-05-01/.a.xrz", "/lib/Equipe/12024-05-01/.a.xrz"},
        // The library's own folders and files, whatever their case.
        {"s.xrz", "banco/2024-05-01/banco.zvdb", "/lib/Nuvem/s.xrz"},
        {"banco.zvdb", "banco/banco.zvdb", "/lib/Nuvem/banco.zvdb"},
        {"s.xrz", "BANCO/2024-05-01/x", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "index.json", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "Nuvem/2024-05-01/s.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "dispositivos.json/2024-05-01/s.xrz", "/lib/Nuvem/s.xrz"},
        // Anything else that is not the layout.
        {"s.xrz", "2024-05-01/sessao.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D/2024-05-01/sub/sessao.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D/maio/sessao.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", ".oculta/2024-05-01/s.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D/2024-05-01/..", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D/2024-05-01/.", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D//2024-05-01/s.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D/2024-05-01/", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D\\x/2024-05-01/s.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "D\n/2024-05-01/s.xrz", "/lib/Nuvem/s.xrz"},
        {"s.xrz", "./a/./b.xrz", "/lib/Nuvem/s.xrz"},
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
    // A drive letter and colon are not enough; a separator follows them in the form that counts as
    // absolute.
    EXPECT_FALSE(absoluto("C:"));
    EXPECT_FALSE(absoluto(""));
    EXPECT_FALSE(absoluto("a/b"));
}

TEST(Conferencia, KeepsOnlyTextsOf64HexDigits) {
    // Capital hex digits are accepted and keep their case.
    const std::string up(64, 'F');
    // "abc" is too short and 7 is not text, so both are dropped without spoiling the valid entry.
    // A "faltam" that is not a list reads as empty.
    auto a = ler_conferencia(R"({"apagar":["abc",")" + up + R"(",7],"faltam":"x"})");
    EXPECT_EQ(a.apagar, std::vector<std::string>{up});
    EXPECT_TRUE(a.faltam.empty());
    // Of two lists under the same key the last one replaces the first; they are not merged.
    auto b = ler_conferencia(R"({"faltam":[1],"faltam":[")" + kId + R"("]})");
    EXPECT_EQ(b.faltam, std::vector<std::string>{kId});
    // Bytes that do not parse give two empty lists instead of an error, so a cycle that gets them
    // deletes and uploads nothing and moves on.
    auto c = ler_conferencia("\xff[");
    EXPECT_TRUE(c.apagar.empty() && c.faltam.empty());
}

}  // namespace
}  // namespace nucleo::conta::ciclo
