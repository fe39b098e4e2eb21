// The dialogs of a user-initiated update check: the result, the question before a download, and
// what a second request hears while a check runs.
#include <QCoroSignal>
#include <QMessageBox>

#include "Atualizador.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Runs one user-initiated check as a coroutine: it fetches the offer, asks the user, downloads on
// Yes and reports the outcome in message boxes that delete themselves. `checkInteractively` is the
// entry and refuses a second run while `m_running` is set, showing `m_doing` instead.
// `interactive` sets both and resets the flag on every exit. It holds the hook and the window by
// guarded pointers, because either may be destroyed while it is suspended.
void tell(QWidget* window, QMessageBox::Icon icon, const QString& text) {
    auto* box = new QMessageBox(icon, QStringLiteral("Atualizações"), text, QMessageBox::Ok, window);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace

void Atualizador::checkInteractively(QWidget* window) {
    if (!m_config) return;
    if (m_running) {
        tell(window, QMessageBox::Information,
             m_doing + QStringLiteral(" O resultado aparece assim que terminar."));
        return;
    }
    // A QCoro task starts running at once, so `m_running` is already set when control first comes
    // back here.
    interactive(this, window);
}

QCoro::Task<> Atualizador::interactive(QPointer<Atualizador> self, QPointer<QWidget> window) {
    if (!self) co_return;
    self->m_running = true;
    self->m_doing = QStringLiteral("Procurando atualizações…");
    // However the check ends, the next one may run.
    struct Ending {
        QPointer<Atualizador> hook;
        ~Ending() {
            if (hook) hook->m_running = false;
        }
    } ending{self};
    try {
        const std::optional<UpdateOffer> offer = co_await self->fetchOffer();
        // The hook may have been destroyed during the wait; `self` is tested again before its
        // members are used.
        if (!self) co_return;
        if (!offer) {
            tell(window, QMessageBox::Information, QStringLiteral("O Velmora está atualizado."));
        } else {
            auto* ask = new QMessageBox(
                QMessageBox::Question, QStringLiteral("Atualizações"),
                QStringLiteral("A versão ") + offer->version +
                    QStringLiteral(" do Velmora está disponível. Baixar e instalar agora?"),
                QMessageBox::Yes | QMessageBox::Cancel, window);
            // The text carries a version taken from the feed, so it is shown literally and not as
            // markup.
            ask->setTextFormat(Qt::PlainText);
            // Pressing Enter without reading declines the download.
            ask->setDefaultButton(QMessageBox::Cancel);
            ask->setAttribute(Qt::WA_DeleteOnClose);
            auto answered = qCoro(ask, &QDialog::finished);
            self->m_doing = QStringLiteral("A versão ") + offer->version +
                            QStringLiteral(" está esperando sua resposta.");
            ask->open();
            // `open()` does not block; the coroutine waits here for the box to finish. Any answer
            // but Yes ends the check without a further message.
            const int answer = co_await answered;
            if (self && answer == QMessageBox::Yes) {
                self->m_doing = QStringLiteral("Baixando a versão ") + offer->version +
                                QStringLiteral("…");
                co_await self->downloadAndInstall(*offer);
                tell(window, QMessageBox::Information,
                     QStringLiteral("A versão ") + offer->version +
                         QStringLiteral(" foi verificada e entregue ao instalador do sistema."));
            }
        }
    } catch (const UpdateFailure& e) {
        // Caught before std::exception, its base, so the user sees the specific reason instead of
        // the general text below.
        tell(window, QMessageBox::Warning, e.message);
    } catch (const std::exception& e) {
        Log::ui().error(QStringLiteral("procura de atualizações: ") + QString::fromUtf8(e.what()));
        tell(window, QMessageBox::Warning, QStringLiteral("A procura de atualizações falhou."));
    }
}

}  // namespace zavora
