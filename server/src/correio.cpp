// Outgoing mail: confirmation and recovery codes, notices and invitations. Every message is a
// row of the outbox table, written in the transaction of the request that sends it: a request
// never waits on mail. Without a mail command the outbox is where mail stays, for operators and
// tests (cleaned after a week).
//
// With a mail command configured (for example "/usr/sbin/sendmail -t") the row waits as pending,
// and the server's mail sender, one thread with its own database connection, hands it to the
// command: the message, headers first, is the command's standard input; the command line is
// split at spaces and run without a shell, and no address ever becomes an argument. The sender
// claims a row for the length of a run (so servers sharing the database never run one message
// at once), commits, and only then runs the command, so no row lock or connection is held while
// it runs. A run has kPrazo_ms on the server's clock; past it the command and everything it
// started (its own process group) are killed, and the run counts as a failure. A delivered row
// goes; a failed one is tried again after a pause that doubles from kPrimeiraPausa up to
// kPausaMaxima, each failure logged once with the row's id (never the address or the message).
// A pending row that never leaves is cleaned with the rest of the outbox after a week. A stop
// kills a running command at once and leaves its row due, for the next start; a server killed
// outright (or crashed) takes its running command with it all the same, through a guard process
// the kernel tells of the server's end.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <sstream>
#include <thread>
#include <vector>

#include "interno.hpp"

extern char** environ;

namespace velmora::servidor {

namespace {

constexpr std::int64_t kPrazo_ms = 60000;     // a run of the mail command, on the server's clock
constexpr std::int64_t kPrimeiraPausa = 30;   // seconds before the first new try
constexpr std::int64_t kPausaMaxima = 3600;   // seconds, the longest pause between tries
constexpr const char* kCanal = "velmora_correio";

// The pause after the given number of failed tries.
std::int64_t pausa(int falhas) {
    std::int64_t p = kPrimeiraPausa;
    for (int i = 1; i < falhas && p < kPausaMaxima; ++i) p *= 2;
    return std::min(p, kPausaMaxima);
}

// Starts the command in a process group of its own, with the message as its standard input from
// a file in memory, not a pipe: a command that ends before reading it would close the pipe under
// the write (the SIGPIPE raised then ends the whole server), and one that never reads would block
// a pipe longer than its buffer. The process id, or -1 when it could not start.
pid_t iniciar_comando(const std::string& comando, const std::string& mensagem) {
    std::vector<std::string> partes;
    std::istringstream ss(comando);
    for (std::string p; ss >> p;) partes.push_back(p);
    if (partes.empty()) return -1;
    std::vector<char*> argv;
    for (auto& p : partes) argv.push_back(p.data());
    argv.push_back(nullptr);
    const int arquivo = ::memfd_create("velmora-correio", MFD_CLOEXEC);
    if (arquivo < 0) return -1;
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
    pid_t pid = -1;
    if (ok) {
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_adddup2(&acoes, arquivo, 0);
        posix_spawnattr_t atributos;
        posix_spawnattr_init(&atributos);
        // Its own group (so the group can be killed whole) and no signal blocked.
        sigset_t nenhum;
        sigemptyset(&nenhum);
        posix_spawnattr_setsigmask(&atributos, &nenhum);
        posix_spawnattr_setpgroup(&atributos, 0);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawnp(&pid, argv[0], &acoes, &atributos, argv.data(), environ) != 0) pid = -1;
        posix_spawnattr_destroy(&atributos);
        posix_spawn_file_actions_destroy(&acoes);
    }
    ::close(arquivo);
    return pid;
}

// A guard of a run's process group: a process of its own, started before the command, that is
// told by the kernel when the server ends without ending the run (killed outright, crashed) and
// then takes the command's whole group with it, so no command outlives the server that runs it.
// It learns the group (the command's process id) through `leitura` once the command started; an
// end of file there (no command started) ends it. The server kills it once the run is over. It
// holds none of the server's descriptors. Its process id, or -1.
pid_t iniciar_guarda(int leitura) {
    const pid_t servidor = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls here: the server has other threads. Every signal is held, the
    // server's end (SIGTERM) waited for below.
    sigset_t todos;
    sigfillset(&todos);
    ::sigprocmask(SIG_SETMASK, &todos, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::dup2(leitura, 0) != 0) ::_exit(0);
    if (::close_range(1, ~0U, 0) != 0) {
        for (int fd = 1; fd < 65536; ++fd) ::close(fd);
    }
    pid_t grupo = 0;
    std::size_t lido = 0;
    while (lido < sizeof grupo) {
        const ssize_t n = ::read(0, reinterpret_cast<char*>(&grupo) + lido, sizeof grupo - lido);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(0);
        lido += std::size_t(n);
    }
    sigset_t termo;
    sigemptyset(&termo);
    sigaddset(&termo, SIGTERM);
    // The server may have ended before the kernel was asked to tell of it.
    if (::getppid() == servidor) {
        while (::sigwaitinfo(&termo, nullptr) < 0) {
        }
    }
    ::kill(-grupo, SIGKILL);
    ::_exit(0);
}

// Wakes the sender when a committed transaction queued mail.
class Aviso : public pqxx::notification_receiver {
public:
    Aviso(pqxx::connection_base& c) : pqxx::notification_receiver(c, kCanal) {}
    void operator()(const std::string&, int) override {}
};

}  // namespace

