// The record store: stamps, the queue, field changes, deletions, listing order, replacement,
// confirmation, replay, and the undo log that makes a failed change vanish.
#include <gtest/gtest.h>

#include <limits>

#include "banco/banco.h"

namespace {

using namespace nucleo::banco;

// Tests an in-memory store through its public calls, comparing returned entries, stored fields,
// the queue and the counters. The two helpers record a failure without ending the test: this one
// falls back to a shared empty record so that a missing one is not dereferenced as null, and the
// write helper turns an error into an empty result. Tests build their own stores, so the clock and
// the queue numbers start at zero. Because later stamps and numbers depend on earlier writes, the
// order of calls inside a test matters.
const Registro& reg(const Banco& b, std::string_view c, std::string_view id) {
    const Registro* r = b.registro(c, id);
    EXPECT_NE(r, nullptr);
    static Registro vazio;
    return r ? *r : vazio;
}

// An empty result has two meanings: the write changed nothing, or it failed and the expectation
// has already recorded the error text. Tests that check error kinds call the store's own gravar
// instead.
std::optional<Entrada> gravar(Banco& b, std::string_view c, std::string_view id,
                              std::string_view json, std::optional<double> ordem,
                              std::int64_t t) {
    auto r = b.gravar(c, id, json, ordem, t);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().texto);
    return r.ok() ? *r : std::nullopt;
}

TEST(Banco, SameMembersInAnyOrderAndSpacingChangeNothing) {
    Banco b;
    ASSERT_TRUE(gravar(b, "pistas", "p1", "{\"a\":1,\"b\":[1,2]}", {}, 100));
    const auto seq = b.seq();
    const auto relogio = b.relogio();
    // The caller's stamp of 900 is dropped along with the write: the clock stays where the first
    // write left it, and no queue number is spent.
    EXPECT_FALSE(gravar(b, "pistas", "p1", " { \"b\" : [1, 2], \"a\":1 } ", {}, 900));
    EXPECT_EQ(b.seq(), seq);
    EXPECT_EQ(b.relogio(), relogio);
}

TEST(Banco, StampsStrictlyIncreaseAndNeverFallBelowTheCallersStamp) {
    Banco b;
    auto e1 = gravar(b, "c", "a", "{\"x\":1}", {}, 500);
    auto e2 = gravar(b, "c", "b", "{\"x\":1}", {}, 500);
    // A caller's stamp behind the clock is replaced by the clock plus one. The first write takes
    // 500, the second asks for 500 and gets 501, and this one asks for 5 and gets 502.
    auto e3 = gravar(b, "c", "a", "{\"x\":2}", {}, 5);
    ASSERT_TRUE(e1 && e2 && e3);
    EXPECT_EQ(e1->registro.criado, 500);
    EXPECT_EQ(e2->registro.criado, 501);
    EXPECT_EQ(e3->registro.campos.at("x").t, 502);
    EXPECT_EQ(e1->seq, 1u);
    EXPECT_EQ(e2->seq, 2u);
    EXPECT_EQ(e3->seq, 3u);
}

TEST(Banco, StampClockSaturatesAtTheTopOfTheRange) {
    Banco b;
    const auto max = std::numeric_limits<std::int64_t>::max();
    Registro remoto;
    remoto.criado = max;
    // Merging moves the clock up to the highest stamp received. At the maximum there is no next
    // value, so the local write below must repeat it; adding one would overflow a signed integer.
    ASSERT_TRUE(b.mesclar("c", "r", remoto));
    EXPECT_EQ(b.relogio(), max);
    auto e = gravar(b, "c", "x", "{}", {}, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->registro.criado, max);
}

TEST(Banco, MissingFieldBecomesNullAndComesBackWithANewStamp) {
    Banco b;
    gravar(b, "c", "a", "{\"x\":1,\"y\":2}", {}, 10);
    // A field left out is kept as the text null with a stamp of its own, so that the removal can
    // still be compared with other changes in a merge. Reading the record hides it.
    gravar(b, "c", "a", "{\"x\":1}", {}, 20);
    EXPECT_EQ(reg(b, "c", "a").campos.at("y").valor, "null");
    EXPECT_EQ(reg(b, "c", "a").campos.at("y").t, 20);
    EXPECT_EQ(*b.ler("c", "a"), "{\"x\":1}");
    gravar(b, "c", "a", "{\"x\":1,\"y\":3}", {}, 30);
    EXPECT_EQ(reg(b, "c", "a").campos.at("y").t, 30);
    // Stamps belong to fields, not to the record: x held the same value through both later writes
    // and so keeps 10.
    EXPECT_EQ(reg(b, "c", "a").campos.at("x").t, 10);
}

