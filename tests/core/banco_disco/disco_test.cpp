// The database folder: new folders, the journal's damaged tails, changes of several entries cut
// short, the snapshot's four refusals, the two compaction thresholds, a crash between the
// snapshot rename and the journal cut, the lock, and image round trips.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "banco/disco/formato.h"
#include "pasta.h"

namespace {

using namespace teste;

TEST(Pasta, EmptyFolderOpensAsNewWithLockAndEmptyJournalButNoSnapshot) {
    PastaTemp t;
    auto r = disco::abrir_pasta(t.pasta());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    EXPECT_TRUE(fs::exists(t.arquivo("banco.trava")));
    EXPECT_TRUE(fs::exists(t.arquivo("banco.diario")));
    EXPECT_EQ(tamanho(t.arquivo("banco.diario")), 0u);
    EXPECT_FALSE(fs::exists(t.arquivo("banco.zvdb")));
}

// Whatever the process's mask, the folder and its files are the owner's only: they hold a
// driver's GPS traces and account data.
TEST(Pasta, FolderAndFilesAreTheOwnersOnly) {
    PastaTemp t;
    const mode_t antes = ::umask(0);
    auto r = disco::abrir_pasta(t.pasta());
    ::umask(antes);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(por(t.pasta(), "c", "a", "{}", 1).ok());
    {
        std::lock_guard<std::mutex> g(disco::trava_abertos());
        disco::Aberto* a = disco::achar(t.pasta());
        const mode_t m = ::umask(0);
        auto c = a->disco->compactar(a->banco);
        ::umask(m);
        ASSERT_TRUE(c.ok());
    }
    auto modo = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(modo(t.pasta()), 0700u);
    for (const char* f : {"banco.trava", "banco.diario", "banco.zvdb"}) {
        EXPECT_EQ(modo(t.arquivo(f)), 0600u) << f;
    }
}

TEST(Pasta, SecondOpenOfTheSameKeyReadsNothing) {
    PastaTemp t;
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    ASSERT_TRUE(por(t.pasta(), "c", "a", "{}", 1).ok());
    fs::remove_all(t.pasta());
    auto r = disco::abrir_pasta(t.pasta());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
}

TEST(Pasta, ShortJournalOfOneToSevenBytesIsCutToZero) {
    for (std::size_t n = 1; n <= 7; ++n) {
        PastaTemp t;
        fs::create_directories(t.pasta());
        escrever(t.arquivo("banco.diario"), std::vector<std::uint8_t>(n, 0x41));
        auto r = disco::abrir_pasta(t.pasta());
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(*r);
        EXPECT_EQ(tamanho(t.arquivo("banco.diario")), 0u) << n;
    }
}

// A journal of three entries written through the store, and the image after the first two.
struct TresEntradas {
    std::vector<std::uint8_t> diario;
    std::size_t fim_segunda = 0;
    std::vector<std::uint8_t> depois_de_duas;
};

TresEntradas tres_entradas() {
    PastaTemp t;
    TresEntradas out;
    EXPECT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    por(t.pasta(), "c", "a", "{\"x\":1}", 10);
    meta(t.pasta(), "k", "v");
    out.fim_segunda = tamanho(t.arquivo("banco.diario"));
    out.depois_de_duas = imagem(t.pasta());
    por(t.pasta(), "c", "b", "{\"nome\":\"Kartódromo\",\"voltas\":[1,2,3]}", 20);
    out.diario = ler(t.arquivo("banco.diario"));
    return out;
}

TEST(Pasta, TruncationAnywhereInTheLastEntryKeepsTheEarlierOnesAndCutsTheFile) {
    const TresEntradas base = tres_entradas();
    for (std::size_t n = base.fim_segunda; n < base.diario.size(); ++n) {
        PastaTemp t;
        fs::create_directories(t.pasta());
        escrever(t.arquivo("banco.diario"),
                 std::vector<std::uint8_t>(base.diario.begin(), base.diario.begin() + n));
        ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
        EXPECT_EQ(imagem(t.pasta()), base.depois_de_duas) << n;
        EXPECT_EQ(tamanho(t.arquivo("banco.diario")), base.fim_segunda) << n;
    }
}

TEST(Pasta, FlippedByteAnywhereInTheLastEntryKeepsTheEarlierOnesAndCutsTheFile) {
    const TresEntradas base = tres_entradas();
    for (std::size_t i = base.fim_segunda; i < base.diario.size(); ++i) {
        PastaTemp t;
        fs::create_directories(t.pasta());
        auto d = base.diario;
        d[i] ^= 0x20;
        escrever(t.arquivo("banco.diario"), d);
        ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
        EXPECT_EQ(imagem(t.pasta()), base.depois_de_duas) << i;
        EXPECT_EQ(tamanho(t.arquivo("banco.diario")), base.fim_segunda) << i;
    }
}

TEST(Pasta, UnknownEntryKindStopsTheReplayLikeDamage) {
    const TresEntradas base = tres_entradas();
    auto d = std::vector<std::uint8_t>(base.diario.begin(), base.diario.begin() + base.fim_segunda);
    const std::vector<std::uint8_t> corpo = {4, 0, 0, 0, 0};
    std::uint32_t cab[2] = {static_cast<std::uint32_t>(corpo.size()),
                            disco::fnv1a(corpo.data(), corpo.size())};
    const auto* p = reinterpret_cast<const std::uint8_t*>(cab);
    d.insert(d.end(), p, p + 8);
    d.insert(d.end(), corpo.begin(), corpo.end());
    d.insert(d.end(), base.diario.begin() + base.fim_segunda, base.diario.end());
    PastaTemp t;
    fs::create_directories(t.pasta());
    escrever(t.arquivo("banco.diario"), d);
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    EXPECT_EQ(imagem(t.pasta()), base.depois_de_duas);
    EXPECT_EQ(tamanho(t.arquivo("banco.diario")), base.fim_segunda);
}

// One change of three entries (two records and a meta value) after a change of one: the
// journal, where the second change begins, its three entries' bounds, and the image before and
// after it.
struct MudancaDeTres {
    std::vector<std::uint8_t> diario;
    std::size_t inicio = 0;
    std::vector<std::size_t> fins;  // end of each entry of the change
    std::vector<std::uint8_t> antes;
    std::vector<std::uint8_t> depois;
};

MudancaDeTres mudanca_de_tres() {
    PastaTemp t;
    MudancaDeTres out;
    EXPECT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    por(t.pasta(), "c", "a", "{\"x\":1}", 10);
    out.inicio = tamanho(t.arquivo("banco.diario"));
    out.antes = imagem(t.pasta());
    std::vector<Entrada> entradas;
    EXPECT_TRUE(disco::com(t.pasta(), [&](Banco& b) -> Res<disco::Feito<int>> {
                    disco::Feito<int> f{0, {}};
                    f.entradas.push_back(**b.gravar("c", "a", "{\"x\":2}", {}, 20));
                    f.entradas.push_back(**b.gravar("c", "b", "{\"y\":3}", {}, 20));
                    f.entradas.push_back(*b.definir_meta("k", "v"));
                    entradas = f.entradas;
                    return f;
                }).ok());
    out.depois = imagem(t.pasta());
    out.diario = ler(t.arquivo("banco.diario"));
    // Entry bounds from the encoder: the change's entries as the journal holds them.
    nucleo::wire::W w;
    disco::put_entradas(w, entradas);
    EXPECT_EQ(out.inicio + w.size(), out.diario.size());
    std::size_t p = out.inicio;
    while (p < out.diario.size()) {
        std::uint32_t l;
        std::memcpy(&l, out.diario.data() + p, 4);
        p += disco::kCabecalhoEntrada + l;
        out.fins.push_back(p);
    }
    EXPECT_EQ(out.fins.size(), 3u);
    return out;
}

// A write of a change stopped anywhere (a process killed inside write() keeps the pages copied
// so far) leaves whole entries of a change that was never acknowledged: none of them applies.
TEST(Pasta, ChangeCutAnywhereBeforeItsLastByteAppliesNoneOfItsEntries) {
    const MudancaDeTres base = mudanca_de_tres();
    for (std::size_t n = base.inicio; n <= base.diario.size(); ++n) {
        PastaTemp t;
        fs::create_directories(t.pasta());
        escrever(t.arquivo("banco.diario"),
                 std::vector<std::uint8_t>(base.diario.begin(), base.diario.begin() + n));
        ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
        const bool inteira = n == base.diario.size();
        EXPECT_EQ(imagem(t.pasta()), inteira ? base.depois : base.antes) << n;
        EXPECT_EQ(tamanho(t.arquivo("banco.diario")), inteira ? n : base.inicio) << n;
    }
}

// Entries that do not count down to the change's end are damage at the change's start, and
// nothing after them applies either.
TEST(Pasta, ChangeWithAMissingOrRepeatedEntryIsDamageAtItsStart) {
    const MudancaDeTres b = mudanca_de_tres();
    const auto pedaco = [&](std::size_t de, std::size_t ate) {
        return std::vector<std::uint8_t>(b.diario.begin() + static_cast<std::ptrdiff_t>(de),
                                         b.diario.begin() + static_cast<std::ptrdiff_t>(ate));
    };
    const auto e1 = pedaco(b.inicio, b.fins[0]);
    const auto e2 = pedaco(b.fins[0], b.fins[1]);
    const auto e3 = pedaco(b.fins[1], b.fins[2]);
    const std::vector<std::vector<std::vector<std::uint8_t>>> casos = {
        {e1, e3},          // middle entry missing
        {e1, e1, e2, e3},  // first entry twice
        {e1, e2, e2, e3},  // middle entry twice
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        auto d = pedaco(0, b.inicio);
        for (const auto& e : casos[i]) d.insert(d.end(), e.begin(), e.end());
        PastaTemp t;
        fs::create_directories(t.pasta());
        escrever(t.arquivo("banco.diario"), d);
        ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
        EXPECT_EQ(imagem(t.pasta()), b.antes) << i;
        EXPECT_EQ(tamanho(t.arquivo("banco.diario")), b.inicio) << i;
    }
}

TEST(Pasta, EntriesOfAChangeButTheLastCountTheEntriesThatFollow) {
    nucleo::wire::W w;
    disco::put_entradas(
        w, {Entrada::meta("a", "1"), Entrada::meta("b", "2"), Entrada::meta("c", "3")});
    // Each entry: 8-byte header, 12-byte meta body, then "MAIS" and the count on all but the last.
    ASSERT_EQ(w.size(), 3 * 20 + 2 * disco::kCaudaMais);
    const std::uint8_t* p = w.data();
    const std::vector<std::uint8_t> mais2 = {'M', 'A', 'I', 'S', 2, 0, 0, 0};
    const std::vector<std::uint8_t> mais1 = {'M', 'A', 'I', 'S', 1, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(p + 20, p + 28), mais2);
    EXPECT_EQ(std::vector<std::uint8_t>(p + 48, p + 56), mais1);
    EXPECT_EQ(p[0], 20u);   // the mark is part of the body, under its hash
    EXPECT_EQ(p[56], 12u);  // the last entry has none
}

struct CasoFoto {
    std::vector<std::uint8_t> bytes;
    const char* texto;
};

std::vector<std::uint8_t> cabecalho(std::uint32_t versao, std::uint32_t soma) {
    std::vector<std::uint8_t> b = {'Z', 'V', 'D', 'B'};
    for (std::uint32_t v : {versao, soma}) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return b;
}

TEST(Pasta, DamagedSnapshotFailsTheOpenWithItsReasonAndRegistersNothing) {
    Banco b;
    b.gravar("c", "a", "{\"x\":1}", {}, 1);
    auto boa = disco::exportar(b);
    auto corpo_curto = boa;
    corpo_curto.resize(corpo_curto.size() - 3);
    {
        std::uint32_t h = disco::fnv1a(corpo_curto.data() + 12, corpo_curto.size() - 12);
        std::memcpy(corpo_curto.data() + 8, &h, 4);
    }
    auto soma_errada = boa;
    soma_errada.back() ^= 1;
    const std::vector<CasoFoto> casos = {
        {{}, "não é um banco do Velmora"},
        {{'Z', 'V', 'D'}, "não é um banco do Velmora"},
        {{'Z', 'V', 'D', 'X', 1, 0, 0, 0, 0, 0, 0, 0}, "não é um banco do Velmora"},
        {cabecalho(2, 0), "banco de uma versão mais nova do app"},
        {cabecalho(7, 0x811C9DC5u), "banco de uma versão mais nova do app"},
        {cabecalho(1, 0x811C9DC5u), "foto do banco incompleta"},
        {cabecalho(0, 0x811C9DC5u), "foto do banco incompleta"},
        {cabecalho(1, 5), "soma de conferência não bate"},
        {soma_errada, "soma de conferência não bate"},
        {corpo_curto, "foto do banco incompleta"},
    };
    for (const auto& c : casos) {
        PastaTemp t;
        fs::create_directories(t.pasta());
        escrever(t.arquivo("banco.zvdb"), c.bytes);
        auto r = disco::abrir_pasta(t.pasta());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().tipo, Erro::Tipo::Corrompido);
        EXPECT_EQ(r.error().texto, c.texto);
        EXPECT_EQ(disco::consultar(t.pasta(), [](const Banco&) { return 0; }).ok(), false);
        EXPECT_EQ(ler(t.arquivo("banco.zvdb")), c.bytes);
    }
}

