// Operations 120-139 through zv_call: request reading, the order of the checks, failure codes and
// texts, all-or-nothing writes on folder databases, and the reply layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "banco/disco/abertos.h"
#include "ffi/ffi.h"
#include "wire/wire.h"

namespace {

namespace fs = std::filesystem;
using nucleo::wire::R;
using nucleo::wire::W;

// A reply starts with a status byte, 0 for success. After a failure come the domain at offset 1,
// the code at 5, the text length at 9 and the text from 13. After a success the payload starts at
// offset 1, so palavra(1) also reads a count that opens the payload.
struct Resposta {
    std::vector<std::uint8_t> bytes;
    bool ok() const { return !bytes.empty() && bytes[0] == 0; }
    std::uint32_t dominio() const { return palavra(1); }
    std::uint32_t codigo() const { return palavra(5); }
    std::string texto() const {
        const std::uint32_t n = palavra(9);
        return std::string(bytes.begin() + 13, bytes.begin() + 13 + n);
    }
    R leitor() const { return R(bytes.data() + 1, bytes.size() - 1); }
    // Copies four bytes instead of casting the pointer, since the offsets used are not aligned for
    // a 32-bit read. The reply must hold at least at + 4 bytes, so the failure accessors are meant
    // for failed replies.
    std::uint32_t palavra(std::size_t at) const {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

// The reply is copied out before zv_free, because the buffer belongs to the library and its
// pointer must not be used after that call.
Resposta chamar(std::uint32_t op, const W& w) {
    ZvBuffer b = zv_call(op, w.data(), w.size());
    Resposta r{std::vector<std::uint8_t>(b.ptr, b.ptr + b.len)};
    zv_free(b);
    return r;
}

class Ops : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz_.ok());
        pasta_ = (raiz_.path() / "banco").string();
    }
    // Databases stay open between calls and are found by name, so each test closes both the folder
    // one and the fixed name "memoria"; otherwise a later test could meet the earlier one's data.
    // This runs before raiz_ is destroyed.
    void TearDown() override {
        nucleo::banco::disco::fechar(pasta_);
        nucleo::banco::disco::fechar("memoria");
    }
    // Starts a request with the database path, which the database operations read first. Tests
    // append the rest, or send it alone to see which check answers first.
    W pedido() const {
        W w;
        w.str(pasta_);
        return w;
    }
    void abrir() { ASSERT_TRUE(chamar(120, pedido()).ok()); }
    // Builds the request shared by operations 126 and 127: path, collection, time, item count,
    // then id, JSON text and a zero byte for each item.
    Resposta put(std::uint32_t op, const std::string& col,
                 const std::vector<std::pair<std::string, std::string>>& itens,
                 std::int64_t t = 1000) {
        W w = pedido();
        w.str(col);
        w.i64(t);
        w.len(itens.size());
        for (const auto& [id, json] : itens) {
            w.str(id);
            w.str(json);
            w.u8(0);
        }
        return chamar(op, w);
    }
    // Reads one record through operation 125, giving nothing when the record is absent. It uses
    // EXPECT because the ASSERT macros can't be used in a function that returns a value.
    std::optional<std::string> get(const std::string& col, const std::string& id) {
        W w = pedido();
        w.str(col);
        w.str(id);
        auto r = chamar(125, w);
        EXPECT_TRUE(r.ok());
        R l = r.leitor();
        return l.opt_str();
    }
    // The journal's size in bytes. Tests compare it before and after a call to prove that nothing
    // was appended. The database must have been opened first, since file_size throws when the file
    // does not exist.
    std::uintmax_t diario() const { return fs::file_size(pasta_ + "/banco.diario"); }

    velmora_test::TempFolder raiz_{"velmora-ops"};
    std::string pasta_;
};

TEST_F(Ops, NumbersOutsideTheRangeGoOnAndTheEdgesAreAnsweredHere) {
    W vazio;
    // The numbers just outside the range must not give the "not open" answer, domain 6 with code
    // 5. Just inside it, 120 rejects an empty request as malformed and 139 gets as far as looking
    // for the database.
    for (std::uint32_t op : {119u, 140u}) {
        auto r = chamar(op, vazio);
        // Not owned here: the request is not read as a database request.
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.dominio() == 6 && r.codigo() == 5) << op;
    }
    auto r120 = chamar(120, vazio);
    EXPECT_EQ(r120.dominio(), 99u);
    EXPECT_EQ(r120.codigo(), 1u);
    auto r139 = chamar(139, pedido());
    EXPECT_EQ(r139.dominio(), 6u);
    EXPECT_EQ(r139.codigo(), 5u);
    EXPECT_EQ(r139.texto(), "banco não está aberto");
}