TEST(Banco, OrderIsKeptWithoutOneAndClearedByAnInfiniteOne) {
    Banco b;
    gravar(b, "c", "a", "{}", 2.0, 10);
    EXPECT_EQ(reg(b, "c", "a").campos.at("_ordem").valor, "2");
    // Position travels only in the separate argument. A member named _ordem inside the object is
    // ignored, so 99 is neither stored nor given back, and an empty argument leaves the stored 2
    // alone.
    gravar(b, "c", "a", "{\"k\":1,\"_ordem\":99}", {}, 20);
    EXPECT_EQ(reg(b, "c", "a").campos.at("_ordem").valor, "2");
    EXPECT_EQ(*b.ler("c", "a"), "{\"k\":1}");
    // Infinity is the request to clear the position, since an empty argument already means keep
    // it.
    gravar(b, "c", "a", "{\"k\":1}", std::numeric_limits<double>::infinity(), 30);
    EXPECT_EQ(reg(b, "c", "a").campos.at("_ordem").valor, "null");
}

TEST(Banco, OrderTextIsShortestPlainDecimal) {
    // The cases that default number formatting tends to get wrong: 1e20 and 1e-7 must not use an
    // exponent, and negative zero must lose its sign. The text has to be stable because merges
    // compare it byte by byte.
    const std::vector<std::pair<double, std::string>> casos = {
        {3, "3"}, {2.5, "2.5"}, {0.5, "0.5"}, {1e20, "100000000000000000000"},
        {-0.0, "0"}, {-7, "-7"}, {0.1, "0.1"}, {1e-7, "0.0000001"},
    };
    for (const auto& [d, t] : casos) EXPECT_EQ(texto_ordem(d), t) << d;
}

TEST(Banco, DeletingQueuesHidesAndRewritingRevivesWithNulls) {
    Banco b;
    gravar(b, "c", "a", "{\"x\":1,\"y\":2}", {}, 10);
    // A deletion is a change like any other: it takes queue number 2, replacing the record's
    // earlier number 1.
    auto e = b.apagar("c", "a", 20);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->registro.apagado, 20);
    EXPECT_EQ(e->seq, 2u);
    EXPECT_FALSE(b.ler("c", "a"));
    // Deleting a record that is already deleted, or one that never existed, gives no entry, so
    // nothing would be journalled or queued for it.
    EXPECT_FALSE(b.apagar("c", "a", 30));
    EXPECT_FALSE(b.apagar("c", "nada", 30));
    gravar(b, "c", "a", "{\"x\":1}", {}, 40);
    EXPECT_EQ(*b.ler("c", "a"), "{\"x\":1}");
    EXPECT_EQ(reg(b, "c", "a").campos.at("y").valor, "null");
    // Here x gets a new stamp although its value is the same as before the deletion. Left at 10 it
    // would be older than the deletion at 20.
    EXPECT_EQ(reg(b, "c", "a").campos.at("x").t, 40);
}

// A record written over with an object of another kind: every field the new object lacks is
// cleared, whatever the new fields do to the record's block of fields on the way (the names of the
// cleared fields used to be read from the block after it had been rewritten).
TEST(Banco, WritingAnotherKindOfObjectClearsEveryFieldItLacks) {
    Banco b;
    gravar(b, "sessoes", "a",
           R"({"device":"importados","downloadedAt":"2024-05-01T10:00:00Z","file":"d/a.xrz",)"
           R"("session":{"fileName":"a.xrz","size":9},"sha256":"abc","xrkFile":"d/a.xrk"})",
           {}, 10);
    gravar(b, "sessoes", "a", R"({"id":"X","name":"Carla Dias","number":"7"})", {}, 20);
    EXPECT_EQ(*b.ler("sessoes", "a"), R"({"id":"X","name":"Carla Dias","number":"7"})");
    const Registro& r = reg(b, "sessoes", "a");
    // Six cleared fields plus the three new ones: cleared fields stay in the block and count
    // towards its size.
    EXPECT_EQ(r.campos.size(), 9u);
    for (const char* gone : {"device", "downloadedAt", "file", "session", "sha256", "xrkFile"}) {
        EXPECT_EQ(r.campos.at(gone).valor, "null") << gone;
        EXPECT_EQ(r.campos.at(gone).t, 20) << gone;
    }
}

