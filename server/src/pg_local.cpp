// Throwaway cluster: see pg_local.hpp. Programs run through fork/exec with argument lists (no
// shell); the binaries come from VELMORA_PG_BIN or Debian's /usr/lib/postgresql/15/bin.
#include "pg_local.hpp"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace velmora::servidor {

namespace {

int executar(std::vector<std::string> args, bool como_postgres) {
    if (como_postgres) {
        std::vector<std::string> pre = {"runuser", "-u", "postgres", "--"};
        args.insert(args.begin(), pre.begin(), pre.end());
    }
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PgLocal::PgLocal() {
    const char* env = std::getenv("VELMORA_PG_BIN");
    bin_ = env && *env ? env : "/usr/lib/postgresql/15/bin";
    std::string modelo = (std::filesystem::temp_directory_path() / "velmora-pg-XXXXXX").string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
    pasta_ = modelo;
    bool root = ::geteuid() == 0;
    std::string usuario = "velmora";
    if (root) {
        struct passwd* pw = ::getpwnam("postgres");
        if (!pw) throw std::runtime_error("sem o usuário postgres para rodar o PostgreSQL");
        if (::chown(pasta_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("chown da pasta do cluster falhou");
    }
    std::string dados = (pasta_ / "pg").string();
    if (executar({(bin_ / "initdb").string(), "-D", dados, "-U", usuario, "-A", "trust", "-E",
                  "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                 root) != 0)
        throw std::runtime_error("initdb falhou");
    std::string opcoes = "-F -c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                         "-c listen_addresses= -c unix_socket_directories=" +
                         pasta_.string() + " -c max_connections=200";
    if (executar({(bin_ / "pg_ctl").string(), "-D", dados, "-l", (pasta_ / "pg.log").string(),
                  "-w", "-t", "60", "-o", opcoes, "start"},
                 root) != 0)
        throw std::runtime_error("pg_ctl start falhou (veja " + (pasta_ / "pg.log").string() +
                                 ")");
    rodando_ = true;
    conninfo_ = "host=" + pasta_.string() + " dbname=postgres user=" + usuario;
}

PgLocal::~PgLocal() {
    if (rodando_)
        executar({(bin_ / "pg_ctl").string(), "-D", (pasta_ / "pg").string(), "-m", "immediate",
                  "-w", "stop"},
                 ::geteuid() == 0);
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
}

}  // namespace velmora::servidor
