// Golden requests of every account action: method, address, headers in order, body, time-out;
// the checks and their order; the argument normalisation.
#include <gtest/gtest.h>

#include "conta/conta.h"

namespace nucleo::conta {
namespace {

using H = std::vector<std::pair<std::string, std::string>>;

const Config kCfg = Config::novo("https://nuvem.test", "pk");
// One id is in lower case and the other in upper case, so both forms of the hex digits are
// covered. The requests must carry them unchanged.
constexpr const char* kFator = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kDesafio = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// The three texts are all different, so a request that used the wrong token would show in the
// comparison. Expiry and e-mail keep their defaults.
Sessao sessao() {
    Sessao s;
    s.acesso = "tok";
    s.renovacao = "ren";
    s.usuario = "u1";
    return s;
}

// Headers for the actions done without a login: the public key is sent twice, as apikey and as the
// Bearer token. H is a list of pairs, so comparing it checks the order as well.
H publico() {
    return {{"apikey", "pk"}, {"Authorization", "Bearer pk"}, {"Content-Type", "application/json"}};
}
// Headers for a logged-in action. The Bearer token is the session's, while apikey stays the public
// key. Pass false for requests with an empty body, which carry no Content-Type.
H logado(bool corpo = true) {
    H h{{"apikey", "pk"}, {"Authorization", "Bearer tok"}};
    if (corpo) h.emplace_back("Content-Type", "application/json");
    return h;
}

// One golden request. caminho is only the part after the base address, query included.
struct Caso {
    const char* acao;
    std::vector<std::string> args;
    const char* metodo;
    const char* caminho;
    H cabecalhos;
    const char* corpo;
};

TEST(PedidoDeConta, EveryActionBuildsItsGoldenRequest) {
    // E-mails are trimmed and put in lower case, but passwords keep their spaces. Only the
    // argument "1" lets pedir_codigo create a user; "2" or no argument does not. Codes lose inner
    // spaces too, so " 123 456 " becomes "123456". The code's type must match exactly: "Recovery"
    // falls back to "email". A blank factor name takes the default, and JSON bodies are rewritten
    // with sorted keys.
    const Caso casos[] = {
        {"entrar",
         {"  Ana@Exemplo.COM ", " s3nha "},
         "POST",
         "/auth/v1/token?grant_type=password",
         publico(),
         R"({"email":"ana@exemplo.com","password":" s3nha "})"},
        {"criar_conta",
         {"b@c.d", "p\"q"},
         "POST",
         "/auth/v1/signup",
         publico(),
         R"({"email":"b@c.d","password":"p\"q"})"},
        {"pedir_codigo",
         {"B@C.D", "1"},
         "POST",
         "/auth/v1/otp",
         publico(),
         R"({"email":"b@c.d","create_user":true})"},
        {"pedir_codigo",
         {"b@c.d", "2"},
         "POST",
         "/auth/v1/otp",
         publico(),
         R"({"email":"b@c.d","create_user":false})"},
        {"pedir_codigo",
         {"b@c.d"},
         "POST",
         "/auth/v1/otp",
         publico(),
         R"({"email":"b@c.d","create_user":false})"},
        {"confirmar_codigo",
         {"b@c.d", " 123 456 ", "signup"},
         "POST",
         "/auth/v1/verify",
         publico(),
         R"({"type":"signup","email":"b@c.d","token":"123456"})"},
        {"confirmar_codigo",
         {"b@c.d", "1", "Recovery"},
         "POST",
         "/auth/v1/verify",
         publico(),
         R"({"type":"email","email":"b@c.d","token":"1"})"},
        {"confirmar_codigo",
         {"b@c.d", "1", "recovery"},
         "POST",
         "/auth/v1/verify",
         publico(),
         R"({"type":"recovery","email":"b@c.d","token":"1"})"},
        {"recuperar_senha",
         {" X@Y.Z"},
         "POST",
         "/auth/v1/recover",
         publico(),
         R"({"email":"x@y.z"})"},
        {"nova_senha", {" nova "}, "PUT", "/auth/v1/user", logado(), R"({"password":" nova "})"},
        {"renovar",
         {},
         "POST",
         "/auth/v1/token?grant_type=refresh_token",
         publico(),
         R"({"refresh_token":"ren"})"},
        {"sair", {}, "POST", "/auth/v1/logout?scope=local", logado(false), ""},
        {"perfil", {}, "POST", "/rest/v1/rpc/meu_perfil", logado(), "{}"},
        {"salvar_nome",
         {"  Zé  "},
         "POST",
         "/rest/v1/rpc/perfil_salvar",
         logado(),
         R"({"nome":"Zé"})"},
        {"admin_contas", {}, "POST", "/rest/v1/rpc/admin_contas", logado(), "{}"},
        {"excluir_conta",
         {" A@B.C "},
         "POST",
         "/functions/v1/excluir-conta",
         logado(),
         R"({"email":"a@b.c"})"},
        {"rpc", {"app_config", ""}, "POST", "/rest/v1/rpc/app_config", logado(), "{}"},
        {"rpc",
         {"admin_registros", R"( {"z":1, "a":[2]} )"},
         "POST",
         "/rest/v1/rpc/admin_registros",
         logado(),
         R"({"a":[2],"z":1})"},
        {"funcao",
         {"admin-arquivo", R"({"id":"x"})"},
         "POST",
         "/functions/v1/admin-arquivo",
         logado(),
         R"({"id":"x"})"},
        {"fatores", {}, "GET", "/auth/v1/user", logado(false), ""},
        {"fator_criar",
         {"   "},
         "POST",
         "/auth/v1/factors",
         logado(),
         R"({"factor_type":"totp","friendly_name":"Velmora"})"},
        {"fator_criar",
         {" Meu app "},
         "POST",
         "/auth/v1/factors",
         logado(),
         R"({"factor_type":"totp","friendly_name":"Meu app"})"},
        {"fator_desafio",
         {kFator},
         "POST",
         "/auth/v1/factors/0f8fad5b-d9cb-469f-a165-70867728950e/challenge",
         logado(),
         "{}"},
        {"fator_verificar",
         {kFator, kDesafio, "12 34 56"},
         "POST",
         "/auth/v1/factors/0f8fad5b-d9cb-469f-a165-70867728950e/verify",
         logado(),
         R"({"challenge_id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","code":"123456"})"},
        {"fator_remover",
         {kFator},
         "DELETE",
         "/auth/v1/factors/0f8fad5b-d9cb-469f-a165-70867728950e",
         logado(false),
         ""},
    };
    for (const Caso& c : casos) {
        // Several actions have no arguments, and args[0] on an empty vector is undefined, hence
        // the check.
        SCOPED_TRACE(std::string(c.acao) + " " + (c.args.empty() ? "" : c.args[0]));
        auto a = acao_de(c.acao);
        ASSERT_TRUE(a);
        // Every case passes a session, even the public actions; their expected headers show that
        // its token is not used there.
        auto p = pedido(*a, kCfg, sessao(), c.args);
        // Stops the test at the first request that fails to build, since the lines below read the
        // result through p.
        ASSERT_TRUE(p.ok()) << p.error().mensagem;
        EXPECT_EQ(p->metodo, c.metodo);
        EXPECT_EQ(p->url, std::string("https://nuvem.test") + c.caminho);
        EXPECT_EQ(p->cabecalhos, c.cabecalhos);
        EXPECT_EQ(p->corpo, c.corpo);
        EXPECT_EQ(p->tempo, 60u);
    }
}

TEST(PedidoDeConta, BaseAddressLosesSpacesAndTrailingSlashesOnly) {
    // Outer spaces go first, then all trailing slashes, however many there are.
    EXPECT_EQ(Config::novo("  https://a.b//  ", " k ").base, "https://a.b");
    EXPECT_EQ(Config::novo(" x ", " k\t").chave, "k");
    EXPECT_EQ(Config::novo("", "k").base, "");
    // The trim is not repeated: once the slash is removed, the space before it becomes the last
    // character and stays.
    EXPECT_EQ(Config::novo("https://a.b /", "k").base, "https://a.b ");
    // An empty base is no error; the address is then just the path.
    auto p = pedido(Acao::Perfil, Config::novo("", "k"), sessao(), {});
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->url, "/rest/v1/rpc/meu_perfil");
    // The account label joins the cleaned base and the user with a bar, so an address typed with
    // or without the final slash gives the same label.
    EXPECT_EQ(Config::novo("https://a.b/", "k").conta("u"), "https://a.b|u");
}

