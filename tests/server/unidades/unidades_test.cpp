// Building blocks of the server without a database: the JSON adapter over the core's reader and
// writer, one-time codes against the RFC 6238 vectors, password hashes, sealed secrets and signed
// access tokens.
#include <gtest/gtest.h>

#include "cripto.hpp"
#include "interno.hpp"
#include "json.hpp"

using namespace velmora::servidor;

namespace {

// The value of n is 2^53 + 1, which a double cannot hold, so inteiro() returns it exactly only if
// the number's text is kept rather than converted through floating point. Looking up a member that
// is absent, or on a value that is not an object, gives a null pointer.
TEST(Json, ChaveRepetidaValeAUltimaENumerosGuardamOTexto) {
    auto v = json::ler(R"({"a":1,"n":9007199254740993,"a":"dois","l":[true,null,{}]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->texto("a"), "dois");
    EXPECT_EQ(v->campo("n")->inteiro(), 9007199254740993LL);
    EXPECT_EQ(v->campo("x"), nullptr);
    EXPECT_EQ(v->campo("a")->campo("a"), nullptr);  // not an object
    ASSERT_TRUE(v->campo("l")->e_lista());
    EXPECT_TRUE(v->campo("l")->itens[0].logico);
    EXPECT_TRUE(v->campo("l")->itens[1].e_nulo());
    EXPECT_TRUE(v->campo("l")->itens[2].e_objeto());
    // The repeated key is kept once and the writer sorts members by key.
    EXPECT_EQ(json::escrever(*v), R"({"a":"dois","l":[true,null,{}],"n":9007199254740993})");
}

TEST(Json, InteiroSoParaNumerosInteirosQueCabemEm64Bits) {
    // The first two items are the ends of the 64-bit range and the third is one past the top. 1e3
    // is refused although its value is whole, and "7" because it is a string.
    auto v =
        json::ler(R"([9223372036854775807,-9223372036854775808,9223372036854775808,1.5,1e3,"7"])");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->itens[0].inteiro(), INT64_MAX);
    EXPECT_EQ(v->itens[1].inteiro(), INT64_MIN);
    for (size_t i = 2; i < v->itens.size(); ++i) EXPECT_FALSE(v->itens[i].inteiro()) << i;
}

TEST(Json, EntradasInvalidasSaoRecusadas) {
    // The byte cases are a raw control character, a byte that never occurs in UTF-8, an overlong
    // encoding of '/' (C0 AF) and an encoded surrogate (ED A0 80). The 200 open brackets are
    // within the depth limit and fail for being unclosed, while the 201 balanced ones fail only
    // for depth.
    const std::string ruins[] = {
        "",
        "{",
        "[1,]",
        "{\"a\":}",
        "1.",
        "\"\x01\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "nul",
        "{} {}",
        "\"\xed\xa0\x80\"",
        std::string(200, '['),
        std::string(201, '[') + std::string(201, ']'),
    };
    for (const auto& r : ruins) {
        std::string erro;
        EXPECT_FALSE(json::ler(r, &erro)) << r;
        EXPECT_FALSE(erro.empty()) << r;
    }
    EXPECT_TRUE(json::ler(std::string(200, '[') + std::string(200, ']')));  // the deepest allowed
}

TEST(Json, EscapesSaoLidosEEscritosDeVolta) {
    // The raw string hands the escapes to the reader untouched. The pair d83d/de00 must join into
    // one code point, the four bytes F0 9F 98 80. Writing back leaves such characters as UTF-8 and
    // escapes the control character again.
    auto v = json::ler(R"("a\"b\\c\n\u00e9\ud83d\ude00\u0001")");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->s, "a\"b\\c\n\xc3\xa9\xf0\x9f\x98\x80\x01");
    EXPECT_EQ(json::texto(v->s), "\"a\\\"b\\\\c\\n\xc3\xa9\xf0\x9f\x98\x80\\u0001\"");
}