TEST(Pasta, SnapshotWithInvalidUtf8TextIsIncomplete) {
    Banco b;
    b.gravar("c", "a", "{}", {}, 1);
    auto img = disco::exportar(b);
    // The collection name "c" sits after seq, relogio, the meta count, the collection count and
    // its own length.
    const std::size_t at = 12 + 8 + 8 + 4 + 4 + 4;
    ASSERT_EQ(img[at], 'c');
    img[at] = 0xFF;
    std::uint32_t h = disco::fnv1a(img.data() + 12, img.size() - 12);
    std::memcpy(img.data() + 8, &h, 4);
    auto r = disco::de_bytes(img);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().texto, "foto do banco incompleta");
}

TEST(Pasta, ImageRoundTripKeepsQueueSeqAndClock) {
    Banco b;
    b.gravar("c", "a", "{\"x\":\"é\"}", 1.5, 100);
    b.gravar("d", "b", "{}", {}, 200);
    b.apagar("d", "b", 5);
    b.gravar("_l", "z", "{}", {}, 1);
    b.definir_meta("m", "v");
    b.confirmar("c", "a", 1);
    auto img = disco::exportar(b);
    auto r = disco::de_bytes(img);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r == b);
    EXPECT_EQ(disco::exportar(*r), img);
}

