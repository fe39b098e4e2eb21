// The catalog of built-in derived channels as the application sees it. The table lives in the
// core and is loaded once per process (operation 55); the computed channels of a session
// (operations 56 and 57), classification, explanations and the lap-comparison columns are asked
// of the core (operations 58-62). Seven categories group every
// channel on the channel screens; each answers a question the driver asks. The computed channels
// and the lap-comparison columns work on whole sessions and throw `Nucleo::Failure` when the core
// fails; the table and the classification of a name cannot fail.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "math/MathChannel.h"
#include "session/TelemetryChannel.h"
#include "session/XRKSession.h"

namespace zavora {

enum class ChannelCategory { time, pedals, corner, grip, engine, temperature, other };

// The Portuguese title, used as the raw value ("Tempo e velocidade", …).
QString rawValue(ChannelCategory category);
// The question the category answers ("Onde perdi tempo?", …).
QString question(ChannelCategory category);
// The seven cases in order.
const QList<ChannelCategory>& allChannelCategories();
// The case whose title is exactly `raw`.
std::optional<ChannelCategory> channelCategory(const QString& raw);

// One catalog entry. Id, name, unit, category and note are fixed at creation.
class CatalogChannel {
public:
    CatalogChannel(QString id, QString name, QString unit, ChannelCategory category, QString note,
                   std::optional<QString> formula, double frequency, bool stepped,
                   bool comparesLaps, std::optional<QString> unavailable)
        : formula(std::move(formula)),
          frequency(frequency),
          stepped(stepped),
          comparesLaps(comparesLaps),
          unavailable(std::move(unavailable)),
          m_id(std::move(id)),
          m_name(std::move(name)),
          m_unit(std::move(unit)),
          m_category(category),
          m_note(std::move(note)) {}

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QString& unit() const { return m_unit; }
    ChannelCategory category() const { return m_category; }
    const QString& note() const { return m_note; }

    std::optional<QString> formula;
    double frequency;
    bool stepped;
    bool comparesLaps;
    std::optional<QString> unavailable;

    bool operator==(const CatalogChannel& o) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_unit;
    ChannelCategory m_category;
    QString m_note;
};

namespace ChannelCatalog {

using Column = std::vector<std::optional<double>>;
using Sector = std::vector<std::pair<double, double>>;  // [from, to) intervals in metres

// The braking threshold of the catalog's formulas, in g.
inline constexpr double brakeLimit = -0.2;

// The 32 entries in catalog order, loaded on first use.
const QList<CatalogChannel>& all();
const QHash<QString, CatalogChannel>& byID();
// The ids shown before the user chooses.
const QStringList& defaults();

std::optional<CatalogChannel> channel(const QString& id);
std::optional<CatalogChannel> channelNamed(const QString& name);
// The catalog channel a user math channel of this name replaces: one with a formula or a note.
std::optional<CatalogChannel> replacedBy(const QString& name);
// The id of the computed channel of a math channel.
QString id(const MathChannel& math);

// The catalog's formula channels and the user's math channels computed for the session: catalog
// channels (and math channels that replace one) under the catalog id, the others under "math:" +
// name. A channel that fails to evaluate or has no finite value is left out, silently.
std::vector<TelemetryChannel> channels(const XRKSession& session, const QList<MathChannel>& maths);

// Why a session with these channel names has no values for the channel.
QString missing(const CatalogChannel& channel, const QStringList& sessionChannelNames);
// The same for the names of the session's channels, in session order.
QString missing(const CatalogChannel& channel, const XRKSession& session);
ChannelCategory category(const QString& id, const QString& name, const QString& unit);
bool isBasic(const QString& id, const QString& name, const QString& unit);

// A lap's values minus the reference lap's at the same distance.
Column difference(const Column& values, const std::vector<double>& along, const Column& reference,
                  const std::vector<double>& distance);
// The growth of the values across each sector, written to every point inside it.
Column sectorDelta(const Column& values, const std::vector<double>& along,
                   const std::vector<Sector>& sectors);

}  // namespace ChannelCatalog

}  // namespace zavora