TEST_F(Ops, OpenAnswersNewOnlyForAnEmptyDatabase) {
    auto r = chamar(120, pedido());
    ASSERT_TRUE(r.ok());
    // The second byte is the "new" flag. It turns to 0 once a record is stored, and opening again
    // needs no close in between.
    EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0, 1}));
    ASSERT_TRUE(put(127, "c", {{"a", "{}"}}).ok());
    EXPECT_EQ(chamar(120, pedido()).bytes, (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(Ops, TruncatedPutIsNotOpenBeforeItIsMalformed) {
    W w = pedido();
    w.str("c");
    w.i64(1);
    // The count promises two items but only one follows. While the database is closed the answer
    // is "not open"; once open, the same bytes are malformed, and the complete first item is not
    // stored either.
    w.u32(2);
    w.str("a");
    w.str("{}");
    w.u8(0);
    auto fechado = chamar(127, w);
    EXPECT_EQ(fechado.dominio(), 6u);
    EXPECT_EQ(fechado.codigo(), 5u);
    abrir();
    const auto antes = diario();
    auto aberto = chamar(127, w);
    EXPECT_EQ(aberto.dominio(), 99u);
    EXPECT_EQ(aberto.codigo(), 1u);
    EXPECT_EQ(diario(), antes);
    EXPECT_FALSE(get("c", "a"));
}

TEST_F(Ops, FailingItemUndoesTheWholePutOnAFolderDatabase) {
    abrir();
    ASSERT_TRUE(put(127, "c", {{"a", "{\"v\":1}"}}).ok());
    const auto antes = diario();
    // The first item is valid and would change the record, so finding the old value and the old
    // journal size afterwards shows that it was undone when the second one failed.
    auto r = put(127, "c", {{"a", "{\"v\":2}"}, {"b", "5"}});
    EXPECT_EQ(r.dominio(), 6u);
    EXPECT_EQ(r.codigo(), 2u);
    EXPECT_EQ(r.texto(), "o registro precisa ser um objeto JSON");
    EXPECT_EQ(*get("c", "a"), "{\"v\":1}");
    EXPECT_EQ(diario(), antes);
    // The unfinished text has five characters, so the missing value is reported at position 5.
    // Operation 126 is just as all-or-nothing as 127.
    auto j = put(126, "c", {{"a", "{\"v\":3}"}, {"b", "{\"v\":"}});
    EXPECT_EQ(j.codigo(), 1u);
    EXPECT_EQ(j.texto(), "valor esperado na posição 5");
    EXPECT_EQ(*get("c", "a"), "{\"v\":1}");
}

TEST_F(Ops, MemoryDatabaseKeepsWhatAFailingPutAppliedFirst) {
    W w;
    w.str("memoria");
    w.u8(0);
    ASSERT_TRUE(chamar(121, w).ok());
    W p;
    p.str("memoria");
    p.str("c");
    p.i64(1);
    p.u32(2);
    p.str("a");
    p.str("{}");
    p.u8(0);
    p.str("b");
    p.str("[]");
    p.u8(0);
    EXPECT_EQ(chamar(127, p).codigo(), 2u);
    W g;
    g.str("memoria");
    g.str("c");
    g.str("a");
    // The size alone proves that the first item stayed: 1 status byte, 1 for presence, 4 for the
    // length and 2 for the text {}. An absent record would have no text to carry. Folder databases
    // undo this item, as the test above shows.
    EXPECT_EQ(chamar(125, g).bytes.size(), 1u + 1 + 4 + 2);
}

TEST_F(Ops, PutThatChangesNothingAnswersZeroAndAppendsNothing) {
    abrir();
    ASSERT_TRUE(put(127, "c", {{"a", "{\"x\":1,\"y\":2}"}}).ok());
    const auto antes = diario();
    // The key order and the space differ but the value is the same, so the record counts as
    // unchanged.
    auto r = put(127, "c", {{"a", "{\"y\":2, \"x\":1}"}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.palavra(1), 0u);
    EXPECT_EQ(diario(), antes);
}

TEST_F(Ops, AdministratorCopyRefusesWritesAndTheUploadButAnswersReads) {
    abrir();
    ASSERT_TRUE(put(127, "c", {{"a", "{}"}}).ok());
    W m = pedido();
    // Once this metadata key is set the database is a read-only copy. Operation 130, which sets
    // it, is itself among those refused below, so the mark can't be taken off through the same
    // call.
    m.str("admin_espelho");
    m.opt_str(std::string());
    ASSERT_TRUE(chamar(130, m).ok());
    auto recusa = [&](std::uint32_t op, W w) {
        auto r = chamar(op, w);
        EXPECT_EQ(r.dominio(), 6u) << op;
        EXPECT_EQ(r.codigo(), 6u) << op;
        EXPECT_EQ(r.texto(), "cópia do admin: somente leitura") << op;
    };
    // The check comes before the rest of the request is read.
    for (std::uint32_t op : {126u, 127u, 128u, 130u, 132u, 133u, 136u, 138u, 139u}) {
        // The request holds only the path. A refusal with code 6 instead of a malformed answer,
        // domain 99, is what proves the order of the checks.
        recusa(op, pedido());
    }
    W lista = pedido();
    lista.str("c");
    W meta = pedido();
    meta.str("admin_espelho");
    W pend = pedido();
    pend.u32(5);
    W rec = pedido();
    rec.u32(5);
    for (auto [op, w] : std::vector<std::pair<std::uint32_t, W*>>{
             {124, &lista}, {129, &meta}, {131, &pend}, {137, &rec}}) {
        EXPECT_TRUE(chamar(op, *w).ok()) << op;
    }
    EXPECT_TRUE(get("c", "a"));
    EXPECT_TRUE(chamar(134, pedido()).ok());
    EXPECT_TRUE(chamar(123, pedido()).ok());
}

TEST_F(Ops, SummaryOfAnEmptyDatabaseIsTwoZeroWords) {
    abrir();
    // One status byte plus two 32-bit words, for the collections and for the queue, make the 9
    // zero bytes.
    EXPECT_EQ(chamar(134, pedido()).bytes, (std::vector<std::uint8_t>(9, 0)));
    ASSERT_TRUE(put(127, "b", {{"x", "{}"}, {"y", "{}"}}).ok());
    ASSERT_TRUE(put(127, "_a", {{"x", "{}"}}).ok());
    W d = pedido();
    d.str("b");
    d.i64(5);
    // Only y exists, so the reply counts one deletion; the unknown id is passed over without an
    // error.
    d.strs({"y", "nada"});
    auto apagou = chamar(128, d);
    ASSERT_TRUE(apagou.ok());
    EXPECT_EQ(apagou.palavra(1), 1u);
    auto r = chamar(134, pedido());
    R l = r.leitor();
    // Collections come sorted by name, with _a first although it was written last. The count for b
    // is 1 because the deleted y is not counted as a record, yet its deletion still waits in the
    // queue. The record in _a is not queued.
    EXPECT_EQ(l.u32(), 2u);
    EXPECT_EQ(l.str(), "_a");
    EXPECT_EQ(l.u32(), 1u);
    EXPECT_EQ(l.str(), "b");
    EXPECT_EQ(l.u32(), 1u);
    EXPECT_EQ(l.u32(), 2u);  // both records of "b" are queued
}

TEST_F(Ops, CloseOfAPathNeverOpenedSucceedsEmpty) {
    EXPECT_EQ(chamar(122, pedido()).bytes, (std::vector<std::uint8_t>{0}));
}

TEST_F(Ops, OpenMemoryReadsItsFlagAndImage) {
    W curto;
    curto.str("memoria");
    EXPECT_EQ(chamar(121, curto).codigo(), 1u);
    W ruim;
    ruim.str("memoria");
    ruim.u8(1);
    // The length is given explicitly because the literal holds zero bytes, at the first of which a
    // view built from the pointer alone would end.
    ruim.bytes(std::string_view("ZVDB\x01\0\0\0\0\0\0\0", 12));
    auto r = chamar(121, ruim);
    EXPECT_EQ(r.dominio(), 6u);
    EXPECT_EQ(r.codigo(), 4u);
    EXPECT_EQ(r.texto(), "soma de conferência não bate");
    W lista;
    lista.str("memoria");
    lista.str("c");
    // The image that failed its checksum left nothing open under that name, so listing answers
    // "not open".
    EXPECT_EQ(chamar(124, lista).codigo(), 5u);
}

TEST_F(Ops, ConfirmWithAStaleNumberAnswersZero) {
    abrir();
    ASSERT_TRUE(put(127, "c", {{"a", "{\"v\":1}"}}).ok());
    ASSERT_TRUE(put(127, "c", {{"a", "{\"v\":2}"}}).ok());
    W w = pedido();
    w.u32(1);
    w.str("c");
    w.str("a");
    // The second put gave the record a newer number, 2. Confirming 1 speaks of the older content,
    // so it must not count; otherwise an edit made while an upload was under way would be taken as
    // sent.
    w.u64(1);
    auto r = chamar(132, w);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.palavra(1), 0u);
}

// The changes waiting among a few given records: those queued, in the order asked, with the
// layout of the whole queue's; a record confirmed, never written or of another collection is left
// out, and a deletion is there as one.
TEST_F(Ops, PendingAmongGivenRecordsAnswersForThoseAlone) {
    abrir();
    ASSERT_TRUE(
        put(127, "c", {{"a", "{\"v\":1}"}, {"b", "{\"v\":2}"}, {"x", "{\"v\":3}"}}, 50).ok());
    ASSERT_TRUE(put(127, "d", {{"e", "{\"v\":4}"}}, 50).ok());
    W c = pedido();
    c.u32(1);
    c.str("c");
    c.str("x");
    // The three records of this put were numbered 1, 2 and 3 in order, so x is confirmed with 3.
    // The record in "d" takes 4, and the deletion of b a later number.
    c.u64(3);
    ASSERT_TRUE(chamar(132, c).ok());
    W d = pedido();
    d.str("c");
    d.i64(60);
    d.len(1);
    d.str("b");
    ASSERT_TRUE(chamar(128, d).ok());
    W w = pedido();
    w.str("c");
    w.len(5);
    for (const char* id : {"b", "x", "nenhum", "e", "a"}) w.str(id);
    auto r = chamar(153, w);
    ASSERT_TRUE(r.ok()) << r.texto();
    R l = r.leitor();
    ASSERT_EQ(l.u32(), 2u);
    EXPECT_EQ(l.str(), "c");
    EXPECT_EQ(l.str(), "b");
    EXPECT_GT(l.u64(), 4u);  // after every write above
    l.i64();
    EXPECT_TRUE(l.opt_i64());  // deleted
    // The deletion still carries the record's one field. Its name, value and time must be read
    // past to reach the next change, as the layout has no offsets to skip by.
    ASSERT_EQ(l.u32(), 1u);
    l.str();
    l.str();
    l.i64();
    EXPECT_EQ(l.str(), "c");
    EXPECT_EQ(l.str(), "a");
    EXPECT_EQ(l.u64(), 1u);
    EXPECT_TRUE(l.ok());

    W fechado;
    fechado.str((raiz_.path() / "outro").string());
    fechado.str("c");
    fechado.len(0);
    // The list of ids is empty here, and a database that is not open is still an error rather than
    // an empty answer.
    EXPECT_EQ(chamar(153, fechado).codigo(), 5u);
}

TEST_F(Ops, PendingAndMergeCarryWholeChangesAndMergeIgnoresTheirNumbers) {
    abrir();
    ASSERT_TRUE(put(127, "c", {{"a", "{\"v\":1}"}}, 50).ok());
    W p = pedido();
    // Each change reads back as collection, id, queue number, creation time, optional deletion
    // time and a counted list of fields, each with name, value and time. The merge request below
    // is written in the same layout.
    p.u32(10);
    auto r = chamar(131, p);
    R l = r.leitor();
    ASSERT_EQ(l.u32(), 1u);
    EXPECT_EQ(l.str(), "c");
    EXPECT_EQ(l.str(), "a");
    EXPECT_EQ(l.u64(), 1u);
    EXPECT_EQ(l.i64(), 50);
    EXPECT_FALSE(l.opt_i64());
    EXPECT_EQ(l.u32(), 1u);
    EXPECT_EQ(l.str(), "v");
    EXPECT_EQ(l.str(), "1");
    EXPECT_EQ(l.i64(), 50);
    EXPECT_TRUE(l.ok());
    // The same change is merged twice with different numbers. The first pass creates the record
    // and answers 1; the second brings equal content and answers 0, although 77 is a higher
    // number.
    for (std::uint64_t seq : {0ull, 77ull}) {
        W m = pedido();
        m.u32(1);
        m.str("c");
        m.str("b");
        m.u64(seq);
        m.i64(10);
        m.opt_i64(std::nullopt);
        m.u32(1);
        m.str("w");
        m.str("\"x\"");
        m.i64(11);
        auto mr = chamar(133, m);
        ASSERT_TRUE(mr.ok());
        EXPECT_EQ(mr.palavra(1), seq == 0 ? 1u : 0u);
    }
    EXPECT_EQ(*get("c", "b"), "{\"w\":\"x\"}");
}

TEST_F(Ops, Sha256AnswersTheTextWithoutAPath) {
    W w;
    w.bytes(std::string_view("abc"));
    auto r = chamar(135, w);
    R l = r.leitor();
    EXPECT_EQ(l.str(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    W curto;
    // Promises ten bytes and sends none, which is a malformed request.
    curto.u32(10);
    EXPECT_EQ(chamar(135, curto).codigo(), 1u);
}

TEST_F(Ops, InvalidUtf8TextIsMalformed) {
    abrir();
    W w = pedido();
    w.str("c");
    // The length and the raw bytes are written by hand to form a string whose bytes, FF and FE,
    // never occur in UTF-8. The database is open, so the answer can't come from the "not open"
    // check.
    w.u32(2);
    w.put("\xFF\xFE", 2);
    EXPECT_EQ(chamar(125, w).dominio(), 99u);
}

}  // namespace
