// The cycle's phase machine and the table of active cycles. Locks: the table of cycles and the
// last cycle number each have their own mutex, held only to take out or put back one entry; the
// table of open databases is taken by the database calls themselves. No two are held together.
#include "conta/ciclo/ciclo.h"

#include <map>
#include <mutex>

#include "banco/disco/abertos.h"
#include "banco/nuvem/nuvem.h"
#include "banco/ops/ops.h"
#include "banco/sha256/sha256.h"
#include "conta/resposta.h"

namespace nucleo::conta::ciclo {

namespace disco = banco::disco;
using banco::disco::Feito;

namespace {

// Drives a synchronisation by handing out one HTTP request at a time and deciding the next from
// its answer. iniciar fills a Ciclo and gets its first step, either a session renewal or whatever
// avancar chooses; guardar parks the cycle under its id while a request is outstanding. responder
// takes the cycle out again, julgar turns the answer into changes of the cycle and the database,
// and avancar runs unless julgar already made a step. fim builds the closing report, and a cycle
// whose step carries no request is not put back, so its id is unknown from then on. The parked
// cycles and the last number are process-wide, and callers must pass the id from iniciar to each
// responder call.
std::mutex& trava_ciclos() {
    static std::mutex m;
    return m;
}
// Built on first use; every access in this code holds trava_ciclos.
std::map<std::uint64_t, Ciclo>& ciclos() {
    static std::map<std::uint64_t, Ciclo> t;
    return t;
}
std::mutex& trava_proximo() {
    static std::mutex m;
    return m;
}
std::uint64_t& proximo() {
    static std::uint64_t n = 1;
    return n;
}

// Increments before returning, so the first cycle gets 2. The lock makes two simultaneous starts
// receive different numbers.
std::uint64_t novo_id() {
    std::lock_guard<std::mutex> g(trava_proximo());
    return ++proximo();
}

// Adds in 64 bits and stops at the 32-bit maximum, so a report counter never wraps to a small
// number: 4294967290 plus 10 gives 4294967295.
std::uint32_t somar(std::uint32_t a, std::uint64_t b) {
    const std::uint64_t s = std::uint64_t{a} + b;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(s);
}

bool sucesso(std::uint32_t s) { return s >= 200 && s <= 299; }

// Statuses taken as the backend not being reached: 0 for no HTTP answer, plus timeout and gateway
// errors. responder ends the cycle with state 1 on these before julgar sees them, so they cost no
// token renewal.
bool sem_rede(std::uint32_t s) { return s == 0 || s == 408 || s == 502 || s == 503 || s == 504; }

std::uint32_t limitar(std::uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

}  // namespace

// Copies the counters as they stand and reads the queue length from the database at that moment,
// so pendentes also covers changes queued while the cycle ran. If that read fails the report still
// goes out, with pendentes 0.
Passo Ciclo::fim(std::uint8_t estado, std::string mensagem) const {
    Passo p;
    Fim f;
    f.estado = estado;
    f.mensagem = std::move(mensagem);
    f.enviados = enviados;
    f.recebidos = recebidos;
    f.baixados = baixados;
    f.faltando = faltando;
    auto n = disco::consultar(pasta, [](const banco::Banco& b) { return b.fila().size(); });
    f.pendentes = n.ok() ? limitar(*n) : 0;
    p.fim = std::move(f);
    return p;
}

// Re-entered after each answer that leaves no step of its own, so progress lives in the fields:
// fase, and whether lote, apagar and baixar are set. An unset optional means that stage has not
// been prepared yet, while an empty list means it is done.
Res<Passo> Ciclo::avancar() {
    using T = EmVoo::Tipo;
    // Runs once per cycle, on the first call. When iniciar begins with a renewal, that first call
    // happens only after the renewal's answer.
    if (!comecou) {
        comecou = true;
        if (!so_arquivo) {
            const std::string conta = config.conta(sessao.usuario);
            auto r = disco::com(pasta, [&](banco::Banco& b) {
                auto [novo, entradas] = banco::nuvem::conta(b, conta);
                return banco::Res<Feito<bool>>(Feito<bool>{novo, std::move(entradas)});
            });
            if (!r.ok()) return util::err(erro_banco(r.error()));
        } else {
            // A file cycle jumps straight to the downloads and never binds the account. Setting
            // baixar here keeps phase 3 from listing every file; if the file is already present
            // the list stays empty and the cycle ends without a request.
            fase = 3;
            baixar.emplace();
            if (!ja_tem(*so_arquivo)) baixar->push_back(*so_arquivo);
        }
    }
    // Uploads still queued: the first one that yields a request is the step.
    auto proxima_subida = [&]() -> Res<std::optional<Pedido>> {
        while (!subir.empty()) {
            EmVoo v{T::Subir, subir.front(), {}};
            // Removed before the request is built, so an entry that yields no request is dropped
            // and the loop tries the next instead of meeting it again.
            subir.erase(subir.begin());
            auto p = voar(std::move(v));
            if (!p.ok() || *p) return p;
        }
        return std::optional<Pedido>();
    };
    auto passo = [](Pedido p) {
        Passo s;
        s.pedido = std::move(p);
        return s;
    };
    for (;;) {
        switch (fase) {
            case 0: {
                // A set lote means a batch is waiting for its uploads, so later passes skip
                // building it. julgar clears it once the batch is accepted, and the next pass then
                // builds another; an empty one moves on to phase 1.
                if (!lote) {
                    const auto maxm = limitar(max_mudancas);
                    const auto maxb = limitar(max_bytes);
                    auto r = disco::consultar(pasta, [&](const banco::Banco& b) {
                        return banco::nuvem::envio(b, maxm, maxb);
                    });
                    if (!r.ok()) return util::err(erro_banco(r.error()));
                    if (r->itens.empty()) {
                        fase = 1;
                        continue;
                    }
                    lote = std::move(r->corpo);
                    itens.clear();
                    subir.clear();
                    for (auto& i : r->itens) {
                        // The file records in the batch name files whose bytes must go up first,
                        // so their ids are queued as uploads. The id is copied here because the
                        // next line moves it away.
                        if (i.colecao == "arquivos") subir.push_back(i.id);
                        itens.push_back(Item{std::move(i.colecao), std::move(i.id), i.seq});
                    }
                }
                auto s = proxima_subida();
                if (!s.ok()) return util::err(s.error());
                if (*s) return passo(std::move(**s));
                // Reached only with the upload queue empty, so the batch never leaves before its
                // files have been dealt with.
                auto e = voar(EmVoo{T::Enviar, {}, {}});
                if (!e.ok()) return util::err(e.error());
                return passo(std::move(**e));
            }
            case 1: {
                // Unset until the check has been answered; julgar then sets it even when there is
                // nothing to delete, which keeps this request from repeating.
                if (!apagar) {
                    auto e = voar(EmVoo{T::Conferir, {}, {}});
                    if (!e.ok()) return util::err(e.error());
                    return passo(std::move(**e));
                }
                if (!apagar->empty()) {
                    // Takes at most 100 ids from the front, so 250 deletions go out as 100, 100
                    // and 50 over three passes. The ids travel in the exchange so that julgar can
                    // count them if the request fails.
                    const std::size_t n = std::min<std::size_t>(apagar->size(), 100);
                    EmVoo v{T::Apagar, {}, {}};
                    v.ids.assign(apagar->begin(), apagar->begin() + static_cast<long>(n));
                    apagar->erase(apagar->begin(), apagar->begin() + static_cast<long>(n));
                    auto e = voar(std::move(v));
                    if (!e.ok()) return util::err(e.error());
                    return passo(std::move(**e));
                }
                auto s = proxima_subida();
                if (!s.ok()) return util::err(s.error());
                if (*s) return passo(std::move(**s));
                fase = 2;
                continue;
            }
            case 2: {
                // Stays in this phase, one page per pass, until julgar sees a page without more to
                // follow and sets phase 3.
                auto e = voar(EmVoo{T::Receber, {}, {}});
                if (!e.ok()) return util::err(e.error());
                return passo(std::move(**e));
            }
            case 3: {
                if (!baixar) {
                    baixar.emplace();
                    // Without baixar_tudo or a root folder the list stays empty and the cycle goes
                    // directly to its report.
                    if (baixar_tudo && raiz) {
                        auto r = disco::consultar(
                            pasta, [](const banco::Banco& b) { return b.listar("arquivos"); });
                        if (!r.ok()) return util::err(erro_banco(r.error()));
                        for (auto& [id, texto] : *r) {
                            if (!ja_tem(id)) baixar->push_back(id);
                        }
                    }
                }
                if (!baixar->empty()) {
                    EmVoo v{T::Baixar, baixar->front(), {}};
                    baixar->erase(baixar->begin());
                    auto e = voar(std::move(v));
                    if (!e.ok()) return util::err(e.error());
                    return passo(std::move(**e));
                }
                fase = 4;
                continue;
            }
            // Failed deletions, failed downloads and unreadable records do not fail the cycle: it
            // ends with state 0 and they appear as notes joined by "; ". With faltando 2 and
            // nao_apagados 3 the text has two parts, and with all three counters at zero it is
            // empty.
            default: {
                std::string notas;
                if (faltando > 0) notas = std::to_string(faltando) + " arquivo(s) não desceram";
                if (nao_apagados > 0) {
                    if (!notas.empty()) notas += "; ";
                    notas += std::to_string(nao_apagados) +
                             " arquivo(s) de sessões excluídas não saíram da nuvem";
                }
                if (ilegiveis > 0) {
                    if (!notas.empty()) notas += "; ";
                    notas +=
                        std::to_string(ilegiveis) +
                        " registro(s) da nuvem não puderam ser lidos e ficaram como estavam neste "
                        "computador";
                }
                return fim(0, std::move(notas));
            }
        }
    }
}

// Does nothing for a step without a request, which is how a finished cycle leaves the table:
// responder has already removed it. passo must not refer into ciclo, since ciclo is moved from.
void guardar(std::uint64_t id, Ciclo ciclo, const Passo& passo) {
    if (!passo.pedido) return;
    std::lock_guard<std::mutex> g(trava_ciclos());
    ciclos().insert_or_assign(id, std::move(ciclo));
}

bool ativo(std::uint64_t id) {
    std::lock_guard<std::mutex> g(trava_ciclos());
    return ciclos().count(id) > 0;
}

// fora is declared before the guard because locals are destroyed in reverse order; swapping them
// would run the cycle's destructor under the lock. An unknown id is ignored.
void cancelar(std::uint64_t id) {
    std::optional<Ciclo> fora;  // dropped after the lock is released
    std::lock_guard<std::mutex> g(trava_ciclos());
    auto it = ciclos().find(id);
    if (it == ciclos().end()) return;
    fora = std::move(it->second);
    ciclos().erase(it);
}

Res<std::pair<std::uint64_t, Passo>> iniciar(const std::string& pasta, std::string_view raiz,
                                             const Config& config, const Sessao& sessao,
                                             bool baixar_tudo,
                                             const std::optional<std::string>& so_arquivo,
                                             std::int64_t agora, Limites limites) {
    // A database marked as a mirror is refused before an id is taken or anything is bound or sent.
    auto copia = disco::consultar(
        pasta, [](const banco::Banco& b) { return b.meta(banco::ops::kEspelho) != nullptr; });
    if (!copia.ok()) return util::err(erro_banco(copia.error()));
    if (*copia) return falha(kRecusado, "cópia do admin: não sincroniza");
    const std::uint64_t id = novo_id();
    Ciclo c;
    c.pasta = pasta;
    c.config = config;
    c.sessao = sessao;
    if (!raiz.empty()) c.raiz = fs::path(std::string(raiz));
    c.so_arquivo = so_arquivo;
    c.baixar_tudo = baixar_tudo;
    c.max_mudancas = limites.max_mudancas;
    c.max_bytes = limites.max_bytes;
    c.limite = limites.limite;
    Res<Passo> passo = Passo{};
    // A token about to expire is renewed before any other exchange. repetir stays empty, so the
    // answer leads into avancar, and renovado stays false, so this renewal does not use up the one
    // allowed after a refused token.
    if (sessao.expira_logo(agora)) {
        auto p = c.voar(EmVoo{EmVoo::Tipo::Renovar, {}, {}});
        if (!p.ok()) return util::err(p.error());
        Passo s;
        s.pedido = std::move(**p);
        passo = std::move(s);
    } else {
        // An error here is returned to the caller as a failure, whereas the same error inside
        // responder becomes a report with state 3.
        passo = c.avancar();
        if (!passo.ok()) return util::err(passo.error());
    }
    guardar(id, std::move(c), *passo);
    return std::pair<std::uint64_t, Passo>(id, std::move(*passo));
}

namespace {

// 3.4 to 3.6: the step made by the answer, or none when the machine goes on.
Res<std::optional<Passo>> julgar(Ciclo& c, const EmVoo& voo, std::uint32_t status,
                                 std::string_view corpo, std::string_view erro, std::int64_t agora,
                                 bool& recarregar) {
    using T = EmVoo::Tipo;
    // Wraps a request as a step. No request becomes no step, which tells the caller to let avancar
    // choose.
    auto passo_de = [](Res<std::optional<Pedido>> p) -> Res<std::optional<Passo>> {
        if (!p.ok()) return util::err(p.error());
        if (!*p) return std::optional<Passo>();
        Passo s;
        s.pedido = std::move(**p);
        return std::optional<Passo>(std::move(s));
    };
    // Handled before the refused-token test, so a rejected renewal can never trigger another
    // renewal. Its failures end the cycle: state 1 for no connection, 2 with sair set when the
    // login itself is refused, 3 for the rest.
    if (voo.tipo == T::Renovar) {
        auto r = ler(Acao::Renovar, status, corpo, erro, agora);
        if (!r.ok()) {
            const Falha& f = r.error();
            if (f.tipo == kSemConexao) return std::optional<Passo>(c.fim(1, f.mensagem));
            if (f.tipo == kLogin) {
                Passo s = c.fim(2, f.mensagem);
                s.sair = true;
                return std::optional<Passo>(std::move(s));
            }
            return std::optional<Passo>(c.fim(3, f.mensagem));
        }
        if (r->tipo != Resultado::Tipo::Sessao) {
            return std::optional<Passo>(c.fim(3, "renovação sem sessão"));
        }
        // Must be replaced before voar or avancar runs, so that the requests they build see the
        // renewed session.
        c.sessao = r->sessao;
        Res<std::optional<Passo>> s = std::optional<Passo>();
        // The refused exchange is built again from its description rather than resent as it was.
        // It is taken out of repetir first so that it is repeated only once.
        if (c.repetir) {
            EmVoo de_novo = std::move(*c.repetir);
            c.repetir.reset();
            s = passo_de(c.voar(std::move(de_novo)));
            if (!s.ok()) return s;
        }
        // Either there was nothing to repeat or the repeated exchange yielded no request. The
        // resulting step, from here or from the repeat, carries the new session text.
        if (!*s) {
            auto a = c.avancar();
            if (!a.ok()) return util::err(a.error());
            s = std::optional<Passo>(std::move(*a));
        }
        (*s)->nova_sessao = c.sessao.texto();
        return s;
    }
    if (token_recusado(status, corpo)) {
        // A second refusal after a renewal ends the cycle, which prevents an endless loop of
        // renewing and resending.
        if (c.renovado) {
            return std::optional<Passo>(
                c.fim(3, "a nuvem recusou o acesso mesmo com o login renovado"));
        }
        c.renovado = true;
        c.repetir = voo;
        return passo_de(c.voar(EmVoo{T::Renovar, {}, {}}));
    }
    const bool ok = sucesso(status);
    switch (voo.tipo) {
        case T::Subir: {
            // A conflict, or a 400 whose text says the object is a duplicate or already exists,
            // means the file is already stored, so it counts as uploaded. The text is lowercased
            // first to match any capitalisation.
            bool aceito = ok || status == 409;
            if (!aceito && status == 400) {
                const std::string t = minusculas(lossy(corpo));
                aceito = t.find("duplicate") != std::string::npos ||
                         t.find("already exists") != std::string::npos;
            }
            // Ends the cycle instead of skipping the file, because the waiting batch contains the
            // record that names it. The message uses the recorded name, or the id when there is no
            // record.
            if (!aceito) {
                auto l = linha_arquivo(c.pasta, voo.id);
                return std::optional<Passo>(
                    c.fim(3, "o arquivo " + (l ? l->nome : voo.id) +
                                 " não subiu: " + falha_http(status, corpo, erro).mensagem));
            }
            break;
        }
        case T::Enviar: {
            if (!ok)
                return std::optional<Passo>(c.fim(3, falha_http(status, corpo, erro).mensagem));
            // Clearing itens and lote lets phase 0 build the next batch. The changes are counted
            // as sent before the local confirmation, so they stay in the report even if the
            // database write then fails.
            std::vector<Item> itens = std::move(c.itens);
            c.itens.clear();
            c.lote.reset();
            c.enviados = somar(c.enviados, itens.size());
            auto r = disco::com(c.pasta, [&](banco::Banco& b) {
                std::vector<banco::Entrada> es;
                for (const Item& i : itens) {
                    // Each change is confirmed with the seq it had when the batch was built, not
                    // with a value read now.
                    if (auto e = b.confirmar(i.colecao, i.id, i.seq)) es.push_back(std::move(*e));
                }
                return banco::Res<Feito<bool>>(Feito<bool>{true, std::move(es)});
            });
            if (!r.ok()) return std::optional<Passo>(c.fim(3, erro_banco(r.error()).mensagem));
            break;
        }
        case T::Conferir: {
            Conferencia k;
            // A failed check leaves both lists empty: nothing is deleted or uploaded in phase 1,
            // and the cycle goes on to receiving.
            if (ok) k = ler_conferencia(corpo);
            c.apagar = std::move(k.apagar);
            c.subir = std::move(k.faltam);
            break;
        }
        case T::Apagar:
            // A refused deletion does not stop the cycle. The whole request is counted, so one
            // failure with 100 ids adds 100.
            if (!ok) c.nao_apagados = somar(c.nao_apagados, voo.ids.size());
            break;
        case T::Receber: {
            if (!ok)
                return std::optional<Passo>(c.fim(3, falha_http(status, corpo, erro).mensagem));
            auto pagina = banco::nuvem::ler_recebido(lossy(corpo));
            if (!pagina.ok()) {
                return std::optional<Passo>(c.fim(3, erro_banco(pagina.error()).mensagem));
            }
            // A server that keeps saying "more" without moving on would hold the cycle in this
            // phase for ever: a further page must start past the cursor this one started from.
            std::int64_t antes = 0;
            auto r = disco::com(c.pasta, [&](banco::Banco& b) {
                // Read before aplicar and within the same database operation, so the comparison
                // below uses the position from before this page.
                antes = banco::nuvem::cursor(b);
                auto [n, es] = banco::nuvem::aplicar(b, *pagina);
                return banco::Res<Feito<std::uint32_t>>(Feito<std::uint32_t>{n, std::move(es)});
            });
            if (!r.ok()) return std::optional<Passo>(c.fim(3, erro_banco(r.error()).mensagem));
            c.recebidos = somar(c.recebidos, *r);
            c.ilegiveis = somar(c.ilegiveis, pagina->ilegiveis.size());
            if (*r > 0) recarregar = true;
            if (!pagina->mais) {
                // Otherwise the phase stays at 2 and avancar asks for the next page.
                c.fase = 3;
            } else if (pagina->ate <= antes) {
                // With the cursor at 500, a page ending at 500 that promises more stops here,
                // while one ending at 700 continues. The page has already been applied, so the
                // final step must still carry recarregar.
                Passo s = c.fim(3, Falha::resposta("mais páginas sem avançar").mensagem);
                s.recarregar = recarregar;
                return std::optional<Passo>(std::move(s));
            }
            break;
        }
        case T::Baixar: {
            bool feito = false;
            // The id is the SHA-256 of the file's content in hex, so a truncated or altered body
            // does not match and is never written. A mismatch, an HTTP error or a failed write
            // just adds to faltando, and the next download follows.
            if (ok && banco::sha256::hex(corpo) == voo.id) feito = c.gravar(voo.id, corpo).ok();
            if (feito) {
                c.baixados = somar(c.baixados, 1);
                recarregar = true;
            } else {
                c.faltando = somar(c.faltando, 1);
            }
            break;
        }
        // Already handled above; present so that the switch covers every kind.
        case T::Renovar:
            break;
    }
    return std::optional<Passo>();
}

}  // namespace

Res<Passo> responder(std::uint64_t id, std::uint32_t status, std::string_view corpo,
                     std::string_view erro, std::int64_t agora) {
    // The cycle is taken out under the lock and worked on without it, so database work does not
    // block other cycles. A second answer for the same id arriving meanwhile finds no entry and
    // fails as unknown.
    std::optional<Ciclo> tirado;
    {
        std::lock_guard<std::mutex> g(trava_ciclos());
        auto it = ciclos().find(id);
        if (it != ciclos().end()) {
            tirado = std::move(it->second);
            ciclos().erase(it);
        }
    }
    if (!tirado) return falha(kResposta, "ciclo de sincronização desconhecido");
    Ciclo& c = *tirado;
    Passo passo;
    // Moved to a local so that julgar can start a new exchange on the cycle while still reading
    // the answered one. A cycle with nothing in flight ends with state 3.
    std::optional<EmVoo> voo = std::move(c.em_voo);
    c.em_voo.reset();
    if (!voo) {
        passo = c.fim(3, "resposta sem pedido");
    } else if (sem_rede(status)) {
        passo = c.fim(1, falha_http(status, corpo, erro).mensagem);
    } else {
        // Set by julgar when remote changes were applied or a file was saved. It is copied to the
        // step below because avancar knows nothing of it.
        bool recarregar = false;
        auto j = julgar(c, *voo, status, corpo, erro, agora, recarregar);
        if (!j.ok()) {
            passo = c.fim(3, j.error().mensagem);
        } else if (*j) {
            passo = std::move(**j);
        } else {
            auto a = c.avancar();
            if (!a.ok()) {
                passo = c.fim(3, a.error().mensagem);
            } else {
                passo = std::move(*a);
                passo.recarregar = recarregar;
            }
        }
    }
    guardar(id, std::move(c), passo);
    return passo;
}

}  // namespace nucleo::conta::ciclo
