// The logger model. Stored as its raw value text ("MyChron 6", "MyChron 5", "MyChron",
// "Alfano 6"); a text that is none of the four does not read back. `from` recognises a MyChron
// model from a dash's Wi-Fi network name or announced name through the core; it never gives
// `alfano6`, which the Alfano link sets itself.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

namespace zavora {

class DeviceModel {
public:
    enum Case { myChron6, myChron5, unknown, alfano6 };

    constexpr DeviceModel(Case c) : m_case(c) {}  // NOLINT: a case is a model
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    // "MyChron" or "Alfano".
    QString brand() const;
    static std::optional<DeviceModel> fromRaw(const QString& text);
    // Every case, in the order above.
    static std::array<DeviceModel, 4> allCases();

    // myChron6, myChron5 or unknown for any text (letter case ignored).
    static DeviceModel from(const QString& identifier);

private:
    Case m_case;
};

inline size_t qHash(DeviceModel m, size_t seed = 0) {
    return ::qHash(int(DeviceModel::Case(m)), seed);
}

}  // namespace zavora
