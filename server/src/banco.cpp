// Connection pool and migrations. A migration runs under an advisory lock so two servers started
// against one database never apply the same file twice.
#include "banco.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::servidor {

// Lends database connections to threads and applies pending SQL files. A loan begins in pegar(),
// which reuses an idle connection or opens one, and ends in the destructor of Emprestimo, which
// puts it back or frees its slot. criadas_ counts idle, lent and still-opening connections alike,
// changes only under m_, and bounds the pool. Each loan refers to its Pool, which must outlive it.
Pool::Pool(std::string conninfo, size_t tamanho)
    : conninfo_(std::move(conninfo)), tamanho_(std::max<size_t>(1, tamanho)) {}

Pool::Emprestimo Pool::pegar() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return !livres_.empty() || criadas_ < tamanho_; });
    if (!livres_.empty()) {
        auto c = std::move(livres_.back());
        livres_.pop_back();
        lk.unlock();
        if (c->is_open()) return Emprestimo(*this, std::move(c));
        lk.lock();
        --criadas_;
        cv_.notify_one();
    }
    // The slot is claimed before the slow connect, done without the lock: with tamanho_ 4 and
    // criadas_ 3, the next thread sees 4 and waits instead of opening a fifth.
    ++criadas_;
    lk.unlock();
    try {
        return Emprestimo(*this, std::make_unique<pqxx::connection>(conninfo_));
    } catch (...) {
        std::lock_guard g(m_);
        --criadas_;
        cv_.notify_one();
        throw;
    }
}

void Pool::descartar_livres() {
    std::vector<std::unique_ptr<pqxx::connection>> velhas;
    {
        std::lock_guard g(m_);
        // Swapped out so that the connections close when velhas is destroyed, after the lock is
        // released.
        velhas.swap(livres_);
        criadas_ -= velhas.size();
    }
    cv_.notify_all();
}

Pool::Emprestimo::~Emprestimo() {
    std::lock_guard g(pool_.m_);
    if (c_ && c_->is_open())
        pool_.livres_.push_back(std::move(c_));
    else
        --pool_.criadas_;
    pool_.cv_.notify_one();
}

int migrar(pqxx::connection& c, const std::filesystem::path& pasta) {
    std::vector<std::filesystem::path> arquivos;
    for (const auto& e : std::filesystem::directory_iterator(pasta))
        if (e.is_regular_file() && e.path().extension() == ".sql") arquivos.push_back(e.path());
    std::sort(arquivos.begin(), arquivos.end());
    {
        pqxx::work w(c);
        w.exec(
            "CREATE TABLE IF NOT EXISTS migracoes (nome text PRIMARY KEY, "
            "aplicada timestamptz NOT NULL DEFAULT now())");
        w.commit();
    }
    int feitas = 0;
    for (const auto& a : arquivos) {
        pqxx::work w(c);
        // Held until this transaction ends, and taken before the lookup, so a server that waited
        // here finds the row the other one committed; the continue below rolls back, which
        // releases it.
        w.exec("SELECT pg_advisory_xact_lock(80410110)");
        std::string nome = a.filename().string();
        if (!w.exec_params("SELECT 1 FROM migracoes WHERE nome = $1", nome).empty()) continue;
        std::ifstream f(a, std::ios::binary);
        if (!f) throw std::runtime_error("não consegui ler a migração " + nome);
        std::stringstream ss;
        ss << f.rdbuf();
        w.exec(ss.str());
        w.exec_params("INSERT INTO migracoes(nome) VALUES ($1)", nome);
        w.commit();
        ++feitas;
    }
    return feitas;
}

}  // namespace velmora::servidor
