// The sync exchange: concurrent writers paged back without a gap, the merge rule of stamped
// fields, and batches that store everything or nothing.
#include <atomic>
#include <map>
#include <set>

#include "../comum/servidor_teste.hpp"

using namespace teste;

namespace {

// Drives the sync endpoints over HTTP: changes go in through sync_enviar in batches and come back
// through sync_receber in pages. A page answers with "ate", which becomes the next request's
// "desde", and "mais", which says whether to keep asking, so a full read is a loop over that
// cursor. The tests work on accounts made by conta_nova, and each request carries an access token.
// Where a page would not show the merged outcome directly, the registros table is read by SQL
// instead.
std::string lote(const std::vector<std::string>& mudancas) {
    std::string s = "{\"mudancas\":[";
    for (size_t i = 0; i < mudancas.size(); ++i) s += (i ? "," : "") + mudancas[i];
    return s + "]}";
}

// Asks for the changes after `desde`, so passing 0 reads from the start. The status check does not
// stop the caller: a refused request is still parsed and returned.
json::Valor pagina(const Login& l, long desde, long limite) {
    auto r =
        pedir("POST", "/rest/v1/rpc/sync_receber",
              "{\"desde\":" + std::to_string(desde) + ",\"limite\":" + std::to_string(limite) + "}",
              l.acesso);
    EXPECT_EQ(r.status, 200) << r.corpo;
    return r.json();
}

TEST(Paginas, DoisEscritoresConcorrentesVoltamInteirosEmOrdemComLimite7) {
    Login l = conta_nova("concorrente@kart.example");
    // A second session of the same account writes at the same time.
    auto outra = pedir("POST", "/auth/v1/token?grant_type=password",
                       R"({"email":"concorrente@kart.example","password":"senha123segura"})");
    Login l2 = ler_login(outra);
    ASSERT_FALSE(l2.acesso.empty());

    // Counts finished writers; the reader below uses it to know when an empty page can be final.
    std::atomic<int> prontos{0};
    // Sends 500 records in 50 batches of 10. Batch 3, item 4 gives n = 34: id "a34", created and
    // stamped 1034. The prefix keeps the two writers' ids apart. A failed status is only an EXPECT
    // because leaving early would skip the increment of `prontos` and the reader would wait
    // forever.
    auto escrever = [&](const Login& quem, const std::string& prefixo) {
        for (int b = 0; b < 50; ++b) {
            std::vector<std::string> m;
            for (int i = 0; i < 10; ++i) {
                int n = b * 10 + i;
                m.push_back(mudanca("voltas", prefixo + std::to_string(n), 1000 + n, "tempo",
                                    std::to_string(n), 1000 + n));
            }
            auto r = pedir("POST", "/rest/v1/rpc/sync_enviar", lote(m), quem.acesso);
            EXPECT_EQ(r.status, 200) << r.corpo;
        }
        ++prontos;
    };
    // The set finds missing records and the plain count finds repeated ones; both must reach 2 *
    // 50 * 10 = 1000.
    std::set<std::string> vistos;
    size_t total = 0;
    long cursor = 0;
    std::thread a(escrever, l, "a");
    std::thread b(escrever, l2, "b");
    // The reader pages while the writers commit; it stops only after both finished and a page
    // said there was nothing more.
    while (true) {
        // Read before the page is requested. Read afterwards, a last batch could commit between
        // the empty page and this check, and the loop would end with records unread.
        bool terminaram = prontos.load() == 2;
        auto p = pagina(l, cursor, 7);
        const auto* mud = p.campo("mudancas");
        ASSERT_NE(mud, nullptr);
        ASSERT_LE(mud->itens.size(), 7u);
        for (const auto& m : mud->itens) {
            vistos.insert(*m.texto("id"));
            ++total;
        }
        long ate = *p.campo("ate")->inteiro();
        // A page with items must move the cursor forward, or the same page would be read again; an
        // empty one must leave it in place, or changes committed later could be skipped.
        if (!mud->itens.empty()) {
            ASSERT_GT(ate, cursor);
        } else {
            ASSERT_EQ(ate, cursor);
        }
        cursor = ate;
        if (terminaram && mud->itens.empty() && !p.campo("mais")->logico) break;
    }
    a.join();
    b.join();
    EXPECT_EQ(vistos.size(), 1000u);
    EXPECT_EQ(total, 1000u);
}

TEST(Mesclagem, CampoComCarimboMaiorGanhaEEmpateVaiParaOTextoMaior) {
    Login l = conta_nova("mescla@kart.example");
    struct Caso {
        std::string local;
        long t_local;
        std::string remoto;
        long t_remoto;
        std::string fica;
    } casos[] = {
        {"1", 12, "2", 10, "1"},   // lower stamp ignored
        {"1", 12, "2", 12, "2"},   // equal stamp: greater text wins
        {"2", 12, "1", 12, "2"},   // equal stamp: smaller text loses
        {"9", 12, "10", 12, "9"},  // texts compare as bytes, not numbers
        {"1", 12, "0", 13, "0"},   // higher stamp wins
    };
    // Each case gets its own record, so a stamp left by one case cannot decide the next.
    int n = 0;
    for (const auto& c : casos) {
        std::string id = "r" + std::to_string(n++);
        ASSERT_EQ(pedir("POST", "/rest/v1/rpc/sync_enviar",
                        lote({mudanca("t", id, 10, "x", c.local, c.t_local)}), l.acesso)
                      .status,
                  200);
        ASSERT_EQ(pedir("POST", "/rest/v1/rpc/sync_enviar",
                        lote({mudanca("t", id, 10, "x", c.remoto, c.t_remoto)}), l.acesso)
                      .status,
                  200);
        // The local value was sent first and the remote one second, so the stored text shows the
        // merge and not just the last write. For "9" against "10" at stamp 12, the first byte
        // decides: '9' is above '1', and "9" stays.
        auto r = sql("SELECT campos->'x'->>'v' FROM registros WHERE id = $1", id);
        EXPECT_EQ(r[0][0].as<std::string>(), c.fica) << id;
    }
}

TEST(Mesclagem, ApagamentoMaiorFicaCriacaoMenorFicaERepeticaoNaoGeraMudanca) {
    Login l = conta_nova("apaga@kart.example");
    auto enviar = [&](const std::string& m) {
        auto r = pedir("POST", "/rest/v1/rpc/sync_enviar", lote({m}), l.acesso);
        EXPECT_EQ(r.status, 200) << r.corpo;
        return r.json();
    };
    enviar(mudanca("pistas", "p", 100, "nome", "\"A\"", 25));
    // Merges into the record above: the lower creation, 50, replaces 100, the deletion at 20 is
    // taken, and the name keeps stamp 25 because 15 is lower.
    enviar(mudanca("pistas", "p", 50, "nome", "\"A\"", 15, "20"));
    auto r =
        sql("SELECT criado, apagado, vivo(criado, apagado, campos) FROM registros "
            "WHERE id = 'p'");
    EXPECT_EQ(r[0][0].as<long>(), 50);
    EXPECT_EQ(r[0][1].as<long>(), 20);
    EXPECT_TRUE(r[0][2].as<bool>());  // field stamped 25 after the deletion at 20
    // The cursor after everything so far; a repeated change must not move it, or readers would
    // receive the record again.
    long antes = *pagina(l, 0, 100).campo("ate")->inteiro();
    auto repetido = enviar(mudanca("pistas", "p", 50, "nome", "\"A\"", 15, "20"));
    EXPECT_EQ(repetido.campo("gravadas")->inteiro(), 0);
    EXPECT_EQ(*pagina(l, 0, 100).campo("ate")->inteiro(), antes);
    // Deletion 30 beats 20 and now also passes the field stamped 25, so the record is no longer
    // alive.
    enviar(mudanca("pistas", "p", 50, "nome", "\"A\"", 15, "30"));
    EXPECT_FALSE(
        sql("SELECT vivo(criado, apagado, campos) FROM registros WHERE id = 'p'")[0][0].as<bool>());
}

TEST(Lote, UmaMudancaRuimNaoGravaNada) {
    Login l = conta_nova("lote@kart.example");
    // Two valid changes, already joined by a comma, placed ahead of the bad one: a server storing
    // item by item would have kept them before reaching the error.
    std::string bons = mudanca("pistas", "ok1", 1, "nome", "\"A\"", 2) + "," +
                       mudanca("pistas", "ok2", 1, "nome", "\"B\"", 2);
    // In order: creation as text, a numeric "v", no id, a fractional creation, and an item that is
    // a string.
    const std::string ruins[] = {
        R"({"c":"pistas","id":"x","criado":"1","apagado":null,"campos":{}})",
        R"({"c":"pistas","id":"x","criado":1,"apagado":null,"campos":{"n":{"v":1,"t":2}}})",
        R"({"c":"pistas","criado":1,"apagado":null,"campos":{}})",
        R"({"c":"pistas","id":"x","criado":1.5,"apagado":null,"campos":{}})",
        R"("não é objeto")",
    };
    for (const auto& ruim : ruins) {
        auto r = pedir("POST", "/rest/v1/rpc/sync_enviar",
                       "{\"mudancas\":[" + bons + "," + ruim + "]}", l.acesso);
        EXPECT_EQ(r.status, 400) << ruim;
        EXPECT_EQ(r.json().texto("code"), "22023");
    }
    // Checked once after all five refusals, since a single stored record from any of them would
    // show here.
    EXPECT_TRUE(pagina(l, 0, 100).campo("mudancas")->itens.empty());
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/sync_enviar", "{\"mudancas\":7}", l.acesso).status, 400);
}

