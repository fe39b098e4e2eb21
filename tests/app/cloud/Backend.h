// The backend stand-in for the cloud tests: velmora-servidor on a throwaway PostgreSQL cluster,
// both started on first use only (tests that need no backend start nothing), loopback only. One
// cluster per test process; `Backend::shared()` is the default server on it, `Backend::start`
// makes another one with its own settings. Account helpers read e-mailed codes from the
// server's outbox and compute authenticator codes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cloud/CloudConfig.h"

namespace velmora::servidor {
struct Config;
class Servidor;
}  // namespace velmora::servidor

namespace cloudtest {

class Backend {
public:
    using Customize = std::function<void(velmora::servidor::Config&)>;

    static Backend& shared();
    static std::unique_ptr<Backend> start(const Customize& customize = {});
    ~Backend();

    int port() const;
    std::string base() const;  // "http://127.0.0.1:port"
    std::string key() const;
    zavora::CloudConfig config() const;
    std::string objects() const;  // the storage root of the session files

    // SQL on the cluster (one optional text parameter); the first column of the first row.
    static std::string sqlText(const std::string& query, const std::string& p1 = "");
    static void sql(const std::string& query, const std::string& p1 = "");
    // The six-digit code of the last message sent to the address, or "".
    static std::string codeFor(const std::string& email);
    // The current code of an authenticator from its base32 secret.
    static std::string totp(const std::string& base32Secret);
    // Makes the account an administrator.
    static void promote(const std::string& email);

private:
    Backend() = default;
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace cloudtest
