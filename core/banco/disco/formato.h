// Shared constants of the database folder's files. Both files are little-endian; a text is a u32
// byte length and that many UTF-8 bytes, exactly as in the core wire format. Both are protected
// by the 32-bit FNV-1a hash of the bytes it covers.
//
// Snapshot "banco.zvdb": "ZVDB", u32 version (1), u32 FNV-1a of the body, body:
//   u64 seq, i64 relogio, u32 n meta (key, value)*, u32 n collections (name, u32 n (id, record)*)*,
//   u32 n queue (collection, id, u64 seq)*.
// Journal "banco.diario": entries, no header: u32 L, u32 FNV-1a of the body, body of L bytes:
//   kind 1 record: collection, id, record, u8 flag [u64 seq]
//   kind 2 confirmed: collection, id
//   kind 3 meta: key, u8 flag [value]
// A change of several entries is one unit: every entry but its last carries, after its fields,
// the 4 bytes "MAIS" and the u32 number of entries of the same change that follow it. A single
// write of a change can stop part-way (a process killed inside write() keeps the pages already
// copied), so replay applies a change only when all of its entries are whole; readers that
// ignore bytes after an entry's fields read the same journal entry by entry.
// Record: i64 criado, u8 flag [i64 apagado], u32 n fields (name, value, i64 t)*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nucleo::banco::disco {

inline constexpr std::string_view kTrava = "banco.trava";
inline constexpr std::string_view kFoto = "banco.zvdb";
inline constexpr std::string_view kFotoTmp = "banco.zvdb.tmp";
inline constexpr std::string_view kDiario = "banco.diario";

inline constexpr char kMagia[4] = {'Z', 'V', 'D', 'B'};
inline constexpr std::uint32_t kVersao = 1;
inline constexpr std::size_t kCabecalhoFoto = 12;       // magic, version, hash
inline constexpr std::size_t kCabecalhoEntrada = 8;     // length, hash
inline constexpr char kMais[4] = {'M', 'A', 'I', 'S'};  // "more entries of this change follow"
inline constexpr std::size_t kCaudaMais = sizeof kMais + 4;

// The journal is folded into the snapshot when more than this was appended since the last
// compaction...
inline constexpr std::uint64_t kLimiteEscritos = 0x200000;
// ...and at open when its valid part is longer than this.
inline constexpr std::uint64_t kLimiteAbertura = 0x40000;

inline constexpr std::uint32_t kFnvBase = 0x811C9DC5u;
inline constexpr std::uint32_t kFnvPrimo = 0x01000193u;

static_assert(kCabecalhoFoto == sizeof kMagia + 4 + 4);
static_assert(kLimiteAbertura < kLimiteEscritos);

// The hash continued over n more bytes from `h` (kFnvBase to start): a file written in pieces is
// hashed piece by piece.
inline std::uint32_t fnv1a(std::uint32_t h, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= kFnvPrimo;
    }
    return h;
}

inline std::uint32_t fnv1a(const std::uint8_t* p, std::size_t n) { return fnv1a(kFnvBase, p, n); }

// Snapshot reader texts.
inline constexpr const char* kNaoEBanco = "não é um banco do Velmora";
inline constexpr const char* kVersaoNova = "banco de uma versão mais nova do app";
inline constexpr const char* kSomaErrada = "soma de conferência não bate";
inline constexpr const char* kFotoIncompleta = "foto do banco incompleta";

}  // namespace nucleo::banco::disco
