// OpenSSL-backed primitives. Every comparison of secrets goes through CRYPTO_memcmp; every
// failure of the library throws std::runtime_error (the caller answers 500 and logs no secret).
#include "cripto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace velmora::servidor::cripto {

namespace {

// OpenSSL takes unsigned bytes where string_view holds char. Only the pointer passes through, with
// no terminator promised, so callers hand over the length separately.
const unsigned char* u(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Reads either letter case, though hex() writes lower case; -1 marks a character that is no digit,
// which decifrar turns into an empty result.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string aleatorio(size_t n) {
    std::string out(n, '\0');
    // A request for zero bytes skips the generator and gives an empty string.
    if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
        throw std::runtime_error("gerador aleatório falhou");
    return out;
}

std::string hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The loop variable is unsigned so that a byte of 0x80 or more cannot become a negative index
    // after the shift. 0xAF gives index 10, then 15: "af".
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string sha256(std::string_view bytes) {
    std::string out(32, '\0');
    SHA256(u(bytes), bytes.size(), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string sha256_hex(std::string_view bytes) { return hex(sha256(bytes)); }

// Any key length works, since HMAC itself fits the key to its block. The result is raw bytes, so
// pass it through hex() or base64url() before using it as text.
std::string hmac_sha256(std::string_view chave, std::string_view dados) {
    std::string out(32, '\0');
    unsigned int n = 32;
    if (!HMAC(EVP_sha256(), chave.data(), int(chave.size()), u(dados), dados.size(),
              reinterpret_cast<unsigned char*>(out.data()), &n))
        throw std::runtime_error("HMAC falhou");
    return out;
}

// The header keeps the context as void*, so each method casts it back to EVP_MD_CTX*. The object
// owns the context, which is why copying is deleted: two owners would free it twice.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 falhou");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::atualizar(std::string_view bytes) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 falhou");
}

// Finalising closes the context, so call this once, after the last atualizar.
std::string Sha256::hex() {
    unsigned char d[32];
    unsigned int n = 32;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d, &n) != 1)
        throw std::runtime_error("SHA-256 falhou");
    // The qualifier is needed: inside the class a plain hex would find this method, not the free
    // function.
    return cripto::hex(std::string_view(reinterpret_cast<char*>(d), n));
}

bool iguais(std::string_view a, std::string_view b) {
    // The length test comes first because CRYPTO_memcmp reads a.size() bytes from both sides.
    // Unequal lengths return at once, so the time taken can tell a length apart but not where the
    // contents differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64url(std::string_view bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes fill 24 bits, cut into four groups of six. The top group needs no mask
        // because nothing lies above bit 23.
        uint32_t v = (u(bytes)[i] << 16) | (u(bytes)[i + 1] << 8) | u(bytes)[i + 2];
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    size_t resto = bytes.size() - i;
    // One byte left over gives two characters, two bytes give three, the missing low bits being
    // zero. The byte 0x66 becomes 0x660000, whose groups are 25 and 32: "Zg".
    if (resto == 1) {
        uint32_t v = u(bytes)[i] << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
    } else if (resto == 2) {
        uint32_t v = (u(bytes)[i] << 16) | (u(bytes)[i + 1] << 8);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> de_base64url(std::string_view texto) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    // A single character in the last group carries only six bits, too few for a byte, so no
    // encoder produces such a length.
    if (texto.size() % 4 == 1) return std::nullopt;
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : texto) {
        int v = val(c);
        if (v < 0) return std::nullopt;
        // Older bits fall off the top of the 32-bit accumulator harmlessly: at most six are still
        // unread before this shift, and at most twelve after it.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    // The bits of the last character past the last whole byte must be zero: otherwise four
    // texts (or sixteen) would read as the same bytes, and a signed token would have spellings
    // its issuer never wrote.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// Bits gather in acc and leave five at a time from the top. The byte 0x66 gives 12 ("M") and keeps
// three bits, 110; these are moved up to 11000, 24 ("Y"), for "MY".
std::string base32(std::string_view bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += t[(acc >> bits) & 31];
        }
    }
    if (bits > 0) out += t[(acc << (5 - bits)) & 31];
    return out;
}

