// Administrator procedures ("/rest/v1/rpc/admin_…") and server functions ("/functions/v1/").
// Every administrator call needs an account whose role is "admin" and an access token that
// passed the second factor; otherwise it is refused with 403 and code 42501 and a Portuguese
// message, which the application shows as is. Each call that runs writes one audit row in the
// same transaction as its effect.
//
// The application-wide settings are read by every installed app, so their values are checked
// here: an empty value removes the setting (it falls back to its default), the notice colour is
// one of the names the apps know, the minimum version is numbers separated by dots (a typo there
// would stop syncing everywhere), sign-up is "convite" or "aberto" and the plan spaces whole
// megabytes. A plan's end date is a calendar date "AAAA-MM-DD" not yet past, or null for none:
// it is shown to the account's owner and in the console, so a mistyped one must not be stored. A
// refusal is a 400 whose message says what the field takes.
//
// An account row also says whether its owner ever confirmed the e-mail ("confirmado"): an account
// that signed up and never typed its code cannot sign in yet. An invitation is a message queued for
// the address (in the outbox, the same mail path as the codes) in the transaction that records it,
// so the list never holds an invitation whose message was not queued; a message the mail command
// keeps refusing is given up with the outbox's week. Inviting an address again queues the message
// again while the invitation is unused.
#include "interno.hpp"

