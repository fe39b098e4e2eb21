// Seeded random and mutated answers fed to operations 141 (account answers), 144 (cycle answers)
// and 149 (admin copy pages), thousands each, plus cut requests. Every reply must be a success or
// a clean failure: domain 7 with a code from 1 to 10, or the bridge's malformed-request failure.
// Runs under the sanitizer build too.
#include <gtest/gtest.h>

#include <random>

#include "../conta/ponte.h"
#include "../conta_ciclo/pasta.h"
#include "conta/conta.h"

namespace conta_teste {
namespace {

// Values at the edges of what a caller can report: 299 and 300 straddle the end of the success
// range, and 0 and 0xFFFFFFFF are not HTTP statuses at all.
const std::uint32_t kStatus[] = {0,   200, 201, 204, 299, 300, 400, 401, 403,        404,
                                 408, 409, 422, 429, 500, 502, 503, 504, 0xFFFFFFFFu};

// Starting bodies for corpo(): plausible answers with wrong types, out-of-range numbers such as
// -1e400, unclosed nesting and an empty body. Adjacent literals join, so a line without a trailing
// comma continues the same entry.
const char* const kSementes[] = {
    R"({"access_token":"a","refresh_token":"r","expires_in":3600,"expires_at":1e308,)"
    R"("user":{"id":"u","email":"e@x"}})",
    R"({"access_token":1,"refresh_token":[],"user":{"id":{}},"expires_at":-1e400})",
    R"({"error_code":"refresh_token_already_used","msg":"Invalid Refresh Token"})",
    R"({"code":"P0001","message":"negado","error":"bad_jwt"})",
    R"({"factors":[{"id":"f","friendly_name":3,"status":null},7,[]]})",
    R"({"apagar":["0000000000000000000000000000000000000000000000000000000000000000",1],)"
    R"("faltam":"x"})",
    R"({"mudancas":[{"c":"pilotos","id":"p","criado":1,"apagado":null,)"
    R"("campos":{"nome":{"v":"\"A\"","t":2}}}],"ate":3,"mais":true})",
    R"({"mudancas":[{"c":"arquivos","id":"ff","criado":9e18,"apagado":-9e18,)"
    R"("campos":{"path":{"v":"\"../../x\"","t":1e30}}}],"ate":-1,"mais":"true"})",
    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
    "\xff\xfe\x00\x01 duplicate already exists JWT",
    "",
};

const char* const kPedacos[] = {"\"",
                                "{",
                                "}",
                                "[",
                                "]",
                                ",",
                                ":",
                                "null",
                                "true",
                                "1e999",
                                "-",
                                "0.5",
                                "\\u0000",
                                "\\ud800",
                                "\xff",
                                "\xc3",
                                "9223372036854775808",
                                "\"access_token\":",
                                "\"mais\":true",
                                "\"ate\":"};

// Source of the random choices in these tests, drawn from one engine. The standard fixes the
// output of mt19937_64, so a seed replays the same sequence; adding or removing a draw anywhere
// shifts the inputs that come after it.
class Mutador {
public:
    explicit Mutador(std::uint64_t semente) : g_(semente) {}

    // Gives a value from 0 to n - 1. A zero n returns 0 without drawing, which avoids a division
    // by zero. The plain remainder is slightly uneven, but unlike the standard distributions it
    // does not vary between libraries.
    std::uint64_t ate(std::uint64_t n) { return n ? g_() % n : 0; }

    // Picks a seed and applies 0 to 5 mutations to it, so some bodies reach the operation exactly
    // as listed.
    std::string corpo() {
        std::string s = kSementes[ate(std::size(kSementes))];
        const int vezes = static_cast<int>(ate(6));
        for (int i = 0; i < vezes; ++i) mutar(s);
        // About one body in twenty is dropped for 0 to 299 raw bytes, to cover input that has no
        // JSON shape left.
        if (ate(20) == 0) s = aleatorio(ate(300));
        return s;
    }

    std::string aleatorio(std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(g_());
        return s;
    }

private:
    void mutar(std::string& s) {
        // The position may equal the size, so "abc" gives 0 to 3 and an insertion can land at the
        // end. The cases that need an existing byte therefore check pos again.
        const std::size_t pos = s.empty() ? 0 : ate(s.size() + 1);
        switch (ate(5)) {
            case 0:
                if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(g_());
                break;
            case 1:
                s.insert(pos, kPedacos[ate(std::size(kPedacos))]);
                break;
            case 2:
                // Removes 1 to 16 bytes; erase stops at the end of the text when fewer are left.
                if (pos < s.size()) s.erase(pos, ate(16) + 1);
                break;
            case 3:
                // Repeats 1 to 32 bytes in place, which can double keys, digits or brackets.
                // substr returns a copy, so inserting into the same string is sound.
                if (pos < s.size()) s.insert(pos, s.substr(pos, ate(32) + 1));
                break;
            default:
                // Cuts the text at pos, like an answer that ended early. pos is at most the size,
                // so this does not grow the string.
                s.resize(pos);
                break;
        }
    }
    std::mt19937_64 g_;
};

// Accepts a success, 99/1, or domain 7 with a code in range and a message. The ASSERT leaves just
// this function, so a bad reply is recorded while the caller's loop goes on.
void limpa(const Resposta& r) {
    if (r.ok) return;
    if (r.dominio == 99) {
        EXPECT_EQ(r.codigo, 1u);
        return;
    }
    ASSERT_EQ(r.dominio, 7u) << r.mensagem;
    EXPECT_GE(r.codigo, 1u);
    EXPECT_LE(r.codigo, 10u);
    EXPECT_FALSE(r.mensagem.empty());
}

