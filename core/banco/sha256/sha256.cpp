// SHA-256: the portable compression, the SHA-extension compression for x86, the padding of the
// last one or two blocks, and the hex text. The accelerated path is compiled with a target
// attribute (the rest of the library keeps the baseline instruction set) and taken only when
// cpuid reports SHA, SSSE3 and SSE4.1.
#include "banco/sha256/sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Gates the hardware compression together with its cpuid test. On other processors the macro stays
// undefined and escolher() has just the portable loop to return.
#define VELMORA_SHA_NI 1
#endif

namespace nucleo::banco::sha256 {

namespace {

// The 16-byte alignment is required by VELMORA_RODADAS, which reads four constants at once with
// the aligned load _mm_load_si128. The offsets used there are multiples of four words, so each
// load stays on a 16-byte boundary.
alignas(16) constexpr std::uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInicio[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie between 1 and 31, since n = 0 would shift left by 32, which is undefined for a 32-bit
// value. The callers here pass constants from 2 to 25.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

// Updates h in place, so a long message may be fed over several calls as long as the blocks arrive
// in order. With n = 0 the state is left as it was.
void blocos_portavel(std::uint32_t h[8], const std::uint8_t* p, std::size_t n) {
    for (; n; --n, p += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // Words are read big-endian whatever the machine's byte order: bytes 61 62 63 80 give
            // 0x61626380. Each byte is widened before the shift because a plain promotion to int
            // would push a high byte into the sign bit.
            w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) |
                   (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // The additions rely on unsigned wrap-around modulo 2^32. The first derived word,
            // w[16], draws on w[0], w[1], w[9] and w[14], so the words have to be filled in
            // ascending order.
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = hh + S1 + ch + kK[i] + w[i];
            const std::uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = S0 + maj;
            // The variables shift from the last one back, so each takes its neighbour's value
            // before that neighbour is overwritten. Assigning a earlier would hand b the new value
            // instead of the old.
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The state from before the block is added back to the result of the rounds, which is why
        // the rounds work on copies and not on h.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
}

namespace {

#ifdef VELMORA_SHA_NI

// Four rounds: the message words plus their constants, two rounds at a time.
#define VELMORA_RODADAS(msg, k)                                          \
    do {                                                                 \
        __m128i m_ = _mm_add_epi32(msg, _mm_load_si128((const __m128i*)(k))); \
        s1 = _mm_sha256rnds2_epu32(s1, s0, m_);                          \
        m_ = _mm_shuffle_epi32(m_, 0x0E);                                \
        s0 = _mm_sha256rnds2_epu32(s0, s1, m_);                          \
    } while (0)

// The next four schedule words from the previous sixteen (a oldest, d newest); the result
// replaces a.
#define VELMORA_AGENDA(a, b, c, d)                                                  \
    a = _mm_sha256msg2_epu32(                                                       \
        _mm_add_epi32(_mm_sha256msg1_epu32(a, b), _mm_alignr_epi8(d, c, 4)), d)

__attribute__((target("sha,ssse3,sse4.1"))) void blocos_ni(std::uint32_t h[8],
                                                            const std::uint8_t* p,
                                                            std::size_t n) {
    // Reverses the bytes inside each 32-bit lane and keeps the lanes in order, so lane 0 holds the
    // first big-endian message word, as w[0] does in the portable loop.
    const __m128i troca = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The round instruction wants the state split as ABEF and CDGH, not as the a..d and e..h
    // halves stored in h. The loads are unaligned because h is promised no more than the alignment
    // of a 32-bit word.
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    t = _mm_shuffle_epi32(t, 0xB1);              // CDAB
    s1 = _mm_shuffle_epi32(s1, 0x1B);            // EFGH
    __m128i s0 = _mm_alignr_epi8(t, s1, 8);      // ABEF
    s1 = _mm_blend_epi16(s1, t, 0xF0);           // CDGH

    for (; n; --n, p += 64) {
        // Copies of the state on entry to the block, added back after the 64 rounds just as the
        // portable loop adds a..hh to h.
        const __m128i abef = s0, cdgh = s1;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p)), troca);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 16)), troca);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 32)), troca);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 48)), troca);
        VELMORA_RODADAS(m0, kK + 0);
        VELMORA_RODADAS(m1, kK + 4);
        VELMORA_RODADAS(m2, kK + 8);
        VELMORA_RODADAS(m3, kK + 12);
        // Three passes of sixteen rounds. Each new group of four words overwrites the oldest
        // register, so the operands rotate by one: the first step turns m0 from words 0-3 into
        // words 16-19, and the next reads m0 as the newest group. Swapping two steps would break
        // the schedule.
        for (int r = 16; r < 64; r += 16) {
            VELMORA_AGENDA(m0, m1, m2, m3);
            VELMORA_RODADAS(m0, kK + r);
            VELMORA_AGENDA(m1, m2, m3, m0);
            VELMORA_RODADAS(m1, kK + r + 4);
            VELMORA_AGENDA(m2, m3, m0, m1);
            VELMORA_RODADAS(m2, kK + r + 8);
            VELMORA_AGENDA(m3, m0, m1, m2);
            VELMORA_RODADAS(m3, kK + r + 12);
        }
        s0 = _mm_add_epi32(s0, abef);
        s1 = _mm_add_epi32(s1, cdgh);
    }

    // Undoes the opening shuffle so that h leaves in plain a..h order, the layout blocos_portavel
    // and digest() also use.
    t = _mm_shuffle_epi32(s0, 0x1B);             // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);            // DCHG
    s0 = _mm_blend_epi16(t, s1, 0xF0);           // DCBA
    s1 = _mm_alignr_epi8(s1, t, 8);              // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), s1);
}

