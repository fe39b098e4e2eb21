// Operations 140-142, 146 and 147 through the C entry point: request and reply layouts, the
// unknown-action and malformed-request failures, and the hand-off of unowned numbers.
#include <gtest/gtest.h>

#include "ponte.h"

namespace {

using namespace conta_teste;

// A stored login in the form the operations accept: "acesso" ends up in the Bearer header, and
// "expira" is in seconds.
const char* kSessao =
    R"({"acesso":"tok","renovacao":"ren","usuario":"u1","expira":100,"email":"a@b"})";

TEST(OperacoesDeConta, RequestOperationWritesTheRequestRecord) {
    // Field order of a request for operation 140: action, base address, key, optional stored
    // session, argument list.
    W w;
    w.str("perfil");
    w.str(" https://n.test/ ");
    w.str("pk");
    w.opt_str(std::string(kSessao));
    w.strs({});
    auto r = chamar(140, w);
    ASSERT_TRUE(r.ok) << r.mensagem;
    R rd = r.leitor();
    PedidoLido p = ler_pedido(rd);
    ASSERT_TRUE(rd.ok());
    // Nothing may be left over: a field added to the reply without a matching change in ler_pedido
    // fails here.
    EXPECT_EQ(rd.left(), 0u);
    EXPECT_EQ(p.metodo, "POST");
    // The spaces and the final slash of the base address are gone before the path is joined,
    // otherwise the result would hold a double slash.
    EXPECT_EQ(p.url, "https://n.test/rest/v1/rpc/meu_perfil");
    ASSERT_EQ(p.cabecalhos.size(), 3u);
    EXPECT_EQ(p.cabecalhos[1].second, "Bearer tok");
    EXPECT_EQ(p.corpo, "{}");
    EXPECT_EQ(p.tempo, 60u);
}

TEST(OperacoesDeConta, RequestOperationFailures) {
    struct C {
        const char* acao;
        std::optional<std::string> sessao;
        std::uint32_t codigo;
        const char* texto;
    };
    // Code 2 asks the user to log in, while code 10 covers an action name or a stored session that
    // cannot be understood. "Entrar" fails for its capital letter alone.
    const C casos[] = {
        {"Entrar", std::nullopt, 10, "resposta estranha da nuvem: ação de conta desconhecida"},
        {"perfil", std::string(""), 2, "entre na sua conta primeiro"},
        {"perfil", std::string("x"), 10, "resposta estranha da nuvem: sessão guardada ilegível"},
    };
    for (const C& c : casos) {
        W w;
        w.str(c.acao);
        w.str("b");
        w.str("k");
        w.opt_str(c.sessao);
        w.strs({});
        auto r = chamar(140, w);
        ASSERT_FALSE(r.ok);
        // Failures of this module carry domain 7; 99, in the tests further down, belongs to the
        // bridge itself.
        EXPECT_EQ(r.dominio, 7u);
        EXPECT_EQ(r.codigo, c.codigo);
        EXPECT_EQ(r.mensagem, c.texto);
    }
}

// Builds the request of operation 141: action, HTTP status, body as bytes, one more text left
// empty here, and the current time in milliseconds.
W pedido_ler(const char* acao, std::uint32_t status, std::string corpo, std::int64_t agora = 0) {
    W w;
    w.str(acao);
    w.u32(status);
    w.bytes(std::string_view(corpo));
    w.str("");
    w.i64(agora);
    return w;
}

// The first byte of the reply tells what follows: 0 and 2 stand alone, 1 is followed by a session
// and 3 by a JSON text.
TEST(OperacoesDeConta, ReadOperationWritesTagAndPayload) {
    auto a = chamar(141, pedido_ler("criar_conta", 200, R"({"id":"u"})"));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.dados, std::vector<std::uint8_t>{2});
    // Logging out succeeds even when the server answers 500 with no body.
    auto b = chamar(141, pedido_ler("sair", 500, ""));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.dados, std::vector<std::uint8_t>{0});
    // The session's expiry is in seconds and the clock in milliseconds: 200 * 1000 - 140001 =
    // 59,999 ms. With that much left the last flag is already set, so it warns ahead of the expiry
    // itself.
    auto c = chamar(141, pedido_ler("entrar", 200,
                                    R"({"access_token":"a","refresh_token":"r",)"
                                    R"("expires_at":200,"user":{"id":"u9"}})",
                                    140001));
    ASSERT_TRUE(c.ok);
    R rd = c.leitor();
    EXPECT_EQ(rd.u8(), 1);
    EXPECT_EQ(rd.str(),
              R"({"acesso":"a","renovacao":"r","expira":200,"usuario":"u9","email":null})");
    EXPECT_EQ(rd.str(), "u9");
    EXPECT_EQ(rd.opt_str(), std::nullopt);
    EXPECT_EQ(rd.i64(), 200);
    EXPECT_TRUE(rd.boolean());  // 59,999 ms left
    EXPECT_TRUE(rd.ok());
    auto d = chamar(141, pedido_ler("perfil", 200, R"({"b":2,"a":1})"));
    ASSERT_TRUE(d.ok);
    R rd2 = d.leitor();
    EXPECT_EQ(rd2.u8(), 3);
    // JSON comes back with its keys sorted and without spaces, not as the server sent it.
    EXPECT_EQ(rd2.str(), R"({"a":1,"b":2})");
    auto e = chamar(141, pedido_ler("Entrar", 200, ""));
    EXPECT_EQ(e.codigo, 10u);
    EXPECT_EQ(e.mensagem, "resposta estranha da nuvem: ação de conta desconhecida");
}

