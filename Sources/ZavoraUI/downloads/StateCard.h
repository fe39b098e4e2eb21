// One logger in the device sidebar, or one dash that can be joined: its name in bold (renamable
// in place), the model on the second line, the lock of its Wi-Fi network when known, a remove
// button when the caller offers one, and the status line: an icon and the status text in the
// state's colour ("Disponível", "Conectando..." and "Desconectando..." in the status green), then
// "Conectar" (orange, unusable while the loggers are busy) or "Desconectar". A 4 px orange bar on
// the leading edge marks the device shown in the detail.
//
// Renaming: a double click on the name or the pencil (shown under the pointer) opens a field with
// `editName`; Return, or leaving the field, hands the text over exactly as typed; Escape closes
// it without a word. Without `onRename` neither the pencil nor the double click do anything.
//
// The card keeps only its view state (editing, the draft, hovering); everything else comes in
// through `setData` on every refresh of the sidebar, and the actions are the caller's closures.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "ZavoraUI/downloads/DownloadsDecisions.h"
#include "devices/DeviceState.h"
#include "downloads/DownloadRecords.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zavora {

class ElidedLabel;
class IconButton;
class OrangePillButton;
class Spinner;

struct StateCardData {
    QString title;
    QString subtitle;
    std::optional<DeviceState> state;
    DeviceCardStatus status;
    bool selected = false;
    std::optional<bool> secured;
    bool busy = false;
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    std::function<void()> onForget;  // empty: no remove button
    QString editName;
    std::function<void(const std::optional<QString>&)> onRename;  // empty: no renaming
};

class StateCard : public QWidget {
    Q_OBJECT
public:
    explicit StateCard(QWidget* parent = nullptr);

    void setData(StateCardData data);
    const StateCardData& data() const { return m_data; }
    CardLook look() const { return cardLook(m_data.state, m_data.status); }
    QColor statusColor() const;

    bool isEditing() const { return m_editing; }
    void startRename();
    void commitRename();
    void cancelRename();

    ElidedLabel* titleLabel() const { return m_title; }
    QLineEdit* nameField() const { return m_field; }
    IconButton* pencilButton() const { return m_pencil; }
    IconButton* forgetButton() const { return m_forget; }
    QLabel* lockIcon() const { return m_lock; }
    ElidedLabel* statusLabel() const { return m_statusText; }
    OrangePillButton* connectButton() const { return m_connect; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    Spinner* spinner() const { return m_spinner; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    StateCardData m_data;
    bool m_editing = false;
    bool m_hovering = false;

    ElidedLabel* m_title;
    QLineEdit* m_field;
    IconButton* m_pencil;
    QLabel* m_lock;
    IconButton* m_forget;
    ElidedLabel* m_subtitle;
    QLabel* m_stateIcon;
    Spinner* m_spinner;
    ElidedLabel* m_statusText;
    OrangePillButton* m_connect;
    QPushButton* m_disconnect;
};

}  // namespace zavora
