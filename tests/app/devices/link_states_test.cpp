// Link failures and states: every user text, which failures may be retried, and the titles.
#include <gtest/gtest.h>

#include "../qt_print.h"
#include "devices/ConnectionStatus.h"
#include "devices/DashError.h"
#include "devices/DeviceState.h"

using namespace zavora;

TEST(DashError, EachCaseReadsItsText) {
    struct Case {
        DashError error;
        const char* text;
        bool retryable;
    };
    // The flag says whether trying again is allowed. Dropped or garbled links may be retried. A
    // stalled download or a listing timeout may not, even though a plain timeout may, so the flag
    // cannot be guessed from the wording. An empty detail keeps its prefix and the trailing space.
    const Case cases[] = {
        {DashError::connectionFailed("recusada"), "Falha de conexão: recusada", true},
        {DashError::connectionFailed(""), "Falha de conexão: ", true},
        {DashError::protocolError("quadro"), "Erro de protocolo: quadro", true},
        {DashError::fileNotFound("a.xrz"), "Arquivo não encontrado: a.xrz", false},
        {DashError::invalidFileName("../x"), "Nome de arquivo inválido: ../x", false},
        {DashError::decompressionFailed("fim"), "Falha ao descomprimir: fim", false},
        {DashError::notSupported("apagar"), "Não suportado: apagar", false},
        {DashError::downloadStalled(15),
         "O MyChron parou de responder durante o download (15 s sem dados). Tente de novo.", false},
        {DashError::timeout(), "Tempo esgotado esperando o dash.", true},
        {DashError::connectionClosed(), "Conexão encerrada pelo dash.", true},
        {DashError::handshakeFailed(),
         "O dash não respondeu ao handshake (talvez precise ser religado).", true},
        {DashError::badChecksum(), "Checksum inválido.", true},
        {DashError::recording(), "O dash está gravando; download adiado.", false},
        {DashError::recordingStateUnknown(), "Não foi possível confirmar que o dash está parado.",
         false},
        {DashError::localNetworkDenied(),
         "Permita o acesso à rede local para o Velmora nas configurações de firewall do sistema.",
         false},
        {DashError::downloadTooLong(), "O download demorou demais. Tente de novo.", false},
        {DashError::listingTimeout(),
         "O MyChron não respondeu ao listar as sessões. Confira o Wi-Fi e tente de novo.", false},
        {DashError::notFound(),
         "Nenhum MyChron encontrado na rede. Ligue o painel e confira o Wi-Fi.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
        // what() must give the same UTF-8 text as the description, through a pointer that stays
        // valid while the error lives. Accents are compared byte by byte.
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(c.error.isRetryable(), c.retryable) << c.text;
    }
}

TEST(DashError, EqualWhenSameCaseAndSameValue) {
    EXPECT_EQ(DashError::downloadStalled(15), DashError::downloadStalled(15));
    // The value counts as part of the error: the same case with 15 and 16 seconds differs.
    EXPECT_FALSE(DashError::downloadStalled(15) == DashError::downloadStalled(16));
    // The reverse check: the same text under two cases is not equal. The next line does so for two
    // cases without a value.
    EXPECT_FALSE(DashError::fileNotFound("a") == DashError::invalidFileName("a"));
    EXPECT_FALSE(DashError::timeout() == DashError::listingTimeout());
}

TEST(DashError, IsThrownAndCaughtAsAnException) {
    try {
        // Caught by its base class below, which works only while DashError derives publicly from
        // std::exception and keeps its text there.
        throw DashError::recording();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "O dash está gravando; download adiado.");
    }
}

TEST(ConnectionStatus, TitlesReadBackAndOthersDoNot) {
    const char* titles[] = {"Conectado", "Offline", "Baixando", "Reiniciar dash"};
    // Paired by position with the titles above, so both lists must change together.
    const ConnectionStatus::Case cases[] = {ConnectionStatus::connected, ConnectionStatus::offline,
                                            ConnectionStatus::downloading,
                                            ConnectionStatus::needsRestart};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ConnectionStatus(cases[i]).rawValue(), titles[i]);
        EXPECT_EQ(ConnectionStatus::fromRaw(titles[i]), cases[i]);
    }
    // The lower-case form is refused: a title has to match exactly.
    EXPECT_FALSE(ConnectionStatus::fromRaw("conectado").has_value());
}

TEST(DeviceState, TitlesInOrderWithTheEllipsisCharacter) {
    // Given in the order of allCases. The first two end in the single ellipsis character, not in
    // three dots.
    const char* titles[] = {"Procurando…", "Conectando…", "Conectado",
                            "Baixando",    "Concluído",   "Offline"};
    const auto all = DeviceState::allCases();
    // An assertion and not an expectation, because the loop indexes the six titles by the size of
    // this list.
    ASSERT_EQ(all.size(), 6u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(DeviceState::fromRaw(QString::fromUtf8(titles[i])), all[i]);
    }
    EXPECT_EQ(DeviceState::fromRaw(QStringLiteral("Procurando…")), DeviceState::searching);
    // Three separate dots are other characters than the one ellipsis, so this text names no state.
    EXPECT_FALSE(DeviceState::fromRaw(QStringLiteral("Procurando...")).has_value());
}
