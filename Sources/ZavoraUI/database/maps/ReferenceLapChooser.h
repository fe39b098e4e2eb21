// The sheet in which the user picks the lap whose line becomes a new track map: "Volta de
// referência do mapa" over the session's file, date and time (and the reminder that the GPS is
// still settling on the first laps), the background menu; the session's laps with GPS, each with
// its kind (SAÍDA, ENTRADA), the suggested lap (SUGERIDA: the fastest timed lap from lap 3 on)
// and its time (green for the session's best lap); beside them the chosen lap's line in orange
// over the background, the other laps faint behind it. "Criar mapa com a volta N" (Return) hands
// the chosen lap to the opener; "Cancelar" (Escape) gives up.
//
// The preview is framed by the lap the sheet opened with and never moves when another lap is
// picked, so the imagery is fetched once. The line is shifted by the track's alignment while a
// background is shown. The sheet stores nothing.
#pragma once

#include <QList>
#include <memory>

#include "ZavoraUI/database/maps/MapSheetDialog.h"
#include "analysis/AnalysisData.h"
#include "library/DatabaseEntry.h"

class QAbstractButton;

namespace zavora {

class Clock;
class MapImagery;
class Settings;

class ReferenceLapChooser : public MapSheetDialog {
    Q_OBJECT
public:
    static constexpr QSize preferred{900, 600};

    ReferenceLapChooser(DatabaseEntry entry, std::shared_ptr<const AnalysisData> data,
                        MapOffset offset, Settings& settings, MapImagery& imagery, Clock& clock,
                        QWidget* parent = nullptr);

    const AnalysisData& data() const { return *m_data; }
    std::int64_t lap() const { return m_lap; }
    std::int64_t frameLap() const { return m_frameLap; }
    void choose(std::int64_t lap);
    QAbstractButton* createButton() const { return m_create; }
    // The row buttons in lap order.
    const QList<QAbstractButton*>& rows() const { return m_rows; }
    QWidget* preview() const { return m_preview; }

signals:
    // "Criar mapa com a volta N".
    void created(std::int64_t lap);

private:
    std::shared_ptr<const AnalysisData> m_data;
    std::int64_t m_lap;
    std::int64_t m_frameLap;
    QList<QAbstractButton*> m_rows;
    QAbstractButton* m_create = nullptr;
    QWidget* m_preview = nullptr;
};

}  // namespace zavora
