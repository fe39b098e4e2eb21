// velmora-servidor: the backend the application signs in to, synchronises with and reaches its
// administrator calls through. It answers the hosted-backend paths the application builds
// ("/auth/v1/", "/rest/v1/rpc/", "/functions/v1/", "/storage/v1/object/") over HTTP on one
// address, keeps its data in PostgreSQL and the session files under a storage root.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::servidor {

struct Config {
    std::string banco;  // libpq connection string
    std::string endereco = "127.0.0.1";
    int porta = 0;                  // 0 picks a free port
    std::filesystem::path dados;    // secrets (token key, publishable key), mode 0600
    std::filesystem::path objetos;  // storage root of the session files
    std::filesystem::path sql = VELMORA_SERVIDOR_SQL;
    std::string correio;     // mail command; empty keeps mail in the outbox table
    std::string publico;     // public base address for signed downloads; empty: Host
    int iteracoes = 310000;  // PBKDF2 iterations for new password hashes
    int tarefas = 16;        // database connections; request threads are 4 times as many
};

struct Estado;

class Servidor {
public:
    explicit Servidor(Config cfg);
    ~Servidor();
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    // Loads or creates the secrets, migrates the database and binds the address. Throws on
    // failure.
    void iniciar();
    // Serves until parar() is called (blocking).
    void rodar();
    void parar();

    int porta() const;
    std::string base() const;  // "http://address:port"
    const std::string& chave_publica() const;

private:
    std::unique_ptr<Estado> e_;
};

// Makes an account an administrator (operator tool); false when no account has the e-mail.
bool promover_admin(const std::string& conninfo, const std::string& email);

}  // namespace velmora::servidor
