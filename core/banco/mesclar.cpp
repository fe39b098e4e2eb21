// The merge of one record received from elsewhere: last writer wins per field by stamp, the
// greater text on equal stamps (unsigned bytes, a prefix first), the later deletion stamp, the
// earlier creation stamp. Applying the same set of remote records in any order, any number of
// times, gives the same records. Nothing is queued: what came from elsewhere is not sent back.
#include <algorithm>

#include "banco/banco.h"

namespace nucleo::banco {

std::optional<Entrada> Banco::mesclar(std::string_view colecao, std::string_view id,
                                      const Registro& remoto) {
    relogio_ = std::max(relogio_, remoto.alterado());
    guardar_registro(colecao, id);
    bool novo = false;
    Registro& reg = achar_ou_criar(colecao, id, remoto.criado, novo);
    const Registro antes = novo ? Registro{} : reg;

    reg.criado = std::min(reg.criado, remoto.criado);
    for (const auto& [nome, rc] : remoto.campos) {
        auto c = reg.campos.achar(nome);
        if (!c || rc.t > c->t || (rc.t == c->t && rc.valor > c->valor)) {
            reg.campos.definir(nome, rc.valor, rc.t);
        }
    }
    if (remoto.apagado)
        reg.apagado = reg.apagado ? std::max(*reg.apagado, *remoto.apagado) : *remoto.apagado;

    if (!novo && reg == antes) return std::nullopt;
    std::optional<std::uint64_t> seq;
    if (auto f = fila_.find(Chave(colecao, id)); f != fila_.end()) seq = f->second;
    return entrada(colecao, id, seq);
}

}  // namespace nucleo::banco
