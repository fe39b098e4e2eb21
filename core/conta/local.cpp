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
    if (::close(fd) != 0) return util::err(temporario.string() + ": " + erro_texto(errno));
    if (::rename(temporario.c_str(), destino.c_str()) != 0) {
        return util::err(destino.string() + ": " + erro_texto(errno));
    }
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