// Every prefix shorter than the whole request is malformed: the unreadable-request failure 99/1,
// never a success nor a fault.
void cortes(std::uint32_t op, const W& w, Mutador& m) {
    for (int i = 0; i < 4; ++i) {
        // The length runs from 0 to size - 1, so the whole request is not among the cuts. These
        // draws also advance the caller's sequence.
        const std::size_t n = m.ate(w.size());
        W c;
        c.put(w.data(), n);
        Resposta r = chamar(op, c);
        EXPECT_FALSE(r.ok) << "op " << op << " cut at " << n;
        EXPECT_EQ(r.dominio, 99u) << "op " << op << " cut at " << n;
        EXPECT_EQ(r.codigo, 1u) << "op " << op << " cut at " << n;
    }
}

TEST(FuzzDeConta, AccountAnswersNeverCrash) {
    Mutador m(0x5eed0141);
    for (int i = 0; i < 5000; ++i) {
        W w;
        w.str(
            nucleo::conta::nome_de(static_cast<nucleo::conta::Acao>(m.ate(nucleo::conta::kAcoes))));
        w.u32(kStatus[m.ate(std::size(kStatus))]);
        const std::string corpo = m.corpo();
        w.bytes(std::string_view(corpo));
        // A third of the requests carry a network error next to a status and a body, so
        // contradictory answers are covered too.
        w.str(m.ate(3) == 0 ? "erro de rede" : "");
        // One time in four this is the lowest signed 64-bit value, whose negation overflows;
        // otherwise it lies between 0 and 2^50 - 1.
        w.i64(static_cast<std::int64_t>(m.ate(4) == 0 ? 0x8000000000000000ull : m.ate(1ull << 50)));
        limpa(chamar(141, w));
        if (i % 50 == 0) cortes(141, w, m);
    }
}

class FuzzCiclo : public Biblioteca {};

TEST_F(FuzzCiclo, CycleAnswersNeverCrash) {
    Mutador m(0x5eed0144);
    const std::string sessao =
        R"({"acesso":"t","renovacao":"r","expira":4000000000,"usuario":"u","email":null})";
    arquivo("a/x.xrz", "XX");
    // A refused start counts as a step, so the loop still ends if no cycle can start. ciclos
    // counts the starts that worked.
    int passos = 0, ciclos = 0;
    while (passos < 4000) {
        W w;
        w.str(banco);
        w.str(m.ate(4) == 0 ? "" : raiz.string());
        w.str("https://n.test");
        w.str("pk");
        w.str(sessao);
        w.boolean(m.ate(2) == 0);
        w.opt_str(m.ate(6) == 0 ? std::optional<std::string>(m.corpo()) : std::nullopt);
        w.i64(1700000000000);
        Resposta r = chamar(143, w);
        limpa(r);
        if (!r.ok) {
            ++passos;
            continue;
        }
        ++ciclos;
        R rd = r.leitor();
        const std::int64_t id = rd.i64();
        PassoLido p = ler_passo(rd);
        ASSERT_TRUE(rd.ok());
        // Answers up to 60 requests of one cycle, stopping early when a step carries no request or
        // an answer fails.
        for (int k = 0; k < 60 && p.pedido; ++k, ++passos) {
            ASSERT_FALSE(p.fim);
            W a;
            a.i64(id);
            a.u32(kStatus[m.ate(std::size(kStatus))]);
            std::string corpo = m.corpo();
            if (m.ate(4) == 0) corpo = p.pedido->corpo;  // echo: valid digests for downloads
            a.bytes(std::string_view(corpo));
            a.str("");
            a.i64(1700000000000);
            // The cuts go out before the whole answer, while the cycle is still waiting under the
            // same id.
            if (passos % 97 == 0) cortes(144, a, m);
            Resposta s = chamar(144, a);
            limpa(s);
            if (!s.ok) break;
            R sr = s.leitor();
            p = ler_passo(sr);
            ASSERT_TRUE(sr.ok());
            // A step holds either a request or an end; having both or neither is an error.
            ASSERT_TRUE(p.pedido.has_value() != p.fim.has_value());
        }
        W c;
        c.i64(id);
        // Closing must succeed however the loop was left: at an end, after a failed answer, or at
        // the 60-answer limit.
        ASSERT_TRUE(chamar(145, c).ok);
    }
    // Without this, a run in which the starts were refused would pass without testing operation
    // 144 on a real cycle.
    EXPECT_GT(ciclos, 10);
}

TEST(FuzzDeConta, CopyPagesNeverCrash) {
    const std::string nome = "fuzz-espelho-memoria";
    // The in-memory database is found by its name, so it must be open before the first request
    // that carries that name.
    ASSERT_TRUE(nucleo::banco::disco::abrir_memoria(nome, std::nullopt).ok());
    Mutador m(0x5eed0149);
    // Two well-formed accounts send pages to one database, so pages from an account other than the
    // copy's owner also occur; "nope" is not an account id.
    const char* contas[] = {"0f8fad5b-d9cb-469f-a165-70867728950e",
                            "7c9e6679-7425-40de-944b-e07fc1f90ae7", "nope"};
    int aplicadas = 0;
    for (int i = 0; i < 5000; ++i) {
        W w;
        w.str(nome);
        w.str(contas[m.ate(std::size(contas))]);
        w.str(m.corpo());
        Resposta r = chamar(149, w);
        limpa(r);
        if (r.ok) ++aplicadas;
        if (i % 50 == 0) cortes(149, w, m);
    }
    // Shows that some pages got through, so the test does not pass on refusals alone.
    EXPECT_GT(aplicadas, 0);
    nucleo::banco::disco::fechar(nome);
}

}  // namespace
}  // namespace conta_teste
