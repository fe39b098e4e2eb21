// The cloud payloads: upload bodies with their byte limits, the download request, the reading of
// a page with its exact failure texts, merging with the cursor, and account binding.
#include "banco/nuvem/nuvem.h"

#include <gtest/gtest.h>

#include "banco/banco.h"

namespace {

using namespace nucleo::banco;

// With nothing queued the body is still complete JSON: 12 bytes for the opening brace, the quoted
// key and its colon, 2 for the brackets and 1 for the closing brace. The limit test below counts
// from these 15 bytes, since the changes are added on top of them.
TEST(Envio, EmptyQueueGivesTheFifteenByteBody) {
    Banco b;
    auto e = nuvem::envio(b, 10, 1000);
    EXPECT_EQ(e.corpo, "{\"mudancas\":[]}");
    EXPECT_EQ(e.corpo.size(), 15u);
    EXPECT_TRUE(e.itens.empty());
}

TEST(Envio, RecordTravelsWithFieldTextsAsStrings) {
    Banco b;
    Registro r;
    r.criado = 500;
    r.campos["nome"] = {"\"Norte\"", 501};
    r.campos["voltas"] = {"12", 501};
    b.mesclar("pistas", "p1", r);
    // Applying a downloaded page leaves the queue empty, as the Aplicar test shows, so this merged
    // record is queued by hand. It is the first thing queued in this database, hence the number 1
    // expected in the Enviado below.
    b.enfileirar("pistas", "p1");
    // Both limits are zero and the record still travels: the first queued change goes out whatever
    // the limits say, so a tight limit can't stall the queue.
    auto e = nuvem::envio(b, 0, 0);
    // Each field value is JSON text carried inside a JSON string. The stored text "Norte" already
    // has its own quotes, which are escaped again, and the number 12 becomes the string "12".
    // Beside it, t is the time of that field, apart from the record's criado.
    EXPECT_EQ(e.corpo,
              "{\"mudancas\":[{\"c\":\"pistas\",\"id\":\"p1\",\"criado\":500,\"apagado\":null,"
              "\"campos\":{\"nome\":{\"v\":\"\\\"Norte\\\"\",\"t\":501},\"voltas\":{\"v\":\"12\","
              "\"t\":501}}}]}");
    ASSERT_EQ(e.itens.size(), 1u);
    EXPECT_EQ(e.itens[0], (nuvem::Enviado{"pistas", "p1", 1}));
}

// The first two members are the limits passed to envio, the last two the number of changes and the
// body size expected back.
struct CasoLimite {
    std::uint32_t max_itens;
    std::uint32_t max_bytes;
    std::size_t itens;
    std::size_t bytes;
};

TEST(Envio, ByteAndItemLimitsCutTheBody) {
    // Two changes of exactly 60 bytes: {"c":"p","id":"a","criado":10000,"apagado":null,"campos":{}}
    Banco b;
    b.gravar("p", "a", "{}", {}, 10000);
    b.gravar("p", "b", "{}", {}, 10000);
    // The times asked for here, -5 and then 0, lie behind the writes already made. The store moves
    // them forward instead of going back: the record comes out created at 10002 and deleted at
    // 10003, as the last check of this test reads.
    b.gravar("p", "c", "{}", {}, -5);
    b.apagar("p", "c", 0);
    // One change makes 15 + 60 = 75 bytes and two make 15 + 60 + 1 + 60 = 136, the extra byte
    // being the comma. A limit of 136 therefore admits both and 135 only one, so the limit is
    // inclusive. With a limit of 10 bytes or of 0 items the first change is sent all the same.
    const std::vector<CasoLimite> casos = {
        {2, 136, 2, 136}, {2, 135, 1, 75}, {2, 10, 1, 75}, {0, 1000, 1, 75}, {1, 1000, 1, 75},
    };
    for (const auto& c : casos) {
        auto e = nuvem::envio(b, c.max_itens, c.max_bytes);
        EXPECT_EQ(e.itens.size(), c.itens) << c.max_bytes;
        EXPECT_EQ(e.corpo.size(), c.bytes) << c.max_bytes;
    }
    auto todos = nuvem::envio(b, 10, 100000);
    ASSERT_EQ(todos.itens.size(), 3u);
    EXPECT_NE(todos.corpo.find("\"criado\":10002,\"apagado\":10003,"), std::string::npos);
}

TEST(Recebimento, CursorAndLimitMakeTheRequest) {
    Banco b;
    // A page limit of 0 is raised to 1, and a database without a cursor asks from 0.
    EXPECT_EQ(nuvem::recebimento(b, 0), "{\"desde\":0,\"limite\":1}");
    b.definir_meta("nuvem_cursor", "-42");
    EXPECT_EQ(nuvem::recebimento(b, 4000000000u), "{\"desde\":-42,\"limite\":4000000000}");
    // The cursor is kept as text in the metadata, so it may hold anything. Text that is not wholly
    // one integer within 64 bits reads as 0, which asks for everything from the start: no trimming
    // of the space, no cutting "1.5" down to 1, no clamping of the twenty nines.
    for (const char* ruim : {"abc", "", "1.5", "99999999999999999999", "+-1", " 1"}) {
        b.definir_meta("nuvem_cursor", ruim);
        EXPECT_EQ(nuvem::cursor(b), 0) << ruim;
    }
    b.definir_meta("nuvem_cursor", "+7");
    EXPECT_EQ(nuvem::cursor(b), 7);
}

struct CasoPagina {
    std::string pagina;
    Erro::Tipo tipo;
    std::string texto;
};

// Wraps one or more changes, already joined by commas, in a page. The second argument is the text
// after the list; passing an empty one leaves out the cursor, which the reader requires.
std::string pag(const std::string& mudanca, const std::string& resto = ",\"ate\":1") {
    return "{\"mudancas\":[" + mudanca + "]" + resto + "}";
}

TEST(Pagina, BadPagesFailWithTheirExactTexts) {
    const std::string ok = "\"c\":\"x\",\"id\":\"y\",\"criado\":1,\"campos\":{}";
    using T = Erro::Tipo;
    // These faults lie in the page itself and fail the whole reading, unlike those inside a
    // change, tested next. The last two cases carry a readable change, so only the cursor can be
    // to blame. In the first, the text ends after one brace, hence position 1.
    const std::vector<CasoPagina> casos = {
        {"{", T::Json, "chave esperada na posição 1"},
        {"[]", T::NaoEObjeto, ""},
        {"{}", T::Json, "mudancas: lista esperada"},
        {"{\"mudancas\":{}}", T::Json, "mudancas: lista esperada"},
        {pag("{" + ok + "}", ""), T::Json, "ate: número esperado"},
        {pag("{" + ok + "}", ",\"ate\":0.5"), T::Json, "ate: inteiro esperado"},
    };
    for (const auto& c : casos) {
        auto r = nuvem::ler_recebido(c.pagina);
        ASSERT_FALSE(r.ok()) << c.pagina;
        EXPECT_EQ(r.error().tipo, c.tipo) << c.pagina;
        if (c.tipo == T::Json) {
            EXPECT_EQ(r.error().texto, c.texto) << c.pagina;
        }
    }
}

// A change that cannot be read (another client's record in a form this one does not know) is
// left out with its reason; the changes around it and the page's cursor still count.
TEST(Pagina, UnreadableChangesAreLeftOutWithTheirReasons) {
    const std::string ok = "\"c\":\"x\",\"id\":\"y\",\"criado\":1,\"campos\":{}";
    // Dropping the last two characters removes the empty braces of campos, so each case supplies
    // its own object and then the brace that closes the change.
    const std::string com = "{" + ok.substr(0, ok.size() - 2);  // fields follow
    const std::string boa =
        "{\"c\":\"x\",\"id\":\"z\",\"criado\":2,\"campos\":{\"n\":{\"v\":\"1\",\"t\":3}}}";
    // Each reason opens with collection/id, with a question mark for a part not yet read when the
    // fault was met. The members are read in the order c, id, criado, apagado, campos, and v
    // before t, so the first fault in that order is the one reported. A position counts from the
    // start of the field's own text: "[1," ends at 3.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"1", "?: objeto esperado"},
        {"{\"c\":1}", "?/?: c: texto esperado"},
        {"{\"c\":\"x\"}", "x/?: id: texto esperado"},
        {"{\"c\":\"x\",\"id\":\"y\"}", "x/y: criado: número esperado"},
        {"{\"c\":\"x\",\"id\":\"y\",\"criado\":\"1\"}", "x/y: criado: número esperado"},
        {"{\"c\":\"x\",\"id\":\"y\",\"criado\":1.5}", "x/y: criado: inteiro esperado"},
        {"{\"c\":\"x\",\"id\":\"y\",\"criado\":1e16}", "x/y: criado: inteiro esperado"},
        {"{\"c\":\"x\",\"id\":\"y\",\"criado\":1,\"apagado\":true}",
         "x/y: apagado: número esperado"},
        {"{\"c\":\"x\",\"id\":\"y\",\"criado\":1}", "x/y: campos: objeto esperado"},
        {com + "{\"nome\":1}}", "x/y: campo nome: objeto esperado"},
        {com + "{\"nome\":{\"v\":1}}}", "x/y: v: texto esperado"},
        {com + "{\"nome\":{\"v\":\"[1,\",\"t\":1}}}",
         "x/y: campo nome: valor esperado na posição 3"},
        {com + "{\"nome\":{\"v\":\"\\\"Interla\",\"t\":1}}}",
         "x/y: campo nome: texto sem fim na posição 8"},
        {com + "{\"nome\":{\"v\":\"Zeca\",\"t\":1}}}",
         "x/y: campo nome: valor esperado na posição 0"},
        {com + "{\"nome\":{\"v\":\"1\"}}}", "x/y: t: número esperado"},
        {"{\"c\":\"_local\",\"id\":\"y\",\"criado\":1}", "_local/y: campos: objeto esperado"},
    };
    for (const auto& [mudanca, motivo] : casos) {
        // The readable change comes after the faulty one, which shows that reading goes on past
        // the fault, and that the cursor and the "more" flag survive it.
        auto r = nuvem::ler_recebido(pag(mudanca + "," + boa, ",\"ate\":7,\"mais\":true"));
        ASSERT_TRUE(r.ok()) << mudanca << ": " << r.error().texto;
        EXPECT_EQ(r->ilegiveis, std::vector<std::string>{motivo}) << mudanca;
        ASSERT_EQ(r->mudancas.size(), 1u) << mudanca;
        EXPECT_EQ(r->mudancas[0].id, "z");
        EXPECT_EQ(r->mudancas[0].registro.campos.at("n").valor, "1");
        EXPECT_EQ(r->ate, 7);
        EXPECT_TRUE(r->mais);
    }
}

