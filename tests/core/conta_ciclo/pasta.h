// Test fixture: a library root in a fresh temporary folder, its record database open in the
// core, and helpers to write records and session files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TempFolder.h"
#include "banco/disco/abertos.h"
#include "banco/sha256/sha256.h"

namespace conta_teste {

namespace fs = std::filesystem;
namespace disco = nucleo::banco::disco;

// Sets one meta key of the database folder `banco` through the table of open folders, its change
// noted like any write; false when the folder refused.
inline bool definir_meta(const std::string& banco, const std::string& k, const std::string& v) {
    auto r = disco::com(banco, [&](nucleo::banco::Banco& b) {
        std::vector<nucleo::banco::Entrada> es;
        if (auto e = b.definir_meta(k, v)) es.push_back(std::move(*e));
        return nucleo::banco::Res<disco::Feito<bool>>(disco::Feito<bool>{true, es});
    });
    return r.ok();
}

class Biblioteca : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta_temp.ok());
        tmp = pasta_temp.path();
        raiz = tmp / "Zavora";
        fs::create_directories(raiz);
        banco = (raiz / "banco").string();
        ASSERT_TRUE(disco::abrir_pasta(banco).ok());
    }
    void TearDown() override { disco::fechar(banco); }

    void gravar(const std::string& colecao, const std::string& id, const std::string& json) {
        auto r = disco::com(banco, [&](nucleo::banco::Banco& b) {
            auto e = b.gravar(colecao, id, json, std::nullopt, ++carimbo);
            std::vector<nucleo::banco::Entrada> es;
            if (e.ok() && *e) es.push_back(std::move(**e));
            return nucleo::banco::Res<disco::Feito<bool>>(disco::Feito<bool>{e.ok(), es});
        });
        ASSERT_TRUE(r.ok() && *r);
    }

    void meta(const std::string& k, const std::string& v) {
        ASSERT_TRUE(definir_meta(banco, k, v));
    }

    // Writes a session file under the root and its "arquivos" record; returns the file id.
    std::string arquivo(const std::string& caminho, const std::string& bytes,
                        bool no_disco = true) {
        const std::string id = nucleo::banco::sha256::hex(bytes);
        if (no_disco) escrever(raiz / caminho, bytes);
        gravar("arquivos", id,
               R"({"name":")" + fs::path(caminho).filename().string() + R"(","path":")" + caminho +
                   R"("})");
        return id;
    }

    static void escrever(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string ler(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::size_t pendentes() {
        auto r =
            disco::consultar(banco, [](const nucleo::banco::Banco& b) { return b.fila().size(); });
        return r.ok() ? *r : 999;
    }

    velmora_test::TempFolder pasta_temp{"velmora-conta"};
    fs::path tmp, raiz;
    std::string banco;
    std::int64_t carimbo = 1000;
};

}  // namespace conta_teste
