// The tile sources' fields. Edits are stored when a field is left or Enter is pressed.
#include "ZavoraUI/analysis/map/MapSourcesFields.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include "maps/TileSource.h"
#include "support/KeychainPasswordStore.h"
#include "support/Settings.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// Builds the form that edits the map tile sources, filling it from the settings and writing each
// field back through its own handler. The two addresses are checked when their fields are left,
// and a refusal is shown in the shared m_problem label. The satellite key takes another path:
// saveKey hands it to the keyring asynchronously, then stores the template again. The settings,
// and a keyring passed in, are borrowed and must outlive the widget; with a null keyring the
// widget creates and owns one.
MapSourcesFields::MapSourcesFields(Settings& settings, WiFiPasswordStore* keyring,
                                   QWidget* parent)
    : QWidget(parent), m_settings(settings), m_keyring(keyring) {
    if (!m_keyring) {
        m_ownKeyring = std::make_unique<KeychainPasswordStore>(
            QString::fromLatin1(TileSources::keyringService));
        m_keyring = m_ownKeyring.get();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Fundos do mapa"), this);
    title->setFont(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold));
    column->addWidget(title);
    auto* note = new QLabel(
        QStringLiteral("De onde vêm os mapas de ruas e as imagens de satélite por trás das "
                       "pistas. O satélite só aparece no menu depois de configurado."),
        this);
    note->setWordWrap(true);
    note->setFont(Fonts::sans(Fonts::label));
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A blank setting leaves the field empty, so the default address shows only as a placeholder
    // and is not written to the settings.
    m_street = new QLineEdit(settings.text(QString::fromLatin1(TileSources::osmKey)), this);
    m_street->setPlaceholderText(QString::fromLatin1(TileSources::osmDefault));
    m_street->setAccessibleName(QStringLiteral("Servidor do mapa de ruas"));
    form->addRow(QStringLiteral("Mapa de ruas"), m_street);
    m_satellite =
        new QLineEdit(settings.text(QString::fromLatin1(TileSources::satelliteTemplateKey)), this);
    m_satellite->setPlaceholderText(QStringLiteral("https://…/{z}/{x}/{y}.jpg"));
    m_satellite->setAccessibleName(QStringLiteral("Endereço do satélite"));
    form->addRow(QStringLiteral("Satélite"), m_satellite);
    m_attribution = new QLineEdit(
        settings.text(QString::fromLatin1(TileSources::satelliteAttributionKey)), this);
    // Also cuts a longer stored text to 120 characters in the field; the setting itself changes
    // only once editing finishes.
    m_attribution->setMaxLength(120);
    m_attribution->setAccessibleName(QStringLiteral("Atribuição do satélite"));
    form->addRow(QStringLiteral("Atribuição"), m_attribution);
    m_maxZoom = new QSpinBox(this);
    // The range comes before the value, so a stored 30 is shown as 22. The handler is connected
    // further down, after setValue, so filling the box does not write that 22 back.
    m_maxZoom->setRange(1, 22);
    m_maxZoom->setValue(int(settings.integer(QString::fromLatin1(TileSources::satelliteMaxZoomKey),
                                             TileSources::satelliteMaxZoomDefault)));
    m_maxZoom->setAccessibleName(QStringLiteral("Zoom máximo do satélite"));
    form->addRow(QStringLiteral("Zoom máximo"), m_maxZoom);
    // Starts blank even when a key is already stored: the stored key is not read back into the
    // form.
    m_key = new QLineEdit(this);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(QStringLiteral("opcional: entra no lugar de {key}"));
    m_key->setAccessibleName(QStringLiteral("Chave do satélite"));
    form->addRow(QStringLiteral("Chave"), m_key);
    column->addLayout(form);
    m_problem = new QLabel(this);
    // Shows messages literally; with automatic format detection, text that looks like markup would
    // be rendered as rich text.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, Palette::current().red());
    m_problem->setPalette(red);
    m_problem->hide();
    column->addWidget(m_problem);

    connect(m_street, &QLineEdit::editingFinished, this, &MapSourcesFields::saveStreet);
    connect(m_satellite, &QLineEdit::editingFinished, this, &MapSourcesFields::saveSatellite);
    connect(m_attribution, &QLineEdit::editingFinished, this, [this] {
        m_settings.setValue(QString::fromLatin1(TileSources::satelliteAttributionKey),
                            m_attribution->text().trimmed());
    });
    // Unlike the text fields, this one is stored at every change of value, including each step of
    // the arrows.
    connect(m_maxZoom, &QSpinBox::valueChanged, this, [this](int z) {
        m_settings.setValue(QString::fromLatin1(TileSources::satelliteMaxZoomKey), z);
    });
    connect(m_key, &QLineEdit::editingFinished, this, [this] { saveKey(); });
}

// Defined here because deleting m_ownKeyring needs the complete WiFiPasswordStore type, which the
// header only declares.
MapSourcesFields::~MapSourcesFields() = default;

void MapSourcesFields::saveStreet() {
    const QString text = m_street->text().trimmed();
    if (!text.isEmpty()) {
        // Strict mode makes a malformed address an invalid QUrl instead of quietly repairing it.
        // The check returns a reason when it refuses; the early return then leaves the stored
        // address alone and the typed text in the field for correction. Blank text skips the check
        // and is stored as it is.
        if (const auto why = TileSources::checkAddress(QUrl(text, QUrl::StrictMode))) {
            m_problem->setText(QStringLiteral("Mapa de ruas: ") + *why);
            m_problem->show();
            return;
        }
    }
    m_problem->hide();
    m_settings.setValue(QString::fromLatin1(TileSources::osmKey), text);
}

// Works like saveStreet, but hands over the raw text, since a template with {z}, {x} and {y} is
// not yet a tile's address. A blank field is accepted and clears the stored template.
void MapSourcesFields::saveSatellite() {
    const QString text = m_satellite->text().trimmed();
    if (!text.isEmpty()) {
        if (const auto why = TileSources::checkTemplate(text)) {
            m_problem->setText(QStringLiteral("Satélite: ") + *why);
            m_problem->show();
            return;
        }
    }
    m_problem->hide();
    m_settings.setValue(QString::fromLatin1(TileSources::satelliteTemplateKey), text);
}

// Runs on after its caller has returned: the handler drops the task, and the coroutine resumes
// once the keyring answers. The key lives in a local copy, so clearing the field does not affect
// the write.
QCoro::Task<> MapSourcesFields::saveKey() {
    const QString key = m_key->text();
    if (key.isEmpty()) co_return;  // an empty field keeps the stored key
    // A further editingFinished, such as leaving the field after Enter, now finds it empty and
    // does not store the key twice.
    m_key->clear();
    QPointer<MapSourcesFields> self(this);
    const bool saved =
        co_await m_keyring->setAsync(key, QString::fromLatin1(TileSources::keyringAccount));
    // The widget may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) co_return;
    if (!saved) {
        m_problem->setText(QStringLiteral("A chave não foi guardada: o chaveiro do sistema não "
                                          "está disponível."));
        m_problem->show();
        co_return;
    }
    // The imagery reads the key again when the template is stored again.
    m_settings.setValue(QString::fromLatin1(TileSources::satelliteTemplateKey), QString());
    m_settings.setValue(QString::fromLatin1(TileSources::satelliteTemplateKey),
                        m_satellite->text().trimmed());
}

}  // namespace zavora
