// Test helper: calls an operation through the C entry point and reads the account module's wire
// records back (request record, cycle step). Shared by the account test programs.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffi/ffi.h"
#include "wire/wire.h"

namespace conta_teste {

using nucleo::wire::R;
using nucleo::wire::W;

// The defaults describe a failure with domain and code 0, which is what an empty reply reads as.
struct Resposta {
    bool ok = false;
    std::uint32_t dominio = 0, codigo = 0;
    std::string mensagem;
    std::vector<std::uint8_t> dados;  // after the status byte
    // The reader is built on a pointer into dados, so keep the Resposta alive and unchanged while
    // reading.
    R leitor() const { return R(dados.data(), dados.size()); }
};

inline Resposta chamar(std::uint32_t op, const W& w) {
    ZvBuffer b = zv_call(op, w.data(), w.size());
    Resposta r;
    std::vector<std::uint8_t> v(b.ptr, b.ptr + b.len);
    zv_free(b);
    if (v.empty()) return r;
    r.ok = v[0] == 0;
    r.dados.assign(v.begin() + 1, v.end());
    // A failure holds the status byte, the domain at 1, the code at 5, four bytes that are skipped
    // here, and the message from 13 to the end. A shorter one leaves the fields at zero. memcpy is
    // used because the numbers are not aligned.
    if (!r.ok && v.size() >= 13) {
        std::memcpy(&r.dominio, v.data() + 1, 4);
        std::memcpy(&r.codigo, v.data() + 5, 4);
        r.mensagem.assign(v.begin() + 13, v.end());
    }
    return r;
}

struct PedidoLido {
    std::string metodo, url;
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    std::string corpo;
    std::uint32_t tempo = 0;
    // Returns the first header whose name matches exactly, case included. A missing header and one
    // with an empty value look the same.
    std::string cabecalho(const std::string& nome) const {
        for (auto& [n, v] : cabecalhos) {
            if (n == nome) return v;
        }
        return {};
    }
};

inline PedidoLido ler_pedido(R& r) {
    PedidoLido p;
    p.metodo = r.str();
    p.url = r.str();
    const std::uint32_t n = r.u32();
    // Checking r.ok() ends the loop as soon as the data runs out, so a damaged count cannot keep
    // it going.
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        // Two separate reads, because the order in which function arguments are evaluated is not
        // fixed; inside one call, name and value could be swapped.
        std::string a = r.str();
        std::string b = r.str();
        p.cabecalhos.emplace_back(std::move(a), std::move(b));
    }
    p.corpo = std::string(r.bytes_view());
    p.tempo = r.u32();
    return p;
}

// How a cycle ended: a state, a message and five counters, in the order ler_passo reads them.
struct FimLido {
    std::uint8_t estado = 0;
    std::string mensagem;
    std::uint32_t enviados = 0, recebidos = 0, baixados = 0, faltando = 0, pendentes = 0;
};

struct PassoLido {
    std::optional<PedidoLido> pedido;
    std::optional<FimLido> fim;
    bool recarregar = false;
    std::optional<std::string> nova_sessao;
    bool sair = false;
};

// The request and the end each follow a flag and take no bytes when it is false. The reads must
// keep the writer's order, and the caller has to check r.ok() afterwards, as a short record is not
// reported here.
inline PassoLido ler_passo(R& r) {
    PassoLido p;
    if (r.boolean()) p.pedido = ler_pedido(r);
    if (r.boolean()) {
        FimLido f;
        f.estado = r.u8();
        f.mensagem = r.str();
        f.enviados = r.u32();
        f.recebidos = r.u32();
        f.baixados = r.u32();
        f.faltando = r.u32();
        f.pendentes = r.u32();
        p.fim = f;
    }
    p.recarregar = r.boolean();
    p.nova_sessao = r.opt_str();
    p.sair = r.boolean();
    return p;
}

}  // namespace conta_teste
