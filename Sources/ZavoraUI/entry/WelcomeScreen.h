// The welcome laid over the application when the account is new: a ring that fills as the
// account's session files come down from the cloud, the greeting, the progress line, a hint and
// the "Começar a usar" button that closes it (Return presses it too). It reads the sync driver
// and keeps nothing of its own; it does not close by itself when the download completes.
//
// An account with nothing in the cloud: once a sync has ended (the driver idle, with a last
// sync), there is nothing to search for any more; the ring is full, the line says the account has
// no sessions in the cloud yet, and the hint about the rest coming down goes.
//
// The ring: received ÷ total once the profile says how many files the account holds; before
// that a small 5 % arc while the driver syncs, and an empty ring with the driver's failure text
// when the first sync failed or found no connection (a full ring there would say "done" when
// nothing came down). A failure is said in words a user can act on (no raw status codes); the
// driver's own text stays the failure line's help. `WelcomeProgress::of` decides; the widget
// draws what it says.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "cloud/CloudSyncTypes.h"

class QLabel;
class QVariantAnimation;

namespace zavora {

class CloudSync;
class MainButton;

struct WelcomeProgress {
    inline static const QString searching = QStringLiteral("Buscando suas sessões na nuvem…");
    inline static const QString nothingToBring =
        QStringLiteral("Sua conta ainda não tem sessões na nuvem.");

    double ring = 0;                 // 0 to 1
    QString line;                    // the progress line
    std::optional<QString> failure;  // the failure text under it, for a failed or offline sync
    std::optional<QString> detail;   // the driver's own failure text (the failure line's help)
    bool finished = false;           // nothing more will come down: the hint goes
    bool operator==(const WelcomeProgress&) const = default;

    // `files`: the profile's file count (none without a profile); `missing`: files not yet here;
    // `synced`: a sync has ended since the driver started (it has a last sync).
    static WelcomeProgress of(std::optional<qint64> files, qint64 missing,
                              const CloudSyncState& state, bool synced = false);
    // A failed or offline sync in words a user can act on.
    static QString failureText(const CloudSyncState& state);
};

class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    inline static const QString titleText = QStringLiteral("Bem-vindo ao Velmora");
    inline static const QString hintText =
        QStringLiteral("Pode começar a usar agora: o resto continua descendo em segundo plano.");

    explicit WelcomeScreen(CloudSync* cloud, QWidget* parent = nullptr);

    const WelcomeProgress& progress() const { return m_progress; }
    // Shows a fixed progress and stops following the driver (the picture renderer).
    void setStaged(const WelcomeProgress& progress);
    MainButton* button() const { return m_button; }
    QLabel* lineLabel() const { return m_line; }
    QLabel* failureLabel() const { return m_failure; }
    QLabel* hintLabel() const { return m_hint; }

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void display(const WelcomeProgress& progress);

    QPointer<CloudSync> m_cloud;
    WelcomeProgress m_progress;
    QWidget* m_ring;
    QLabel* m_line;
    QLabel* m_failure;
    QLabel* m_hint;
    MainButton* m_button;
    QPointer<QVariantAnimation> m_move;
};

}  // namespace zavora