TEST(Pasta, SnapshotLayoutIsByteExact) {
    Banco b;
    b.gravar("c", "a", "{\"x\":1}", {}, 7);
    b.definir_meta("k", "v");
    std::vector<std::uint8_t> corpo;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) corpo.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) corpo.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto txt = [&](std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        corpo.insert(corpo.end(), s.begin(), s.end());
    };
    u64(1);  // seq
    u64(7);  // relogio
    u32(1);  // meta pairs
    txt("k");
    txt("v");
    u32(1);  // collections
    txt("c");
    u32(1);  // records
    txt("a");
    u64(7);              // criado
    corpo.push_back(0);  // no deletion
    u32(1);              // fields
    txt("x");
    txt("1");
    u64(7);  // t
    u32(1);  // queue
    txt("c");
    txt("a");
    u64(1);
    ASSERT_EQ(corpo.size(), 101u);
    // The checksum is written out, not computed by the hash under test (see Fnv1a below).
    std::vector<std::uint8_t> esperado = cabecalho(1, 0xF092A09Fu);
    esperado.insert(esperado.end(), corpo.begin(), corpo.end());
    EXPECT_EQ(disco::exportar(b), esperado);
}

TEST(Pasta, JournalEntryLayoutIsByteExact) {
    Entrada e = Entrada::meta("k", "vv");
    nucleo::wire::W w;
    disco::put_entradas(w, {e});
    const std::vector<std::uint8_t> corpo = {3, 1, 0, 0, 0, 'k', 1, 2, 0, 0, 0, 'v', 'v'};
    std::vector<std::uint8_t> esperado = {13, 0, 0, 0};
    const std::uint32_t h = 0xE0058DE1u;  // FNV-1a of the body, worked out by hand
    for (int i = 0; i < 4; ++i) esperado.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    esperado.insert(esperado.end(), corpo.begin(), corpo.end());
    EXPECT_EQ(std::vector<std::uint8_t>(w.data(), w.data() + w.size()), esperado);
}

