// The shell and entry states velmora-telas must draw: each sign-in step plain, offline and with an
// error, the notice and information variants, every welcome state, every settings section, the
// demo window and the sign-in window.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>

// Asks the picture program for its --list output under six filter words and looks up each expected
// file name in it. The expected names are put together from short tables of steps, variants and
// sections. The check runs one way: a missing state fails, while an extra listed one passes.
TEST(Telas, EveryShellAndEntryStateIsListed) {
    QProcess p;
    p.start(QStringLiteral(VELMORA_TELAS_PROGRAM),
            {QStringLiteral("--list"), QStringLiteral("entrada"), QStringLiteral("boas-vindas"),
             QStringLiteral("configuracao"), QStringLiteral("janela"), QStringLiteral("inicio"),
             QStringLiteral("preferencias")});
    // Waiting for the exit comes first, so that the output read below is complete.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList names =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QSet<QString> listed(names.begin(), names.end());
    QStringList expected;
    for (const char* step :
         {"entrar", "codigo-email", "codigo-digitos", "criar-conta", "confirmar-email",
          "recuperar-1-email", "recuperar-2-codigo", "recuperar-3-senha"}) {
        // Eight steps by three variants give 24 names; the empty variant is the plain step, as in
        // "entrada.entrar" beside "entrada.entrar-offline".
        for (const char* variant : {"", "-offline", "-erro"})
            expected << QStringLiteral("entrada.%1%2").arg(step, variant);
    }
    expected << "entrada.entrar-aviso"
             << "entrada.entrar-informacao";
    for (const char* s : {"buscando", "trazendo", "completo", "falhou", "sem-conexao"})
        expected << QStringLiteral("boas-vindas.%1").arg(s);
    for (const char* s : {"appearance", "account", "download", "files", "about"})
        expected << QStringLiteral("configuracao.%1").arg(s);
    expected << "janela.demonstracao"
             << "janela.entrar"
             << "inicio.setup"
             << "inicio.vendo-outra-conta"
             << "preferencias.janela";
    // The 41 states are each looked up in both appearances, 82 files in all.
    for (const QString& name : expected) {
        EXPECT_TRUE(listed.contains(name + ".claro.png")) << name.toStdString();
        EXPECT_TRUE(listed.contains(name + ".escuro.png")) << name.toStdString();
    }
}
