// The backend stand-in (velmora-servidor) for tests, written once for the server tests, the cloud
// tests and the core's end-to-end sync test: the settings of a server on a throwaway PostgreSQL
// cluster (PgLocal), a server running on a thread of its own while the object lives, and the
// account helpers that read the server's outbox and compute authenticator codes. Everything is
// on loopback. Password hashing uses few iterations here, only to keep the suites quick, and the
// sign-ups of one client address are not limited (a program signs up all its accounts from
// 127.0.0.1).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <thread>

#include "servidor.hpp"

namespace velmora_test {

// Settings of a test server on the cluster at `conninfo`: its secrets in `data`/"segredos", its
// session files in `data`/"objetos".
velmora::servidor::Config serverConfig(const std::string& conninfo,
                                       const std::filesystem::path& data);

// A started server answering on its own thread until the object goes.
class RunningServer {
public:
    explicit RunningServer(velmora::servidor::Config config);
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    velmora::servidor::Servidor& server() { return *m_server; }
    const velmora::servidor::Servidor& server() const { return *m_server; }
    // Waits (10 ms steps, 5 s at most) until the server answers a request: a stop that came
    // before its loop started would be lost. Tests that count requests do not call it.
    void waitUntilServing() const;

private:
    std::unique_ptr<velmora::servidor::Servidor> m_server;
    std::thread m_loop;
};

// SQL on the cluster (one optional text parameter), committed.
pqxx::result sql(const std::string& conninfo, const std::string& query, const std::string& p1 = "");
// The six-digit code of the last message sent to the address, or "".
std::string mailedCode(const std::string& conninfo, const std::string& email);
// The code of an authenticator from its base32 secret at `at` (seconds since 1970; now when 0),
// `drift` 30-second steps away; "" for a secret that is not base32.
std::string totpCode(const std::string& base32Secret, int drift = 0, std::int64_t at = 0);

}  // namespace velmora_test
