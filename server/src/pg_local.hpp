// A throwaway PostgreSQL 15 cluster for tests and benchmarks: initdb in a fresh temporary folder,
// the server listening only on a Unix socket inside that folder (no TCP at all), fsync off.
// PostgreSQL refuses to run as root, so under root the cluster belongs to the "postgres" system
// user and its programs run through runuser. The first cluster initialises a template folder
// ("velmora-pg-modelo-<uid>" in the temporary folder) that later clusters copy, which is much
// quicker than initdb. The destructor stops the cluster and removes its folder.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::servidor {

class PgLocal {
public:
    PgLocal();  // throws std::runtime_error when the cluster cannot start
    ~PgLocal();
    PgLocal(const PgLocal&) = delete;
    PgLocal& operator=(const PgLocal&) = delete;

    const std::string& conninfo() const { return conninfo_; }
    // Stops the cluster (ending every connection) and starts it again, as an operator's
    // restart would.
    void reiniciar();

private:
    std::filesystem::path pasta_;
    std::filesystem::path bin_;
    std::string conninfo_;
    std::string opcoes_;
    bool rodando_ = false;
};

}  // namespace velmora::servidor
