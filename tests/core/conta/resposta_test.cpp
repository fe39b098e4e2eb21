// Classification tables of the answer readers: what each action's answer becomes, the generic
// HTTP failures, the sign-in, factor and function refusals, and the session in a sign-in answer.
#include "conta/resposta.h"

#include <gtest/gtest.h>

namespace nucleo::conta {
namespace {

// One row holds the arguments of a call to ler and the error that must come back. Status 0 is a
// request that got no HTTP answer at all, and then erro carries the transport's own text.
struct CasoDeResposta {
    Acao acao;
    std::uint32_t status;
    std::string corpo;
    // Shown in brackets after the connection message when the status is 0 and the text is not
    // empty: "timeout" gives "sem conexão com a nuvem (timeout)", while an empty text gives the
    // same message without brackets.
    std::string erro;
    std::uint8_t tipo;  // 0: success expected
    std::string texto;
};

TEST(LeituraDeResposta, FailedAnswersAreClassified) {
    // Longer than the 200 characters a message keeps of a body that is not JSON, so the row that
    // uses it must end in exactly 200 x's.
    const std::string longo(300, 'x');
    // Rows with nearly the same input show what decides. Rpc 400 with code P0001 passes the
    // backend's text through as kind 8, while P0002 gives kind 9 with the status in front. Rpc 403
    // is a refusal of kind 8 unless the body speaks of the token (bad_jwt), which must win as kind
    // 2. Renovar 400 with a JSON body is a real answer, kind 9, but with an HTML body it counts as
    // a lost connection, kind 1, because that page did not come from the cloud.
    const CasoDeResposta casos[] = {
        {Acao::Perfil, 0, "", "timeout", 1, "sem conexão com a nuvem (timeout)"},
        {Acao::Perfil, 0, "", "", 1, "sem conexão com a nuvem"},
        {Acao::Perfil, 503, "", "", 1, "sem conexão com a nuvem (HTTP 503)"},
        {Acao::Perfil, 408, "", "", 1, "sem conexão com a nuvem (HTTP 408)"},
        {Acao::Perfil, 429, "", "", 7,
         "muitas tentativas seguidas: espere um pouco e tente de novo"},
        {Acao::Perfil, 401, "{}", "", 2, "o login venceu: entre de novo"},
        {Acao::Perfil, 403, R"({"message":"JWT expired"})", "", 2, "o login venceu: entre de novo"},
        {Acao::Perfil, 400, R"({"msg":"boom","code":"x1"})", "", 9, "a nuvem respondeu 400: boom"},
        {Acao::Perfil, 500, R"({"code":"x1"})", "", 9, "a nuvem respondeu 500: x1"},
        {Acao::Perfil, 500, R"({"code":5,"message":7})", "", 9, "a nuvem respondeu 500"},
        {Acao::Rpc, 500, longo, "", 9, "a nuvem respondeu 500: " + std::string(200, 'x')},
        {Acao::Rpc, 400, R"({"code":"P0001","message":"sem permissão"})", "", 8, "sem permissão"},
        {Acao::Rpc, 400, R"({"code":"P0002","message":"sem permissão"})", "", 9,
         "a nuvem respondeu 400: sem permissão"},
        {Acao::Rpc, 403, R"({"message":"só admin"})", "", 8, "só admin"},
        {Acao::Funcao, 500, R"({"code":"42501","message":"negado"})", "", 8, "negado"},
        {Acao::Rpc, 403, R"({"message":"bad_jwt"})", "", 2, "o login venceu: entre de novo"},
        {Acao::Entrar, 400, R"({"error_code":"invalid_credentials","msg":"Invalid login"})", "", 3,
         "e-mail ou senha errados"},
        {Acao::Entrar, 400, R"({"error_code":"email_not_confirmed"})", "", 5,
         "confirme o e-mail primeiro: use o código que mandamos"},
        {Acao::Entrar, 429, "", "", 7,
         "muitas tentativas seguidas: espere um pouco e tente de novo"},
        {Acao::Entrar, 400, R"({"msg":"Rate limit hit"})", "", 7,
         "muitas tentativas seguidas: espere um minuto e tente de novo"},
        {Acao::Entrar, 401, "{}", "", 2, "o login venceu: entre de novo"},
        {Acao::CriarConta, 422, R"({"code":"user_already_exists"})", "", 6,
         "já existe uma conta com esse e-mail: entre ou recupere a senha"},
        {Acao::CriarConta, 422, R"({"msg":"Password should be longer"})", "", 8,
         "senha fraca: use pelo menos 8 caracteres, com letras e números"},
        {Acao::CriarConta, 400, R"({"code":"validation_failed","msg":"bad email"})", "", 8,
         "e-mail inválido"},
        {Acao::CriarConta, 422, R"({"code":"signup_disabled"})", "", 8,
         "a criação de contas está fechada no momento"},
        {Acao::CriarConta, 500, R"({"msg":"DATABASE Error Saving New User"})", "", 8,
         "cadastro só por convite: peça um convite ao Velmora"},
        {Acao::CriarConta, 500, R"({"msg":"other"})", "", 9, "a nuvem respondeu 500: other"},
        {Acao::PedirCodigo, 422, R"({"code":"otp_disabled"})", "", 8,
         "não existe conta com esse e-mail"},
        {Acao::ConfirmarCodigo, 403, R"({"msg":"Token has expired"})", "", 4,
         "código errado ou vencido: peça outro"},
        {Acao::RecuperarSenha, 400, "{}", "", 9, "a nuvem respondeu 400"},
        {Acao::Renovar, 400, R"({"error_code":"refresh_token_already_used"})", "", 2,
         "o login venceu: entre de novo"},
        {Acao::Renovar, 400, R"({"code":"mystery"})", "", 9,
         "a nuvem respondeu 400 ao renovar o login: mystery"},
        {Acao::Renovar, 400, "<html>", "", 1,
         "sem conexão com a nuvem (HTTP 400 sem ser da nuvem)"},
        {Acao::Renovar, 502, "", "", 1, "sem conexão com a nuvem (HTTP 502)"},
        {Acao::Renovar, 200, "<html>", "", 1,
         "sem conexão com a nuvem (HTTP 200 sem ser da nuvem)"},
        {Acao::FatorVerificar, 422, R"({"code":"mfa_verification_failed"})", "", 4,
         "código errado ou vencido: confira o app autenticador e tente de novo"},
        {Acao::FatorCriar, 500, R"({"msg":"friendly name taken"})", "", 8,
         "já existe um app autenticador com esse nome"},
        {Acao::FatorCriar, 422, R"({"code":"too_many_enrolled"})", "", 8,
         "app autenticador demais nesta conta: tire um antes"},
        {Acao::Fatores, 422, R"({"msg":"TOTP is disabled"})", "", 8,
         "a segunda etapa de login está desligada na nuvem"},
        {Acao::Fatores, 401, "", "", 2, "o login venceu: entre de novo"},
        {Acao::Entrar, 200, "[]", "", 10, "resposta estranha da nuvem: login sem JSON"},
        {Acao::Entrar, 200, R"({"x":1})", "", 10, "resposta estranha da nuvem: login sem token"},
        {Acao::Entrar, 200, R"({"access_token":"a","refresh_token":"r","user":"u"})", "", 10,
         "resposta estranha da nuvem: login sem usuário"},
        {Acao::Entrar, 200, R"({"access_token":"a","user":{}})", "", 10,
         "resposta estranha da nuvem: login sem renovação"},
        {Acao::Entrar, 200, R"({"access_token":"a","refresh_token":"r","user":{"id":3}})", "", 10,
         "resposta estranha da nuvem: usuário sem id"},
        {Acao::Fatores, 200, "[]", "", 10, "resposta estranha da nuvem: usuário sem JSON"},
        {Acao::FatorVerificar, 200, "{}", "", 10,
         "resposta estranha da nuvem: segunda etapa sem sessão"},
    };
    for (const CasoDeResposta& c : casos) {
        // The same few lines check the whole table, so only the status and body in the trace tell
        // which row failed.
        SCOPED_TRACE(std::to_string(c.status) + " " + c.corpo);
        // The last argument is the clock in milliseconds. It serves to work out when a session
        // expires, so 0 will do for answers that must fail.
        auto r = ler(c.acao, c.status, c.corpo, c.erro, 0);
        // This has to be an ASSERT: the lines below read r.error(), which has a meaning only for a
        // failed result. It also ends the test, so the rows after an unexpected success are not
        // checked.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().tipo, c.tipo);
        EXPECT_EQ(r.error().mensagem, c.texto);
    }
}

TEST(LeituraDeResposta, SuccessfulAnswersGiveTheirResult) {
    using T = Resultado::Tipo;
    struct C {
        Acao acao;
        std::uint32_t status;
        std::string corpo;
        T tipo;
        std::string json;
    };
    // Sair gives Feito even with status 500 or 0, so signing out does not depend on the cloud
    // answering. JSON results are written afresh: {"b":1, "a":"x"} comes back with its keys sorted
    // and its spaces gone. In the factor list the 5 is dropped because it is not an object,
    // {"id":2} stays with four empty texts because its id is not text, and a user without any list
    // gives "[]".
    const C casos[] = {
        {Acao::CriarConta, 200, R"({"id":"u","email":"a@b"})", T::ConfirmarEmail, ""},
        {Acao::PedirCodigo, 200, "", T::Feito, ""},
        {Acao::Sair, 500, "", T::Feito, ""},
        {Acao::Sair, 0, "", T::Feito, ""},
        {Acao::Perfil, 200, " \n", T::Feito, ""},
        {Acao::Perfil, 200, R"({"b":1, "a":"x"})", T::Json, R"({"a":"x","b":1})"},
        {Acao::Rpc, 204, "[3, 4]", T::Json, "[3,4]"},
        {Acao::Fatores, 200,
         R"({"factors":[5,{"id":"f1","friendly_name":"A","status":"verified",)"
         R"("factor_type":"totp"},{"id":2}]})",
         T::Json,
         R"([{"id":"f1","nome":"A","status":"verified","tipo":"totp"},)"
         R"({"id":"","nome":"","status":"","tipo":""}])"},
        {Acao::Fatores, 200, R"({"id":"u"})", T::Json, "[]"},
    };
    for (const C& c : casos) {
        SCOPED_TRACE(c.corpo);
        auto r = ler(c.acao, c.status, c.corpo, "", 0);
        ASSERT_TRUE(r.ok()) << r.error().mensagem;
        EXPECT_EQ(r->tipo, c.tipo);
        EXPECT_EQ(r->json, c.json);
    }
    // Text that does not parse is a failure of kind 10 even with status 200, unlike the blank body
    // in the table above, which is read as Feito.
    auto ruim = ler(Acao::Perfil, 200, "{oops", "", 0);
    ASSERT_FALSE(ruim.ok());
    EXPECT_EQ(ruim.error().tipo, 10);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test. What follows the prefix is left unchecked.
    EXPECT_EQ(ruim.error().mensagem.rfind("resposta estranha da nuvem: ", 0), 0u);
}

TEST(LeituraDeResposta, SignInAnswerGivesTheSession) {
    // 10999 ms counts as 10 whole seconds, and 10 + 60.5 cut to whole seconds is 70. Rounding
    // either part up, or keeping the 0.999, would give 71.
    auto r = ler(Acao::Entrar, 200,
                 R"({"access_token":"a","refresh_token":"r","expires_in":60.5,)"
                 R"("user":{"id":"u1"}})",
                 "", 10999);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->tipo, Resultado::Tipo::Sessao);
    EXPECT_EQ(r->sessao.expira, 70);
    EXPECT_FALSE(r->sessao.email);
    EXPECT_EQ(r->sessao.usuario, "u1");

