// The maps of one track, in the track's editor: "Mapas da pista", one row per stored map (its
// name; its sectors, length and source; a menu with "Editar setores…", "Duplicar" and
// "Excluir…"; a double click edits it), the dashed "Novo mapa a partir de uma sessão" button and
// the error line of the last creation.
//
// Making a map takes four steps: the session is picked in a popover (the newest 200 stored
// sessions with their file, whatever their track), read and analysed off the GUI thread (the
// button reads "Lendo a sessão…" and is disabled meanwhile), its lap picked in the
// reference-lap chooser, and the new map's sectors edited in the sector editor, whose "Salvar"
// stores it. Nothing is stored before that; cancelling any step leaves the list as it was.
//
// One sheet at a time. A read that ends while a sheet is open (the editor of a stored map,
// opened during the read) waits until that sheet closes and then opens its chooser, so nothing
// typed in the open sheet is lost; a read that ends after the section is gone is dropped. A map
// without a line (the chosen lap gave none, or a stored map without points) opens no editor: the
// error line says why.
#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ZavoraUI/database/maps/MapSheetDialog.h"
#include "ZavoraUI/kit/Popover.h"
#include "analysis/TrackMap.h"
#include "analysis/model/AnalysisRecords.h"
#include "library/DatabaseEntry.h"

class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace zavora {

class AddButton;
class Clock;
class DownloadsStore;
class MapImagery;
class Settings;

class TrackMapsSection : public QWidget {
    Q_OBJECT
public:
    // Reads and analyses a stored session off the GUI thread.
    using Reader = std::function<QFuture<AnalysisRead>(const DatabaseEntry&)>;

    TrackMapsSection(DownloadsStore& store, Settings& settings, QString track,
                     QWidget* parent = nullptr, MapImagery* imagery = nullptr,
                     Clock* clock = nullptr);
    ~TrackMapsSection() override;

    void setReader(Reader reader);
    static QFuture<AnalysisRead> readOffThread(const DatabaseEntry& entry);

    const QString& track() const { return m_track; }
    QList<TrackMap> maps() const;
    // The sessions the new-map button offers.
    QList<DatabaseEntry> sessions() const;
    bool creating() const { return m_creating; }
    const std::optional<QString>& error() const { return m_error; }
    // Whether a finished read waits for the open sheet to close.
    bool holdsRead() const { return m_pending.has_value(); }

    // ---- Actions
    // The new-map button: the session popover.
    void pick();
    // Reads a picked session and, when it has a lap with GPS, opens the chooser.
    void create(const DatabaseEntry& entry);
    void edit(const TrackMap& map);
    void duplicate(const TrackMap& map);
    void requestDelete(const TrackMap& map);

    // ---- The open sheet ("escolher-…", "editar-…"; none when no sheet is open)
    MapSheetDialog* sheet() const { return m_sheet; }
    const QString& sheetId() const { return m_sheetId; }
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    Popover* picker() const { return m_picker; }
    AddButton* newButton() const { return m_new; }
    QLabel* errorLabel() const { return m_errorText; }
    QList<QWidget*> rowWidgets() const;

signals:
    // A sheet opened or closed.
    void sheetChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Read {
        DatabaseEntry entry;
        AnalysisRead result;
    };
    QCoro::Task<> read(DatabaseEntry entry);
    void apply(Read read);
    void openChooser(const DatabaseEntry& entry, std::shared_ptr<const AnalysisData> data);
    void openEditor(const TrackMap& map);
    void present(MapSheetDialog* sheet, const QString& id);
    void sheetClosed();
    TrackMap newMap(const DatabaseEntry& entry, const AnalysisData& data, std::int64_t lap) const;
    void rebuildRows();
    void refresh();

    DownloadsStore& m_store;
    Settings& m_settings;
    QString m_track;
    MapImagery& m_imagery;
    Clock& m_clock;
    Reader m_reader;
    bool m_creating = false;
    // The map just saved from a sheet of this section: its row takes the keyboard when made.
    std::optional<QUuid> m_focusSaved;
    bool m_offerable = false;  // a stored session with its file exists
    std::optional<QString> m_error;
    std::optional<Read> m_pending;
    // What opens once the open sheet has closed (the editor after the chooser).
    std::function<void()> m_next;

    QVBoxLayout* m_rows;
    QLabel* m_empty;
    AddButton* m_new;
    QWidget* m_errorLine;
    QLabel* m_errorIcon;
    QLabel* m_errorText;
    QPointer<MapSheetDialog> m_sheet;
    QString m_sheetId;
    QPointer<QMessageBox> m_confirmation;
    QPointer<Popover> m_picker;
};

}  // namespace zavora
