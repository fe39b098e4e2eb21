// The merge of remote records: per-field last writer wins with the byte tie-break, deletion and
// creation stamps, the queue left alone, and convergence whatever the order of arrival.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "banco/banco.h"
#include "banco/disco/codigo.h"

namespace {

using namespace nucleo::banco;

// Feeds remote records to the merge and checks which field value survives, what happens to the
// creation and deletion stamps, and that the queue does not grow. This helper builds a record with
// one stamped field whose value is JSON text, so ties are decided on text and not on parsed
// numbers. The last test merges random records in shuffled orders and compares the exported bytes.
Registro um_campo(std::int64_t criado, const char* nome, const char* valor, std::int64_t t) {
    Registro r;
    r.criado = criado;
    r.campos[nome] = Campo{valor, t};
    return r;
}

// One remote change set against a local field that holds 1 with stamp 12, and the value that must
// remain.
struct Caso {
    std::int64_t t_remoto;
    const char* v_remoto;
    const char* v_final;
};

TEST(Mesclar, FieldWinsByStampThenByGreaterBytes) {
    const std::vector<Caso> casos = {
        {10, "2", "1"},  // older stamp loses
        {12, "2", "2"},  // equal stamp, greater text wins
        {12, "0", "1"},  // equal stamp, smaller text loses
        {13, "0", "0"},  // newer stamp wins
    };
    for (const auto& c : casos) {
        Banco b;
        b.mesclar("c", "a", um_campo(1, "f", "1", 12));
        b.mesclar("c", "a", um_campo(1, "f", c.v_remoto, c.t_remoto));
        EXPECT_EQ(b.registro("c", "a")->campos.at("f").valor, c.v_final) << c.t_remoto;
    }
    Banco b;
    b.mesclar("c", "a", um_campo(1, "f", "9", 12));
    // At equal stamps 9 beats 10, because the byte for 9 is greater than the byte for 1. A numeric
    // comparison would choose 10.
    b.mesclar("c", "a", um_campo(1, "f", "10", 12));
    EXPECT_EQ(b.registro("c", "a")->campos.at("f").valor, "9");
}

TEST(Mesclar, SameRecordTwiceChangesNothingTheSecondTime) {
    Banco b;
    const auto r = um_campo(5, "f", "1", 7);
    EXPECT_TRUE(b.mesclar("c", "a", r));
    EXPECT_FALSE(b.mesclar("c", "a", r));
}

TEST(Mesclar, LaterFieldChangeOutlivesAnOlderDeletion) {
    Banco b;
    b.mesclar("c", "a", um_campo(1, "g", "1", 25));
    // The deletion at 20 beats f at 15 but not g at 25. The record keeps its deletion stamp and is
    // still alive, since one field is newer.
    Registro remoto = um_campo(1, "f", "2", 15);
    remoto.apagado = 20;
    b.mesclar("c", "a", remoto);
    const Registro* r = b.registro("c", "a");
    EXPECT_EQ(r->apagado, 20);
    EXPECT_TRUE(r->vivo());
}

TEST(Mesclar, NewRemoteRecordIsCreatedUnqueuedEvenWhenEmpty) {
    Banco b;
    Registro vazio;
    vazio.criado = 3;
    // An empty record has no field to win, yet it must give an entry because the record itself is
    // new.
    auto e = b.mesclar("c", "a", vazio);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->seq);
    EXPECT_TRUE(b.registro("c", "a")->vivo());
    EXPECT_TRUE(b.fila().empty());
    Registro apagado = um_campo(4, "f", "1", 5);
    apagado.apagado = 9;
    auto e2 = b.mesclar("c", "b", apagado);
    ASSERT_TRUE(e2);
    // A record that arrives already deleted is stored whole, with its field and its deletion
    // stamp.
    EXPECT_EQ(e2->registro, apagado);
}

TEST(Mesclar, QueuedLocalRecordKeepsItsNumber) {
    Banco b;
    for (int i = 0; i < 6; ++i) b.gravar("c", "x" + std::to_string(i), "{}", {}, 1);
    b.gravar("c", "a", "{\"f\":1}", {}, 1);
    ASSERT_EQ(b.fila().at({"c", "a"}), 7u);
    auto e = b.mesclar("c", "a", um_campo(0, "g", "2", 99));
    ASSERT_TRUE(e);
    // The entry repeats the number the record already waits under, so replaying it keeps the local
    // change queued, and the counter does not advance.
    EXPECT_EQ(e->seq, 7u);
    EXPECT_EQ(b.seq(), 7u);
    // The earlier creation stamp wins: the remote 0 replaces the later local one.
    EXPECT_EQ(b.registro("c", "a")->criado, 0);
}

TEST(Mesclar, LocalWriteAfterMergeStampsAboveEverythingReceived) {
    Banco b;
    Registro r = um_campo(1, "f", "1", 900);
    b.mesclar("c", "a", r);
    auto e = b.gravar("c", "a", "{\"f\":2}", {}, 100);
    ASSERT_TRUE(e.ok() && *e);
    // The clock has followed the merged stamp to 900, so the caller's 100 is raised to 901.
    // Stamped 100, the local change would lose to the value it replaces.
    EXPECT_EQ((*e)->registro.campos.at("f").t, 901);
}

// Any order, any repetition: byte-identical exports.
TEST(Mesclar, RandomOrdersAndRepeatsConvergeToIdenticalExports) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(12345);
    std::vector<std::pair<std::string, Registro>> remotos;
    const char* valores[] = {"1", "2", "10", "\"a\"", "\"b\"", "null", "[1]"};
    // Three hundred records share 25 ids, three field names and stamps below 40, so equal stamps
    // with different values come up and the tie-break is exercised.
    for (int i = 0; i < 300; ++i) {
        Registro r;
        r.criado = rng() % 50;
        const int nc = static_cast<int>(rng() % 4);
        for (int k = 0; k < nc; ++k) {
            r.campos["f" + std::to_string(rng() % 3)] =
                Campo{valores[rng() % 7], static_cast<std::int64_t>(rng() % 40)};
        }
        if (rng() % 3 == 0) r.apagado = rng() % 40;
        remotos.emplace_back("r" + std::to_string(rng() % 25), std::move(r));
    }
    std::vector<std::uint8_t> primeira;
    for (int rodada = 0; rodada < 8; ++rodada) {
        auto ordem = remotos;
        std::shuffle(ordem.begin(), ordem.end(), rng);
        const std::size_t extra = rng() % ordem.size();
        for (std::size_t i = 0; i < extra; ++i) ordem.push_back(ordem[rng() % remotos.size()]);
        Banco b;
        for (const auto& [id, r] : ordem) b.mesclar("c", id, r);
        // The image also holds the clock and the queue counter, so these must converge along with
        // the records.
        const auto img = nucleo::banco::disco::exportar(b);
        if (rodada == 0) {
            primeira = img;
        } else {
            EXPECT_EQ(img, primeira) << "rodada " << rodada;
        }
    }
}

}  // namespace
