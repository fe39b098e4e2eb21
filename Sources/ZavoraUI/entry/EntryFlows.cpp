// The account operations of the sign-in card: what the main button does on each step, and how a
// code is sent again. Each runs as a coroutine that holds the card through a QPointer and the
// sign-in model (which lives as long as the program) by pointer; a failure becomes the card's
// error line. A sign-up's name is saved by the sign-in model with the new session before the
// login is kept in the keychain, so a keychain that refuses it loses no name; a name that fails
// to save is dropped without a message.
#include "ZavoraUI/entry/EntryCard.h"
#include "cloud/CloudError.h"
#include "cloud/CloudLogin.h"

namespace zavora {

QCoro::Task<> EntryCard::runStep(QPointer<EntryCard> self, CloudLogin* login, EntryStep step,
                                 Values v) {
    try {
        switch (step) {
            case EntryStep::signIn: {
                const CloudSession session = co_await login->signIn(v.email, v.password);
                Q_UNUSED(session);
                if (self) emit self->signedIn();
                break;
            }
            case EntryStep::codeEmail: {
                co_await login->requestCode(v.email);
                if (self) {
                    self->codeSent();
                    self->setStep(EntryStep::codeDigits);
                }
                break;
            }
            case EntryStep::codeDigits: {
                const CloudSession session =
                    co_await login->confirm(v.email, v.code, CodeKind::signIn);
                Q_UNUSED(session);
                if (self) emit self->signedIn();
                break;
            }
            case EntryStep::create: {
                const bool signedIn = co_await login->createAccount(v.email, v.password, v.name);
                if (signedIn) {
                    if (self) emit self->signedIn();
                } else if (self) {
                    self->codeSent();
                    self->setStep(EntryStep::confirmSignUp);
                }
                break;
            }
            case EntryStep::confirmSignUp: {
                const CloudSession session =
                    co_await login->confirm(v.email, v.code, CodeKind::signUp, v.name);
                Q_UNUSED(session);
                if (self) emit self->signedIn();
                break;
            }
            case EntryStep::recoverEmail: {
                co_await login->recoverPassword(v.email);
                if (self) {
                    self->codeSent();
                    self->setStep(EntryStep::recoverCode);
                }
                break;
            }
            case EntryStep::recoverCode: {
                const CloudSession session =
                    co_await login->confirm(v.email, v.code, CodeKind::recovery);
                Q_UNUSED(session);
                if (self) {
                    self->clearPassword();
                    self->setStep(EntryStep::recoverPassword);
                }
                break;
            }
            case EntryStep::recoverPassword: {
                co_await login->setPassword(v.password);
                if (self) emit self->signedIn();
                break;
            }
        }
    } catch (const std::exception& e) {
        if (self) self->setError(CloudError::from(e).message());
    } catch (...) {
        if (self) self->setError(CloudError::from(std::current_exception()).message());
    }
    if (self) self->setBusy(false);
}

QCoro::Task<> EntryCard::runResend(QPointer<EntryCard> self, CloudLogin* login, EntryStep step,
                                   Values v) {
    try {
        if (step == EntryStep::recoverCode) {
            co_await login->recoverPassword(v.email);
        } else if (step == EntryStep::confirmSignUp) {
            const bool ignored = co_await login->createAccount(v.email, v.password);
            Q_UNUSED(ignored);
        } else {
            co_await login->requestCode(v.email);
        }
        if (self) self->codeResent();
    } catch (const std::exception& e) {
        if (self) self->setError(CloudError::from(e).message());
    } catch (...) {
        if (self) self->setError(CloudError::from(std::current_exception()).message());
    }
    if (self) self->setBusy(false);
}

}  // namespace zavora