TEST(Pagina, IntegersFollowTheExactOrFloatRule) {
    auto ler = [](const std::string& criado) {
        return nuvem::ler_recebido(
            pag("{\"c\":\"x\",\"id\":\"y\",\"criado\":" + criado + ",\"campos\":{}}"));
    };
    // A number with a fraction or exponent is accepted when its value is whole, so 1.5e3 is 1500,
    // but only within a bound: 8999999999999999 passes here and 1e16 is refused in the table
    // above. Plain digits are read exactly, up to the 64-bit maximum.
    EXPECT_EQ(ler("1.5e3")->mudancas[0].registro.criado, 1500);
    EXPECT_EQ(ler("9223372036854775807")->mudancas[0].registro.criado,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(ler("-8999999999999999e0")->mudancas[0].registro.criado, -8999999999999999);
    EXPECT_EQ(ler("0010")->mudancas[0].registro.criado, 10);
    // Past i64: that change is left out, unreadable.
    auto fora = ler("9223372036854775808");
    ASSERT_TRUE(fora.ok());
    EXPECT_TRUE(fora->mudancas.empty());
    EXPECT_EQ(fora->ilegiveis, std::vector<std::string>{"x/y: criado: inteiro esperado"});
}

TEST(Pagina, FieldTextsAreStoredCanonicalAndLocalChangesDropped) {
    // A "mais" that is not a boolean counts as false rather than failing the page, and the cursor
    // may come before the list.
    auto r = nuvem::ler_recebido(
        "{\"mais\":\"sim\",\"ate\":9,\"mudancas\":[{\"c\":\"x\",\"id\":\"y\",\"criado\":1,"
        "\"apagado\":null,\"campos\":{\"o\":{\"v\":\"{\\\"b\\\":1, \\\"a\\\":2}\",\"t\":4}}},"
        "{\"c\":\"_l\",\"id\":\"z\",\"criado\":1,\"campos\":{}}]}");
    ASSERT_TRUE(r.ok()) << r.error().texto;
    ASSERT_EQ(r->mudancas.size(), 1u);
    // The text is rewritten with sorted keys and no spaces, so the same value spelled in two ways
    // compares equal as text.
    EXPECT_EQ(r->mudancas[0].registro.campos.at("o").valor, "{\"a\":2,\"b\":1}");
    EXPECT_FALSE(r->mudancas[0].registro.apagado);
    EXPECT_EQ(r->mudancas[0].seq, 0u);
    EXPECT_EQ(r->ate, 9);
    EXPECT_FALSE(r->mais);
}

TEST(Aplicar, MergesAndNeverMovesTheCursorBack) {
    Banco b;
    auto p = nuvem::ler_recebido(
        "{\"mudancas\":[{\"c\":\"x\",\"id\":\"y\",\"criado\":1,\"campos\":{\"f\":{\"v\":\"1\","
        "\"t\":5}}}],\"ate\":30,\"mais\":true}");
    ASSERT_TRUE(p.ok());
    auto [n, entradas] = nuvem::aplicar(b, *p);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(entradas.size(), 2u);
    EXPECT_EQ(nuvem::cursor(b), 30);
    // An empty page with an older cursor, 10 against the stored 30, changes nothing and so returns
    // no entries either.
    auto atras = nuvem::ler_recebido("{\"mudancas\":[],\"ate\":10}");
    auto [n2, e2] = nuvem::aplicar(b, *atras);
    EXPECT_EQ(n2, 0u);
    EXPECT_TRUE(e2.empty());
    EXPECT_EQ(nuvem::cursor(b), 30);
    EXPECT_TRUE(b.fila().empty());
}

TEST(Conta, NewAccountQueuesEverySharedRecordAndClearsTheCursorMetaLast) {
    Banco b;
    b.gravar("c", "a", "{}", {}, 1);
    b.gravar("c", "b", "{}", {}, 1);
    b.apagar("c", "b", 1);
    b.gravar("_l", "z", "{}", {}, 1);
    // The numbers follow the writes: 1 for a, 2 for b, 3 for the deletion of b. Confirming b
    // therefore takes 3, and both records have left the queue before the account is bound.
    b.confirmar("c", "a", 1);
    b.confirmar("c", "b", 3);
    b.definir_meta("nuvem_cursor", "77");
    auto [mudou, entradas] = nuvem::conta(b, "conta-1");
    EXPECT_TRUE(mudou);
    // The deleted b is queued again along with a, so its deletion reaches the new account too,
    // while the record in the underscore collection stays out. The entries then reset the cursor
    // and, last of all, store the account. Binding the same account again finds it stored and does
    // nothing.
    ASSERT_EQ(entradas.size(), 4u);
    EXPECT_EQ(entradas[0].id, "a");
    EXPECT_EQ(entradas[1].id, "b");
    EXPECT_EQ(entradas[2].colecao, "nuvem_cursor");
    EXPECT_EQ(entradas[3].colecao, "nuvem_conta");
    EXPECT_EQ(entradas[3].valor, "conta-1");
    EXPECT_EQ(b.fila().size(), 2u);
    EXPECT_EQ(nuvem::cursor(b), 0);
    auto [de_novo, nada] = nuvem::conta(b, "conta-1");
    EXPECT_FALSE(de_novo);
    EXPECT_TRUE(nada.empty());
}

}  // namespace
