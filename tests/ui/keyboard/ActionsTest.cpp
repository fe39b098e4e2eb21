// Where the keyboard focus rests after each save, cancel, close, delete and picker of the
// application, done with the keyboard alone in a window of 1000 × 640: on a control the user can
// see, inside the panel where the action happened (never the rail, never another card or section),
// that is not a destructive one (Sair, Excluir, Remover, Apagar), and, where the task plainly goes
// on somewhere, on that control (the row just saved or created, the field just edited, the button
// that opened the dialog). The next Space or Return acts there.
//
// Dialogs and popups are answered by keyboard as a user answers them; when one closes, the window
// gets the activation back as the window manager gives it.
//
// Beside the table: the video's file chooser in the dark appearance, and the open popups as a
// screen reader finds them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "Keyboard.h"
#include "Pieces.h"
#include "Scenes.h"
#include "ZavoraUI/account/SignedInRows.h"
#include "ZavoraUI/admin/AccountDetail.h"
#include "ZavoraUI/admin/AccountsTable.h"
#include "ZavoraUI/admin/AdminPages.h"
#include "ZavoraUI/admin/AdminView.h"
#include "ZavoraUI/analysis/channels/ChannelPicker.h"
#include "ZavoraUI/analysis/charts/CornerRuler.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/analysis/onboard/OnboardHeader.h"
#include "ZavoraUI/analysis/onboard/OnboardPanels.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"
#include "ZavoraUI/analysis/sidebar/LapRow.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/database/DatabaseInspector.h"
#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/database/channels/ChannelPanel.h"
#include "ZavoraUI/database/channels/MathChannelsPage.h"
#include "ZavoraUI/database/maps/ReferenceLapChooser.h"
#include "ZavoraUI/database/maps/TrackMapsSection.h"
#include "ZavoraUI/database/registry/RegistryCards.h"
#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/database/registry/RegistryEditor.h"
#include "ZavoraUI/database/registry/RegistryModel.h"
#include "ZavoraUI/database/registry/RegistryPage.h"
#include "ZavoraUI/database/registry/RegistryTable.h"
#include "ZavoraUI/entry/EntryCard.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/shell/RootView.h"
#include "account/StagedCloud.h"
#include "analysis/AnalysisFixture.h"
#include "analysis/model/AnalysisState.h"

using namespace zavora;
using namespace keyboardtest;

namespace {

using Widgets = QList<QWidget*>;

struct Case {
    const char* name;
    std::function<std::unique_ptr<Scene>()> scene;
    std::function<void(Scene&)> act;
    std::function<QWidget*(Scene&)> panel;
    // The controls that continue the task; empty: any safe control of the panel will do.
    std::function<Widgets(Scene&)> expected = {};
};

template <class T>
T* find(const Scene& s) {
    return s.window ? s.window->findChild<T*>() : nullptr;
}

// Types `text` into the control with the focus, a key press per letter (accents included).
QWidget* typed(const QString& text) {
    QWidget* f = QApplication::focusWidget();
    if (!f) return nullptr;
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : Qt::Key_unknown,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(f, &press);
        QKeyEvent release(QEvent::KeyRelease, c == u' ' ? Qt::Key_Space : Qt::Key_unknown,
                          Qt::NoModifier, QString(c));
        QApplication::sendEvent(f, &release);
    }
    keyboard::settle();
    return f;
}

void enterKey() {
    if (QWidget* f = QApplication::focusWidget()) QTest::keyClick(f, Qt::Key_Return);
    keyboard::settle();
}

// ---- onboard

OnboardCard* card(const Scene& s) { return s.card(); }

void openCardMenu(Scene& s, const QString& entry) {
    pickFromMenu(card(s)->header()->menuButton(), entry);
    windowBack(s.window.get());
}

bool videoShown(const Scene& s) {
    OnboardCard* c = card(s);
    return c && c->hasVideo() && c->player().status() == OnboardPlayer::Status::ready &&
           !c->player().seeking();
}

// Puts the charts' cursor near the end of the card's lap, far past the end of the short clip.
void cursorNearTheLapsEnd(Scene& s) {
    AnalysisState& state = s.root->analysis();
    const LapKey lap = *state.reference();
    const auto span = state.lapSpan(lap);
    const auto at = span ? state.cursor(lap, span->upper - 2, false) : std::nullopt;
    if (at) state.setCursor(*at);
    keyboard::settle();
}

// "Começa aqui" pressed by `key` with the cursor's moment past the video: play is off then.
void startsHereOutside(Scene& s, int key) {
    cursorNearTheLapsEnd(s);
    press(card(s)->syncPanel()->startsHereButton(), key);
    spinUntil([&] { return card(s)->isOutside() && !card(s)->isFree(); }, 5000);
    keyboard::settle();
}

