// The left column of the Downloads tab, scrolling as one: "Dispositivos" with the local-network
// notice (while access is denied), the automatic download's permission card (while it needs
// one), "Procurando..." with a turning mark (while no logger is connected or downloading and no
// card offers "Conectar"), one card per device of the
// store and one per joinable dash without a card; "Sessões por dia" with "Todos os dias" and a
// row per day; "Download automático" with its switch and "Ligado"/"Desligado".
//
// The device shown in the detail and the chosen day belong to the root view: it passes them in
// (`setSelectedID`, `setDays`, `setDayFilter`) and hears the user's choices (`deviceSelected`,
// `dayChosen`). Everything else is read from the store on its change signals; cards keep their
// identity (device id, or dash id) across refreshes so a rename in progress survives them.
//
// A device card's menu offers "Renomear…" (a sheet with the alias, "Salvar", "Usar o nome do
// painel" and "Cancelar") and "Esquecer downloads…" (a confirmation that keeps or trashes the
// files; the tags go with the records, and the sheet says so). When the trash refuses a file,
// the file and its record stay and an alert says why. Device names are always plain text.
#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ZavoraUI/downloads/DaySummary.h"
#include "downloads/DownloadRecords.h"

class QDialog;
class QLabel;
class QMenu;

class QVBoxLayout;

namespace zavora {

class ActivityCard;
class DownloadsStore;
class NoticeCard;
class OrangeSwitch;
class Spinner;
class StateCard;

// The text of the local-network notice.
QString localNetworkNotice();

// A row of the day list: a full-width plain button, orange with white semibold text when chosen.
class DayRow : public QAbstractButton {
    Q_OBJECT
public:
    DayRow(const QString& title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
};

class DeviceSidebar : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSidebar(DownloadsStore& store, QWidget* parent = nullptr);

    void setSelectedID(const std::optional<QString>& id);
    void setDays(const QList<DaySummary>& days);
    void setDayFilter(const std::optional<QString>& day);
    const std::optional<QString>& selectedID() const { return m_selectedID; }

    // What is on screen, for tests and pictures.
    StateCard* deviceCard(const QString& id) const;
    StateCard* dashCard(const QString& dashID) const;
    QList<StateCard*> cards() const;  // in display order
    QList<DayRow*> dayRows() const;   // "Todos os dias" first
    NoticeCard* localNetworkCard() const { return m_notice; }
    ActivityCard* activityCard() const { return m_activity; }
    QLabel* searchingLabel() const { return m_searching; }
    Spinner* searchingMark() const { return m_searchingMark; }
    OrangeSwitch* autoSwitch() const { return m_switch; }
    QLabel* autoLabel() const { return m_autoText; }

    // The menu of a device card; the caller owns it.
    QMenu* menuForDevice(const QString& id);
    // The rename sheet and the forget confirmation of a device (window-modal, opened with
    // `open()`); null when the device is unknown.
    QDialog* openRename(const QString& id);
    QMessageBox* openForget(const QString& id);
    // The alert that the last removal kept files (null when none is shown).
    QMessageBox* removalAlert() const { return m_alert; }

public slots:
    void refresh();

signals:
    void deviceSelected(const QString& id);
    void dayChosen(const std::optional<QString>& day);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshCards();
    void refreshDays();
    // Cards and day rows are made as devices and days come; Tab goes through the column as it
    // reads, top to bottom, whatever was made first.
    void keepReadingOrder();
    void showRemoval(const QString& text);
    std::optional<DeviceEntry> device(const QString& id) const;

    DownloadsStore& m_store;
    std::optional<QString> m_selectedID;
    QList<DaySummary> m_days;
    std::optional<QString> m_dayFilter;

    QVBoxLayout* m_column;
    NoticeCard* m_notice = nullptr;
    ActivityCard* m_activity = nullptr;
    QLabel* m_searching = nullptr;
    QWidget* m_searchingRow = nullptr;
    Spinner* m_searchingMark = nullptr;
    QVBoxLayout* m_cardBox = nullptr;
    QHash<QString, StateCard*> m_cards;  // "d:<device id>" or "a:<dash id>"
    QStringList m_cardOrder;
    QVBoxLayout* m_dayBox = nullptr;
    QList<DayRow*> m_dayRows;
    OrangeSwitch* m_switch = nullptr;
    QLabel* m_autoText = nullptr;
    QPointer<QMessageBox> m_alert;
};

}  // namespace zavora