namespace velmora::servidor {

namespace {

const char* const kChavesConfig[] = {"aviso_texto", "aviso_cor",        "versao_minima",
                                     "cadastro",    "limite_gratis_mb", "limite_pro_mb"};

std::optional<Chamador> administrador(Estado& e, pqxx::work& w, const Pedido& req,
                                      Resposta& res) {
    auto c = autenticar(e, w, req, res);
    if (!c) return std::nullopt;
    auto r = w.exec_params("SELECT papel FROM contas WHERE id = $1", c->conta);
    if (r.empty() || r[0][0].as<std::string>() != "admin") {
        erro_rest(res, 403, "42501", "só administradores podem fazer isso");
        return std::nullopt;
    }
    if (c->aal < 2) {
        erro_rest(res, 403, "42501", "confirme a segunda etapa de login para usar a administração");
        return std::nullopt;
    }
    return c;
}

void auditar(pqxx::work& w, const Chamador& admin, const std::string& acao,
             const std::string& conta, const std::string& detalhe = "{}") {
    const char* alvo = conta.empty() ? nullptr : conta.c_str();
    w.exec_params(
        "INSERT INTO auditoria(admin, admin_email, acao, conta, conta_email, detalhe) "
        "VALUES ($1, (SELECT email FROM contas WHERE id = $1), $2, $3::uuid, "
        "(SELECT email FROM contas WHERE id = $3::uuid), $4::jsonb)",
        admin.conta, acao, alvo, detalhe);
}

// The "conta" of the body: a known account id; otherwise an error is written.
std::optional<std::string> conta_alvo(pqxx::work& w, const json::Valor& b, Resposta& res) {
    std::string conta = b.texto("conta").value_or("");
    for (char& ch : conta)
        if (ch >= 'A' && ch <= 'F') ch = char(ch - 'A' + 'a');
    if (!e_uuid(conta)) {
        erro_rest(res, 400, "P0001", "conta inválida");
        return std::nullopt;
    }
    if (w.exec_params("SELECT 1 FROM contas WHERE id = $1", conta).empty()) {
        erro_rest(res, 404, "P0002", "conta não encontrada");
        return std::nullopt;
    }
    return conta;
}

// One account as the console lists it: the profile columns of conta_admin_json and whether the
// e-mail was confirmed.
const char* const kContaAdmin =
    "(conta_admin_json(c.id)::jsonb || jsonb_build_object('confirmado', c.confirmado))";

const char* const kConviteAssunto = "Velmora: você recebeu um convite";
const char* const kConviteCorpo =
    "Você foi convidado para o Velmora, o app de telemetria de kart.\n"
    "Para criar a sua conta, abra o Velmora, escolha \"Criar conta\" e use este e-mail.\n"
    "Se não esperava este convite, ignore esta mensagem.";

std::string lista(pqxx::work& w, const std::string& sql) {
    return w.exec(sql)[0][0].as<std::string>();
}

bool so_digitos(std::string_view s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Numbers separated by single dots ("1", "1.4.2"), each one fitting 64 bits.
bool versao_ok(std::string_view v) {
    if (v.size() > 64) return false;
    while (true) {
        size_t p = v.find('.');
        if (!so_digitos(v.substr(0, p), 18)) return false;
        if (p == std::string_view::npos) return true;
        v.remove_prefix(p + 1);
    }
}

// The days since 1970-01-01 of a calendar date written "AAAA-MM-DD" (the form the plan's end
// date is stored in), or nothing for any other text or a day the month does not have.
std::optional<std::int64_t> dia_da_data(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !so_digitos(t.substr(0, 4), 4) ||
        !so_digitos(t.substr(5, 2), 2) || !so_digitos(t.substr(8, 2), 2))
        return std::nullopt;
    const auto num = [&](size_t p, size_t n) {
        std::int64_t v = 0;
        for (size_t i = p; i < p + n; ++i) v = v * 10 + (t[i] - '0');
        return v;
    };
    const std::int64_t ano = num(0, 4), mes = num(5, 2), dia = num(8, 2);
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    const int dias_do_mes[] = {31, bissexto ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (ano < 1 || mes < 1 || mes > 12 || dia < 1 || dia > dias_do_mes[mes - 1])
        return std::nullopt;
    // Days from civil (proleptic Gregorian), the year counted from March.
    const std::int64_t a = mes <= 2 ? ano - 1 : ano;
    const std::int64_t era = a / 400;
    const std::int64_t ano_da_era = a - era * 400;
    const std::int64_t dia_do_ano = (153 * (mes > 2 ? mes - 3 : mes + 9) + 2) / 5 + dia - 1;
    const std::int64_t dia_da_era =
        ano_da_era * 365 + ano_da_era / 4 - ano_da_era / 100 + dia_do_ano;
    return era * 146097 + dia_da_era - 719468;
}

// Why the "ate" of a plan change is refused, or nullptr when it is absent, null or a date from
// yesterday on (a day of slack: the administrator's day may still be the server's yesterday).
const char* recusa_fim_do_plano(const json::Valor* ate, std::int64_t agora) {
    if (!ate || ate->e_nulo()) return nullptr;
    const auto dia = ate->e_texto() ? dia_da_data(ate->s) : std::nullopt;
    if (!dia) return "data final do plano inválida: use AAAA-MM-DD";
    if (*dia < agora / 86400 - 1) return "a data final do plano já passou";
    return nullptr;
}

// Why a non-empty value is refused for the key, or nullptr when it is accepted.
const char* recusa_config(const std::string& chave, const std::string& valor) {
    if (chave == "aviso_cor" && valor != "laranja" && valor != "vermelho" && valor != "cinza")
        return "a cor do aviso tem de ser laranja, vermelho ou cinza";
    if (chave == "versao_minima" && !versao_ok(valor))
        return "a versão mínima tem de ser números separados por pontos, como 1.4.2";
    if (chave == "cadastro" && valor != "convite" && valor != "aberto")
        return "o cadastro tem de ser convite ou aberto";
    if ((chave == "limite_gratis_mb" || chave == "limite_pro_mb") && !so_digitos(valor, 9))
        return "o espaço do plano tem de ser um número inteiro de MB";
    size_t caracteres = 0;  // UTF-8: every byte but the continuation ones
    for (unsigned char c : valor) caracteres += (c & 0xC0) != 0x80;
    if (chave == "aviso_texto" && caracteres > 2000)
        return "o aviso geral pode ter no máximo 2000 caracteres";
    return nullptr;
}

// One administrator procedure; the caller already passed the administrator check.
void procedimento(Estado& e, pqxx::work& w, const Chamador& a, const std::string& nome,
                  const json::Valor& b, const Pedido& req, Resposta& res) {
    if (nome == "admin_usuarios" || nome == "admin_contas") {
        std::string l = lista(w, std::string("SELECT coalesce(json_agg(") + kContaAdmin +
                                     " ORDER BY c.criado, c.id), '[]'::json)::text FROM contas c");
        auditar(w, a, "listar_usuarios", "");
        w.commit();
        return responder(res, 200, l);
    }
    if (nome == "admin_usuario") {
        auto conta = conta_alvo(w, b, res);
        if (!conta) return;
        auto r = w.exec_params(
            std::string("SELECT ") + kContaAdmin + "::text FROM contas c WHERE c.id = $1", *conta);
        auditar(w, a, "ver_usuario", *conta);
        w.commit();
        return responder(res, 200, r[0][0].as<std::string>());
    }
    if (nome == "admin_definir_plano") {
        auto conta = conta_alvo(w, b, res);
        if (!conta) return;
        std::string plano = b.texto("plano").value_or("");
        if (plano != "gratis" && plano != "pro")
            return erro_rest(res, 400, "P0001", "plano desconhecido: use gratis ou pro");
        if (const char* motivo = recusa_fim_do_plano(b.campo("ate"), e.agora()))
            return erro_rest(res, 400, "P0001", motivo);
        auto ate = b.texto("ate");
        w.exec_params("UPDATE contas SET plano = $2, plano_ate = $3 WHERE id = $1", *conta, plano,
                      ate ? ate->c_str() : nullptr);
        auditar(w, a, "definir_plano", *conta,
                "{\"plano\":" + json::texto(plano) +
                    ",\"ate\":" + (ate ? json::texto(*ate) : std::string("null")) + "}");
        w.commit();
        return responder(res, 200, "{}");
    }
    if (nome == "admin_definir_papel") {
        auto conta = conta_alvo(w, b, res);
        if (!conta) return;
        std::string papel = b.texto("papel").value_or("");
        if (papel != "usuario" && papel != "admin")
            return erro_rest(res, 400, "P0001", "papel desconhecido: use usuario ou admin");
        // The last word on one's own role is another administrator's: an administrator who
        // dropped their own by mistake could not take it back.
        if (*conta == a.conta && papel != "admin")
            return erro_rest(res, 400, "P0001",
                             "você não pode tirar o seu próprio papel de administrador");
        w.exec_params("UPDATE contas SET papel = $2 WHERE id = $1", *conta, papel);
        auditar(w, a, "definir_papel", *conta, "{\"papel\":" + json::texto(papel) + "}");
        w.commit();
        return responder(res, 200, "{}");
    }
    if (nome == "admin_config_salvar") {
        std::string chave = b.texto("chave").value_or("");
        auto valor = b.texto("valor");
        bool conhecida = false;
        for (const char* k : kChavesConfig) conhecida |= chave == k;
        if (!conhecida) return erro_rest(res, 400, "P0001", "chave de configuração desconhecida");
        if (!valor) return erro_rest(res, 400, "P0001", "valor inválido para " + chave);
        if (const char* motivo = valor->empty() ? nullptr : recusa_config(chave, *valor))
            return erro_rest(res, 400, "P0001", motivo);
        if (valor->empty())
            w.exec_params("DELETE FROM config WHERE chave = $1", chave);
        else
            w.exec_params(
                "INSERT INTO config(chave, valor) VALUES ($1, $2) "
                "ON CONFLICT (chave) DO UPDATE SET valor = excluded.valor",
                chave, *valor);
        auditar(w, a, "config_salvar", "",
                "{\"chave\":" + json::texto(chave) + ",\"valor\":" + json::texto(*valor) + "}");
        w.commit();
        return responder(res, 200, "{}");
    }
    if (nome == "admin_auditoria_ler") {
        const json::Valor* l = b.campo("limite");
        std::int64_t limite =
            std::clamp<std::int64_t>(l && l->inteiro() ? *l->inteiro() : 200, 1, 1000);
        std::optional<std::string> conta;
        if (const json::Valor* c = b.campo("conta"); c && !c->e_nulo()) {
            conta = conta_alvo(w, b, res);
            if (!conta) return;
        }
        auto r = w.exec_params(
            "SELECT coalesce(json_agg(json_build_object('id', id, 'em', iso(em), 'admin_email', "
            "admin_email, 'acao', acao, 'conta', conta, 'conta_email', conta_email, 'detalhe', "
            "detalhe) ORDER BY id DESC), '[]'::json)::text FROM (SELECT * FROM auditoria WHERE "
            "$1::uuid IS NULL OR conta = $1::uuid ORDER BY id DESC LIMIT $2) t",
            conta ? conta->c_str() : nullptr, limite);
        auditar(w, a, "ler_auditoria", conta.value_or(""));
        w.commit();
        return responder(res, 200, r[0][0].as<std::string>());
    }
    if (nome == "admin_convites") {
        std::string l = lista(w,
                              "SELECT coalesce(json_agg(json_build_object('email', email, "
                              "'criado', iso(criado), 'usado', iso(usado)) ORDER BY criado, "
                              "email), '[]'::json)::text FROM convites");
        auditar(w, a, "listar_convites", "");
        w.commit();
        return responder(res, 200, l);
    }
    if (nome == "admin_convidar" || nome == "admin_convite_cancelar") {
        std::string email = normalizar_email(b.texto("email").value_or(""));
        bool convidar = nome == "admin_convidar";
        // An invitation is only worth the address sign-up would accept; cancelling takes any
        // address an invitation may hold.
        if (convidar ? !email_valido(email)
                     : email.find('@') == std::string::npos || email.size() > 254)
            return erro_rest(res, 400, "P0001", "e-mail inválido");
        if (convidar) {
            if (!w.exec_params("SELECT 1 FROM contas WHERE email = $1 AND confirmado", email)
                     .empty())
                return erro_rest(res, 400, "P0001", "já existe uma conta com esse e-mail");
            // A new invitation, or one not used yet sent again (its date is the last sending).
            auto r = w.exec_params(
                "INSERT INTO convites(email) VALUES ($1) ON CONFLICT (email) DO UPDATE SET "
                "criado = now() WHERE convites.usado IS NULL RETURNING 1",
                email);
            if (r.empty()) return erro_rest(res, 400, "P0001", "esse convite já foi usado");
            enviar_correio(e, w, email, kConviteAssunto, kConviteCorpo);
        } else {
            w.exec_params("DELETE FROM convites WHERE email = $1", email);
        }
        auditar(w, a, convidar ? "convidar" : "convite_cancelar", "",
                "{\"email\":" + json::texto(email) + "}");
        w.commit();
        return responder(res, 200, "{}");
    }
    if (nome == "admin_registros") {
        auto conta = conta_alvo(w, b, res);
        if (!conta) return;
        const json::Valor* d = b.campo("desde");
        const json::Valor* l = b.campo("limite");
        std::int64_t desde = d && d->inteiro() ? *d->inteiro() : 0;
        std::int64_t limite =
            std::clamp<std::int64_t>(l && l->inteiro() ? *l->inteiro() : 500, 1, 1000);
        std::string p = pagina_json(w, *conta, desde, limite);
        auditar(w, a, "ler_registros", *conta, "{\"desde\":" + std::to_string(desde) + "}");
        w.commit();
        return responder(res, 200, p);
    }
    (void)req;
    erro_rest(res, 404, "PGRST202", "função desconhecida: " + nome);
}

void funcao_admin(Estado& e, const std::string& nome, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto a = administrador(e, w, req, res);
        if (!a) return;
        auto b = corpo_objeto(req, res);
        if (!b) return;
        auto conta = conta_alvo(w, *b, res);
        if (!conta) return;
        if (nome == "admin-conta") {
            std::string acao = b->texto("acao").value_or("");
            if (acao != "desativar" && acao != "reativar")
                return erro_rest(res, 400, "P0001", "ação desconhecida: use desativar ou reativar");
            bool desativar = acao == "desativar";
            if (desativar && *conta == a->conta)
                return erro_rest(res, 400, "P0001", "você não pode desativar a sua própria conta");
            w.exec_params("UPDATE contas SET desativado = $2 WHERE id = $1", *conta,
                          desativar ? "true" : "false");
            if (desativar)
                w.exec_params("UPDATE sessoes SET encerrada = true WHERE conta = $1", *conta);
            auditar(w, *a, acao, *conta);
            w.commit();
            return responder(res, 200, "{\"ok\":true}");
        }
        std::string sha = b->texto("sha").value_or("");
        if (!e_sha(sha)) return erro_rest(res, 400, "P0001", "arquivo inválido");
        if (w.exec_params("SELECT 1 FROM objetos WHERE conta = $1 AND sha = $2", *conta, sha)
                .empty())
            return erro_rest(res, 404, "P0002", "arquivo não encontrado na nuvem");
        auditar(w, *a, "baixar_arquivo", *conta, "{\"sha\":" + json::texto(sha) + "}");
        w.commit();
        responder(res, 200,
                  "{\"url\":" + json::texto(endereco_assinado(e, req, *conta, sha)) + "}");
    });
}

}  // namespace

bool rpc_admin(Estado& e, const std::string& nome, const Pedido& req, Resposta& res) {
    static const char* const nomes[] = {
        "admin_usuarios",         "admin_contas",        "admin_usuario",
        "admin_definir_plano",    "admin_definir_papel", "admin_config_salvar",
        "admin_auditoria_ler",    "admin_convites",      "admin_convidar",
        "admin_convite_cancelar", "admin_registros"};
    bool conhecido = false;
    for (const char* n : nomes) conhecido |= nome == n;
    if (!conhecido) return false;
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto a = administrador(e, w, req, res);
        if (!a) return;
        auto b = corpo_objeto(req, res);
        if (!b) return;
        procedimento(e, w, *a, nome, *b, req, res);
    });
    return true;
}

void rotas_admin(Estado& e) {
    rota(e, "POST", "/functions/v1/*", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) {
             std::string nome = req.partes[0];
             if (nome == "excluir-conta") return excluir_conta(e, req, res);
             if (nome == "admin-conta" || nome == "admin-arquivo")
                 return funcao_admin(e, nome, req, res);
             erro_rest(res, 404, "NOT_FOUND", "função desconhecida: " + nome);
         });
}

}  // namespace velmora::servidor
