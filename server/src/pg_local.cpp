// Throwaway cluster: see pg_local.hpp. The first cluster of a user initialises a template that
// later ones copy. Programs run through fork/exec with argument lists (no
// shell); the binaries come from VELMORA_PG_BIN or Debian's /usr/lib/postgresql/15/bin.
#include "pg_local.hpp"

#include <pwd.h>
#include <sys/stat.h>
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

// A freshly initialised cluster kept in the temporary folder and copied for every new cluster:
// copying takes a fraction of initdb's time, and test programs start many clusters. The template
// is only trusted when it belongs to the user that runs the cluster and nobody else may write it.
std::filesystem::path modelo_do_cluster(const std::filesystem::path& bin, bool root, uid_t dono,
                                        gid_t grupo) {
    auto destino = std::filesystem::temp_directory_path() /
                   ("velmora-pg-modelo-" + std::to_string(::geteuid()));
    struct stat st {};
    if (::lstat(destino.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) && st.st_uid == dono && !(st.st_mode & 022) &&
            std::filesystem::exists(destino / "pronto"))
            return destino;
        throw std::runtime_error("modelo de cluster suspeito em " + destino.string());
    }
    std::string tmp = destino.string() + "-XXXXXX";
    if (!::mkdtemp(tmp.data())) throw std::runtime_error("mkdtemp falhou");
    if (root && ::chown(tmp.c_str(), dono, grupo) != 0)
        throw std::runtime_error("chown do modelo falhou");
    if (executar({(bin / "initdb").string(), "-D", tmp + "/pg", "-U", "velmora", "-A", "trust",
                  "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                 root) != 0 ||
        executar({"touch", tmp + "/pronto"}, root) != 0)
        throw std::runtime_error("initdb falhou");
    if (::rename(tmp.c_str(), destino.c_str()) != 0) {
        // Another program finished its template first: use that one.
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
    return destino;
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
    uid_t dono = ::geteuid();
    gid_t grupo = ::getegid();
    if (root) {
        struct passwd* pw = ::getpwnam("postgres");
        if (!pw) throw std::runtime_error("sem o usuário postgres para rodar o PostgreSQL");
        dono = pw->pw_uid;
        grupo = pw->pw_gid;
        if (::chown(pasta_.c_str(), dono, grupo) != 0)
            throw std::runtime_error("chown da pasta do cluster falhou");
    }
    std::string dados = (pasta_ / "pg").string();
    auto base = modelo_do_cluster(bin_, root, dono, grupo);
    if (executar({"cp", "-a", (base / "pg").string(), dados}, root) != 0)
        throw std::runtime_error("não consegui copiar o modelo do cluster");
    opcoes_ =
        "-F -c fsync=off -c synchronous_commit=off -c full_page_writes=off "
        "-c listen_addresses= -c unix_socket_directories=" +
        pasta_.string() + " -c max_connections=200";
    if (executar({(bin_ / "pg_ctl").string(), "-D", dados, "-l", (pasta_ / "pg.log").string(), "-w",
                  "-t", "60", "-o", opcoes_, "start"},
                 root) != 0)
        throw std::runtime_error("pg_ctl start falhou (veja " + (pasta_ / "pg.log").string() + ")");
    rodando_ = true;
    conninfo_ = "host=" + pasta_.string() + " dbname=postgres user=" + usuario;
}

void PgLocal::reiniciar() {
    if (executar({(bin_ / "pg_ctl").string(), "-D", (pasta_ / "pg").string(), "-l",
                  (pasta_ / "pg.log").string(), "-m", "fast", "-w", "-t", "60", "-o", opcoes_,
                  "restart"},
                 ::geteuid() == 0) != 0)
        throw std::runtime_error("pg_ctl restart falhou (veja " + (pasta_ / "pg.log").string() +
                                 ")");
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
