// Durability of the files the account module replaces through a temporary name: the owner mark
// "conta.json" and a downloaded session file. A crash can only be simulated by its effects, so
// this program puts its own fsync, fdatasync, rename and renameat in front of the C library's
// (the test executable's definitions win over the shared library's) and logs each call with the
// path behind the descriptor. The order it checks is what survives a crash: the temporary file's
// bytes reach the disk before the rename, and the folder's entry after it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "banco/disco/abertos.h"
#include "banco/sha256/sha256.h"
#include "conta/ciclo/ciclo.h"
#include "conta/entrada/entrada.h"

namespace {

namespace fs = std::filesystem;

struct Chamada {
    std::string tipo;  // "sync" or "rename"
    std::string a, b;  // the synced path, or the rename's source and target
};

std::mutex& trava() {
    static std::mutex m;
    return m;
}
std::vector<Chamada>& registro() {
    static std::vector<Chamada> r;
    return r;
}

std::string caminho_do_fd(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string absoluto_em(int dirfd, const char* p) {
    if (p[0] == '/' || dirfd == AT_FDCWD) return fs::absolute(p).lexically_normal().string();
    return (fs::path(caminho_do_fd(dirfd)) / p).lexically_normal().string();
}

void anotar(Chamada c) {
    std::lock_guard<std::mutex> g(trava());
    registro().push_back(std::move(c));
}

template <class F>
F real(const char* nome) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, nome));
}

}  // namespace

extern "C" int fsync(int fd) {
    anotar({"sync", caminho_do_fd(fd), {}});
    static auto f = real<int (*)(int)>("fsync");
    return f(fd);
}

extern "C" int fdatasync(int fd) {
    anotar({"sync", caminho_do_fd(fd), {}});
    static auto f = real<int (*)(int)>("fdatasync");
    return f(fd);
}

extern "C" int rename(const char* a, const char* b) noexcept {
    anotar({"rename", absoluto_em(AT_FDCWD, a), absoluto_em(AT_FDCWD, b)});
    static auto f = real<int (*)(const char*, const char*)>("rename");
    return f(a, b);
}

extern "C" int renameat(int da, const char* a, int db, const char* b) noexcept {
    anotar({"rename", absoluto_em(da, a), absoluto_em(db, b)});
    static auto f = real<int (*)(int, const char*, int, const char*)>("renameat");
    return f(da, a, db, b);
}

namespace {

class Duravel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta_temp.ok());
        tmp = fs::canonical(pasta_temp.path());
        std::lock_guard<std::mutex> g(trava());
        registro().clear();
    }
    // The file is synced before it is renamed onto `destino`, and the folder after the rename.
    static void trocado_com_sync(const fs::path& destino) {
        std::lock_guard<std::mutex> g(trava());
        const auto& r = registro();
        std::size_t troca = r.size();
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r[i].tipo == "rename" && r[i].b == destino.string()) troca = i;
        }
        ASSERT_LT(troca, r.size()) << "no rename onto " << destino;
        const std::string temporario = r[troca].a;
        bool arquivo = false, pasta = false;
        for (std::size_t i = 0; i < troca; ++i) {
            if (r[i].tipo == "sync" && r[i].a == temporario) arquivo = true;
        }
        for (std::size_t i = troca + 1; i < r.size(); ++i) {
            if (r[i].tipo == "sync" && r[i].a == destino.parent_path().string()) pasta = true;
        }
        EXPECT_TRUE(arquivo) << temporario << " not synced before its rename";
        EXPECT_TRUE(pasta) << destino.parent_path() << " not synced after the rename";
    }

    velmora_test::TempFolder pasta_temp{"velmora-marca"};
    fs::path tmp;
};

TEST_F(Duravel, OwnerMarkIsSyncedBeforeItsRenameAndItsFolderAfter) {
    const fs::path raiz = tmp / "Zavora";
    auto r = nucleo::conta::entrada::pasta_da_conta(raiz, "u1", std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->second);
    trocado_com_sync(raiz / "banco" / "conta.json");
}

TEST_F(Duravel, DownloadedFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
    const fs::path raiz = tmp / "Zavora";
    const std::string banco = (raiz / "banco").string();
    ASSERT_TRUE(nucleo::banco::disco::abrir_pasta(banco).ok());
    const std::string bytes = "sessao";
    const std::string id = nucleo::banco::sha256::hex(bytes);
    auto g = nucleo::banco::disco::com(banco, [&](nucleo::banco::Banco& b) {
        auto e = b.gravar("arquivos", id, R"({"name":"s.xrz","path":"Kart/2024-01-02/s.xrz"})",
                          std::nullopt, 1);
        std::vector<nucleo::banco::Entrada> es;
        if (e.ok() && *e) es.push_back(std::move(**e));
        return nucleo::banco::Res<nucleo::banco::disco::Feito<bool>>(
            nucleo::banco::disco::Feito<bool>{e.ok(), es});
    });
    ASSERT_TRUE(g.ok());
    nucleo::conta::ciclo::Ciclo c;
    c.pasta = banco;
    c.raiz = raiz;
    ASSERT_TRUE(c.gravar(id, bytes).ok());
    nucleo::banco::disco::fechar(banco);
    trocado_com_sync(raiz / "Kart" / "2024-01-02" / "s.xrz");
}

}  // namespace