// Another clip, named otherwise (so it starts unsynchronised), beside the first.
QString otherClip(const Scene& s) {
    const QString other = QFileInfo(s.video).absolutePath() + QStringLiteral("/Volta rápida 2.mp4");
    QFile::copy(s.video, other);
    return other;
}

bool showing(const Scene& s, const QString& path) {
    return videoShown(s) && card(s)->video() && card(s)->video()->path == path;
}

// ---- track maps

TrackMapsSection* maps(const Scene& s) { return find<TrackMapsSection>(s); }

QList<QWidget*> mapRows(const Scene& s) {
    return maps(s) ? maps(s)->rowWidgets() : QList<QWidget*>{};
}

QWidget* rowNamed(const Scene& s, const QString& name) {
    for (QWidget* r : mapRows(s))
        if (r->accessibleName() == name) return r;
    return nullptr;
}

QAbstractButton* rowMenu(QWidget* row) {
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("menuDoMapa")) : nullptr;
}

void pressSheetMain(Scene& s) {
    QDialog* d = dialogOver(s.window.get());
    if (!d) return;
    if (auto* main = d->findChild<MainButton*>()) press(main);
    keyboard::settle();
    windowBack(s.window.get());
}

void waitForSheet(Scene& s) {
    spinUntil([&] { return dialogOver(s.window.get()) != nullptr; }, 20000);
    keyboard::settle();
}

// ---- registries

RegistryPage* page(const Scene& s) { return find<RegistryPage>(s); }

// The list (the drivers' table, the cards) on the row of the record named `name`.
Widgets recordShown(const Scene& s, const QString& name) {
    Widgets out;
    QAbstractItemView* view = find<RegistryTable>(s);
    if (!view) view = find<RegistryCards>(s);
    if (!view) return out;
    auto* model = qobject_cast<RegistryModel*>(view->model());
    const QModelIndex at = view->currentIndex();
    if (model && at.isValid() && RegistryItems::name(model->item(at.row())) == name)
        out.append(view);
    return out;
}

void openRecord(Scene& s, const QString& name) {
    for (const RegistryItem& item : page(s)->data().all())
        if (RegistryItems::name(item) == name) page(s)->toggle(RegistryItems::id(item));
    keyboard::settle();
    if (RegistryEditor* e = page(s)->editor()) e->focusFirstField();
    keyboard::settle();
}

// ---- account and console

telas::StagedCloud* backend(const Scene& s) {
    for (QObject* o : s.window->children())
        if (auto* b = dynamic_cast<telas::StagedCloud*>(o)) return b;
    return nullptr;
}

SignedInRows* rows(const Scene& s) { return find<SignedInRows>(s); }

// The row of the console's sidebar titled `title`.
QWidget* adminItem(const Scene& s, const QString& title) {
    if (AdminSidebar* bar = find<AdminSidebar>(s))
        for (SidebarItem* item : bar->items())
            if (item->accessibleName() == title) return item;
    return nullptr;
}

QLineEdit* inviteField(const Scene& s) {
    InvitesPage* invites = find<InvitesPage>(s);
    return invites ? invites->findChild<QLineEdit*>() : nullptr;
}

// ---- analysis

AnalysisSidebar* sidebar(const Scene& s) { return find<AnalysisSidebar>(s); }

// Whether the lap of `row` is shown on the charts.
bool shownLap(const Scene& s, const LapRow* row) {
    return s.root->analysis().selected().contains(row->key());
}

// The lap's colour button.
QWidget* swatch(LapRow* row) {
    for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
        if (b->accessibleName().startsWith(QStringLiteral("Cor da volta"))) return b;
    return nullptr;
}

// Return on the first painted sector of a `T` (the ruler, the map) opens its rename popup; a new
// name and Return store it.
template <class T>
void renameByKeyboard(Scene& s) {
    T* pieces = find<T>(s);
    press(pieces, Qt::Key_Return);
    if (SectorRenameView* rename = pieces->renameView()) {
        rename->field()->selectAll();
        typed(QStringLiteral("Curva do Lago"));
        enterKey();
    }
    windowBack(s.window.get());
}