// Names are compared byte by byte, with no trimming or change of case, unlike the e-mail
// arguments.
TEST(PedidoDeConta, ActionNamesMatchExactly) {
    EXPECT_FALSE(acao_de("Entrar"));
    EXPECT_FALSE(acao_de("entrar "));
    EXPECT_FALSE(acao_de(""));
    EXPECT_EQ(acao_de("fator_remover"), Acao::FatorRemover);
}

TEST(PedidoDeConta, ChecksComeInTheirOrder) {
    // tipo is the expected error kind: 2 for a missing login, 8 for an argument that is refused.
    struct C {
        Acao acao;
        bool sessao;
        std::vector<std::string> args;
        std::uint8_t tipo;
        std::string texto;
    };
    // "admin_" has 6 characters, so 34 more make 40, one over the limit; the last check of this
    // test uses 33 to reach 39.
    const std::string longo = "admin_" + std::string(34, 'x');  // 40 characters
    // The order shows where two faults meet. A bad function name or a bad factor id is reported
    // even without a login, but a bad challenge id is not: without a login {kFator, "bad"} gives
    // 2, and with one it gives 8. "[1]" is valid JSON and still refused, because the body must be
    // an object. "admin_1" fails for its digit and "Admin_x" for its capital.
    const C casos[] = {
        {Acao::Rpc, false, {"Admin_x"}, 8, "função desconhecida: Admin_x"},
        {Acao::Rpc, true, {"admin_1"}, 8, "função desconhecida: admin_1"},
        {Acao::Rpc, false, {longo}, 8, "função desconhecida: " + longo},
        {Acao::Rpc, true, {}, 8, "função desconhecida: "},
        {Acao::Funcao, true, {"excluir-conta"}, 8, "função desconhecida: excluir-conta"},
        {Acao::Rpc, false, {"app_config"}, 2, "entre na sua conta primeiro"},
        {Acao::FatorDesafio, false, {"nope"}, 8, "segunda etapa: id inválido"},
        {Acao::FatorVerificar, false, {kFator, "bad"}, 2, "entre na sua conta primeiro"},
        {Acao::FatorVerificar, true, {kFator, "bad"}, 8, "segunda etapa: id inválido"},
        {Acao::Rpc, true, {"app_config", "[1]"}, 8, "corpo da função tem de ser um objeto JSON"},
        {Acao::Funcao,
         true,
         {"admin-conta", "{\"a\":"},
         8,
         "corpo da função tem de ser um objeto JSON"},
        {Acao::Sair, false, {}, 2, "entre na sua conta primeiro"},
    };
    for (const C& c : casos) {
        SCOPED_TRACE(c.texto);
        // std::nullopt stands for nobody logged in, and the conditional turns both branches into
        // the same optional type.
        auto p = pedido(c.acao, kCfg, c.sessao ? std::optional(sessao()) : std::nullopt, c.args);
        // Must stay an ASSERT: the next lines read the error, which exists only when the request
        // failed.
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().tipo, c.tipo);
        EXPECT_EQ(p.error().mensagem, c.texto);
    }
    // A 39-character admin name is accepted.
    EXPECT_TRUE(pedido(Acao::Rpc, kCfg, sessao(), {"admin_" + std::string(33, 'x')}).ok());
}

TEST(PedidoDeConta, UuidNeedsHyphensInPlaceAndHexElsewhere) {
    EXPECT_TRUE(uuid(kFator).ok());
    EXPECT_TRUE(uuid(kDesafio).ok());
    // One digit short, 35 characters.
    EXPECT_FALSE(uuid("0f8fad5b-d9cb-469f-a165-70867728950").ok());
    // The right length of 36, but the first hyphen sits one place too late.
    EXPECT_FALSE(uuid("0f8fad5bd-9cb-469f-a165-70867728950e").ok());
    // Right length and hyphens, but the last character is not a hex digit.
    EXPECT_FALSE(uuid("0f8fad5b-d9cb-469f-a165-70867728950g").ok());
}

TEST(PedidoDeConta, JsonStringsEscapeQuotesBackslashesAndControls) {
    EXPECT_EQ(txt("a\"b\\c\td\ne\rf\x01g"), "\"a\\\"b\\\\c\\td\\ne\\rf\\u0001g\"");
    EXPECT_EQ(txt("ação"), "\"ação\"");
}

}  // namespace
}  // namespace nucleo::conta
