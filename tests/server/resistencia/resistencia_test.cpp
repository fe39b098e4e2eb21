// The server under hostile input, built to run under AddressSanitizer and UBSan as well (the
// sanitizer configuration builds this program with the server): the request of the longest path
// the limits let through, on every route shape, and a seeded run of mutated valid requests
// (bytes flipped, inserted, dropped, repeated, heads cut, lengths changed, CR, LF and NUL put in)
// sent over raw connections. Any answer, or a closed connection, is fine; a crash, a sanitizer
// report or a server that stops answering valid requests is not. The run is bounded in count
// and in time.
#include <random>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

TEST(Resistencia, CaminhoDoTamanhoMaximoEmCadaRota) {
    // Just under the request-line limit (8 KiB): what used to overflow the stack of a recursive
    // matcher under the sanitizers.
    const std::string chave = padrao().chave;
    const std::string longo(8000, 'a');
    const std::string caminhos[] = {
        "/storage/v1/object/dash-arquivos/" + longo,
        "/storage/v1/object/sign/dash-arquivos/" + longo.substr(0, 4000) + "/" + longo.substr(4000),
        "/auth/v1/factors/" + longo + "/verify",
        "/rest/v1/rpc/" + longo,
        "/functions/v1/" + longo,
        "/" + longo,
    };
    for (const auto& caminho : caminhos)
        for (const char* metodo : {"GET", "POST", "PUT", "DELETE"}) {
            Conexao con(padrao().porta);
            ASSERT_TRUE(con.enviar(std::string(metodo) + " " + caminho +
                                   " HTTP/1.1\r\nHost: x\r\napikey: " + chave +
                                   "\r\nContent-Length: 2\r\n\r\n{}"));
            int status = con.resposta(20).status;
            EXPECT_TRUE(status == 401 || status == 404 || status == 403) << status;
        }
    EXPECT_EQ(pedir("POST", "/auth/v1/recover", R"({"email":"longo@kart.example"})").status, 200);
}