TEST(Totp, VetoresDaRfc6238ComSha1) {
    const std::string segredo = "12345678901234567890";
    struct {
        long t;
        const char* codigo;
    } casos[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
                 {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
    // The code depends on the 30-second step, not on the second: 59 / 30 is step 1, and 1111111109
    // and 1111111111 fall in neighbouring steps, 37037036 and 37037037. Codes are compared as
    // text, so leading zeros count.
    for (const auto& c : casos) EXPECT_EQ(cripto::totp(segredo, c.t / 30), c.codigo) << c.t;
}

TEST(Totp, Base32IdaEVolta) {
    std::string bytes = cripto::aleatorio(20);
    auto volta = cripto::de_base32(cripto::base32(bytes));
    ASSERT_TRUE(volta);
    EXPECT_EQ(*volta, bytes);
    // Six bytes are 48 bits, which take ten characters with the last one partly filled; the '='
    // padding is left out.
    EXPECT_EQ(cripto::base32("foobar"), "MZXW6YTBOI");
}

TEST(Senhas, HashConfereSoComASenhaCertaENaoGuardaASenha) {
    std::string h = cripto::senha_hash("volta1rapida", 1000);
    EXPECT_EQ(h.find("volta1rapida"), std::string::npos);
    EXPECT_TRUE(cripto::senha_confere("volta1rapida", h));
    EXPECT_FALSE(cripto::senha_confere("volta1rapidA", h));
    EXPECT_FALSE(cripto::senha_confere("volta1rapida", h.substr(0, h.size() - 2) + "AA"));
    // A stored value in another format is answered with false, like a wrong password.
    EXPECT_FALSE(cripto::senha_confere("volta1rapida", "md5$abc"));
    EXPECT_NE(cripto::senha_hash("volta1rapida", 1000), h);  // fresh salt each time
}

TEST(Segredos, CifraAbreSoSemAlteracao) {
    std::string chave = cripto::aleatorio(32);
    std::string selado = cripto::cifrar(chave, "semente totp");
    EXPECT_EQ(cripto::decifrar(chave, selado), "semente totp");
    std::string mexido = selado;
    // Choosing between '0' and '1' guarantees that the byte really changes, whatever it held.
    mexido[30] = mexido[30] == '0' ? '1' : '0';
    EXPECT_FALSE(cripto::decifrar(chave, mexido));
    EXPECT_FALSE(cripto::decifrar(cripto::aleatorio(32), selado));
}

TEST(Tokens, AcessoAssinadoVoltaIgualEAlteradoOuVencidoNao) {
    Estado e;
    e.chave_token = cripto::aleatorio(32);
    Chamador c{"11111111-2222-4333-8444-555555555555", "66666666-7777-4888-9999-000000000000",
               "p@kart.example", 2};
    std::string t = emitir_acesso(e, c, agora() + 60);
    auto lido = ler_acesso(e, t);
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->conta, c.conta);
    EXPECT_EQ(lido->sessao, c.sessao);
    EXPECT_EQ(lido->aal, 2);
    // The signature here is valid, so only the expiry, one second in the past, can cause the
    // refusal.
    EXPECT_FALSE(ler_acesso(e, emitir_acesso(e, c, agora() - 1)));
    // A payload raised to another account keeps the old signature: refused.
    auto ponto = t.find('.');
    auto ponto2 = t.find('.', ponto + 1);
    Chamador outro = c;
    outro.conta = "99999999-2222-4333-8444-555555555555";
    std::string forjado = emitir_acesso(e, outro, agora() + 60);
    // Everything before the last dot comes from the other account's token, and the second dot
    // onwards, which holds the signature, from the first. Both were signed with the same key, so
    // only the mismatch between content and signature is tested.
    std::string misturado = forjado.substr(0, forjado.rfind('.')) + t.substr(ponto2);
    EXPECT_FALSE(ler_acesso(e, misturado));
    Estado outra;
    outra.chave_token = cripto::aleatorio(32);
    // An unaltered, unexpired token is still refused under a different key.
    EXPECT_FALSE(ler_acesso(outra, t));
}

}  // namespace
