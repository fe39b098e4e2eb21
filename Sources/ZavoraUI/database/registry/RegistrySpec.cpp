// The registry kinds (see RegistrySpec.h). Each read builds the value afresh.
#include "ZavoraUI/database/registry/RegistrySpec.h"

namespace zavora {

namespace RegistryItems {

// Describes the three registries as data and gives one way to reach into a record whatever its
// type. The position of a record type in the variant is its kind, so the enum and the variant must
// keep the same order. Each builder fills a spec whose fields carry accessors bound to one record
// type; with a spec and an item of the same kind, a caller can read and edit any field without
// naming that type. With different kinds the accessors throw, because std::get finds another
// alternative. The remaining functions choose a builder, a session tag or a grouping by kind.
RegistryKind kind(const RegistryItem& item) { return RegistryKind(item.index()); }

QUuid id(const RegistryItem& item) {
    // The lambda is compiled for every alternative and std::visit needs one common return type, so
    // each record type must have an `id` of the same type. The same holds for `name` below.
    return std::visit([](const auto& r) { return r.id; }, item);
}

QString name(const RegistryItem& item) {
    return std::visit([](const auto& r) { return r.name; }, item);
}

RegistryItem blank(RegistryKind kind) {
    // There is no default, so a compiler that warns about unhandled enum values can point here
    // when a kind is added; until it gets its own case, a new kind would come out as a
    // championship.
    switch (kind) {
        case RegistryKind::drivers:
            return DriverRecord{};
        case RegistryKind::tracks:
            return TrackRecord{};
        case RegistryKind::championships:
            break;
    }
    return ChampionshipRecord{};
}

}  // namespace RegistryItems

namespace {

// These checks tie the enum's order to the variant's. Without them, swapping two alternatives
// would still compile while kind() reported the wrong registry.
static_assert(std::is_same_v<std::variant_alternative_t<int(RegistryKind::drivers), RegistryItem>,
                             DriverRecord>);
static_assert(std::is_same_v<std::variant_alternative_t<int(RegistryKind::tracks), RegistryItem>,
                             TrackRecord>);
static_assert(
    std::is_same_v<std::variant_alternative_t<int(RegistryKind::championships), RegistryItem>,
                   ChampionshipRecord>);

// A field over one text member of a record type.
template <typename R, QString R::*member>
RegistryField text(QString id, QString title, QString placeholder, bool multiline = false,
                   std::optional<double> listWidth = std::nullopt) {
    RegistryField f;
    f.id = std::move(id);
    f.title = std::move(title);
    f.placeholder = std::move(placeholder);
    f.multiline = multiline;
    f.listWidth = listWidth;
    // The member is a template argument, so the lambda captures nothing and the field can be
    // copied and kept freely. It throws std::bad_variant_access when the item holds another record
    // type.
    f.get = [](const RegistryItem& item) { return std::get<R>(item).*member; };
    // Writes straight into the caller's item, with no trimming or checking of the value.
    f.set = [](RegistryItem& item, const QString& value) { std::get<R>(item).*member = value; };
    return f;
}

// The texts hold accented letters, as in "sessões", so their bytes are read as UTF-8.
QString line(const char* a) { return QString::fromUtf8(a); }

}  // namespace

RegistrySpec RegistrySpec::drivers() {
    RegistrySpec s;
    s.kind = RegistryKind::drivers;
    s.title = QStringLiteral("Pilotos");
    s.singular = QStringLiteral("piloto");
    s.newTitle = QStringLiteral("Novo piloto");
    s.icon = QStringLiteral("person.2");
    // Widths already stored are found by this key, so renaming it loses them.
    s.widthsKey = QStringLiteral("colunasPilotos");
    s.emptyText = {line("Cadastre os pilotos para organizar as sessões por piloto."),
                   line("O nome cadastrado aparece como sugestão nas etiquetas das sessões.")};
    using D = DriverRecord;
    // The order here is also the order of the table's columns and of the search text. Number,
    // category and weight are columns because they pass a width; the `false` before it is the
    // multiline flag, which has to be given to reach that argument. The name passes none, since
    // RegistryRules::columns adds its column itself.
    s.fields = {
        text<D, &D::name>(QStringLiteral("name"), QStringLiteral("Nome"),
                          QStringLiteral("Ex.: Rafael Moura")),
        text<D, &D::number>(QStringLiteral("number"), QStringLiteral("Número"),
                            QStringLiteral("Ex.: 27"), false, 70),
        text<D, &D::category>(QStringLiteral("category"), QStringLiteral("Categoria"),
                              QStringLiteral("Ex.: Light"), false, 110),
        text<D, &D::weightKg>(QStringLiteral("weight"), QStringLiteral("Peso (kg)"),
                              QStringLiteral("Ex.: 72,5"), false, 80),
    };
    // Built by hand because the dash name is read and written through methods of the record, while
    // text() needs a pointer to a QString member.
    RegistryField dash;
    dash.id = QStringLiteral("dash");
    dash.title = QStringLiteral("Nome no MyChron");
    dash.placeholder = QStringLiteral("Como o painel chama o piloto");
    dash.get = [](const RegistryItem& item) { return std::get<D>(item).dashName(); };
    dash.set = [](RegistryItem& item, const QString& v) { std::get<D>(item).setDashName(v); };
    // Appended before the notes so that the notes stay last in the form.
    s.fields.append(dash);
    s.fields.append(text<D, &D::notes>(QStringLiteral("notes"), QStringLiteral("Notas"), {}, true));
    return s;
}

RegistrySpec RegistrySpec::tracks() {
    RegistrySpec s;
    s.kind = RegistryKind::tracks;
    s.title = QStringLiteral("Pistas");
    s.singular = QStringLiteral("pista");
    // Without this, emptyTitle would give "Nenhum pista cadastrado".
    s.feminine = true;
    s.newTitle = QStringLiteral("Nova pista");
    s.icon = QStringLiteral("flag.checkered");
    s.widthsKey = QStringLiteral("colunasPistas");
    s.emptyText = {line("Cadastre as pistas para organizar as sessões por pista."),
                   line("O nome cadastrado aparece como sugestão nas etiquetas das sessões.")};
    using T = TrackRecord;
    // The city is found by its id when a card's place is written, so changing that id would empty
    // the place without any compile error.
    s.fields = {
        text<T, &T::name>(QStringLiteral("name"), QStringLiteral("Nome"),
                          QStringLiteral("Ex.: Duvoz Eviz")),
        text<T, &T::city>(QStringLiteral("city"), QStringLiteral("Cidade"),
                          QStringLiteral("Ex.: Birigui - SP"), false, 130),
        text<T, &T::direction>(QStringLiteral("direction"), QStringLiteral("Sentido"),
                               QStringLiteral("Horário / Anti-horário"), false, 100),
        text<T, &T::notes>(QStringLiteral("notes"), QStringLiteral("Notas"), {}, true),
    };
    return s;
}

RegistrySpec RegistrySpec::championships() {
    RegistrySpec s;
    s.kind = RegistryKind::championships;
    s.title = QStringLiteral("Campeonatos");
    s.singular = QStringLiteral("campeonato");
    s.newTitle = QStringLiteral("Novo campeonato");
    s.icon = QStringLiteral("trophy");
    s.widthsKey = QStringLiteral("colunasCampeonatos");
    s.emptyText = {
        line("Cadastre os campeonatos para organizar as sessões por campeonato."),
        line("O nome cadastrado aparece como sugestão na etiqueta Campeonato das sessões.")};
    using C = ChampionshipRecord;
    // The location goes under the id "city", so cardText reads a championship's place just as it
    // reads a track's. No field here has a list width, so columns() would give only the name, the
    // sessions and the best lap.
    s.fields = {
        text<C, &C::name>(QStringLiteral("name"), QStringLiteral("Nome"),
                          QStringLiteral("Ex.: Copa Duvoz Eviz 2026")),
        text<C, &C::track>(QStringLiteral("track"), QStringLiteral("Pista"),
                           QStringLiteral("Vazio = a mais usada nas sessões")),
        text<C, &C::location>(QStringLiteral("city"), QStringLiteral("Local"),
                              QStringLiteral("Ex.: Birigui - SP")),
        text<C, &C::season>(QStringLiteral("season"), QStringLiteral("Temporada"),
                            QStringLiteral("Ex.: 2026")),
        text<C, &C::category>(QStringLiteral("category"), QStringLiteral("Categorias"), {}),
        text<C, &C::notes>(QStringLiteral("notes"), QStringLiteral("Notas"), {}, true),
    };
    return s;
}

RegistrySpec RegistrySpec::of(RegistryKind kind) {
    // Builds a whole new spec on each call, so a caller that needs it often should keep the
    // result.
    switch (kind) {
        case RegistryKind::drivers:
            return drivers();
        case RegistryKind::tracks:
            return tracks();
        case RegistryKind::championships:
            break;
    }
    return championships();
}

// The pointer leads into this spec's own list, so it must not outlive the spec or a change to
// `fields`. The first match wins if an id is repeated, and the comparison minds letter case. An
// unknown id gives null, which cellText turns into the missing mark.
const RegistryField* RegistrySpec::field(const QString& id) const {
    for (const RegistryField& f : fields)
        if (f.id == id) return &f;
    return nullptr;
}

// Has to name the same thing as grouping() for each kind: one says which tag holds the record's
// name, the other how the sessions with that tag are gathered.
DatabaseField RegistrySpec::tagField() const {
    switch (kind) {
        case RegistryKind::drivers:
            return DatabaseField::driver;
        case RegistryKind::tracks:
            return DatabaseField::track;
        case RegistryKind::championships:
            break;
    }
    return DatabaseField::championship;
}

DatabaseGrouping RegistrySpec::grouping() const {
    // A new kind needs its own case here as well as in tagField(), of() and blank(), since each of
    // them falls through to championships.
    switch (kind) {
        case RegistryKind::drivers:
            return DatabaseGrouping::driver;
        case RegistryKind::tracks:
            return DatabaseGrouping::track;
        case RegistryKind::championships:
            break;
    }
    return DatabaseGrouping::championship;
}

}  // namespace zavora
