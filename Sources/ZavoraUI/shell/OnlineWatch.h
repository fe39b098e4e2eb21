// Whether the computer has a usable network path, for the sign-in card's offline banner. It
// starts as online and changes only when the system says otherwise: the live watch follows Qt's
// network information (NetworkManager on a Linux desktop), where only "disconnected" counts as
// offline; without a backend it stays online. Setting the value it already holds notifies nobody.
// Tests create it without the live backend and call `setOnline`.
#pragma once

#include <QObject>

namespace zavora {

class OnlineWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)

public:
    enum class Source { live, manual };
    explicit OnlineWatch(Source source = Source::live, QObject* parent = nullptr);

    bool online() const { return m_online; }
    void setOnline(bool online);

signals:
    void onlineChanged();

private:
    bool m_online = true;
};

}  // namespace zavora