// The value of field "n" of each record in a page, by id.
std::map<std::string, std::string> valores(const json::Valor& pagina) {
    std::map<std::string, std::string> out;
    for (const auto& m : pagina.campo("mudancas")->itens) {
        // A missing field or value reads as "?", so a comparison fails visibly instead of
        // dereferencing null.
        const json::Valor* n = m.campo("campos") ? m.campo("campos")->campo("n") : nullptr;
        out[m.texto("id").value_or("")] = n ? n->texto("v").value_or("?") : "?";
    }
    return out;
}

// Each account sees its own changes, and never another's, even under the same collection and id.
TEST(Paginas, UmaPaginaTemTetoDeBytes) {
    // Twenty records of nearly 1 MiB each: a page of up to 1,000 records used to hold them all.
    Login l = conta_nova("paginas-grandes@kart.example");
    const std::string grande(1000000, 'g');
    // Four batches of five, numbered in sending order: b = 2, i = 3 is "m13".
    for (int b = 0; b < 4; ++b) {
        std::vector<std::string> m;
        for (int i = 0; i < 5; ++i)
            m.push_back(mudanca("mapas", "m" + std::to_string(b * 5 + i), 1, "tracado", grande, 2));
        auto r = pedir("POST", "/rest/v1/rpc/sync_enviar", lote(m), l.acesso);
        ASSERT_EQ(r.status, 200) << r.corpo.substr(0, 200);
    }
    std::vector<std::string> ids;
    long desde = 0;
    int paginas = 0;
    // The bound of 30 ends the loop even if "mais" stays true.
    for (bool mais = true; mais && paginas < 30; ++paginas) {
        auto r = pedir("POST", "/rest/v1/rpc/sync_receber",
                       "{\"desde\":" + std::to_string(desde) + ",\"limite\":1000}", l.acesso);
        ASSERT_EQ(r.status, 200);
        // 9 MiB is 9,437,184 bytes, room for at most nine records of 1,000,000, so twenty need at
        // least three pages.
        EXPECT_LE(r.corpo.size(), size_t(9) << 20);
        auto v = r.json();
        EXPECT_GE(v.campo("mudancas")->itens.size(), 1u);
        for (const auto& m : v.campo("mudancas")->itens) ids.push_back(m.texto("id").value_or(""));
        desde = *v.campo("ate")->inteiro();
        mais = v.campo("mais")->logico;
    }
    EXPECT_GE(paginas, 3);
    ASSERT_EQ(ids.size(), 20u);
    // Pages cut by size must still return each record once, in the order sent.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ids[size_t(i)], "m" + std::to_string(i));
}

