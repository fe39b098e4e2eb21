// The Downloads tab in each of the downloads store's 23 staged scenarios, as the main window shows
// it: the device sidebar (290 px, the window's default) beside the downloads detail, and, where
// the scenario holds a Wi-Fi password request, the password sheet over them. One more state shows
// the Alfano PIN sheet over the idle screen. Each picture stages its store in the picture's own
// home folder, so the sessions the staging downloads land there.
#include <QHBoxLayout>
#include <QPainter>

#include "Telas.h"
#include "ZavoraUI/downloads/CredentialSheets.h"
#include "ZavoraUI/downloads/DeviceSidebar.h"
#include "ZavoraUI/downloads/DownloadsTab.h"
#include "ZavoraUI/downloads/DownloadsView.h"
#include "ZavoraUI/kit/Palette.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsScenario.h"
#include "downloads/DownloadsStore.h"

using namespace zavora;

namespace {

// The tab over a staged store, which it owns; an optional sheet drawn in the window over a dimmed
// screen, as a window-modal sheet looks.
class Stage : public QWidget {
public:
    // Takes the store over and keeps the library path, since the destructor has to close the
    // database that was opened under that same path. The tab is built on a reference to the store,
    // so the store has to outlive every widget made here.
    Stage(std::unique_ptr<DownloadsStore> store, QString root, Settings& settings)
        : m_store(std::move(store)), m_root(std::move(root)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The tab hands out its sidebar and its detail as two widgets, and this row places them
        // itself; the tab object is not added to the layout.
        m_tab = new DownloadsTab(*m_store, settings, this);
        m_tab->sidebar()->setFixedWidth(290);
        row->addWidget(m_tab->sidebar());
        // This widget paints nothing. It holds a 1 px column open in the row, and paintEvent fills
        // the geometry the layout gives it.
        auto* rule = new QWidget(this);
        rule->setFixedWidth(1);
        row->addWidget(rule);
        m_rule = rule;
        row->addWidget(m_tab->detail(), 1);
    }

    // The order matters. Left to itself, the QWidget base would delete the children after the
    // members, and so after the store they refer to. Here the widgets go first, then the store,
    // and the database is closed last, when nothing of this stage uses it any more.
    ~Stage() override {
        delete m_tab;
        // The search runs after the tab is gone, so widgets that went with it are not in the list.
        // Direct children are enough: deeper ones are deleted by their parents, and listing them
        // too would delete them twice.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        m_store.reset();
        LocalDatabase::close(m_root);
    }

    // Takes ownership of a sheet created without a parent. Reparenting hides a widget in Qt, so
    // show() has to follow setParent(). The final placeSheet() adds the dimming and centres the
    // sheet at the size the stage has now.
    void showSheet(CredentialSheet* sheet) {
        m_sheet = sheet;
        sheet->setParent(this);
        sheet->embed();
        sheet->adjustSize();
        sheet->show();
        placeSheet();
    }

protected:
    // stage() returns the widget without giving it a size, so a sheet placed there is centred
    // again here when the stage gets its real size.
    void resizeEvent(QResizeEvent*) override { placeSheet(); }

    // Fills the whole stage with the detail colour first, then draws the rule over it. The rule's
    // geometry is already in this widget's coordinates because it is a direct child.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(this).detail());
        p.fillRect(m_rule->geometry(), Palette::of(this).rule());
    }

private:
    // Does nothing until a sheet is set, so plain scenarios get no dimming. The dim layer is
    // created on the first call and reused later. Being newer than the sheet it would lie on top
    // of it, which is why the sheet is raised after it.
    void placeSheet() {
        if (!m_sheet) return;
        if (!m_dim) m_dim = new Dim(this);
        m_dim->setGeometry(rect());
        m_dim->show();
        m_sheet->raise();
        // The sheet is at least 360 px wide, keeps its hinted height and sits 60 px from the top.
        // With a stage 1200 px wide and a hint of 300 x 200, it becomes 360 x 200 at x = (1200 -
        // 360) / 2 = 420.
        const QSize s = m_sheet->sizeHint().expandedTo(QSize(360, 0));
        m_sheet->setGeometry((width() - s.width()) / 2, 60, s.width(), s.height());
    }