class Carteiro {
public:
    explicit Carteiro(Estado& e)
        : e_(e), despertar_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), t_([this] { rodar(); }) {}
    ~Carteiro() {
        {
            std::lock_guard g(m_);
            parar_ = true;
        }
        cv_.notify_all();
        const std::uint64_t um = 1;
        (void)!::write(despertar_, &um, sizeof um);
        t_.join();
        ::close(despertar_);
    }

private:
    enum class Fim { entregue, falhou, parado };

    // Sleeps up to `ms` of real time, or less when the server stops; false once it stops.
    bool esperar(std::int64_t ms) {
        std::unique_lock lk(m_);
        cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return parar_; });
        return !parar_;
    }
    bool parado() {
        std::lock_guard g(m_);
        return parar_;
    }

    void rodar() {
        std::unique_ptr<pqxx::connection> c;
        std::unique_ptr<Aviso> aviso;
        bool caiu = false;
        while (!parado()) {
            try {
                if (!c) {
                    c = std::make_unique<pqxx::connection>(e_.cfg.banco);
                    aviso = std::make_unique<Aviso>(*c);
                }
                caiu = false;
                while (!parado() && enviar_um(*c)) {
                }
                // Until mail is queued, the server stops, or a second passed (the server's
                // clock may have moved past a pause).
                pollfd p[2] = {{c->sock(), POLLIN, 0}, {despertar_, POLLIN, 0}};
                if (!parado() && ::poll(p, 2, 1000) > 0) c->get_notifs();
            } catch (const std::exception&) {
                if (!caiu) diario(e_, "velmora-servidor: o envio de correio perdeu o banco");
                caiu = true;
                aviso.reset();
                c.reset();
                esperar(1000);
            }
        }
    }

    // Runs the command on one due row; false when none is due.
    bool enviar_um(pqxx::connection& c) {
        const std::int64_t t = e_.agora();
        pqxx::result r;
        {
            pqxx::work w(c);
            r = w.exec_params(
                "UPDATE saida_correio SET proxima = $1 WHERE id = (SELECT id FROM saida_correio "
                "WHERE pendente AND proxima <= $2 ORDER BY proxima, id LIMIT 1 "
                "FOR UPDATE SKIP LOCKED) RETURNING id, para, assunto, corpo, tentativas",
                t + kPrazo_ms / 1000 + 60, t);
            w.commit();
        }
        if (r.empty()) return false;
        const long id = r[0][0].as<long>();
        const int tentativas = r[0][4].as<int>() + 1;
        const std::string msg = "To: " + r[0][1].as<std::string>() +
                                "\nSubject: " + r[0][2].as<std::string>() +
                                "\nContent-Type: text/plain; charset=utf-8\n\n" +
                                r[0][3].as<std::string>() + "\n";
        std::string motivo;
        const Fim fim = executar(msg, motivo);
        pqxx::work w(c);
        if (fim == Fim::entregue) {
            w.exec_params("DELETE FROM saida_correio WHERE id = $1", id);
        } else if (fim == Fim::parado) {
            w.exec_params("UPDATE saida_correio SET proxima = $2 WHERE id = $1", id, t);
        } else {
            const std::int64_t p = pausa(tentativas);
            w.exec_params(
                "UPDATE saida_correio SET tentativas = $2, proxima = $3 WHERE id = $1", id,
                tentativas, e_.agora() + p);
            diario(e_, "velmora-servidor: o comando de correio falhou na mensagem " +
                           std::to_string(id) + " (" + motivo + ", tentativa " +
                           std::to_string(tentativas) + "); outra em " + std::to_string(p) +
                           " s");
        }
        w.commit();
        return fim != Fim::parado;
    }

    Fim executar(const std::string& msg, std::string& motivo) {
        // The guard first, so that the command never runs unguarded; then the command, whose
        // group the guard is told.
        int tubo[2] = {-1, -1};
        const pid_t guarda = ::pipe2(tubo, O_CLOEXEC) == 0 ? iniciar_guarda(tubo[0]) : -1;
        if (tubo[0] >= 0) ::close(tubo[0]);
        const pid_t pid = iniciar_comando(e_.cfg.correio, msg);
        if (pid > 0 && tubo[1] >= 0) (void)!::write(tubo[1], &pid, sizeof pid);
        if (tubo[1] >= 0) ::close(tubo[1]);
        if (pid < 0) {
            if (guarda > 0) {
                while (::waitpid(guarda, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            motivo = "não começou";
            return Fim::falhou;
        }
        const std::int64_t limite = e_.agora_ms() + kPrazo_ms;
        // The group is killed while its first process is not yet reaped, so its id names no
        // one else's group (the guard goes first, for the same reason). After a delivery what
        // the command left running (a background delivery, say) stays.
        auto acabar = [&](bool matar) {
            if (guarda > 0) {
                ::kill(guarda, SIGKILL);
                while (::waitpid(guarda, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            if (matar) ::kill(-pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        };
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                const int status = acabar(!(info.si_code == CLD_EXITED && info.si_status == 0));
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Fim::entregue;
                motivo = WIFEXITED(status) ? "saiu com " + std::to_string(WEXITSTATUS(status))
                                           : "terminou por sinal";
                return Fim::falhou;
            }
            const bool parou = !esperar(20);
            if (parou || e_.agora_ms() >= limite) {
                acabar(true);
                motivo = "passou do prazo";
                return parou ? Fim::parado : Fim::falhou;
            }
        }
    }

    Estado& e_;
    const int despertar_;  // written once, when the server stops
    std::mutex m_;
    std::condition_variable cv_;
    bool parar_ = false;
    std::thread t_;  // last: starts once everything above is ready
};

void FimCarteiro::operator()(Carteiro* c) const { delete c; }

void iniciar_correio(Estado& e) {
    if (!e.cfg.correio.empty()) e.carteiro.reset(new Carteiro(e));
}

void enviar_correio(Estado& e, pqxx::work& w, const std::string& para, const std::string& assunto,
                    const std::string& corpo) {
    const bool pendente = !e.cfg.correio.empty();
    w.exec_params(
        "INSERT INTO saida_correio(para, assunto, corpo, pendente, proxima) "
        "VALUES ($1, $2, $3, $4, $5)",
        para, assunto, corpo, pendente, e.agora());
    if (pendente) w.exec(std::string("NOTIFY ") + kCanal);
}

}  // namespace velmora::servidor