#undef VELMORA_RODADAS
#undef VELMORA_AGENDA

bool tem_sha_ni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // These bits must be taken out now, because the second cpuid query overwrites c.
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    // The query returns 0 when the processor does not offer leaf 7; the answer is then false and
    // the portable loop is used.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

#endif

using Blocos = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

Blocos escolher() {
#ifdef VELMORA_SHA_NI
    // blocos_ni may be returned only after this test, as a processor without the extensions would
    // stop on its first SHA instruction.
    if (tem_sha_ni()) return blocos_ni;
#endif
    return blocos_portavel;
}

void blocos(std::uint32_t h[8], const std::uint8_t* p, std::size_t n) {
    // A function-local static is initialised once, even when several threads arrive together, so
    // cpuid is asked on the first call and later calls go straight through the pointer.
    static const Blocos f = escolher();
    f(h, p, n);
}

}  // namespace

// Adds no padding and sets no starting state: the caller supplies both and finds the result in
// estado.
void bloco(std::uint32_t estado[8], const std::uint8_t b[64]) { blocos(estado, b, 1); }

Digest digest(std::span<const std::uint8_t> dados) {
    std::uint32_t h[8];
    std::memcpy(h, kInicio, sizeof h);
    const std::size_t n = dados.size();
    const std::size_t inteiros = n / 64;
    if (inteiros) blocos(h, dados.data(), inteiros);
    std::uint8_t fim[128] = {};
    const std::size_t resto = n % 64;
    // Skipped for a zero remainder, since an empty span may hold a null pointer, which memcpy must
    // not receive even for zero bytes.
    if (resto) std::memcpy(fim, dados.data() + inteiros * 64, resto);
    fim[resto] = 0x80;
    // The 0x80 marker and the 8 length bytes must fit after the remainder. With 55 bytes left, 55
    // + 1 + 8 fills 64 exactly; with 56 a second block is needed. The zeros between them come from
    // the initialisation of fim.
    const std::size_t total = resto < 56 ? 64 : 128;
    // Widened before multiplying, so the bit count does not overflow where size_t has 32 bits.
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    // Writes the length big-endian from the last byte backwards: a 3-byte message has 24 bits, so
    // fim[63] becomes 0x18 and the seven bytes before it are 0.
    for (int i = 0; i < 8; ++i) fim[total - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    blocos(h, fim, total / 64);
    Digest d;
    for (int i = 0; i < 8; ++i) {
        d[4 * i] = static_cast<std::uint8_t>(h[i] >> 24);
        d[4 * i + 1] = static_cast<std::uint8_t>(h[i] >> 16);
        d[4 * i + 2] = static_cast<std::uint8_t>(h[i] >> 8);
        d[4 * i + 3] = static_cast<std::uint8_t>(h[i]);
    }
    return d;
}

std::string hex(std::span<const std::uint8_t> dados) {
    static constexpr char kHex[] = "0123456789abcdef";
    const Digest d = digest(dados);
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        // High half first, so the byte 0xba becomes "ba". The string already has its 64
        // characters, and the loop overwrites them in place.
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 15];
    }
    return out;
}

}  // namespace nucleo::banco::sha256
