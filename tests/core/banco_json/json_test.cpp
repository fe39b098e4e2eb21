// The core's JSON reader and canonical writer: exact failure texts with their byte positions,
// the canonical form, and the reader's three allowances.
#include "banco/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using nucleo::banco::json::Json;
using nucleo::banco::json::parse;

// Uses EXPECT because ASSERT can't return from a function with a value. If the text is accepted,
// the empty string returned also fails the caller's comparison with a message.
std::string erro_de(std::string_view in) {
    auto r = parse(in);
    EXPECT_FALSE(r.ok()) << "aceitou: " << in;
    return r.ok() ? std::string() : r.error();
}

// Parses and writes back. A refused input is reported with the reader's error and gives an empty
// string.
std::string canonico(std::string_view in) {
    auto r = parse(in);
    EXPECT_TRUE(r.ok()) << in << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r->texto() : std::string();
}

// One refused input and the whole error text expected for it.
struct CasoErro {
    std::string entrada;
    std::string mensagem;
};

TEST(JsonReader, RefusesMalformedTextWithExactMessageAndPosition) {
    const std::vector<CasoErro> casos = {
        {"", "valor esperado na posição 0"},
        {"  ", "valor esperado na posição 2"},
        {"[1,]", "valor esperado na posição 3"},
        {"[,1]", "valor esperado na posição 1"},
        {"{\"a\":1,}", "chave esperada na posição 7"},
        {"{\"a\" 1}", "':' esperado na posição 5"},
        {"[1 2]", "',' ou ']' esperado na posição 3"},
        {"[1", "',' ou ']' esperado na posição 2"},
        {"{\"a\":1 \"b\":2}", "',' ou '}' esperado na posição 7"},
        {"{\"a\":1", "',' ou '}' esperado na posição 6"},
        {"{", "chave esperada na posição 1"},
        {"{1:2}", "chave esperada na posição 1"},
        {"tru", "valor inválido na posição 0"},
        {"[nul]", "valor inválido na posição 1"},
        {"truex", "sobra texto na posição 4"},
        {"[truex]", "',' ou ']' esperado na posição 5"},
        {"-", "número inválido na posição 1"},
        {"1e", "número inválido na posição 2"},
        {"1.", "número inválido na posição 2"},
        {"1e+", "número inválido na posição 3"},
        {"-a", "número inválido na posição 1"},
        {"[1.x]", "número inválido na posição 3"},
        {"+1", "valor esperado na posição 0"},
        {"\xEF\xBB\xBF{}", "valor esperado na posição 0"},
        {"\"abc", "texto sem fim na posição 4"},
        {"\"a\nb\"", "caractere de controle no texto na posição 3"},
        {"\"a\\", "escape sem fim na posição 3"},
        {"\"a\\x\"", "escape inválido na posição 4"},
        {"\"\\u12\"", "\\u incompleto"},
        {"\"\\u12", "\\u incompleto"},
        {"\"\\u12g4\"", "\\u inválido"},
        {"\"\\ud83d\\uzzzz\"", "\\u inválido"},
        {"\"\xC3\"", "texto não é UTF-8"},
        {"\"\xED\xA0\x80\"", "texto não é UTF-8"},
        {"1 2", "sobra texto na posição 2"},
        {"{} x", "sobra texto na posição 3"},
        {"\v1", "valor esperado na posição 0"},
    };
    for (const auto& c : casos) EXPECT_EQ(erro_de(c.entrada), c.mensagem) << c.entrada;
}

// The limit counts arrays and objects together, and the error points at the bracket that goes too
// deep: with 201 of them, the last opens at offset 200.
TEST(JsonReader, AcceptsTwoHundredLevelsAndRefusesTheTwoHundredAndFirst) {
    std::string ok = std::string(200, '[') + std::string(200, ']');
    EXPECT_EQ(canonico(ok), ok);
    std::string fundo = std::string(201, '[') + std::string(201, ']');
    EXPECT_EQ(erro_de(fundo), "aninhamento demais na posição 200");
    // Each round opens an object and an array in 6 bytes, so 100 rounds reach level 200 in 600
    // bytes. The extra brace at offset 600 is the refused one.
    std::string misto;
    for (int i = 0; i < 100; ++i) misto += "{\"a\":[";
    misto += "{";
    EXPECT_EQ(erro_de(misto), "aninhamento demais na posição " + std::to_string(misto.size() - 1));
}

// About a million open brackets give the same error at 200, so the depth check fires on the way
// down, long before the reader could notice that nothing is closed.
TEST(JsonReader, DeepHostileNestingFailsWithoutExhaustingTheStack) {
    std::string fundo(1 << 20, '[');
    EXPECT_EQ(erro_de(fundo), "aninhamento demais na posição 200");
}

// An accepted input and the exact bytes the writer must give back.
struct CasoCanonico {
    std::string entrada;
    std::string saida;
};