TEST(Paginas, ContasNaoVeemAsMudancasUmasDasOutras) {
    Login a = conta_nova("conta-a@kart.example");
    Login b = conta_nova("conta-b@kart.example");
    auto ra = pedir("POST", "/rest/v1/rpc/sync_enviar",
                    lote({mudanca("pistas", "so-de-a", 1, "n", "1", 2),
                          mudanca("pistas", "mesmo-id", 1, "n", "de a", 2)}),
                    a.acesso);
    ASSERT_EQ(ra.status, 200) << ra.corpo;
    auto rb = pedir("POST", "/rest/v1/rpc/sync_enviar",
                    lote({mudanca("pistas", "mesmo-id", 1, "n", "de b", 3)}), b.acesso);
    ASSERT_EQ(rb.status, 200) << rb.corpo;

    // Both accounts wrote "mesmo-id", with stamps 2 and 3. If they shared one record, the higher
    // stamp would win and both would read "de b".
    const auto de_a = valores(pagina(a, 0, 100));
    const auto de_b = valores(pagina(b, 0, 100));
    EXPECT_EQ(de_a, (std::map<std::string, std::string>{{"mesmo-id", "de a"}, {"so-de-a", "1"}}));
    EXPECT_EQ(de_b, (std::map<std::string, std::string>{{"mesmo-id", "de b"}}));
}

TEST(Paginas, SemLoginOuComTokenAlteradoRespondem401) {
    Login l = conta_nova("token@kart.example");
    std::string alterado = l.acesso;
    // Swaps one character for a different one, whatever it was, and keeps the length.
    alterado[alterado.size() / 2] = alterado[alterado.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/sync_receber", "{}", alterado).status, 401);
    EXPECT_EQ(pedir("POST", "/rest/v1/rpc/sync_receber", "{}").status, 401);
}

}  // namespace