    // A repeated key takes its last value, hence "a2". expires_at is an absolute time, so the
    // clock is not added to it. 1e300 does not fit in 64 bits and must saturate, because
    // converting an out-of-range double to an integer is undefined in C++.
    auto b = ler(Acao::Renovar, 200,
                 R"({"access_token":"x","access_token":"a2","refresh_token":"r2",)"
                 R"("expires_at":1e300,"user":{"id":"u","email":"e@f"}})",
                 "", 0);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->sessao.acesso, "a2");
    EXPECT_EQ(b->sessao.expira, INT64_MAX);
    EXPECT_EQ(b->sessao.email, "e@f");

    // An expires_in that is not a number falls back to one hour: 5000 ms is 5 s, and 5 + 3600 =
    // 3605.
    auto c = ler(Acao::Entrar, 200,
                 R"({"access_token":"a","refresh_token":"r","expires_in":"x","user":{"id":"u"}})",
                 "", 5000);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->sessao.expira, 3605);
}

TEST(LeituraDeResposta, TokenAndRenewalRefusalsAnswerDifferentQuestions) {
    // A 401 is enough by itself. A 400 or 403 can refuse other things too, so it needs a body that
    // speaks of the token, and a 500 is not a token refusal even with "jwt" in it. In the sync
    // cycle a refused token leads to a renewal.
    EXPECT_TRUE(token_recusado(401, ""));
    EXPECT_TRUE(token_recusado(400, R"({"code":"bad_jwt"})"));
    EXPECT_TRUE(token_recusado(403, "Token is expired"));
    EXPECT_FALSE(token_recusado(403, R"({"message":"no"})"));
    EXPECT_FALSE(token_recusado(500, "jwt"));
    // A refused renewal makes the sync cycle sign the user out, so more proof is asked: the reason
    // must stand in a JSON body. The bare text "invalid_grant" is not enough with a 400, nor is
    // the right JSON with a 500.
    EXPECT_TRUE(renovacao_recusada(400, R"({"error":"invalid_grant"})"));
    EXPECT_TRUE(renovacao_recusada(401, R"({"msg":"User is banned"})"));
    EXPECT_FALSE(renovacao_recusada(400, "invalid_grant"));
    EXPECT_FALSE(renovacao_recusada(500, R"({"error":"invalid_grant"})"));
}

TEST(LeituraDeResposta, MessageOfABodyThatIsNotAnObjectIsCutAt200Characters) {
    // The last byte is not valid UTF-8, but it lies beyond the cut at 200, so it must leave no
    // trace in the text.
    const std::string corpo = std::string(250, 'a') + "\xff";
    const Mensagem m = mensagem(corpo);
    EXPECT_EQ(m.texto, std::string(200, 'a'));
    EXPECT_EQ(m.codigo, "");
    // "msg" holds a number and is passed over, and "message" is preferred to "error".
    const Mensagem n = mensagem(R"({"error":"e","msg":5,"message":"m","code":"c"})");
    EXPECT_EQ(n.texto, "m");
    EXPECT_EQ(n.codigo, "c");
}

}  // namespace
}  // namespace nucleo::conta