const Case cases[] = {
    // The onboard card, on the analysis board of the whole window, with the live player and the
    // system's file chooser.
    {"OnboardAdicionarVideoReturnNoSeletor", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         press(card(s)->emptyBody()->button());
         chooseFile(s.window.get(), s.video);
         spinUntil([&] { return videoShown(s); });
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->syncPanel()->playButton()}; }},
    {"OnboardLocalizarReturnNoSeletor", [] { return onboard(VideoState::missing); },
     [](Scene& s) {
         press(card(s)->emptyBody()->button());
         chooseFile(s.window.get(), s.video);
         spinUntil([&] { return videoShown(s); });
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return card(s); },
     // Found again, the video keeps its synchronisation when the file kept its name, and is free
     // otherwise.
     [](Scene& s) {
         return Widgets{card(s)->controls()->playButton(), card(s)->syncPanel()->playButton()};
     }},
    {"OnboardEscapeNoSeletor", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         press(card(s)->emptyBody()->button());
         escape();
         windowBack(s.window.get());
     },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->emptyBody()->button()}; }},
    {"OnboardComecaAqui", [] { return onboard(VideoState::free); },
     [](Scene& s) { press(card(s)->syncPanel()->startsHereButton()); },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->controls()->playButton()}; }},
    // The cursor's moment lies past the video's end: play is off, the frame adjustment goes on.
    {"OnboardComecaAquiForaDoVideo", [] { return onboard(VideoState::free); },
     [](Scene& s) { startsHereOutside(s, Qt::Key_Space); },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->controls()->backButton()}; }},
    {"OnboardComecaAquiPorReturnForaDoVideo", [] { return onboard(VideoState::free); },
     [](Scene& s) { startsHereOutside(s, Qt::Key_Return); },
     [](Scene& s) -> QWidget* { return card(s); },
     // Return synchronises as Space does: the sync panel goes away.
     [](Scene& s) { return Widgets{card(s)->controls()->backButton()}; }},
    {"OnboardSincronizarPeloMenu", [] { return onboard(VideoState::synced); },
     [](Scene& s) { openCardMenu(s, QStringLiteral("Sincronizar…")); },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) {
         return Widgets{card(s)->syncPanel()->playButton(), card(s)->header()->menuButton()};
     }},
    {"OnboardCancelarANovaSincronizacao", [] { return onboard(VideoState::synced); },
     [](Scene& s) {
         openCardMenu(s, QStringLiteral("Sincronizar…"));
         press(card(s)->syncPanel()->cancelButton());
     },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->controls()->playButton()}; }},
    {"OnboardTirarOVideoPeloMenu", [] { return onboard(VideoState::synced); },
     [](Scene& s) { openCardMenu(s, QStringLiteral("Tirar o vídeo desta sessão")); },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) {
         return Widgets{card(s)->emptyBody()->button(), card(s)->header()->menuButton()};
     }},
    {"OnboardTrocarVideoEscapeNoSeletor", [] { return onboard(VideoState::synced); },
     [](Scene& s) {
         openCardMenu(s, QStringLiteral("Trocar vídeo…"));
         escape();
         windowBack(s.window.get());
     },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->header()->menuButton()}; }},
    {"OnboardTrocarVideoReturnNoSeletor", [] { return onboard(VideoState::synced); },
     [](Scene& s) {
         openCardMenu(s, QStringLiteral("Trocar vídeo…"));
         chooseFile(s.window.get(), s.video);
         spinUntil([&] { return videoShown(s); });
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) {
         return Widgets{card(s)->header()->menuButton(), card(s)->controls()->playButton()};
     }},
    // A clip of another name replaces the video: it starts unsynchronised, with its sync panel.
    {"OnboardTrocarVideoPorOutroReturnNoSeletor", [] { return onboard(VideoState::synced); },
     [](Scene& s) {
         const QString other = otherClip(s);
         openCardMenu(s, QStringLiteral("Trocar vídeo…"));
         chooseFile(s.window.get(), other);
         spinUntil([&] { return showing(s, other); });
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->syncPanel()->playButton()}; }},
    {"OnboardTrocarVideoDuploCliqueNoSeletor", [] { return onboard(VideoState::synced); },
     [](Scene& s) {
         const QString other = otherClip(s);
         // Played from the keyboard, then the menu and the chooser by mouse.
         card(s)->controls()->playButton()->setFocus(Qt::TabFocusReason);
         clickInMenu(card(s)->header()->menuButton(), QStringLiteral("Trocar vídeo…"));
         windowBack(s.window.get());
         doubleClickFile(s.window.get(), other);
         spinUntil([&] { return showing(s, other); });
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return card(s); },
     [](Scene& s) { return Widgets{card(s)->syncPanel()->playButton()}; }},

    // The track's maps, in the track's editor of the registry page.
    {"MapasSalvarUmMapaNovo", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         const int before = int(mapRows(s).size());
         QWidget* add = button(s.window.get(), QStringLiteral("Novo mapa a partir de uma sessão"));
         press(add);
         // The session picker: into its list, the first session.
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
         enterKey();
         waitForSheet(s);
         pressSheetMain(s);  // "Criar mapa com a volta N"
         waitForSheet(s);
         pressSheetMain(s);  // "Salvar"
         spinUntil([&] { return int(mapRows(s).size()) > before; });
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return maps(s); },
     [](Scene& s) {
         Widgets out;
         QList<QWidget*> rows = mapRows(s);
         if (!rows.isEmpty()) out.append(rows.back());  // the newest map is listed last
         return out;
     }},
    // The reference lap's sheet opens on the chosen lap, not on its header's background menu.
    {"MapasAbrirAEscolhaDaVolta", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Novo mapa a partir de uma sessão")));
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
         enterKey();
         waitForSheet(s);
     },
     [](Scene& s) -> QWidget* { return dialogOver(s.window.get()); },
     [](Scene& s) {
         Widgets out;
         if (auto* chooser = qobject_cast<ReferenceLapChooser*>(dialogOver(s.window.get())))
             for (QAbstractButton* row : chooser->rows())
                 if (row->isChecked()) out.append(row);
         return out;
     }},
    {"MapasSalvarOEditorDeSetores", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         press(rowNamed(s, QStringLiteral("Curvas")), Qt::Key_Return);
         waitForSheet(s);
         pressSheetMain(s);
     },
     [](Scene& s) -> QWidget* { return maps(s); },
     [](Scene& s) { return Widgets{rowNamed(s, QStringLiteral("Curvas"))}; }},
    {"MapasCancelarOEditorDeSetores",
     [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         press(rowNamed(s, QStringLiteral("Curvas")), Qt::Key_Return);
         waitForSheet(s);
         answer(s.window.get(), QStringLiteral("Cancelar"));
     },
     [](Scene& s) -> QWidget* { return maps(s); },
     [](Scene& s) { return Widgets{rowNamed(s, QStringLiteral("Curvas"))}; }},
    {"MapasExcluirUmMapa", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         pickFromMenu(rowMenu(rowNamed(s, QStringLiteral("Curvas"))), QStringLiteral("Excluir…"));
         answer(s.window.get(), QStringLiteral("Excluir"));
     },
     [](Scene& s) -> QWidget* { return maps(s); },
     [](Scene& s) {
         return Widgets{rowNamed(s, QStringLiteral("Mapa 2")),
                        button(s.window.get(), QStringLiteral("Novo mapa a partir de uma sessão"))};
     }},
    {"MapasCancelarAExclusao", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         pickFromMenu(rowMenu(rowNamed(s, QStringLiteral("Curvas"))), QStringLiteral("Excluir…"));
         answer(s.window.get(), QStringLiteral("Cancelar"));
     },
     [](Scene& s) -> QWidget* { return maps(s); },
     [](Scene& s) {
         QWidget* row = rowNamed(s, QStringLiteral("Curvas"));
         return Widgets{row, rowMenu(row)};
     }},
    {"MapasDuplicar", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         pickFromMenu(rowMenu(rowNamed(s, QStringLiteral("Curvas"))), QStringLiteral("Duplicar"));
         windowBack(s.window.get());
     },
     [](Scene& s) -> QWidget* { return maps(s); },
     [](Scene& s) {
         QWidget* row = rowNamed(s, QStringLiteral("Curvas"));
         return Widgets{row, rowMenu(row)};
     }},
    {"MapasEscapeNoSeletorDeSessoes",
     [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Novo mapa a partir de uma sessão")));
         escape();
         windowBack(s.window.get());
     },
     [](Scene& s) -> QWidget* { return maps(s); },
     [](Scene& s) {
         return Widgets{button(s.window.get(), QStringLiteral("Novo mapa a partir de uma sessão"))};
     }},

    // The registries: a table of drivers, cards of tracks and championships.
    {"PilotosCadastrar", [] { return staged(QStringLiteral("cadastros.pilotos-tabela")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Novo piloto")));
         typed(QStringLiteral("Zé Ninguém"));
         press(button(s.window.get(), QStringLiteral("Cadastrar")));
     },
     [](Scene& s) -> QWidget* { return page(s); },
     [](Scene& s) { return recordShown(s, QStringLiteral("Zé Ninguém")); }},
    {"PilotosCadastrarNaPaginaVazia",
     [] { return staged(QStringLiteral("cadastros.pilotos-vazio")); },
     [](Scene& s) {
         // The empty page's own button, then Return in the name field.
         for (QAbstractButton* b : s.window->findChildren<QAbstractButton*>())
             if (b->isVisible() && b->text() == QStringLiteral("Novo piloto") &&
                 b->parentWidget() != s.window.get())
                 press(b);
         typed(QStringLiteral("Zé Ninguém"));
         press(button(s.window.get(), QStringLiteral("Cadastrar")));
     },
     [](Scene& s) -> QWidget* { return page(s); },
     [](Scene& s) { return recordShown(s, QStringLiteral("Zé Ninguém")); }},
    {"PilotosSalvar", [] { return staged(QStringLiteral("cadastros.pilotos-tabela")); },
     [](Scene& s) {
         openRecord(s, QStringLiteral("João Silva"));
         press(button(s.window.get(), QStringLiteral("Salvar")));
     },
     [](Scene& s) -> QWidget* { return page(s); },
     [](Scene& s) { return recordShown(s, QStringLiteral("João Silva")); }},
    {"PilotosFechar", [] { return staged(QStringLiteral("cadastros.pilotos-tabela")); },
     [](Scene& s) {
         openRecord(s, QStringLiteral("João Silva"));
         press(button(s.window.get(), QStringLiteral("Fechar")));
     },
     [](Scene& s) -> QWidget* { return page(s); },
     [](Scene& s) { return recordShown(s, QStringLiteral("João Silva")); }},
    {"PistasCadastrar", [] { return staged(QStringLiteral("cadastros.pistas-cartoes")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Nova pista")));
         typed(QStringLiteral("Kartódromo da Represa"));
         press(button(s.window.get(), QStringLiteral("Cadastrar")));
     },
     [](Scene& s) -> QWidget* { return page(s); },
     [](Scene& s) { return recordShown(s, QStringLiteral("Kartódromo da Represa")); }},
    {"PistasSalvar", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) { press(button(s.window.get(), QStringLiteral("Salvar"))); },
     [](Scene& s) -> QWidget* { return page(s); },
     [](Scene& s) { return recordShown(s, QStringLiteral("Kartódromo Granja Viana")); }},
    {"PistasExcluir", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         QWidget* editor = page(s)->editor();
         press(editor->findChild<QWidget*>(QStringLiteral("excluir")));
         answer(s.window.get(), QStringLiteral("Excluir"));
     },
     [](Scene& s) -> QWidget* { return page(s); }},
    {"PistasCancelarAExclusao", [] { return staged(QStringLiteral("cadastros.pista-editor")); },
     [](Scene& s) {
         QWidget* editor = page(s)->editor();
         press(editor->findChild<QWidget*>(QStringLiteral("excluir")));
         answer(s.window.get(), QStringLiteral("Cancelar"));
     },
     [](Scene& s) -> QWidget* { return page(s)->editor(); }},
    {"CampeonatosCadastrar", [] { return staged(QStringLiteral("cadastros.campeonatos-cartoes")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Novo campeonato")));
         typed(QStringLiteral("Copa da Represa"));
         press(button(s.window.get(), QStringLiteral("Cadastrar")));
     },
     [](Scene& s) -> QWidget* { return page(s); },
     [](Scene& s) { return recordShown(s, QStringLiteral("Copa da Represa")); }},

    // The account on the settings page, over a made-up backend on loopback.
    {"ContaSalvarSenhaNova", [] { return staged(QStringLiteral("conta.gratis")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Trocar senha")));
         typed(QStringLiteral("pista2024"));
         press(button(s.window.get(), QStringLiteral("Salvar senha")));
         spinUntil(
             [&] { return button(s.window.get(), QStringLiteral("Trocar senha")) != nullptr; },
             5000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return rows(s); },
     [](Scene& s) { return Widgets{button(s.window.get(), QStringLiteral("Trocar senha"))}; }},
    {"ContaCancelarATrocaDeSenha", [] { return staged(QStringLiteral("conta.gratis")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Trocar senha")));
         typed(QStringLiteral("pista"));
         press(button(s.window.get(), QStringLiteral("Cancelar")));
     },
     [](Scene& s) -> QWidget* { return rows(s); },
     [](Scene& s) { return Widgets{button(s.window.get(), QStringLiteral("Trocar senha"))}; }},
    {"ContaEscapeNaTrocaDeSenha", [] { return staged(QStringLiteral("conta.gratis")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Trocar senha")));
         escape();
     },
     [](Scene& s) -> QWidget* { return rows(s); },
     [](Scene& s) { return Widgets{button(s.window.get(), QStringLiteral("Trocar senha"))}; }},
    {"ContaSalvarONome", [] { return staged(QStringLiteral("conta.gratis")); },
     [](Scene& s) {
         backend(s)->answers.insert(
             QStringLiteral("perfil_salvar"),
             telas::StagedCloud::profile(QStringLiteral("gratis"), 212 << 20, 500 << 20,
                                         QStringLiteral("usuario"), false,
                                         QStringLiteral("Ana R.")));
         press(button(s.window.get(), QStringLiteral("Mudar")));
         typed(QStringLiteral("Ana R."));
         enterKey();
         spinUntil([&] { return button(s.window.get(), QStringLiteral("Mudar")) != nullptr; },
                   5000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return rows(s); },
     [](Scene& s) { return Widgets{button(s.window.get(), QStringLiteral("Mudar"))}; }},
    {"ContaFecharAExclusaoDaConta", [] { return staged(QStringLiteral("conta.gratis")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Excluir conta…")));
         press(button(s.window.get(), QStringLiteral("Cancelar")));
     },
     [](Scene& s) -> QWidget* { return rows(s); }},
    {"ContaEscapeNaExclusaoDaConta", [] { return staged(QStringLiteral("conta.gratis")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Excluir conta…")));
         escape();
     },
     [](Scene& s) -> QWidget* { return rows(s); }},

    // The administrator's invitations, over a made-up backend on loopback.
    {"AdminCancelarUmConvite", [] { return staged(QStringLiteral("admin.convites")); },
     [](Scene& s) {
         backend(s)->answers.insert(QStringLiteral("admin_convite_cancelar"), "{}");
         // Read again after the cancellation, the list no longer has it.
         backend(s)->answers.insert(
             QStringLiteral("admin_convites"),
             R"([{"email":"karina.alves@kart.example","criado":"2024-02-20T15:30:00Z",)"
             R"("usado":"2024-02-21T08:12:00Z"}])");
         const QString cancel = QStringLiteral("Cancelar o convite de joao.pereira@kart.example");
         press(button(s.window.get(), cancel));
         spinUntil([&] { return button(s.window.get(), cancel) == nullptr; }, 3000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return find<InvitesPage>(s); },
     [](Scene& s) { return Widgets{inviteField(s)}; }},
    {"AdminConvidar", [] { return staged(QStringLiteral("admin.convites")); },
     [](Scene& s) {
         backend(s)->answers.insert(QStringLiteral("admin_convidar"), "{}");
         press(inviteField(s));
         typed(QStringLiteral("lia.torres@kart.example"));
         enterKey();
         spinUntil([&] { return inviteField(s)->text().isEmpty(); }, 3000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return find<InvitesPage>(s); },
     [](Scene& s) { return Widgets{inviteField(s)}; }},

    // A section of the console chosen from its sidebar by keyboard: the rows are made again for
    // the section shown, and the keyboard stays on the row pressed.
    {"AdminEscolherUmaSecao", [] { return staged(QStringLiteral("admin.contas")); },
     [](Scene& s) {
         press(adminItem(s, QStringLiteral("Convites")));
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return find<AdminSidebar>(s); },
     [](Scene& s) { return Widgets{adminItem(s, QStringLiteral("Convites"))}; }},

    // The accounts of the console: an account opened by keyboard, and the list again.
    {"AdminAbrirUmaConta", [] { return staged(QStringLiteral("admin.contas")); },
     [](Scene& s) {
         AccountsTable* table = find<AccountsTable>(s);
         table->setCurrentIndex(table->model()->index(2, 0));
         press(table, Qt::Key_Return);
     },
     [](Scene& s) -> QWidget* { return find<AdminView>(s); },
     [](Scene& s) { return Widgets{find<AccountDetail>(s)->openButton()}; }},
    {"AdminVoltarParaAsContas", [] { return staged(QStringLiteral("admin.detalhe")); },
     [](Scene& s) { press(button(s.window.get(), QStringLiteral("‹ Todas as contas"))); },
     [](Scene& s) -> QWidget* { return find<AdminView>(s); },
     [](Scene& s) { return Widgets{find<AccountsTable>(s)}; }},

    // The analysis sidebar and the painted controls of the charts and the map.
    {"AnaliseCorDaVolta", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         LapRow* row = nullptr;
         for (LapRow* r : sidebar(s)->findChildren<LapRow*>())
             if (shownLap(s, r)) row = r;
         press(swatch(row));
         // The colour menu: the next colour, by keyboard.
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
         keyboard::settle();
         windowBack(s.window.get());
     },
     [](Scene& s) -> QWidget* { return sidebar(s); },
     [](Scene& s) {
         Widgets out;
         for (LapRow* r : sidebar(s)->findChildren<LapRow*>())
             if (shownLap(s, r)) out << swatch(r) << r;
         return out;
     }},
    {"AnaliseEscapeNoSeletorDeCanais", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         press(find<ChannelPickerButton>(s));
         escape();
         windowBack(s.window.get());
     },
     [](Scene& s) -> QWidget* { return sidebar(s); },
     [](Scene& s) { return Widgets{find<ChannelPickerButton>(s)}; }},
    {"AnaliseCompararComOutraSessao", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         AnalysisState& state = s.root->analysis();
         press(button(s.window.get(), QStringLiteral("Comparar com outra sessão")));
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
         enterKey();
         windowBack(s.window.get());
         spinUntil([&] { return state.sessions().size() == 2 && !state.loading(); }, 30000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return sidebar(s); }},
    // The only session closed, then one chosen again: the keyboard stays among the sessions, on
    // the add button where the pressed one stood, not on the board's first card grip.
    {"AnaliseFecharAUnicaSessao", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         AnalysisState& state = s.root->analysis();
         press(button(s.window.get(), QStringLiteral("Fechar a sessão")));
         spinUntil([&] { return state.sessions().empty(); }, 5000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return sidebar(s); },
     [](Scene& s) { return Widgets{button(s.window.get(), QStringLiteral("Escolher sessão"))}; }},
    {"AnaliseEscolherSessao", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         AnalysisState& state = s.root->analysis();
         press(button(s.window.get(), QStringLiteral("Fechar a sessão")));
         spinUntil([&] { return state.sessions().empty(); }, 5000);
         keyboard::settle();
         press(button(s.window.get(), QStringLiteral("Escolher sessão")));
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
         enterKey();
         windowBack(s.window.get());
         spinUntil([&] { return state.sessions().size() == 1 && !state.loading(); }, 30000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return sidebar(s); },
     [](Scene& s) {
         return Widgets{button(s.window.get(), QStringLiteral("Comparar com outra sessão"))};
     }},
    {"AnaliseRenomearUmSetorNaRegua", [] { return onboard(VideoState::none); },
     renameByKeyboard<CornerRuler>, [](Scene& s) -> QWidget* { return find<CornerRuler>(s); },
     [](Scene& s) { return Widgets{find<CornerRuler>(s)}; }},
    {"AnaliseRenomearUmSetorNoMapa", [] { return onboard(VideoState::none); },
     renameByKeyboard<TrackMapCanvas>, [](Scene& s) -> QWidget* { return find<TrackMapCanvas>(s); },
     [](Scene& s) { return Widgets{find<TrackMapCanvas>(s)}; }},
    {"AnaliseFecharASessaoComparada", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         AnalysisState& state = s.root->analysis();
         QCoro::Task<> loading = state.load(s.fixture->entries().at(1), true);
         spinUntil([&] { return state.sessions().size() == 2 && !state.loading(); }, 30000);
         keyboard::settle();
         // The compared session's card is the second: its close button.
         QList<QAbstractButton*> closes;
         for (QAbstractButton* b : sidebar(s)->findChildren<QAbstractButton*>())
             if (b->isVisible() && b->accessibleName() == QStringLiteral("Fechar a sessão"))
                 closes.append(b);
         if (closes.size() == 2) press(closes.back());
         spinUntil([&] { return state.sessions().size() == 1; }, 5000);
         keyboard::settle();
     },
     [](Scene& s) -> QWidget* { return sidebar(s); }},
    {"AnaliseFecharUmCartao", [] { return onboard(VideoState::none); },
     [](Scene& s) {
         // The map card's close button, the middle card of the board.
         auto* canvas = find<TrackMapCanvas>(s);
         QWidget* tile = canvas;
         while (tile && !tile->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
             tile = tile->parentWidget();
         QAbstractButton* close = nullptr;
         for (QWidget* w = canvas; w && !close; w = w->parentWidget())
             for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                 if (b->isVisible() && b->accessibleName() == QStringLiteral("Fechar o cartão") &&
                     w->isAncestorOf(canvas))
                     close = b;
         press(close);
     },
     [](Scene& s) -> QWidget* { return s.window->findChild<AnalysisView*>(); }},
    {"DatabaseFecharOInspetor", [] { return staged(QStringLiteral("database.inspetor-uma")); },
     [](Scene& s) { press(button(s.window.get(), QStringLiteral("Fechar"))); },
     [](Scene& s) -> QWidget* { return s.window->findChild<DatabaseView*>(); }},
    // The math-channel editor closed by its button or by Escape: back on "Novo canal" for a new
    // channel, on the channel's row for one of the list, not on the rail.
    {"CanaisFecharOEditorNovo",
     [] { return staged(QStringLiteral("canais-matematicos.editor-novo")); },
     [](Scene& s) { press(button(s.window.get(), QStringLiteral("Fechar"))); },
     [](Scene& s) -> QWidget* { return find<MathChannelsPage>(s); },
     [](Scene& s) { return Widgets{find<MathChannelsPage>(s)->newChannelButton()}; }},
    {"CanaisEscapeNoEditorDeUmCanal",
     [] { return staged(QStringLiteral("canais-matematicos.editor-seu-canal")); },
     [](Scene& s) {
         find<MathChannelsPage>(s)->panel()->nameField()->setFocus(Qt::TabFocusReason);
         keyboard::settle();
         escape();
     },
     [](Scene& s) -> QWidget* { return find<MathChannelsPage>(s); },
     [](Scene& s) {
         return Widgets{
             find<MathChannelsPage>(s)->grouped()->rowOf(QStringLiteral("math:Potência relativa"))};
     }},
    // The removal kept (Cancelar, Escape): back in the inspector, not on its "Excluir".
    {"DatabaseCancelarAExclusao", [] { return staged(QStringLiteral("database.inspetor-uma")); },
     [](Scene& s) {
         press(s.window->findChild<DatabaseView*>()->inspector()->removeButton());
         answer(s.window.get(), QStringLiteral("Cancelar"));
     },
     [](Scene& s) -> QWidget* { return s.window->findChild<DatabaseView*>()->inspector(); }},
    {"DatabaseEscapeNaExclusao", [] { return staged(QStringLiteral("database.inspetor-uma")); },
     [](Scene& s) {
         press(s.window->findChild<DatabaseView*>()->inspector()->removeButton());
         escape();
         windowBack(s.window.get());
     },
     [](Scene& s) -> QWidget* { return s.window->findChild<DatabaseView*>()->inspector(); }},

    // The sign-in card: a link that changes the step goes away with it.
    {"EntradaEsqueciASenha", [] { return staged(QStringLiteral("entrada.entrar")); },
     [](Scene& s) { press(button(s.window.get(), QStringLiteral("Esqueci a senha"))); },
     [](Scene& s) -> QWidget* { return find<EntryCard>(s); }},
    {"EntradaVoltarParaEntrarComSenha",
     [] { return staged(QStringLiteral("entrada.recuperar-1-email")); },
     [](Scene& s) {
         press(button(s.window.get(), QStringLiteral("Voltar para entrar com senha")));
     },
     [](Scene& s) -> QWidget* { return find<EntryCard>(s); }},
};

class Action : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(Action, LeavesTheFocusOnAVisibleSafeControlOfTheSamePanel) {
    registerPieces();
    const Case& c = cases[GetParam()];
    std::unique_ptr<Scene> scene = c.scene();
    ASSERT_TRUE(scene && scene->window) << c.name;
    c.act(*scene);
    keyboard::settle();
    QWidget* panel = c.panel(*scene);
    ASSERT_TRUE(panel) << c.name;
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << c.name << ": no control has the focus";
    EXPECT_TRUE(keyboard::within(focus, panel))
        << c.name << ": the focus left the panel for " << keyboard::describe(focus);
    EXPECT_TRUE(keyboard::seen(focus)) << c.name << ": out of sight: " << keyboard::describe(focus);
    EXPECT_FALSE(keyboard::destructive(focus))
        << c.name << ": the focus is on " << keyboard::describe(focus);
    EXPECT_GE(keyboard::markThickness(focus), keyboard::leastMark)
        << c.name << ": no mark on " << keyboard::describe(focus);
    if (c.expected) {
        const Widgets expected = c.expected(*scene);
        bool on = false;
        std::string names;
        for (QWidget* w : expected) {
            on = on || (w && (focus == w || w->isAncestorOf(focus) || w->focusProxy() == focus));
            names += " " + keyboard::describe(w);
        }
        EXPECT_TRUE(on) << c.name << ": the focus is on " << keyboard::describe(focus)
                        << ", not on the control that continues the task:" << names;
    }
    // Space now acts on the control with the focus, which is the one the user sees marked.
}

namespace {

std::vector<int> allCases() {
    std::vector<int> out;
    for (std::size_t i = 0; i < std::size(cases); ++i) out.push_back(int(i));
    return out;
}

std::string caseName(const ::testing::TestParamInfo<int>& info) { return cases[info.param].name; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Telas, Action, ::testing::ValuesIn(allCases()), caseName);

// The video's file chooser in the dark appearance: Qt's own panel, dark like the window (a
// desktop's panel would stay light).
TEST(FileChooser, FollowsTheDarkAppearance) {
    std::unique_ptr<Scene> scene = onboard(VideoState::none);
    ASSERT_TRUE(scene);
    Theme::instance().setDark(true);
    keyboard::settle();
    press(scene->card()->emptyBody()->button());
    auto* chooser = qobject_cast<QFileDialog*>(dialogOver(scene->window.get()));
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_LT(chooser->palette().color(QPalette::Window).lightness(), 80);
    escape();
    windowBack(scene->window.get());
    Theme::instance().setDark(false);
}

namespace {

// The application's accessible children: its windows, then what else it lists.
bool listedByTheApplication(QWidget* w) {
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; i < app->childCount(); ++i)
        if (QAccessibleInterface* c = app->child(i); c && c->object() == w) return true;
    return false;
}

// The object the application says has the focus, followed down.
QObject* accessibleFocus() {
    QAccessibleInterface* f = QAccessible::queryAccessibleInterface(qApp)->focusChild();
    for (int guard = 0; f && guard < 50; ++guard) {
        QAccessibleInterface* next = f->focusChild();
        if (!next || next == f) break;
        f = next;
    }
    return f ? f->object() : nullptr;
}

}  // namespace

// A screen reader finds the session picker and the card's menu while they are open: each is
// listed by the application, the picker as a named dialog, and the focus is in it (the picker's
// search field, the menu).
TEST(Popups, AreInTheAccessibilityTreeWithTheFocus) {
    std::unique_ptr<Scene> scene = onboard(VideoState::none);
    ASSERT_TRUE(scene);
    press(button(scene->window.get(), QStringLiteral("Comparar com outra sessão")));
    QWidget* picker = QApplication::activePopupWidget();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(listedByTheApplication(picker));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    ASSERT_TRUE(QApplication::focusWidget() && picker->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(accessibleFocus(), QApplication::focusWidget());
    escape();
    windowBack(scene->window.get());

    QTest::keyClick(card(*scene)->header()->menuButton(), Qt::Key_Space);
    keyboard::settle();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(listedByTheApplication(menu));
    EXPECT_EQ(accessibleFocus(), menu);
    escape();
}
