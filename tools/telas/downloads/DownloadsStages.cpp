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
    Stage(std::unique_ptr<DownloadsStore> store, QString root, Settings& settings)
        : m_store(std::move(store)), m_root(std::move(root)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_tab = new DownloadsTab(*m_store, settings, this);
        m_tab->sidebar()->setFixedWidth(290);
        row->addWidget(m_tab->sidebar());
        auto* rule = new QWidget(this);
        rule->setFixedWidth(1);
        row->addWidget(rule);
        m_rule = rule;
        row->addWidget(m_tab->detail(), 1);
    }

    ~Stage() override {
        delete m_tab;
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        m_store.reset();
        LocalDatabase::close(m_root);
    }

    void showSheet(CredentialSheet* sheet) {
        m_sheet = sheet;
        sheet->setParent(this);
        sheet->embed();
        sheet->adjustSize();
        sheet->show();
        placeSheet();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeSheet(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(this).detail());
        p.fillRect(m_rule->geometry(), Palette::of(this).rule());
    }

private:
    void placeSheet() {
        if (!m_sheet) return;
        if (!m_dim) m_dim = new Dim(this);
        m_dim->setGeometry(rect());
        m_dim->show();
        m_sheet->raise();
        const QSize s = m_sheet->sizeHint().expandedTo(QSize(360, 0));
        m_sheet->setGeometry((width() - s.width()) / 2, 60, s.width(), s.height());
    }

    class Dim : public QWidget {
    public:
        explicit Dim(QWidget* parent) : QWidget(parent) {}

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter(this).fillRect(rect(), QColor(0, 0, 0, 70));
        }
    };

    std::unique_ptr<DownloadsStore> m_store;
    QString m_root;
    DownloadsTab* m_tab;
    QWidget* m_rule;
    CredentialSheet* m_sheet = nullptr;
    QWidget* m_dim = nullptr;
};

std::unique_ptr<QWidget> stage(telas::Context& ctx, DownloadsScenario scenario, bool pin = false) {
    const QString root = ctx.home.filePath(QStringLiteral("Zavora"));
    std::unique_ptr<DownloadsStore> store = DownloadsStore::staged(scenario, root);
    DownloadsStore* raw = store.get();
    auto widget = std::make_unique<Stage>(std::move(store), root, ctx.settings);
    if (const auto request = raw->passwordRequest())
        widget->showSheet(new PasswordSheet(*request, raw->passwordRejected()));
    if (pin)
        widget->showSheet(new PinSheet(AlfanoPinRequest{QStringLiteral("ALFANO-7"), false, 1}));
    return widget;
}

}  // namespace

VELMORA_TELAS(downloadsStages) {
    for (const DownloadsScenario scenario : DownloadsScenarios::allCases()) {
        telas::add(QStringLiteral("downloads"), DownloadsScenarios::rawValue(scenario),
                   [scenario](telas::Context& ctx) { return stage(ctx, scenario); });
    }
    telas::add(QStringLiteral("downloads"), QStringLiteral("pin"),
               [](telas::Context& ctx) { return stage(ctx, DownloadsScenario::idle, true); });
}
