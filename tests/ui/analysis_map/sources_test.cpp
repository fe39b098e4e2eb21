// The settings page's map-source fields: an address the rules refuse is never stored and the row
// says why; a good one is stored and the satellite background is offered once its template is
// there; the satellite key goes to the keyring, never to the settings file.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "MapHelpers.h"
#include "Tasks.h"
#include "ZavoraUI/analysis/map/MapSourcesFields.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"
#include "maps/TileSource.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;
using namespace zavora::test;

namespace {

void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    emit field->editingFinished();
}

QStringList backgroundsOffered(Settings& settings, const MapImagery& imagery) {
    QMenu menu;
    MapBackgroundMenu::addSection(&menu, settings, imagery);
    QStringList titles;
    for (QAction* a : menu.actions())
        if (!a->isSeparator()) titles << a->text();
    return titles;
}

// The settings, keyring and tile service of the map imagery, in a temporary folder.
struct Imagery {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("velmora.conf"))};
    MemoryPasswordStore keyring;
    PlainTiles tiles;
    MapImagery imagery{settings, tiles, &keyring};
};

}  // namespace

TEST(MapSourcesFields, RefusedAddressesAreNotStoredAndTheRowSaysWhy) {
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("velmora.conf")));
    MemoryPasswordStore keyring;
    MapSourcesFields fields(settings, &keyring);
    const QString street = QString::fromLatin1(TileSources::osmKey);
    const QString satellite = QString::fromLatin1(TileSources::satelliteTemplateKey);

    struct Case {
        QLineEdit* field;
        QString key;
        QString typed;
        bool stored;
    } cases[] = {
        {fields.streetField(), street, QStringLiteral("http://tiles.example.org/"), false},
        {fields.streetField(), street, QStringLiteral("ftp://tiles.example.org/"), false},
        {fields.streetField(), street, QStringLiteral("https://eu:senha@tiles.example.org/"),
         false},
        {fields.streetField(), street, QStringLiteral("https://tiles.example.org/"), true},
        {fields.streetField(), street, QStringLiteral("http://127.0.0.1:8080/"), true},
        {fields.satelliteField(), satellite, QStringLiteral("https://img.example.org/{z}/{x}.jpg"),
         false},
        {fields.satelliteField(), satellite,
         QStringLiteral("http://img.example.org/{z}/{x}/{y}.jpg"), false},
        {fields.satelliteField(), satellite,
         QStringLiteral("https://img.example.org/{z}/{y}/{x}.jpg?k={key}"), true},
    };
    for (const Case& c : cases) {
        const QString before = settings.text(c.key);
        type(c.field, c.typed);
        EXPECT_EQ(settings.text(c.key), c.stored ? c.typed : before) << c.typed.toStdString();
        EXPECT_EQ(fields.problem()->isVisibleTo(&fields), !c.stored) << c.typed.toStdString();
        if (!c.stored) {
            EXPECT_FALSE(fields.problem()->text().isEmpty());
        }
    }
}

// "Fundo: Sem fundo" (and every other title) has room for its icon, its text and, beside the
// text, the menu's arrow: the arrow never lies over the text.
TEST(MapBackgroundMenu, TheTitledButtonLeavesTheMenuArrowRoomBesideItsText) {
    Imagery m;
    Settings& settings = m.settings;
    MapImagery& imagery = m.imagery;
    MapBackgroundMenu button(settings, imagery, true);
    for (MapBackground b : {MapBackground::none, MapBackground::osm}) {
        settings.setValue(QString::fromLatin1(MapBackgrounds::settingKey), MapBackgrounds::raw(b));
        ASSERT_EQ(button.text(), MapBackgroundMenu::label(b));
        // A button of the same icon, text and font, as wide as those need.
        QToolButton plain;
        plain.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        plain.setIcon(button.icon());
        plain.setFont(button.font());
        plain.setText(button.text());
        QStyleOptionToolButton option;
        option.initFrom(&button);
        const int arrow =
            button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, &button);
        ASSERT_GT(arrow, 4);
        EXPECT_GE(button.sizeHint().width(), plain.sizeHint().width() + arrow)
            << button.text().toStdString();
    }
}

TEST(MapSourcesFields, TheSatelliteIsOfferedOnceConfiguredAndItsKeyStaysInTheKeyring) {
    Imagery m;
    Settings& settings = m.settings;
    MemoryPasswordStore& keyring = m.keyring;
    MapImagery& imagery = m.imagery;
    MapSourcesFields fields(settings, &keyring);
    EXPECT_EQ(backgroundsOffered(settings, imagery),
              (QStringList{QStringLiteral("Sem fundo"), QStringLiteral("Mapa (OpenStreetMap)")}));

    type(fields.satelliteField(),
         QStringLiteral("https://img.example.org/{z}/{x}/{y}.jpg?k={key}"));
    EXPECT_EQ(backgroundsOffered(settings, imagery),
              (QStringList{QStringLiteral("Sem fundo"), QStringLiteral("Mapa (OpenStreetMap)"),
                           QStringLiteral("Satélite")}));

    QLineEdit* key = nullptr;
    for (QLineEdit* f : fields.findChildren<QLineEdit*>())
        if (f->echoMode() == QLineEdit::Password) key = f;
    ASSERT_TRUE(key);
    type(key, QStringLiteral("segredo-42"));
    EXPECT_TRUE(velmora_test::spinUntil(
        [&] { return keyring.get(QString::fromLatin1(TileSources::keyringAccount)).has_value(); },
        5000));
    EXPECT_EQ(keyring.get(QString::fromLatin1(TileSources::keyringAccount)),
              QStringLiteral("segredo-42"));
    EXPECT_TRUE(key->text().isEmpty()) << "the field does not keep the key";
    QFile file(m.dir.filePath(QStringLiteral("velmora.conf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("segredo-42"));
}
