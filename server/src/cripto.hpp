// Cryptographic helpers over OpenSSL: random bytes, digests, HMAC, the password KDF
// (PBKDF2-HMAC-SHA256), authenticated encryption of stored secrets (AES-256-GCM), base32/64
// encodings and time-based one-time codes (RFC 6238, SHA-1, 6 digits, 30-second steps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::servidor::cripto {

std::string aleatorio(size_t n);  // n random bytes (throws when the generator fails)
std::string hex(std::string_view bytes);
std::string sha256(std::string_view bytes);  // raw 32 bytes
std::string sha256_hex(std::string_view bytes);
std::string hmac_sha256(std::string_view chave, std::string_view dados);  // raw 32 bytes

// SHA-256 of bytes that arrive in pieces (an upload read from the network).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void atualizar(std::string_view bytes);
    std::string hex();  // 64 lower-case digits; ends the digest
private:
    void* ctx_;
};
bool iguais(std::string_view a, std::string_view b);  // constant time for equal lengths

std::string base64url(std::string_view bytes);  // without padding
// Nothing for a text outside the alphabet, of an impossible length, or whose last character
// carries bits past the last byte: each byte string has exactly one accepted spelling.
std::optional<std::string> de_base64url(std::string_view texto);
std::string base32(std::string_view bytes);  // RFC 4648 alphabet, without padding
std::optional<std::string> de_base32(std::string_view texto);

// Password hash text "pbkdf2-sha256$<iterations>$<salt b64url>$<hash b64url>".
std::string senha_hash(std::string_view senha, int iteracoes);
bool senha_confere(std::string_view senha, std::string_view hash_texto);

// AES-256-GCM with a random nonce; the result is hex(nonce | ciphertext | tag).
std::string cifrar(std::string_view chave32, std::string_view claro);
std::optional<std::string> decifrar(std::string_view chave32, std::string_view hex_texto);

// The 6-digit code of a secret for a 30-second step number.
std::string totp(std::string_view segredo, std::int64_t passo);

}  // namespace velmora::servidor::cripto
