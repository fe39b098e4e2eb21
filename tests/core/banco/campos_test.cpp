// The flat field block of a record: name order whatever order fields are set in, replacement in
// place, stamps, and the stored form read back whether its fields come in order or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco/banco.h"
#include "banco/disco/codigo.h"

namespace {

using namespace nucleo;
using banco::Campos;

std::vector<std::string> nomes(const Campos& c) {
    std::vector<std::string> out;
    for (const auto& [nome, campo] : c) out.emplace_back(nome);
    return out;
}

TEST(Campos, FieldsStayInNameOrderAndAreReplacedInPlace) {
    Campos c;
    c.definir("numero", "7", 3);
    c.definir("equipe", "\"Norte\"", 2);
    c.definir("nome", "\"Ana\"", 1);
    c.definir("z", "null", 4);
    EXPECT_EQ(nomes(c), (std::vector<std::string>{"equipe", "nome", "numero", "z"}));
    c.definir("nome", "\"Beatriz Alves de Souza\"", 9);
    EXPECT_EQ(c.size(), 4u);
    EXPECT_EQ(c.at("nome").valor, "\"Beatriz Alves de Souza\"");
    EXPECT_EQ(c.at("nome").t, 9);
    EXPECT_EQ(c.at("numero").valor, "7");
    EXPECT_FALSE(c.achar("nom"));
    EXPECT_THROW(c.at("ausente"), std::out_of_range);
    c.carimbar(42);
    for (const auto& [nome, campo] : c) EXPECT_EQ(campo.t, 42) << nome;
    EXPECT_EQ(c.at("z").valor, "null");
}

// A record as another writer might have stored it: fields out of order and one name twice.
TEST(Campos, StoredFieldsOutOfOrderOrRepeatedAreSortedWithTheLaterWinning) {
    wire::W w;
    w.i64(5);  // criado
    w.u8(0);   // not deleted
    w.u32(3);
    auto campo = [&](std::string_view nome, std::string_view valor, std::int64_t t) {
        w.str(nome);
        w.str(valor);
        w.i64(t);
    };
    campo("b", "1", 10);
    campo("a", "2", 11);
    campo("b", "3", 12);
    wire::R r(w.data(), w.size());
    const banco::Registro reg = banco::disco::get_registro(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(nomes(reg.campos), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reg.campos.at("b").valor, "3");
    EXPECT_EQ(reg.campos.at("b").t, 12);

    // Written back, the record is in order and reads to the same fields.
    wire::W w2;
    banco::disco::put_registro(w2, reg);
    wire::R r2(w2.data(), w2.size());
    EXPECT_EQ(banco::disco::get_registro(r2), reg);
    EXPECT_TRUE(r2.ok());
}

TEST(Campos, AFieldThatIsNotUtf8OrEndsShortMakesTheRecordUnreadable) {
    for (int caso = 0; caso < 2; ++caso) {
        wire::W w;
        w.i64(5);
        w.u8(0);
        w.u32(1);
        w.str("a");
        if (caso == 0) {
            w.u32(1);
            w.u8(0xFF);  // not UTF-8
            w.i64(1);
        } else {
            w.u32(10);  // claims ten bytes, has two
            w.u8('x');
            w.u8('y');
        }
        wire::R r(w.data(), w.size());
        (void)banco::disco::get_registro(r);
        EXPECT_FALSE(r.ok()) << caso;
    }
}

}  // namespace
