// The stored login text (reading, writing, expiring soon without overflow) and the retry
// schedule.
#include <gtest/gtest.h>

#include "conta/agenda/agenda.h"
#include "conta/conta.h"

namespace nucleo::conta {
namespace {

TEST(SessaoGuardada, ReadsTruncatedExpiryAndWritesNullEmail) {
    // The fraction is cut, not rounded: 12.7 becomes 12. The absent email is written back as an
    // explicit null, and the keys come out in a fixed order whatever the order read.
    auto s = Sessao::ler(R"({"acesso":"a","renovacao":"r","usuario":"u","expira":12.7})");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->expira, 12);
    EXPECT_FALSE(s->email);
    EXPECT_EQ(s->texto(),
              R"({"acesso":"a","renovacao":"r","expira":12,"usuario":"u","email":null})");
}

TEST(SessaoGuardada, FailuresNameWhatIsMissing) {
    // A field of the wrong type counts as absent: the number 1 is no renewal token and null is no
    // user. Blank text and valid JSON that is not an object are both unreadable.
    const std::pair<const char*, const char*> casos[] = {
        {"", "sessão guardada ilegível"},
        {"   ", "sessão guardada ilegível"},
        {"[1]", "sessão guardada ilegível"},
        {R"({"renovacao":"r","usuario":"u"})", "sessão sem acesso"},
        {R"({"acesso":"a","renovacao":1,"usuario":"u"})", "sessão sem renovação"},
        {R"({"acesso":"a","renovacao":"r","usuario":null})", "sessão sem usuário"},
    };
    for (auto [texto, detalhe] : casos) {
        auto s = Sessao::ler(texto);
        ASSERT_FALSE(s.ok()) << texto;
        EXPECT_EQ(s.error().tipo, 10);
        EXPECT_EQ(s.error().mensagem, std::string("resposta estranha da nuvem: ") + detalhe);
    }
}

TEST(SessaoGuardada, ExpiryOfOtherTypesIsZeroAndHugeValuesSaturate) {
    // The text "9" is not converted. The expiry becomes 0, which counts as expiring soon, so such
    // a login is renewed rather than rejected.
    auto a = Sessao::ler(R"({"acesso":"a","renovacao":"r","usuario":"u","expira":"9"})");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->expira, 0);
    EXPECT_TRUE(a->expira_logo(1));
    auto b = Sessao::ler(R"({"acesso":"a","renovacao":"r","usuario":"u","expira":1e30})");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->expira, INT64_MAX);
    auto c = Sessao::ler(R"({"acesso":"a","renovacao":"r","usuario":"u","expira":-1e30})");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->expira, INT64_MIN);
}

TEST(SessaoGuardada, ExpiringSoonSaturatesInsteadOfOverflowing) {
    Sessao s;
    // The margin is 60 s, compared in milliseconds: 100000 - 40001 = 59999 is inside it, while
    // 100000 - 40000 = 60000 is not.
    s.expira = 100;
    EXPECT_TRUE(s.expira_logo(40001));
    EXPECT_FALSE(s.expira_logo(40000));
    s.expira = INT64_MAX;  // far in the future, whatever the clock says
    EXPECT_FALSE(s.expira_logo(0));
    EXPECT_FALSE(s.expira_logo(INT64_MIN));
    s.expira = INT64_MIN;  // long gone
    EXPECT_TRUE(s.expira_logo(0));
    EXPECT_TRUE(s.expira_logo(INT64_MIN));
    s.expira = 0;
    EXPECT_FALSE(s.expira_logo(INT64_MIN));  // the difference saturates upwards
}

TEST(SessaoGuardada, TokensWithQuotesAndControlsSurviveARoundTrip) {
    Sessao s;
    // These characters need escaping in JSON, so the equality below holds only if texto and ler
    // agree on each escape.
    s.acesso = "a\"b\\c\x01\n";
    s.renovacao = "\t\r";
    s.usuario = "ü";
    s.email = "e\"@x";
    s.expira = -5;
    auto t = Sessao::ler(s.texto());
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(*t, s);
}

TEST(AgendaDeTentativas, FailuresBackOffAndOtherEndsResetTheCount) {
    struct C {
        std::uint8_t tipo;
        std::uint32_t falhas, intervalo, novas;
        std::optional<std::uint32_t> espera;
    };
    // Kinds 1 and 3 back off: with an interval of 30 the waits are 30, 60, 120 and then 300, which
    // is the ceiling. The count stops at UINT32_MAX instead of wrapping to 0. Kind 2 gives no wait
    // at all, so nothing is retried. The other kinds here reset the count and wait the plain
    // interval, with 1 as the minimum for an interval of 0.
    const C casos[] = {
        {1, 0, 30, 1, 30},           {3, 1, 30, 2, 60},    {3, 2, 30, 3, 120},
        {1, 3, 30, 4, 300},          {3, 10, 30, 11, 300}, {1, UINT32_MAX, 9, UINT32_MAX, 300},
        {2, 7, 30, 0, std::nullopt}, {0, 5, 30, 0, 30},    {0, 0, 0, 0, 1},
        {255, 3, 45, 0, 45},         {7, 3, 45, 0, 45},
    };
    for (const C& c : casos) {
        auto [n, e] = agenda::proxima(c.tipo, c.falhas, c.intervalo);
        EXPECT_EQ(n, c.novas) << int(c.tipo) << " " << c.falhas;
        EXPECT_EQ(e, c.espera) << int(c.tipo) << " " << c.falhas;
    }
}

}  // namespace
}  // namespace nucleo::conta