// The 32-bit FNV-1a of both files against known answers (the first four are the published test
// values of the hash), so the layout tests do not rest on the implementation they check.
TEST(Fnv1a, KnownAnswers) {
    struct Caso {
        std::vector<std::uint8_t> bytes;
        std::uint32_t hash;
    };
    auto de = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    std::vector<std::uint8_t> todos(256);
    for (int i = 0; i < 256; ++i) todos[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const Caso casos[] = {
        {{}, 0x811C9DC5u},
        {de("a"), 0xE40C292Cu},
        {de("foobar"), 0xBF9CF968u},
        {de("The quick brown fox jumps over the lazy dog"), 0x048FFF90u},
        {{0x00}, 0x050C5D1Fu},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xE3160FB1u},
        {todos, 0x90A458C5u},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(disco::fnv1a(c.bytes.data(), c.bytes.size()), c.hash) << c.bytes.size();
    }
}

// A journal of meta entries adding up to exactly `total` bytes (entries of 18 + key + value).
std::vector<std::uint8_t> diario_de(std::size_t total) {
    std::vector<Entrada> es;
    std::size_t resto = total;
    int i = 0;
    while (resto > 0) {
        const std::size_t n = resto > 60000 + 40 ? 60000 : resto - 19;  // key of one byte
        es.push_back(
            Entrada::meta(std::string(1, static_cast<char>('a' + i++ % 26)), std::string(n, 'x')));
        resto -= 19 + n;
    }
    nucleo::wire::W w;
    for (const auto& e : es) disco::put_entradas(w, {e});  // each its own change
    EXPECT_EQ(w.size(), total);
    return {w.data(), w.data() + w.size()};
}

