// zvcall OP HEX | zvcall OP -
// Calls one core operation with a request given in hexadecimal (or read as hex from standard
// input with "-") and prints the whole reply, status byte first, in hexadecimal.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ffi/ffi.h"

namespace {

bool parse_hex(const std::string& text, std::vector<std::uint8_t>& out) {
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: zvcall OPERAÇÃO HEX   (ou - para ler o hex da entrada)\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long long op = std::strtoull(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || op > 0xFFFFFFFFull) {
        std::fprintf(stderr, "zvcall: número de operação inválido: %s\n", argv[1]);
        return 2;
    }
    std::string hex = argv[2];
    if (hex == "-") {
        hex.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    std::vector<std::uint8_t> request;
    if (!parse_hex(hex, request)) {
        std::fprintf(stderr, "zvcall: o pedido não é hexadecimal\n");
        return 2;
    }
    ZvBuffer reply = zv_call(static_cast<std::uint32_t>(op), request.data(), request.size());
    for (size_t i = 0; i < reply.len; ++i) std::printf("%02x", reply.ptr[i]);
    std::printf("\n");
    zv_free(reply);
    return 0;
}