TEST(JsonWriter, WritesTheCanonicalText) {
    const std::vector<CasoCanonico> casos = {
        {"01.50", "01.50"},
        {" 1E+5 ", "1E+5"},
        {"-0", "-0"},
        {"{\"b\":1,\"a\":2,\"b\":3}", "{\"a\":2,\"b\":3}"},
        {"{ \"b\" : [ 1 , true ] ,\n\"a\":null }", "{\"a\":null,\"b\":[1,true]}"},
        {"{\"ab\":1,\"a\":2,\"\xC3\xA9\":3,\"z\":4}", "{\"a\":2,\"ab\":1,\"z\":4,\"\xC3\xA9\":3}"},
        {"\"\\u00e9\"", "\"\xC3\xA9\""},
        {"\"\\u00E9\"", "\"\xC3\xA9\""},
        {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\ud800\"", "\"\xEF\xBF\xBD\""},
        {"\"\\udc00x\"", "\"\xEF\xBF\xBDx\""},
        {"\"\\ud800\\n\"", "\"\xEF\xBF\xBD\\n\""},
        // A high surrogate combines only with a low one; otherwise it is U+FFFD and the next
        // escape stands on its own.
        {"\"\\ud800\\u0041\"", "\"\xEF\xBF\xBD" "A\""},
        {"\"\\ud800\\ud800\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\"\\ud800\\ud83d\\ude00\"", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
        {"\"\\udbff\\udfff\"", "\"\xF4\x8F\xBF\xBF\""},
        {"\"\\udc00\\ud800\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\"\\ud800\\u00e9\"", "\"\xEF\xBF\xBD\xC3\xA9\""},
        {"\"\\ud800\\\\\"", "\"\xEF\xBF\xBD\\\\\""},
        {"\"\\t\"", "\"\\t\""},
        {"\"\\u0001\"", "\"\\u0001\""},
        {"\"\\u001F\"", "\"\\u001f\""},
        {"\"\\b\\f\"", "\"\\u0008\\u000c\""},
        {"\"\\/\"", "\"/\""},
        {"\"\\u007f\"", "\"\x7f\""},
        {"\"\\u0000\"", "\"\\u0000\""},
        {"\"a\\\"b\\\\c\\r\"", "\"a\\\"b\\\\c\\r\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {"[ ]", "[]"},
        {"{ }", "{}"},
    };
    for (const auto& c : casos) EXPECT_EQ(canonico(c.entrada), c.saida) << c.entrada;
}

// The input has keys out of order, an escaped control character and a leading zero, so the first
// pass has keys to reorder; the second must then change nothing.
TEST(JsonWriter, CanonicalTextIsAFixedPoint) {
    const std::string texto = "{\"z\":[1,{\"y\":\"\\u0002\",\"x\":01}],\"a\":\"\xC3\xA7/\"}";
    const std::string uma = canonico(texto);
    EXPECT_EQ(canonico(uma), uma);
}

// Dropping repeated keys is the reader's work, not the writer's. An object built directly keeps
// both "b" members, and sorting must be stable so that 1 stays before 3.
TEST(JsonWriter, EqualKeysBuiltInMemoryKeepTheirOrder) {
    Json j = Json::objeto(
        {{"b", Json::numero("1")}, {"a", Json::numero("2")}, {"b", Json::numero("3")}});
    EXPECT_EQ(j.texto(), "{\"a\":2,\"b\":1,\"b\":3}");
}

// texto() keeps "1" and "1.0" apart although both convert to 1.0. Values too large for a double
// become infinite and those too small become zero, rather than making num() empty.
TEST(JsonValue, NumberTextIsKeptAndConvertedOnlyOnRequest) {
    auto um = parse("1"), um0 = parse("1.0");
    ASSERT_TRUE(um.ok() && um0.ok());
    EXPECT_NE(um->texto(), um0->texto());
    EXPECT_EQ(*um->num(), 1.0);
    EXPECT_EQ(*parse("1.5e3")->num(), 1500.0);
    EXPECT_EQ(*parse("-0.25")->num(), -0.25);
    EXPECT_TRUE(std::isinf(*parse("1e400")->num()));
    EXPECT_LT(*parse("-1e400")->num(), 0);
    EXPECT_EQ(*parse("1e-400")->num(), 0.0);
    // Zero digits win over the size of the exponent, so this is 0 and not infinity.
    EXPECT_EQ(*parse("0.000e999999999999")->num(), 0.0);
    EXPECT_TRUE(std::isinf(*parse("123456789e99999999999999999")->num()));
    EXPECT_EQ(*parse("0.1")->num(), 0.1);
    // Only numbers convert; a string of digits gives an empty optional.
    EXPECT_FALSE(parse("\"1\"")->num().has_value());
    EXPECT_FALSE(parse("null")->num().has_value());
}

TEST(JsonValue, NulStringRoundTripsAsEscape) {
    auto r = parse("\"a\\u0000b\"");
    ASSERT_TRUE(r.ok());
    // The explicit length is needed, since building the string from the literal alone would stop
    // at the NUL.
    EXPECT_EQ(r->s(), std::string("a\0b", 3));
    EXPECT_EQ(r->texto(), "\"a\\u0000b\"");
}

// A repeated key moves to the place of its last occurrence. The last round writes k0 to k39 with
// 960 to 999; the closing k0 then moves behind k39, which leaves k1 with 961 in front.
TEST(JsonValue, ManyRepeatedKeysKeepTheLastValueAtTheEnd) {
    std::string texto = "{";
    for (int i = 0; i < 1000; ++i)
        texto += "\"k" + std::to_string(i % 40) + "\":" + std::to_string(i) + ",";
    // Also completes the object, because every pair from the loop ends in a comma and the reader
    // refuses a trailing one.
    texto += "\"k0\":\"fim\"}";
    auto r = parse(texto);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->membros().size(), 40u);
    EXPECT_EQ(r->membros().back().first, "k0");
    EXPECT_EQ(r->membros().back().second.s(), "fim");
    EXPECT_EQ(r->membros().front().first, "k1");
    // For a number, s() gives its source text, hence the comparison with a string.
    EXPECT_EQ(r->membros().front().second.s(), "961");
}

}  // namespace
