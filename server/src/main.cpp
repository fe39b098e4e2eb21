// velmora-servidor's command line. Options (each also read from the environment):
//   --banco CONNINFO      VELMORA_BANCO      libpq connection string (required)
//   --endereco ADDR       VELMORA_ENDERECO   listen address (default 127.0.0.1)
//   --porta N             VELMORA_PORTA      listen port (default 54330; 0 picks one)
//   --dados DIR           VELMORA_DADOS      folder of the secrets (required)
//   --objetos DIR         VELMORA_OBJETOS    storage root (default DIR/objetos)
//   --correio CMD         VELMORA_CORREIO    mail command (default: the outbox table)
//   --publico URL         VELMORA_PUBLICO    public base address for signed downloads
//   --vida-acesso S       VELMORA_VIDA_ACESSO     seconds an access token lives (3600)
//   --vida-renovacao S    VELMORA_VIDA_RENOVACAO  seconds an unused refresh token lives (60 days)
//   --vida-sessao S       VELMORA_VIDA_SESSAO     seconds a session lives (365 days)
//   --graca-renovacao S   VELMORA_GRACA_RENOVACAO seconds a replaced refresh token still
//                                                 answers with the current one (30)
//   --registro-pedidos F  VELMORA_REGISTRO_PEDIDOS  appends "METHOD PATH STATUS" for every
//                                                 answered request to the file F
//   --promover EMAIL      make the account an administrator and exit
// On start it prints the address and the publishable key, one per line. SIGINT and SIGTERM stop
// it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "servidor.hpp"

namespace {

velmora::servidor::Servidor* g_servidor = nullptr;

std::string ambiente(const char* nome, const std::string& padrao = "") {
    const char* v = std::getenv(nome);
    return v && *v ? v : padrao;
}

// A whole number of seconds, 0 or more; exits with a message otherwise.
std::int64_t segundos(const std::string& opcao, const std::string& texto) {
    std::int64_t n = 0;
    bool ok = !texto.empty() && texto.size() <= 12;
    for (char c : texto) {
        if (c < '0' || c > '9') ok = false;
        n = n * 10 + (c - '0');
    }
    if (!ok) {
        std::fprintf(stderr, "velmora-servidor: %s espera um número de segundos\n", opcao.c_str());
        std::exit(2);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora::servidor;
    Config cfg;
    cfg.banco = ambiente("VELMORA_BANCO");
    cfg.endereco = ambiente("VELMORA_ENDERECO", "127.0.0.1");
    std::string porta = ambiente("VELMORA_PORTA", "54330");
    std::string dados = ambiente("VELMORA_DADOS");
    std::string objetos = ambiente("VELMORA_OBJETOS");
    cfg.correio = ambiente("VELMORA_CORREIO");
    cfg.publico = ambiente("VELMORA_PUBLICO");
    struct Vida {
        const char* opcao;
        const char* variavel;
        std::int64_t* campo;
    } vidas[] = {{"--vida-acesso", "VELMORA_VIDA_ACESSO", &cfg.vida_acesso},
                 {"--vida-renovacao", "VELMORA_VIDA_RENOVACAO", &cfg.vida_renovacao},
                 {"--vida-sessao", "VELMORA_VIDA_SESSAO", &cfg.vida_sessao},
                 {"--graca-renovacao", "VELMORA_GRACA_RENOVACAO", &cfg.graca_renovacao}};
    for (auto& v : vidas)
        if (std::string t = ambiente(v.variavel); !t.empty()) *v.campo = segundos(v.variavel, t);
    std::string registro = ambiente("VELMORA_REGISTRO_PEDIDOS");
    std::string promover;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto valor = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora-servidor: falta o valor de %s\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--banco")
            cfg.banco = valor();
        else if (a == "--endereco")
            cfg.endereco = valor();
        else if (a == "--porta")
            porta = valor();
        else if (a == "--dados")
            dados = valor();
        else if (a == "--objetos")
            objetos = valor();
        else if (a == "--correio")
            cfg.correio = valor();
        else if (a == "--publico")
            cfg.publico = valor();
        else if (a == "--promover")
            promover = valor();
        else if (a == "--registro-pedidos")
            registro = valor();
        else if (auto* v = std::find_if(std::begin(vidas), std::end(vidas),
                                        [&](const Vida& x) { return a == x.opcao; });
                 v != std::end(vidas))
            *v->campo = segundos(a, valor());
        else {
            std::fprintf(stderr, "velmora-servidor: opção desconhecida: %s\n", a.c_str());
            return 2;
        }
    }
    if (cfg.banco.empty()) {
        std::fprintf(stderr, "velmora-servidor: diga o banco com --banco ou VELMORA_BANCO\n");
        return 2;
    }
    try {
        if (!promover.empty()) {
            if (!promover_admin(cfg.banco, promover)) {
                std::fprintf(stderr, "velmora-servidor: nenhuma conta com esse e-mail\n");
                return 1;
            }
            std::printf("administrador: %s\n", promover.c_str());
            return 0;
        }
        if (dados.empty()) {
            std::fprintf(stderr, "velmora-servidor: diga a pasta de dados com --dados\n");
            return 2;
        }
        cfg.porta = std::stoi(porta);
        cfg.dados = dados;
        cfg.objetos = objetos.empty() ? cfg.dados / "objetos" : std::filesystem::path(objetos);
        if (!registro.empty()) {
            int fd = ::open(registro.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0) {
                std::fprintf(stderr, "velmora-servidor: não consegui abrir %s\n", registro.c_str());
                return 1;
            }
            // One write per line, so lines of requests answered at once never interleave.
            cfg.observador = [fd](const std::string& metodo, const std::string& caminho,
                                  int status) {
                std::string l = metodo + " " + caminho + " " + std::to_string(status) + "\n";
                (void)!::write(fd, l.data(), l.size());
            };
        }
        Servidor s(cfg);
        s.iniciar();
        std::printf("endereço: %s\nchave: %s\n", s.base().c_str(), s.chave_publica().c_str());
        std::fflush(stdout);
        g_servidor = &s;
        std::signal(SIGINT, [](int) {
            if (g_servidor) g_servidor->parar();
        });
        std::signal(SIGTERM, [](int) {
            if (g_servidor) g_servidor->parar();
        });
        s.rodar();
        g_servidor = nullptr;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "velmora-servidor: %s\n", ex.what());
        return 1;
    }
    return 0;
}