// With no fields, nothing can carry a stamp later than the deletion, so the write has to remove
// the deletion stamp itself to bring the record back.
TEST(Banco, EmptyRecordDeletedAndWrittenAgainLosesItsDeletionStamp) {
    Banco b;
    gravar(b, "c", "a", "{}", {}, 10);
    ASSERT_TRUE(b.apagar("c", "a", 20));
    EXPECT_FALSE(b.ler("c", "a"));
    ASSERT_TRUE(gravar(b, "c", "a", "{}", {}, 30));
    EXPECT_FALSE(reg(b, "c", "a").apagado.has_value());
    EXPECT_EQ(*b.ler("c", "a"), "{}");
}

TEST(Banco, LocalCollectionsAreNeverQueued) {
    Banco b;
    auto e = gravar(b, "_local", "a", "{}", {}, 1);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->seq);
    auto d = b.apagar("_local", "a", 2);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->seq);
    EXPECT_EQ(b.seq(), 0u);
    EXPECT_TRUE(b.pendentes(10).empty());
    // The two local changes used no numbers, so the first queued write still gets 1.
    EXPECT_EQ(gravar(b, "c", "a", "{}", {}, 3)->seq, 1u);
}

TEST(Banco, ConfirmRemovesOnlyTheMatchingNumber) {
    Banco b;
    gravar(b, "c", "a", "{\"x\":1}", {}, 1);
    auto p = b.pendentes(10);
    ASSERT_EQ(p.size(), 1u);
    // The second write moves the record from number 1 to number 2 while p still holds 1.
    // Confirming 1 must then fail, or the newer change would leave the queue unconfirmed.
    gravar(b, "c", "a", "{\"x\":2}", {}, 2);
    EXPECT_FALSE(b.confirmar("c", "a", p[0].seq));
    EXPECT_EQ(b.fila().at({"c", "a"}), 2u);
    auto c = b.confirmar("c", "a", 2);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tipo, Entrada::Tipo::Confirmada);
    EXPECT_TRUE(b.fila().empty());
    EXPECT_TRUE(b.pendentes(0).empty());
}

TEST(Banco, PendingGivesTheOldestByNumberAndReadingChangesNothing) {
    Banco b;
    gravar(b, "z", "1", "{}", {}, 1);
    gravar(b, "a", "2", "{}", {}, 1);
    gravar(b, "m", "3", "{}", {}, 1);
    // Rewriting a queued record moves it to the back: z/1 goes from number 1 to 4, which leaves 2
    // and 3 as the oldest. The queue still holds three records, one number each.
    gravar(b, "z", "1", "{\"k\":1}", {}, 1);
    auto p = b.pendentes(2);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].id, "2");
    EXPECT_EQ(p[1].id, "3");
    EXPECT_EQ(b.pendentes(10).size(), 3u);
}

TEST(Banco, ListingOrdersByPositionThenCreationThenId) {
    Banco b;
    gravar(b, "c", "sem2", "{}", {}, 50);
    gravar(b, "c", "sem1b", "{}", {}, 40);
    gravar(b, "c", "sem1a", "{}", {}, 10);  // same creation stamp as sem1b? no: stamps rise
    gravar(b, "c", "dois", "{}", 2.0, 1);
    gravar(b, "c", "um", "{}", 1.0, 1);
    gravar(b, "c", "menos", "{}", -1.0, 1);
    auto l = b.listar("c");
    std::vector<std::string> ids;
    for (auto& [id, j] : l) ids.push_back(id);
    // Positioned records come first, by value. The rest follow by creation stamp, 50, 51 and 52,
    // which is the reverse of their id order, so sorting by id alone would fail here.
    EXPECT_EQ(ids, (std::vector<std::string>{"menos", "um", "dois", "sem2", "sem1b", "sem1a"}));
    EXPECT_TRUE(b.listar("nada").empty());
    EXPECT_EQ(b.contagem("c"), 6u);
    EXPECT_EQ(b.contagem("nada"), 0u);
}

TEST(Banco, ListingBreaksCreationTiesById) {
    Banco b;
    // Equal creation stamps come from merges here, because local writes would each get a rising
    // stamp.
    Registro r;
    r.criado = 7;
    b.mesclar("c", "bb", r);
    b.mesclar("c", "b", r);
    b.mesclar("c", "a", r);
    auto l = b.listar("c");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].first, "a");
    EXPECT_EQ(l[1].first, "b");
    EXPECT_EQ(l[2].first, "bb");
}