    // A child widget is needed for the dimming because the stage's own paintEvent draws beneath
    // its children and could not darken the sidebar or the detail.
    class Dim : public QWidget {
    public:
        explicit Dim(QWidget* parent) : QWidget(parent) {}

    protected:
        void paintEvent(QPaintEvent*) override {
            // Black at alpha 70 of 255 darkens by about 27 %, so the screen below stays readable.
            QPainter(this).fillRect(rect(), QColor(0, 0, 0, 70));
        }
    };

    std::unique_ptr<DownloadsStore> m_store;
    QString m_root;
    DownloadsTab* m_tab;
    QWidget* m_rule;
    // Null means no sheet is showing; placeSheet() tests it. The sheet is a child of the stage and
    // is deleted with the other children in the destructor.
    CredentialSheet* m_sheet = nullptr;
    QWidget* m_dim = nullptr;
};

// Stages the store under the picture's home folder, wraps it in a Stage and adds the sheet the
// scenario calls for. A password sheet follows from the store's own state, while the PIN sheet has
// to be asked for through `pin`.
std::unique_ptr<QWidget> stage(telas::Context& ctx, DownloadsScenario scenario, bool pin = false) {
    const QString root = ctx.home.filePath(QStringLiteral("Zavora"));
    std::unique_ptr<DownloadsStore> store = DownloadsStore::staged(scenario, root);
    // The store is moved into the widget on the next line, so this pointer is kept for the
    // questions asked afterwards. It stays valid because the widget owns the store.
    DownloadsStore* raw = store.get();
    auto widget = std::make_unique<Stage>(std::move(store), root, ctx.settings);
    // An absent request means no password sheet. The rejected flag is passed along so that the
    // first request and the one repeated after a refusal can look different.
    if (const auto request = raw->passwordRequest())
        widget->showSheet(new PasswordSheet(*request, raw->passwordRejected()));
    if (pin)
        widget->showSheet(new PinSheet(AlfanoPinRequest{QStringLiteral("ALFANO-7"), false, 1}));
    return widget;
}

