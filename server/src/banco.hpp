// Database access: a fixed pool of PostgreSQL connections shared by the request threads, and the
// schema migrations (server/sql/NNN_*.sql, applied in name order at start, each recorded in the
// table "migracoes" inside the same transaction that applies it).
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace velmora::servidor {

class Pool {
public:
    Pool(std::string conninfo, size_t tamanho);

    // A borrowed connection, returned to the pool when it goes out of scope. A connection that
    // broke is replaced on the next borrow.
    class Emprestimo {
    public:
        Emprestimo(Pool& p, std::unique_ptr<pqxx::connection> c) : pool_(p), c_(std::move(c)) {}
        ~Emprestimo();
        Emprestimo(const Emprestimo&) = delete;
        Emprestimo& operator=(const Emprestimo&) = delete;
        pqxx::connection& operator*() { return *c_; }
        pqxx::connection* operator->() { return c_.get(); }
        // The connection is broken: it is closed instead of going back to the pool.
        void descartar() { c_.reset(); }

    private:
        Pool& pool_;
        std::unique_ptr<pqxx::connection> c_;
    };

    Emprestimo pegar();
    // Closes every idle connection (after one was found broken, the others opened before the
    // same database restart are too); the next borrows open fresh ones.
    void descartar_livres();

private:
    std::string conninfo_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<pqxx::connection>> livres_;
    size_t criadas_ = 0;
    size_t tamanho_;
    friend class Emprestimo;
};

// Applies every migration of the folder not yet recorded; returns how many ran.
int migrar(pqxx::connection& c, const std::filesystem::path& pasta);

}  // namespace velmora::servidor