// Takes both letter cases and stops at the first "="; digits outside 2 to 7, spaces and other
// characters give nothing. Bits left over after the last whole byte are dropped.
std::optional<std::string> de_base32(std::string_view texto) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : texto) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        acc = (acc << 5) | uint32_t(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The fresh salt makes two hashes of one password differ. Iterations and salt travel in the text,
// so hashes made with an older count still verify after the count is changed.
std::string senha_hash(std::string_view senha, int iteracoes) {
    std::string sal = aleatorio(16);
    std::string dk(32, '\0');
    if (PKCS5_PBKDF2_HMAC(senha.data(), int(senha.size()), u(sal), int(sal.size()), iteracoes,
                          EVP_sha256(), 32, reinterpret_cast<unsigned char*>(dk.data())) != 1)
        throw std::runtime_error("PBKDF2 falhou");
    return "pbkdf2-sha256$" + std::to_string(iteracoes) + "$" + base64url(sal) + "$" +
           base64url(dk);
}

// Text that does not parse is a plain false, like a wrong password; an exception is kept for a
// failure of the library.
bool senha_confere(std::string_view senha, std::string_view h) {
    const std::string_view prefixo = "pbkdf2-sha256$";
    if (h.substr(0, prefixo.size()) != prefixo) return false;
    h.remove_prefix(prefixo.size());
    size_t a = h.find('$');
    if (a == std::string_view::npos) return false;
    size_t b = h.find('$', a + 1);
    if (b == std::string_view::npos) return false;
    int iteracoes = 0;
    for (char c : h.substr(0, a)) {
        // The bound is tested before multiplying: the largest value let through, 100000000,
        // becomes at most 1000000009, which still fits an int. An empty number stays 0 and is
        // refused below.
        if (c < '0' || c > '9' || iteracoes > 100000000) return false;
        iteracoes = iteracoes * 10 + (c - '0');
    }
    auto sal = de_base64url(h.substr(a + 1, b - a - 1));
    auto esperado = de_base64url(h.substr(b + 1));
    // An empty stored hash must be refused here: the derived key takes its length, and two empty
    // strings would compare equal for any password.
    if (iteracoes < 1 || !sal || !esperado || esperado->empty()) return false;
    std::string dk(esperado->size(), '\0');
    if (PKCS5_PBKDF2_HMAC(senha.data(), int(senha.size()), u(*sal), int(sal->size()), iteracoes,
                          EVP_sha256(), int(dk.size()),
                          reinterpret_cast<unsigned char*>(dk.data())) != 1)
        throw std::runtime_error("PBKDF2 falhou");
    return iguais(dk, *esperado);
}

// chave32 must hold 32 bytes, as the cipher reads that many and is given no length. The nonce is
// drawn anew for each call because repeating one under the same key breaks GCM; its 12 bytes are
// the mode's default length, so none is set.
std::string cifrar(std::string_view chave32, std::string_view claro) {
    std::string nonce = aleatorio(12);
    std::string ct(claro.size(), '\0');
    std::string tag(16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // The order matters: the tag exists only after the final step. Each failure stops the chain,
    // and the context is freed before the throw.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(chave32), u(nonce)) &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ct.data()), &n, u(claro),
                                int(claro.size())) &&
              EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(ct.data()) + n, &m) &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("cifra falhou");
    return hex(nonce + ct + tag);
}

std::optional<std::string> decifrar(std::string_view chave32, std::string_view h) {
    // 56 digits are the 12-byte nonce and 16-byte tag around an empty ciphertext. The test also
    // keeps the subtractions below from wrapping. A 20-byte secret takes 48 bytes, 96 digits.
    if (h.size() % 2 || h.size() < 56) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < h.size(); i += 2) {
        int a = valor_hex(h[i]), b = valor_hex(h[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        bytes += char(a * 16 + b);
    }
    std::string nonce = bytes.substr(0, 12), tag = bytes.substr(bytes.size() - 16);
    std::string ct = bytes.substr(12, bytes.size() - 28);
    std::string claro(ct.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // The tag must be set before the final step, which checks it. Until that succeeds the
    // decrypted bytes are unverified, so they are returned only afterwards; a wrong key and
    // altered data both end in an empty result.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(chave32), u(nonce)) &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(claro.data()), &n, u(ct),
                                int(ct.size())) &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(claro.data()) + n, &m) > 0;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return claro;
}

std::string totp(std::string_view segredo, std::int64_t passo) {
    unsigned char msg[8];
    // The step is written as eight bytes, most significant first, whatever the byte order of the
    // machine.
    for (int i = 7; i >= 0; --i) {
        msg[i] = static_cast<unsigned char>(passo & 0xFF);
        passo >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!HMAC(EVP_sha1(), segredo.data(), int(segredo.size()), msg, 8, mac, &n) || n < 20)
        throw std::runtime_error("HMAC falhou");
    // The low four bits of the last byte choose an offset from 0 to 15, so the four bytes read end
    // at index 18 at most, inside the 20 of SHA-1. Masking the first byte's top bit keeps the
    // number at 31 bits.
    int off = mac[n - 1] & 0x0F;
    uint32_t bin =
        ((mac[off] & 0x7F) << 24) | (mac[off + 1] << 16) | (mac[off + 2] << 8) | mac[off + 3];
    // Leading zeros are part of the code: a remainder of 42 becomes "000042", and verification
    // compares text.
    std::string code = std::to_string(bin % 1000000);
    return std::string(6 - code.size(), '0') + code;
}

}  // namespace velmora::servidor::cripto