// What each staged scenario shows, and where it stages nothing its name suggests. Several
// scenarios stage the same data as "idle" on purpose (they named what a review looked at); their
// pictures are then the same, and the note says so rather than leave two identical pictures
// unexplained.
QString note(DownloadsScenario scenario) {
    // The %1 is filled in by each case with what its scenario was about, such as "os ícones dos
    // cartões" for r6bIcons. The text describes the idle data, so it has to change together with
    // the idle case below.
    const QString sameAsIdle = QStringLiteral(
        "Mesmos dados de downloads.idle (a dash Demo7, três sessões baixadas, a das "
        "15:29 nova e marcada, download automático ligado): o cenário nomeava o que "
        "uma revisão olhava (%1), não outro estado; a figura é a mesma.");
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // scenario that still lacks a note.
    switch (scenario) {
        case DownloadsScenario::idle:
            return QStringLiteral(
                "A dash Demo7 conectada: três sessões baixadas, a das 15:29 nova "
                "e marcada; download automático ligado.");
        case DownloadsScenario::progress:
            return QStringLiteral(
                "Um download em andamento: a primeira linha baixada, a segunda a "
                "50 %, as outras na fila; \"Cancelar\" ao lado do botão.");
        case DownloadsScenario::done:
            return QStringLiteral("Tudo baixado: as quatro sessões, o botão verde.");
        case DownloadsScenario::error:
            return QStringLiteral(
                "A primeira transferência falhou: a linha em vermelho com o "
                "motivo e \"Tentar de novo\"; as outras baixadas.");
        case DownloadsScenario::scanning:
            return QStringLiteral(
                "Mesmos dados de downloads.idle: a busca do download automático por redes de "
                "painéis (a atividade \"procurando redes\") não tem lugar na tela; só o pedido de "
                "permissão de Localização aparece (downloads.permission).");
        case DownloadsScenario::permission:
            return QStringLiteral(
                "O download automático precisa da permissão de Localização: o "
                "cartão com \"Permitir\".");
        case DownloadsScenario::localnetwork:
            return QStringLiteral("Sem acesso à rede local: o aviso no alto da barra lateral.");
        case DownloadsScenario::cancelled:
            return QStringLiteral(
                "Nenhum download cancelado é encenado: o cenário só desliga o download automático "
                "(\"Desligado\" na barra lateral); as linhas são as de downloads.idle.");
        // This note and the one for r6searching name each other as the same picture; a change to
        // how either looks affects both texts. The two offline scenarios are paired in the same
        // way.
        case DownloadsScenario::r6open:
            return QStringLiteral(
                "A loja recém-aberta, antes de qualquer busca: nenhum "
                "dispositivo, \"Procurando...\". Na tela é igual a "
                "downloads.r6-searching (que buscou e não achou nada).");
        case DownloadsScenario::r6searching:
            return QStringLiteral(
                "Buscou e não achou nenhum dispositivo: \"Procurando...\" com a "
                "marca girando. Na tela é igual a downloads.r6-open.");
        case DownloadsScenario::r6connected:
            return sameAsIdle.arg(QStringLiteral("o cartão conectado"));
        case DownloadsScenario::r6offline:
            return QStringLiteral(
                "A dash ficou fora do alcance: o cartão \"Offline\", sem "
                "linhas, download automático desligado. Na tela é igual a "
                "downloads.r6b-offline-persisted.");
        case DownloadsScenario::r6header:
            return sameAsIdle.arg(QStringLiteral("o título e o botão de download"));
        case DownloadsScenario::r6bIcons:
            return sameAsIdle.arg(QStringLiteral("os ícones dos cartões"));
        case DownloadsScenario::r6bConfig:
            return sameAsIdle.arg(QStringLiteral("a chave do download automático"));
        case DownloadsScenario::r6bConnect:
            return QStringLiteral(
                "Duas redes de painéis por perto (uma com senha, uma aberta), "
                "cada uma com \"Conectar\"; download automático desligado.");
        case DownloadsScenario::r6bValidlaps:
            return QStringLiteral(
                "\"Somente voltas válidas\" ligado: as duas sessões sem volta "
                "válida saem da tabela.");
        case DownloadsScenario::r6bOfflinePersisted:
            return QStringLiteral(
                "Nenhum painel por perto: a dash lembrada de uma visita "
                "anterior, \"Offline\". Na tela é igual a downloads.r6-offline.");
        case DownloadsScenario::r6cConnecting:
            return QStringLiteral(
                "Entrando na rede de uma dash: o cartão \"Conectando...\" com "
                "a marca girando; download automático desligado.");
        case DownloadsScenario::r6cPassword:
            return QStringLiteral("A senha do Wi-Fi de uma dash é pedida.");
        case DownloadsScenario::r6cConnected:
            return sameAsIdle.arg(QStringLiteral("o cartão depois de conectar"));
        case DownloadsScenario::r6cDivider:
            return sameAsIdle.arg(QStringLiteral("a divisória da barra lateral"));
        case DownloadsScenario::r6dPasswordWrong:
            return QStringLiteral(
                "A senha pedida de novo depois de recusada: \"Senha incorreta. "
                "Tente de novo.\"");
    }
    // Reached only by a value outside the cases above; the picture then gets an empty note.
    return {};
}

}  // namespace

VELMORA_TELAS(downloadsStages) {
    // Each scenario's raw value becomes its picture's name. The notes cite pictures by such names,
    // for example downloads.r6-open, so renaming a raw value means updating the notes that mention
    // it.
    for (const DownloadsScenario scenario : DownloadsScenarios::allCases()) {
        // The scenario is captured by value because the builder runs after the loop variable is
        // gone. The note is worked out now, at registration, whereas the store is staged when the
        // builder is called.
        telas::add(
            QStringLiteral("downloads"), DownloadsScenarios::rawValue(scenario),
            [scenario](telas::Context& ctx) { return stage(ctx, scenario); }, note(scenario));
    }
    // Reuses the idle data and passes `pin` as true, so the sheet lies over the same screen as
    // downloads.idle.
    telas::add(
        QStringLiteral("downloads"), QStringLiteral("pin"),
        [](telas::Context& ctx) { return stage(ctx, DownloadsScenario::idle, true); },
        QStringLiteral("O PIN de um Alfano é pedido, sobre a tela de downloads.idle."));
}