TEST(Pasta, JournalAboveTheOpeningThresholdIsCompactedAtOpen) {
    for (std::size_t n : {std::size_t(262144), std::size_t(262145)}) {
        PastaTemp t;
        fs::create_directories(t.pasta());
        escrever(t.arquivo("banco.diario"), diario_de(n));
        ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
        const bool compactou = n > 262144;
        EXPECT_EQ(fs::exists(t.arquivo("banco.zvdb")), compactou) << n;
        EXPECT_EQ(tamanho(t.arquivo("banco.diario")), compactou ? 0u : n) << n;
        const auto antes = imagem(t.pasta());
        disco::fechar(t.pasta());
        ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
        EXPECT_EQ(imagem(t.pasta()), antes);
    }
}

TEST(Pasta, AppendsCompactOnlyPastTheWrittenThreshold) {
    PastaTemp t;
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    auto escritos = [&] {
        std::lock_guard<std::mutex> g(disco::trava_abertos());
        return disco::achar(t.pasta())->disco->escritos();
    };
    // Meta entries of 18 + 1 + n bytes, with alternating keys so every one changes something.
    int i = 0;
    auto anexar = [&](std::size_t bytes) {
        const char c = static_cast<char>('0' + i % 10);
        ASSERT_TRUE(meta(t.pasta(), i++ % 2 ? "a" : "b", std::string(bytes - 19, c)).ok());
    };
    while (2097100 - escritos() > 200000 && i < 100) anexar(100000);
    anexar(2097100 - escritos() - 100);
    anexar(100);
    ASSERT_EQ(escritos(), 2097100u);
    anexar(52);
    EXPECT_EQ(escritos(), 2097152u);
    EXPECT_FALSE(fs::exists(t.arquivo("banco.zvdb")));
    EXPECT_EQ(tamanho(t.arquivo("banco.diario")), 2097152u);
    anexar(19);
    EXPECT_EQ(escritos(), 0u);
    EXPECT_TRUE(fs::exists(t.arquivo("banco.zvdb")));
    EXPECT_EQ(tamanho(t.arquivo("banco.diario")), 0u);
    const auto antes = imagem(t.pasta());
    disco::fechar(t.pasta());
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    EXPECT_EQ(imagem(t.pasta()), antes);
}