TEST(OperacoesDeConta, ReadRequestCutAfterTheStatusIsMalformed) {
    W w;
    w.str("entrar");
    w.u32(200);
    auto r = chamar(141, w);
    ASSERT_FALSE(r.ok);
    // The request stops before the body, so the bridge answers with its own malformed-request
    // error and not with one from the account module.
    EXPECT_EQ(r.dominio, 99u);
    EXPECT_EQ(r.codigo, 1u);
    EXPECT_EQ(r.mensagem, "dados inválidos na ponte");
}

TEST(OperacoesDeConta, SessionOperationNormalisesAndFlagsExpiry) {
    W w;
    // Keys are out of order, the e-mail is missing and the expiry has a fraction. The reply uses
    // the fixed key order, writes the e-mail as null and cuts 5.9 to 5.
    w.str(R"({ "usuario":"u", "acesso":"a", "renovacao":"r", "expira": 5.9 })");
    w.i64(1000000);
    auto r = chamar(142, w);
    ASSERT_TRUE(r.ok);
    R rd = r.leitor();
    EXPECT_EQ(rd.str(), R"({"acesso":"a","renovacao":"r","expira":5,"usuario":"u","email":null})");
    EXPECT_EQ(rd.str(), "u");
    EXPECT_EQ(rd.opt_str(), std::nullopt);
    EXPECT_EQ(rd.i64(), 5);
    // The clock stands at 1000 s, long after the expiry at 5 s.
    EXPECT_TRUE(rd.boolean());
}

TEST(OperacoesDeConta, ScheduleOperationTreatsUnknownKindsAsNoCycle) {
    struct C {
        std::uint8_t tipo;
        std::uint32_t falhas, intervalo, novas, espera;
    };
    // Kind 1 raises the failures from 0 to 1 and waits the interval; kind 2 clears five failures
    // and waits nothing. Kinds 7 and 255 are unknown: they clear the failures and wait the
    // interval, but at least 1, as the interval of 0 in the last case shows.
    for (C c : {C{1, 0, 30, 1, 30}, C{2, 5, 30, 0, 0}, C{7, 5, 30, 0, 30}, C{255, 5, 0, 0, 1}}) {
        W w;
        w.u8(c.tipo);
        w.u32(c.falhas);
        w.u32(c.intervalo);
        auto r = chamar(147, w);
        ASSERT_TRUE(r.ok);
        R rd = r.leitor();
        EXPECT_EQ(rd.u32(), c.novas);
        EXPECT_EQ(rd.u32(), c.espera);
    }
}

TEST(OperacoesDeConta, EntryOperationWithoutUsableLoginAnswersZero) {
    // No login, a blank one and broken JSON are not errors here: each call succeeds and answers
    // with a single zero byte.
    for (std::optional<std::string> t :
         {std::optional<std::string>(), std::optional<std::string>(" "),
          std::optional<std::string>("{bad")}) {
        W w;
        w.str("/nonexistent/velmora-test-root");
        w.opt_str(t);
        auto r = chamar(146, w);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.dados, std::vector<std::uint8_t>{0});
    }
}

TEST(OperacoesDeConta, NumbersOutsideTheRangeGoOn) {
    W w;
    // No module owns 152, so the bridge answers with its own domain and code 3, naming the number.
    auto r = chamar(152, w);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.dominio, 99u);
    EXPECT_EQ(r.codigo, 3u);
    EXPECT_EQ(r.mensagem, "operação desconhecida: 152");
}

TEST(OperacoesDeConta, CancellingAnUnknownCycleSucceeds) {
    W w;
    // Cancelling is harmless to repeat or to send for a cycle that is gone, whereas stepping an
    // unknown cycle below is an error.
    w.i64(-1);
    auto r = chamar(145, w);
    EXPECT_TRUE(r.ok);
    // Operation 144 takes the cycle's number where 141 takes the action name; status, body, text
    // and clock follow in the same order.
    auto v = chamar(144, [] {
        W x;
        x.i64(123456);
        x.u32(200);
        x.bytes(std::string_view(""));
        x.str("");
        x.i64(0);
        return x;
    }());
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.codigo, 10u);
    EXPECT_EQ(v.mensagem, "ciclo de sincronização desconhecido");
}

}  // namespace