TEST(Resistencia, NumerosDoPedidoForaDoAlcanceSaoRecusadosSemEstourar) {
    // The signed-object route is anonymous: its expiry is anyone's text. Numbers past 64 bits
    // used to keep being multiplied after they were already refused, which the sanitizers stop.
    const std::string objeto =
        "/storage/v1/object/sign/dash-arquivos/"
        "00000000-0000-4000-8000-000000000000/" +
        std::string(64, 'a');
    const char* expiras[] = {
        "99999999999999999999",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551616",
        "340282366920938463463374607431768211456",
        "-9223372036854775808",
        "+1",
        "1e30",
        "0x7fffffffffffffff",
        "",
    };
    for (const char* expira : expiras) {
        Conexao con(padrao().porta, "127.0.11.1");
        ASSERT_TRUE(con.enviar("GET " + objeto + "?expira=" + expira +
                               "&assinatura=abc HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(con.resposta(10).status, 403) << expira;
    }
    // Announced lengths past what any counter holds are malformed heads, never a wrapped length.
    const char* tamanhos[] = {"99999999999999999999", "18446744073709551617",
                              "9223372036854775808"};
    for (const char* tamanho : tamanhos) {
        Conexao con(padrao().porta, "127.0.11.2");
        ASSERT_TRUE(con.enviar("POST /auth/v1/recover HTTP/1.1\r\nHost: x\r\napikey: " +
                               padrao().chave + "\r\nContent-Length: " + tamanho + "\r\n\r\n{}"));
        const int status = con.resposta(10).status;
        EXPECT_TRUE(status == 400 || status == 413) << tamanho << " " << status;
    }
    EXPECT_EQ(pedir("POST", "/auth/v1/recover", R"({"email":"numeros@kart.example"})").status, 200);
}

TEST(Resistencia, NulOuControleNaLinhaDoPedidoEhRecusadoSemDerrubarOServidor) {
    // A NUL before the query of a thousand arguments: a copy of the target that stops at the NUL
    // counted none of them while the request itself held them all, and the server broke within
    // three rounds of thirty connections.
    const std::string chave = padrao().chave;
    const std::string alvo = std::string("/auth/v1/user\0?", 15) + consulta_de(1000);
    ASSERT_EQ(alvo.find('?'), 14u);
    for (int rodada = 0; rodada < 3; ++rodada) {
        std::vector<Conexao> cs;
        for (int i = 0; i < 30; ++i) {
            cs.emplace_back(padrao().porta, "127.0.19." + std::to_string(rodada * 30 + i + 1));
            ASSERT_TRUE(cs.back().enviar("GET " + alvo + " HTTP/1.1\r\nHost: x\r\napikey: " +
                                         chave + "\r\n\r\n"));
        }
        for (auto& c : cs) {
            const Resposta r = c.resposta(10);
            EXPECT_EQ(r.status, 400) << "rodada " << rodada;
            // One status line and one head.
            EXPECT_NE(r.corpo.rfind("HTTP/", 0), 0u) << r.corpo.substr(0, 40);
        }
        EXPECT_EQ(pedir("POST", "/auth/v1/recover",
                        "{\"email\":\"nul" + std::to_string(rodada) + "@kart.example\"}")
                      .status,
                  200)
            << "rodada " << rodada;
    }
    // Any control byte anywhere in the request line, short lines included.
    using namespace std::string_literals;
    const std::string linhas[] = {
        "GET /auth/v1/user\0 HTTP/1.1"s,
        "GET /auth/v1/user?a=\0 HTTP/1.1"s,
        "GET /auth/v1/\x01user HTTP/1.1"s,
        "GET /auth/v1/user?a=\x1f HTTP/1.1"s,
        "GET /auth/v1/user?a=\x7f HTTP/1.1"s,
        "GET /auth/v1/user\t HTTP/1.1"s,
        "GET /auth/v1/user HTTP/1.1\x0b"s,
        "G\0T /auth/v1/user HTTP/1.1"s,
    };
    for (const auto& linha : linhas) {
        Conexao con(padrao().porta, "127.0.19.200");
        ASSERT_TRUE(con.enviar(linha + "\r\nHost: x\r\napikey: " + chave + "\r\n\r\n"));
        EXPECT_EQ(con.resposta(10).status, 400) << testing::PrintToString(linha);
    }
}

// Valid requests of every kind the application sends, as raw bytes.
std::vector<std::string> pedidos_validos(const Login& l) {
    const std::string chave = padrao().chave;
    auto pedido = [&](const std::string& metodo, const std::string& caminho,
                      const std::string& corpo, const std::string& token) {
        return metodo + " " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + chave +
               "\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
    };
    const std::string arquivo = "bytes de uma sessao";
    const std::string objeto =
        "/storage/v1/object/dash-arquivos/" + l.usuario + "/" + cripto::sha256_hex(arquivo);
    return {
        pedido("POST", "/auth/v1/token?grant_type=password",
               R"({"email":"mutante@kart.example","password":"senha123segura"})", chave),
        pedido("POST", "/auth/v1/signup",
               R"({"email":"mutante-novo@kart.example","password":"senha123segura"})", chave),
        pedido("POST", "/auth/v1/otp", R"({"email":"mutante@kart.example","create_user":false})",
               chave),
        pedido("GET", "/auth/v1/user", "", l.acesso),
        pedido("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso),
        pedido("POST", "/rest/v1/rpc/sync_enviar",
               "{\"mudancas\":[" + mudanca("voltas", "v1", 1, "tempo", "40123", 2) + "]}",
               l.acesso),
        pedido("POST", "/rest/v1/rpc/sync_receber", R"({"desde":0,"limite":500})", l.acesso),
        pedido("POST", "/rest/v1/rpc/arquivos_conferir", "{}", l.acesso),
        pedido("POST", objeto, arquivo, l.acesso),
        pedido("GET", objeto, "", l.acesso),
        pedido("DELETE", "/storage/v1/object/dash-arquivos", R"({"prefixes":["x"]})", l.acesso),
        pedido("POST", "/auth/v1/factors", R"({"factor_type":"totp","friendly_name":"app"})",
               l.acesso),
    };
}

std::string mutar(std::string s, std::mt19937& g) {
    auto n = [&](size_t m) { return m ? size_t(g() % m) : 0; };
    const int vezes = 1 + int(g() % 4);
    for (int i = 0; i < vezes && !s.empty(); ++i) {
        size_t p = n(s.size());
        switch (g() % 9) {
            case 0:  // flip a bit
                s[p] = char(s[p] ^ (1 << (g() % 8)));
                break;
            case 1:  // insert a random byte
                s.insert(s.begin() + long(p), char(g()));
                break;
            case 2:  // drop a span
                s.erase(p, 1 + n(16));
                break;
            case 3:  // repeat a span
                s.insert(p, s.substr(p, 1 + n(64)));
                break;
            case 4:  // cut the request short
                s.resize(p);
                break;
            case 5: {  // change a digit (lengths, numbers)
                size_t d = s.find_first_of("0123456789", p);
                if (d != std::string::npos) s[d] = char('0' + g() % 10);
                break;
            }
            case 6: {  // CR, LF or NUL somewhere
                const char c[] = {'\r', '\n', '\0'};
                s.insert(s.begin() + long(p), c[g() % 3]);
                break;
            }
            case 7:  // grow a span a lot
                s.insert(p, std::string(1 + n(20000), char(g())));
                break;
            case 8: {  // another method
                const char* m[] = {"GET", "PUT", "HEAD", "OPTIONS", "PATCH", "G\x01T", ""};
                size_t sp = s.find(' ');
                if (sp != std::string::npos) s.replace(0, sp, m[g() % 7]);
                break;
            }
        }
    }
    return s;
}

TEST(Resistencia, PedidosValidosMutadosNaoDerrubamOServidor) {
    Login l = conta_nova("mutante@kart.example");
    const auto validos = pedidos_validos(l);
    std::mt19937 g(20240501);
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    int enviados = 0, respondidos = 0;
    for (; enviados < 500 && std::chrono::steady_clock::now() < fim; ++enviados) {
        const std::string pedido = mutar(validos[g() % validos.size()], g);
        Conexao con(padrao().porta, "127.0.10." + std::to_string(1 + enviados % 200));
        con.enviar(pedido);
        // A request cut short waits for the rest: a moment is enough to see it is not answered.
        respondidos += con.resposta_ms(300).status != 0;
        if (enviados % 100 == 99) {
            ASSERT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status, 200)
                << "depois de " << enviados + 1;
        }
    }
    std::printf("%d pedidos mutados, %d respondidos\n", enviados, respondidos);
    EXPECT_GE(enviados, 100);
    EXPECT_GT(respondidos, 0);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/meu_perfil", "{}", l.acesso).status, 200);
}

}  // namespace