TEST(Banco, ReplaceWritesItemsThenDeletesTheRestInIdOrder) {
    Banco b;
    gravar(b, "c", "a", "{\"v\":1}", {}, 1);
    gravar(b, "c", "b", "{\"v\":1}", {}, 1);
    gravar(b, "c", "d", "{\"v\":1}", {}, 1);
    gravar(b, "c", "c", "{\"v\":1}", {}, 1);
    // Record a already holds the same value and yields no entry. That leaves the write of b, then
    // the deletions of c and d, by id even though d was created first.
    auto r = b.substituir("c", {{"b", "{\"v\":2}", {}}, {"a", "{\"v\":1}", {}}}, 100);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].id, "b");
    EXPECT_EQ((*r)[1].id, "c");
    EXPECT_EQ((*r)[2].id, "d");
    EXPECT_EQ(b.contagem("c"), 2u);
}

TEST(Banco, WriteErrorsLeaveTheStoreUnchanged) {
    Banco b;
    auto r = b.gravar("c", "a", "", {}, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().tipo, Erro::Tipo::Json);
    EXPECT_EQ(r.error().texto, "valor esperado na posição 0");
    for (const char* t : {"[]", "5", "\"s\"", "true", "false", "null"}) {
        auto n = b.gravar("c", "a", t, {}, 1);
        ASSERT_FALSE(n.ok());
        EXPECT_EQ(n.error().tipo, Erro::Tipo::NaoEObjeto);
    }
    // A refused write must not leave an empty collection behind, nor move the clock to the
    // caller's stamp.
    EXPECT_TRUE(b.colecoes().empty());
    EXPECT_EQ(b.relogio(), 0);
}

TEST(Banco, UndoPutsRecordsQueueAndMetaBackButNeverReusesNumbersOrStamps) {
    Banco b;
    gravar(b, "c", "a", "{\"v\":1}", {}, 10);
    b.definir_meta("k", "1");
    const Banco antes = b;
    b.iniciar();
    gravar(b, "c", "a", "{\"v\":2}", {}, 20);
    gravar(b, "c", "novo", "{}", {}, 20);
    gravar(b, "outra", "x", "{}", {}, 20);
    b.apagar("c", "a", 20);
    b.definir_meta("k", std::nullopt);
    b.definir_meta("k2", "z");
    // The number is read from the queue because the writes above moved it: a now waits under 5,
    // given by its deletion.
    b.confirmar("c", "a", b.fila().at({"c", "a"}));
    b.desfazer();
    EXPECT_EQ(b.colecoes(), antes.colecoes());
    EXPECT_EQ(b.fila(), antes.fila());
    EXPECT_EQ(b.metas(), antes.metas());
    // Undone changes used numbers 2 to 5, and these stay spent. The next write therefore gets a
    // number above 5.
    EXPECT_GT(b.seq(), antes.seq());
    EXPECT_GT(b.relogio(), antes.relogio());
    auto e = gravar(b, "c", "a", "{\"v\":3}", {}, 0);
    EXPECT_GT(*e->seq, 5u);
}

TEST(Banco, ReplayOfReturnedEntriesRebuildsTheSameStore) {
    Banco b, copia;
    std::vector<Entrada> todas;
    // Calls that changed nothing return no entry, so there is nothing to replay for them.
    auto junta = [&](std::optional<Entrada> e) {
        if (e) todas.push_back(*e);
    };
    junta(gravar(b, "c", "a", "{\"x\":1}", 1.0, 10));
    junta(gravar(b, "c", "b", "{\"x\":[1]}", {}, 10));
    junta(gravar(b, "_l", "z", "{}", {}, 10));
    junta(b.apagar("c", "b", 5));
    junta(b.definir_meta("m", "v"));
    junta(b.confirmar("c", "a", 1));
    auto r = b.substituir("d", {{"q", "{}", {}}}, 50);
    for (auto& e : *r) todas.push_back(e);
    Registro remoto;
    remoto.criado = 3;
    remoto.campos["f"] = {"\"r\"", 900};
    junta(b.mesclar("c", "m", remoto));
    junta(b.definir_meta("m", std::nullopt));
    for (const auto& e : todas) copia.aplicar(e);
    EXPECT_EQ(copia.colecoes(), b.colecoes());
    EXPECT_EQ(copia.fila(), b.fila());
    EXPECT_EQ(copia.metas(), b.metas());
    EXPECT_EQ(copia.seq(), b.seq());
    // Only a lower bound is checked: the merged field carries stamp 900, and the rebuilt clock
    // must reach it so that later writes stamp above it.
    EXPECT_GE(copia.relogio(), 900);
    // Replaying twice changes nothing.
    for (const auto& e : todas) copia.aplicar(e);
    // The second pass goes back through older states, such as c/b before its deletion, so only the
    // end state must match. Reopening a folder whose snapshot already includes its journal relies
    // on this.
    EXPECT_EQ(copia.colecoes(), b.colecoes());
}

}  // namespace
