// File-system helpers of the account module. Session files and account marks are private data:
// the folders created for them are 0700, so other local users cannot list or read them.
#include "conta/local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "conta/conta.h"

namespace nucleo::conta {

namespace {

std::string aspas(std::string_view t) {
    std::string s = "(\"";
    for (char c : t) {
        if (c == '"' || c == '\\') s.push_back('\\');
        s.push_back(c);
    }
    return s + "\")";
}

std::string erro_texto(int e) { return std::strerror(e); }

}  // namespace

std::string depurar(const banco::Erro& e) {
    using T = banco::Erro::Tipo;
    switch (e.tipo) {
        case T::Json:
            return "Json" + aspas(e.texto);
        case T::NaoEObjeto:
            return "NaoEObjeto";
        case T::Disco:
            return "Disco" + aspas(e.texto);
        case T::Corrompido:
            return "Corrompido" + aspas(e.texto);
        case T::NaoAberto:
            return "NaoAberto";
    }
    return "NaoAberto";
}

util::Result<void, std::string> criar_pastas(const fs::path& pasta) {
    fs::path atual;
    for (const fs::path& parte : pasta) {
        atual /= parte;
        if (parte.empty() || parte == atual.root_path()) continue;
        if (::mkdir(atual.c_str(), 0700) == 0) continue;
        const int e = errno;
        struct stat st {};
        if (e == EEXIST && ::stat(atual.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return util::err(atual.string() + ": " + erro_texto(e == EEXIST ? ENOTDIR : e));
    }
    return {};
}

util::Result<void, std::string> gravar_trocando(const fs::path& temporario, const fs::path& destino,
                                                std::string_view bytes) {
    const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return util::err(temporario.string() + ": " + erro_texto(errno));
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return util::err(temporario.string() + ": " + erro_texto(e));
        }
        feito += static_cast<std::size_t>(n);
    }
    // The bytes reach the disk before the rename makes them the file, so a crash leaves the old
    // file or the whole new one, never an empty one under the final name.
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return util::err(temporario.string() + ": " + erro_texto(e));
    }
    if (::close(fd) != 0) return util::err(temporario.string() + ": " + erro_texto(errno));
    if (::rename(temporario.c_str(), destino.c_str()) != 0) {
        return util::err(destino.string() + ": " + erro_texto(errno));
    }
    // And the folder's new entry reaches the disk too (a file system that cannot flush a folder
    // is not an error, as for the database folder).
    const fs::path pasta = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
    const int pd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pd >= 0) {
        (void)::fsync(pd);
        ::close(pd);
    }
    return {};
}

namespace {

// Closes a descriptor when the scope ends.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string falha_em(const fs::path& p, int e) {
    if (e == ELOOP) return p.string() + ": link simbólico no caminho";
    return p.string() + ": " + erro_texto(e);
}

}  // namespace

util::Result<void, std::string> gravar_sem_links(const fs::path& raiz,
                                                 const std::vector<std::string>& partes,
                                                 std::string_view bytes) {
    if (partes.empty()) return util::err(raiz.string() + ": " + erro_texto(EINVAL));
    if (auto c = criar_pastas(raiz); !c.ok()) return c;
    // Each level is opened relative to the one above with O_NOFOLLOW, so a link put in place
    // between a check and a use is still refused.
    Fd pasta(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (pasta.fd < 0) return util::err(falha_em(raiz, errno));
    fs::path onde = raiz;
    for (std::size_t i = 0; i + 1 < partes.size(); ++i) {
        onde /= partes[i];
        if (::mkdirat(pasta.fd, partes[i].c_str(), 0700) != 0 && errno != EEXIST) {
            return util::err(falha_em(onde, errno));
        }
        const int f =
            ::openat(pasta.fd, partes[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (f < 0) return util::err(falha_em(onde, errno == ENOTDIR ? ELOOP : errno));
        struct stat st {};
        if (::fstatat(pasta.fd, partes[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            ::close(f);
            return util::err(falha_em(onde, ELOOP));
        }
        ::close(pasta.fd);
        pasta.fd = f;
    }
    const std::string& nome = partes.back();
    onde /= nome;
    struct stat st {};
    if (::fstatat(pasta.fd, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return util::err(falha_em(onde, ELOOP));
    }
    const std::string temp = fs::path(nome).replace_extension("baixando").string();
    ::unlinkat(pasta.fd, temp.c_str(), 0);  // a leftover of an earlier failed write, or a link
    Fd arquivo(::openat(pasta.fd, temp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (arquivo.fd < 0) return util::err(falha_em(onde.parent_path() / temp, errno));
    // A write that fails (a full disk, a folder gone read-only) takes its partial file with it:
    // left there, it would keep the disk full for the database and everything else.
    auto falhou = [&](const fs::path& p, int e) {
        if (arquivo.fd >= 0) ::close(arquivo.fd);
        arquivo.fd = -1;
        ::unlinkat(pasta.fd, temp.c_str(), 0);
        return util::err(falha_em(p, e));
    };
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(arquivo.fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0) {
            if (errno == EINTR) continue;
            return falhou(onde.parent_path() / temp, errno);
        }
        feito += static_cast<std::size_t>(n);
    }
    if (::fsync(arquivo.fd) != 0) return falhou(onde.parent_path() / temp, errno);
    const int fechado = ::close(arquivo.fd);
    arquivo.fd = -1;
    if (fechado != 0) return falhou(onde.parent_path() / temp, errno);
    if (::renameat(pasta.fd, temp.c_str(), pasta.fd, nome.c_str()) != 0) {
        return falhou(onde, errno);
    }
    (void)::fsync(pasta.fd);  // as above: a folder that cannot be flushed is not an error
    return {};
}

bool dentro(const fs::path& raiz, const fs::path& caminho) {
    std::error_code ec;
    const fs::path r = fs::canonical(raiz, ec);
    if (ec) return false;
    const fs::path c = fs::canonical(caminho, ec);
    if (ec) return false;
    auto a = r.begin();
    auto b = c.begin();
    for (; a != r.end(); ++a, ++b) {
        if (b == c.end() || *a != *b) return false;
    }
    return true;
}

std::optional<std::string> ler_dentro(const fs::path& raiz, const fs::path& caminho) {
    if (!dentro(raiz, caminho)) return std::nullopt;
    std::error_code ec;
    const fs::path c = fs::canonical(caminho, ec);
    if (ec || !fs::is_regular_file(c, ec)) return std::nullopt;
    const int fd = ::open(c.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string texto_do_caminho(const fs::path& p) { return lossy(p.native()); }

}  // namespace nucleo::conta
