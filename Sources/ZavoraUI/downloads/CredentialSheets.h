// The two secrets a download may need from the user, as window-modal sheets, and the presenter
// that shows them for the store's pending requests whichever tab is open.
//
// `PasswordSheet` asks for a dash's Wi-Fi password ("Senha do Wi-Fi do <dash>", the network's
// name below, a password entry, "Senha incorreta. Tente de novo." after a refusal). `PinSheet`
// asks for an Alfano logger's PIN ("PIN do <logger>", a hint with the factory PIN, an entry
// that keeps only ASCII digits, at most six, "PIN incorreto. Tente de novo."). "Conectar" is the
// default button, enabled only while the entry holds an answer (any text for a password; exactly
// six digits for a PIN), so Return does nothing on an empty entry; "Cancelar", Escape and closing
// the window all cancel. The sheets never close themselves: they hand the answer or the
// cancellation to the presenter, the store clears its request, and the presenter closes the
// sheet of that request.
//
// Each request carries the store's request number; a sheet answers and cancels only its own, so
// a sheet still closing cannot dismiss the request that replaced it. Entries are marked
// sensitive and sit in the kit's field (rounded, outlined in both appearances, the focus ring);
// "Conectar" is the kit's prominent button. Names from devices and networks are plain text.
#pragma once

#include <QDialog>
#include <QPointer>

#include "downloads/DownloadRecords.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zavora {

class DownloadsStore;

class CredentialSheet : public QDialog {
    Q_OBJECT
public:
    QLineEdit* field() const { return m_field; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* errorLine() const { return m_error; }
    QString title() const;
    QString subtitle() const;
    quint64 requestID() const { return m_requestID; }
    void setRequestID(quint64 id) { m_requestID = id; }
    void setWrong(bool wrong);

    // Hands the typed text over when there is an answer; does nothing otherwise.
    void submit();
    // Cancelling (Escape, "Cancelar", the window's close): reported, the sheet stays until the
    // store's request goes.
    void reject() override;
    // Closes the sheet for good (the presenter, once the store let the request go).
    void closeFromStore();
    // The sheet drawn inside another widget instead of as a window (pictures of the screen).
    void embed();

signals:
    void submitted(const QString& text);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    CredentialSheet(const QString& title, const QString& subtitle, const QString& placeholder,
                    const QString& wrongText, QWidget* parent);
    virtual bool acceptable(const QString& text) const = 0;
    void refreshButton();

    QLineEdit* m_field;

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_error;
    QPushButton* m_cancel;
    QPushButton* m_connect;
    quint64 m_requestID = 0;
    bool m_closing = false;
    bool m_embedded = false;
};

class PasswordSheet : public CredentialSheet {
    Q_OBJECT
public:
    PasswordSheet(const AvailableDash& dash, bool wrong, QWidget* parent = nullptr);

protected:
    bool acceptable(const QString& text) const override { return !text.isEmpty(); }
};

class PinSheet : public CredentialSheet {
    Q_OBJECT
public:
    PinSheet(const AlfanoPinRequest& request, QWidget* parent = nullptr);
    // The ASCII digits of `typed`, in order, at most six.
    static QString clean(const QString& typed);
    // Exactly six ASCII digits.
    static bool isPin(const QString& text);

protected:
    bool acceptable(const QString& text) const override { return isPin(text); }
};

// Shows the store's pending password and PIN requests over `window`.
class CredentialPrompts : public QObject {
    Q_OBJECT
public:
    CredentialPrompts(DownloadsStore& store, QWidget* window);
    ~CredentialPrompts() override;

    PasswordSheet* passwordSheet() const { return m_password; }
    PinSheet* pinSheet() const { return m_pin; }

private:
    void passwordChanged();
    void pinChanged();

    QPointer<DownloadsStore> m_store;
    QPointer<QWidget> m_window;
    QPointer<PasswordSheet> m_password;
    QPointer<PinSheet> m_pin;
};

}  // namespace zavora
