// The error side of every dispatcher link: either the request could not be read, or the operation
// failed with a {domain, code, message} that crosses the bridge unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "util/result.h"

namespace nucleo::ffi {

// Failure domains of the core reply.
enum Domain : std::uint32_t {
    kDomainSession = 1,
    kDomainInflate = 2,
    kDomainAlfano = 3,
    kDomainAnalysis = 4,  // code 1: the request asks for more work than any session needs
    kDomainBanco = 6,
    kDomainConta = 7,
    kDomainBridge = 99,
};

// Bridge failures (domain 99).
enum BridgeCode : std::uint32_t {
    kBridgeUnreadable = 1,
    kBridgeInternal = 2,
    kBridgeUnknownOp = 3,
};

// Analysis failures (domain 4).
enum AnalysisCode : std::uint32_t {
    kAnalysisLimit = 1,
};

inline constexpr const char* kTextUnreadable = "dados inválidos na ponte";
inline constexpr const char* kTextInternal = "falha interna do núcleo";
inline constexpr const char* kTextUnknownOp = "operação desconhecida: ";

struct Fail {
    bool unreadable = false;
    std::uint32_t domain = 0;
    std::uint32_t code = 0;
    std::string message;

    static Fail request_unreadable() { return Fail{true, 0, 0, {}}; }
    static Fail failure(std::uint32_t domain, std::uint32_t code, std::string message) {
        return Fail{false, domain, code, std::move(message)};
    }
};

// What a dispatcher link or an operation arm returns.
using Status = util::Result<void, Fail>;

inline Status unreadable() { return util::err(Fail::request_unreadable()); }
inline Status failed(std::uint32_t domain, std::uint32_t code, std::string message) {
    return util::err(Fail::failure(domain, code, std::move(message)));
}

}  // namespace nucleo::ffi
