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
#include "util/memory.h"
#include "wire/wire.h"

namespace nucleo::banco::disco {

namespace {

// A snapshot is written in pieces of this size: large sequential writes from one buffer that stays
// in the cache, rather than one image as large as the database.
constexpr std::size_t kPedacoFoto = std::size_t{1} << 20;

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

// Reads the whole file into `out`, sized once from the file's length (and grown only if the file
// grew meanwhile); large buffers get the huge-page advice.
int ler_tudo(int fd, std::vector<std::uint8_t>& out) {
    out.clear();
    struct stat st;
    std::size_t tamanho = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) tamanho = static_cast<std::size_t>(st.st_size);
    std::size_t lido = 0;
    for (;;) {
        if (lido == tamanho) tamanho += std::size_t{1} << 16;
        if (out.capacity() < tamanho) {
            std::vector<std::uint8_t> maior;
            maior.reserve(tamanho);
            util::advise_huge(maior.data(), maior.capacity());
            maior.insert(maior.end(), out.begin(), out.end());
            out.swap(maior);
        }
        out.resize(tamanho);
        const ssize_t n = ::pread(fd, out.data() + lido, tamanho - lido, static_cast<off_t>(lido));
        if (n < 0) {
            if (errno == EINTR) continue;
            out.resize(lido);
            return errno;
        }
        if (n == 0) {
            out.resize(lido);
            return 0;
        }
        lido += static_cast<std::size_t>(n);
    }
}

// The snapshot, read whole into a block that the records read from it keep (their fields are
// views into it). The block is not zero-filled first. A file that changes length while it is read
// is read again the plain way.
int ler_imagem(int fd, std::shared_ptr<const std::uint8_t[]>& imagem, std::size_t& tamanho) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    tamanho = static_cast<std::size_t>(st.st_size);
    std::shared_ptr<std::uint8_t[]> bloco(new std::uint8_t[tamanho ? tamanho : 1]);
    util::advise_huge(bloco.get(), tamanho);
    std::size_t lido = 0;
    for (;;) {
        std::uint8_t sobra;
        std::uint8_t* destino = lido < tamanho ? bloco.get() + lido : &sobra;
        const std::size_t quanto = lido < tamanho ? tamanho - lido : 1;
        const ssize_t n = ::pread(fd, destino, quanto, static_cast<off_t>(lido));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        if (lido >= tamanho) {
            // The file grew: read it all again into a buffer that grows.
            std::vector<std::uint8_t> tudo;
            if (int e = ler_tudo(fd, tudo)) return e;
            tamanho = tudo.size();
            bloco.reset(new std::uint8_t[tamanho ? tamanho : 1]);
            if (tamanho) std::memcpy(bloco.get(), tudo.data(), tamanho);
            break;
        }
        lido += static_cast<std::size_t>(n);
    }
    if (lido < tamanho) tamanho = lido;  // the file shrank
    imagem = std::move(bloco);
    return 0;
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
        std::shared_ptr<const std::uint8_t[]> imagem;
        std::size_t tamanho = 0;
        const int e = ler_imagem(fd, imagem, tamanho);
        ::close(fd);
        if (e) return util::err(io(e, "ler " + foto));
        auto lido = de_imagem(std::move(imagem), tamanho);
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
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return util::err(io(errno, "criar " + tmp));
    // The image goes out in pieces of a megabyte as it is encoded, then its hash into the header.
    int e = 0;
    std::uint32_t soma = 0;
    exportar_em_pedacos(
        banco, kPedacoFoto,
        [&](std::span<const std::uint8_t> p) {
            e = escrever_tudo(fd, p.data(), p.size());
            return e == 0;
        },
        soma);
    if (!e && ::pwrite(fd, &soma, 4, 8) != 4) e = errno ? errno : EIO;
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