TEST(Pasta, CrashBetweenSnapshotRenameAndJournalCutReopensTheSameDatabase) {
    PastaTemp t;
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    por(t.pasta(), "c", "a", "{\"x\":1}", 10);
    por(t.pasta(), "c", "b", "{\"x\":2}", 10);
    meta(t.pasta(), "k", "v");
    ASSERT_TRUE(disco::com(t.pasta(), [](Banco& b) -> Res<disco::Feito<int>> {
                    disco::Feito<int> f{0, {}};
                    if (auto e = b.confirmar("c", "a", 1)) f.entradas.push_back(*e);
                    if (auto e = b.apagar("c", "b", 3)) f.entradas.push_back(*e);
                    return f;
                }).ok());
    const auto estado = imagem(t.pasta());
    disco::fechar(t.pasta());
    // The new snapshot is in place, the journal still holds everything it folded.
    escrever(t.arquivo("banco.zvdb"), estado);
    ASSERT_GT(tamanho(t.arquivo("banco.diario")), 0u);
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    EXPECT_EQ(imagem(t.pasta()), estado);
}

TEST(Pasta, LeftoverTemporarySnapshotIsNeverReadAndIsOverwritten) {
    PastaTemp t;
    fs::create_directories(t.pasta());
    escrever(t.arquivo("banco.zvdb.tmp"), {'l', 'i', 'x', 'o'});
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    ASSERT_TRUE(por(t.pasta(), "c", "a", "{}", 1).ok());
    std::lock_guard<std::mutex> g(disco::trava_abertos());
    disco::Aberto* a = disco::achar(t.pasta());
    ASSERT_TRUE(a->disco->compactar(a->banco).ok());
    EXPECT_FALSE(fs::exists(t.arquivo("banco.zvdb.tmp")));
    EXPECT_TRUE(disco::de_bytes(ler(t.arquivo("banco.zvdb"))).ok());
}

TEST(Pasta, OpeningWithoutTheLockIsReadOnlyAndSaysSoOnWrites) {
    PastaTemp t;
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    ASSERT_TRUE(por(t.pasta(), "c", "a", "{\"x\":1}", 1).ok());
    // The same folder under another text: a second opening, which cannot take the lock.
    const std::string outra = t.pasta() + "/.";
    ASSERT_TRUE(disco::abrir_pasta(outra).ok());
    auto r = por(outra, "c", "b", "{}", 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().tipo, Erro::Tipo::Disco);
    EXPECT_EQ(r.error().texto, disco::kSomenteLeitura);
    auto lido = disco::consultar(outra, [](const Banco& b) { return b.ler("c", "a"); });
    ASSERT_TRUE(lido.ok());
    EXPECT_EQ(**lido, "{\"x\":1}");
    // The writer goes on; its appends are intact.
    ASSERT_TRUE(por(t.pasta(), "c", "c", "{}", 3).ok());
    disco::fechar(outra);
    disco::fechar(t.pasta());
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    EXPECT_EQ(disco::consultar(t.pasta(), [](const Banco& b) { return b.contagem("c"); }).value(),
              2u);
}

TEST(Pasta, ReadOnlyOpeningLeavesADamagedTailToTheWriter) {
    PastaTemp t;
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    ASSERT_TRUE(por(t.pasta(), "c", "a", "{}", 1).ok());
    const auto n = tamanho(t.arquivo("banco.diario"));
    // Bytes of an append in flight, as a reader may see them.
    {
        std::ofstream f(t.arquivo("banco.diario"), std::ios::binary | std::ios::app);
        f.write("\x30\x00\x00", 3);
    }
    const std::string outra = t.pasta() + "/.";
    ASSERT_TRUE(disco::abrir_pasta(outra).ok());
    EXPECT_EQ(tamanho(t.arquivo("banco.diario")), n + 3);
    disco::fechar(outra);
}

TEST(Pasta, MemoryDatabaseReplacesAnOpenFolderDatabase) {
    PastaTemp t;
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    ASSERT_TRUE(disco::abrir_memoria(t.pasta(), std::nullopt).ok());
    // The folder's lock was released with its files.
    const int fd = ::open(t.arquivo("banco.trava").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    ASSERT_TRUE(por(t.pasta(), "c", "a", "{}", 1).ok());
    EXPECT_EQ(tamanho(t.arquivo("banco.diario")), 0u);
}

}  // namespace
