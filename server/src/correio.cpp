// Outgoing mail: confirmation and recovery codes, and invitations. With a mail command configured
// (for example "/usr/sbin/sendmail -t") the message, headers first, is the command's standard
// input; the command line is split at spaces and run without a shell, and no address
// ever becomes an argument. Without one, the message goes to the outbox table for operators and
// tests, in the caller's transaction. The log records only that sending failed, never the
// message; the caller learns it too, so a message that did not leave is never reported as sent.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "interno.hpp"

extern char** environ;

namespace velmora::servidor {

namespace {

// The message goes to the command's standard input from a file in memory, not a pipe: a command
// that ends before reading it (one that fails at once) would close the pipe under the write, and
// the SIGPIPE raised then ends the whole server; a command that never reads would block a pipe
// longer than its buffer forever. A file is read or not, and the command's status says the rest.
bool executar(const std::string& comando, const std::string& mensagem) {
    std::vector<std::string> partes;
    std::istringstream ss(comando);
    for (std::string p; ss >> p;) partes.push_back(p);
    if (partes.empty()) return false;
    std::vector<char*> argv;
    for (auto& p : partes) argv.push_back(p.data());
    argv.push_back(nullptr);
    const int arquivo = ::memfd_create("velmora-correio", MFD_CLOEXEC);
    if (arquivo < 0) return false;
    bool ok = true;
    size_t feito = 0;
    while (ok && feito < mensagem.size()) {
        ssize_t n = ::write(arquivo, mensagem.data() + feito, mensagem.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            feito += size_t(n);
    }
    ok = ok && ::lseek(arquivo, 0, SEEK_SET) == 0;
    pid_t pid = 0;
    int r = -1;
    if (ok) {
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_adddup2(&acoes, arquivo, 0);
        r = posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acoes);
    }
    ::close(arquivo);
    if (r != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool enviar_correio(Estado& e, pqxx::work& w, const std::string& para, const std::string& assunto,
                    const std::string& corpo) {
    if (e.cfg.correio.empty()) {
        w.exec_params("INSERT INTO saida_correio(para, assunto, corpo) VALUES ($1, $2, $3)", para,
                      assunto, corpo);
        return true;
    }
    std::string msg = "To: " + para + "\nSubject: " + assunto +
                      "\nContent-Type: text/plain; charset=utf-8\n\n" + corpo + "\n";
    if (executar(e.cfg.correio, msg)) return true;
    std::fprintf(stderr, "velmora-servidor: o comando de correio falhou\n");
    return false;
}

}  // namespace velmora::servidor
