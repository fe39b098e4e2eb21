// File work of a database folder, on POSIX descriptors: whole-file reads, appends followed by
// fdatasync, truncation, rename with a flush of the folder, and flock. The folder is created 0700
// and every file in it 0600, whatever the process's mask allows: they hold a driver's traces and
// account data.
#include "banco/disco/disco.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "banco/disco/codigo.h"
#include "banco/disco/formato.h"
#include "wire/wire.h"

namespace nucleo::banco::disco {

namespace {

// Creates the folder and its missing parents, readable by the owner only: a database folder
// holds an account's private library.
int criar_pastas(const std::string& caminho) {
    if (caminho.empty()) return 0;
    std::string parcial;
    std::size_t i = 0;
    while (i <= caminho.size()) {
        const std::size_t fim = caminho.find('/', i);
        const std::size_t ate = fim == std::string::npos ? caminho.size() : fim;
        parcial = caminho.substr(0, ate);
        i = ate + 1;
        if (parcial.empty()) continue;
        if (::mkdir(parcial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (fim == std::string::npos) break;
    }
    struct stat st;
    if (::stat(caminho.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return 0;
}

int ler_tudo(int fd, std::vector<std::uint8_t>& out) {
    out.clear();
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.insert(out.end(), buf, buf + n);
    }
}

int escrever_tudo(int fd, const std::uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return 0;
}

void fechar_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Erro io(int erro, std::string_view oque) {
    return Erro::disco(std::string(oque) + ": " + std::strerror(erro));
}

Disco::~Disco() {
    fechar_fd(diario_);
    fechar_fd(trava_);
}

std::string Disco::caminho(std::string_view nome) const {
    std::string c = pasta_;
    if (!c.empty() && c.back() != '/') c.push_back('/');
    c += nome;
    return c;
}

Res<std::pair<Banco, std::unique_ptr<Disco>>> Disco::abrir(const std::string& pasta) {
    auto d = std::make_unique<Disco>();
    d->pasta_ = pasta;
    if (int e = criar_pastas(pasta)) return util::err(io(e, "criar a pasta " + pasta));

    const std::string trava = d->caminho(kTrava);
    int fd = ::open(trava.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return util::err(io(errno, "abrir " + trava));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        d->trava_ = fd;
    } else {
        ::close(fd);
    }

    Banco banco;
    const std::string foto = d->caminho(kFoto);
    fd = ::open(foto.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return util::err(io(errno, "ler " + foto));
    if (fd >= 0) {
        std::vector<std::uint8_t> bytes;
        const int e = ler_tudo(fd, bytes);
        ::close(fd);
        if (e) return util::err(io(e, "ler " + foto));
        auto lido = de_bytes(bytes);
        if (!lido.ok()) return util::err(std::move(lido.error()));
        banco = std::move(*lido);
    }

    const std::string diario = d->caminho(kDiario);
    // The reader of a locked folder neither creates nor appends to its journal.
    const int modo = d->travado() ? (O_RDWR | O_APPEND | O_CREAT) : O_RDONLY;
    d->diario_ = ::open(diario.c_str(), modo | O_CLOEXEC, 0600);
    if (d->diario_ < 0 && !(errno == ENOENT && !d->travado())) {
        return util::err(io(errno, "abrir " + diario));
    }
    std::vector<std::uint8_t> bytes;
    if (d->diario_ >= 0) {
        if (int e = ler_tudo(d->diario_, bytes)) return util::err(io(e, "ler " + diario));
    }
    const std::uint64_t valido = reaplicar(banco, bytes);
    if (valido < bytes.size() && d->travado()) {
        if (::ftruncate(d->diario_, static_cast<off_t>(valido)) != 0 ||
            ::fdatasync(d->diario_) != 0) {
            return util::err(io(errno, "cortar " + diario));
        }
    }
    d->tamanho_ = valido;
    d->escritos_ = valido;
    if (valido > kLimiteAbertura) {
        auto c = d->compactar(banco);
        if (!c.ok()) return util::err(std::move(c.error()));
    }
    return std::pair<Banco, std::unique_ptr<Disco>>(std::move(banco), std::move(d));
}

Res<void> Disco::gravar(const Banco& banco, const std::vector<Entrada>& entradas) {
    if (entradas.empty()) return {};
    if (!travado()) return util::err(Erro::disco(kSomenteLeitura));
    const std::string diario = caminho(kDiario);
    if (sujo_) {
        if (::ftruncate(diario_, static_cast<off_t>(tamanho_)) != 0) {
            return util::err(io(errno, "cortar " + diario));
        }
        sujo_ = false;
    }
    wire::W w;
    put_entradas(w, entradas);
    int e = escrever_tudo(diario_, w.data(), w.size());
    if (!e && ::fdatasync(diario_) != 0) e = errno;
    if (e) {
        // Nothing of a failed append may stay: a torn entry would end the journal at the next
        // open and take every later append with it.
        if (::ftruncate(diario_, static_cast<off_t>(tamanho_)) != 0 || ::fdatasync(diario_) != 0) {
            sujo_ = true;
        }
        return util::err(io(e, "gravar " + diario));
    }
    tamanho_ += w.size();
    escritos_ += w.size();
    if (escritos_ > kLimiteEscritos) {
        // The change is durable once flushed; a failed compaction is retried at the next append.
        (void)compactar(banco);
    }
    return {};
}

Res<void> Disco::compactar(const Banco& banco) {
    if (!travado()) return {};
    const std::string tmp = caminho(kFotoTmp);
    const std::string foto = caminho(kFoto);
    const std::vector<std::uint8_t> imagem = exportar(banco);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return util::err(io(errno, "criar " + tmp));
    int e = escrever_tudo(fd, imagem.data(), imagem.size());
    if (!e && ::fdatasync(fd) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    if (e) return util::err(io(e, "gravar " + tmp));
    if (::rename(tmp.c_str(), foto.c_str()) != 0) {
        return util::err(io(errno, "renomear " + tmp));
    }
    // Make the rename durable; a folder that cannot be flushed is not an error.
    const int pd =
        ::open(pasta_.empty() ? "." : pasta_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pd >= 0) {
        (void)::fsync(pd);
        ::close(pd);
    }
    if (::ftruncate(diario_, 0) != 0 || ::fdatasync(diario_) != 0) {
        return util::err(io(errno, "esvaziar " + caminho(kDiario)));
    }
    tamanho_ = 0;
    escritos_ = 0;
    return {};
}

}  // namespace nucleo::banco::disco
