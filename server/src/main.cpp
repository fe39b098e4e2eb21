// velmora-servidor's command line. Options (each also read from the environment):
//   --banco CONNINFO      VELMORA_BANCO      libpq connection string (required)
//   --endereco ADDR       VELMORA_ENDERECO   listen address (default 127.0.0.1)
//   --porta N             VELMORA_PORTA      listen port (default 54330; 0 picks one)
//   --dados DIR           VELMORA_DADOS      folder of the secrets (required)
//   --objetos DIR         VELMORA_OBJETOS    storage root (default DIR/objetos)
//   --correio CMD         VELMORA_CORREIO    mail command (default: the outbox table)
//   --publico URL         VELMORA_PUBLICO    public base address for signed downloads
//   --promover EMAIL      make the account an administrator and exit
// On start it prints the address and the publishable key, one per line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "servidor.hpp"

namespace {

velmora::servidor::Servidor* g_servidor = nullptr;

std::string ambiente(const char* nome, const std::string& padrao = "") {
    const char* v = std::getenv(nome);
    return v && *v ? v : padrao;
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
