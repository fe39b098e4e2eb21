// The settings page's rows for the map backgrounds' tile sources: the street map's server address
// (the public OpenStreetMap tile server when blank) and the satellite source (an address template
// with {z}, {x} and {y}, its attribution, its highest zoom level and an optional key, kept in the
// desktop keyring). An address is stored only when it passes the rules (https; plain http only to
// this computer); otherwise the row says why in red and the stored value stays.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace zavora {

class Settings;
class WiFiPasswordStore;

class MapSourcesFields : public QWidget {
    Q_OBJECT
public:
    // `keyring` null: the system keyring (service "com.zavora.mapas").
    MapSourcesFields(Settings& settings, WiFiPasswordStore* keyring = nullptr,
                     QWidget* parent = nullptr);
    ~MapSourcesFields() override;

    QLineEdit* streetField() const { return m_street; }
    QLineEdit* satelliteField() const { return m_satellite; }
    QLabel* problem() const { return m_problem; }

private:
    void saveStreet();
    void saveSatellite();
    QCoro::Task<> saveKey();

    Settings& m_settings;
    WiFiPasswordStore* m_keyring;
    std::unique_ptr<WiFiPasswordStore> m_ownKeyring;
    QLineEdit* m_street;
    QLineEdit* m_satellite;
    QLineEdit* m_attribution;
    QSpinBox* m_maxZoom;
    QLineEdit* m_key;
    QLabel* m_problem;
};

}  // namespace zavora
