// A confirmed account on the backend stand-in, signed in through a sync driver over a library of
// its own (a real record database in a temporary folder), with quiet outside events and the
// session kept in memory. `driver` makes another driver over the same library and session (the
// one a screen is given); `promote` makes the account an administrator who passed the second
// step, with the authenticator's secret kept for later codes. `SignedInStore` is the window's
// whole store signed in the same way, and `smallWindow` the window's content over it.
#pragma once

#include <QString>
#include <memory>

#include "Accounts.h"
#include "Backend.h"
#include "Driver.h"
#include "ZavoraUI/nav/MainTab.h"
#include "ZavoraUI/shell/RootView.h"
#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionStorage.h"
#include "support/MemoryPasswordStore.h"
#include "support/Settings.h"

namespace accounttest {

struct SignedIn {
    cloudtest::Library library;
    cloudtest::Fakes fakes;
    std::shared_ptr<zavora::MemoryPasswordStore> secrets =
        std::make_shared<zavora::MemoryPasswordStore>();
    zavora::CloudConfig config;
    QString email;
    std::unique_ptr<zavora::CloudSync> cloud;

    explicit SignedIn(const QString& tag,
                      zavora::CloudConfig backend = cloudtest::Backend::shared().config())
        : config(std::move(backend)), email(cloudtest::uniqueEmail(tag)) {
        cloud = driver();
        EXPECT_FALSE(cloudtest::run(cloud->createAccount(email, cloudtest::kPassword)));
        cloudtest::run(cloud->confirm(email, cloudtest::codeFor(email), zavora::CodeKind::signUp));
        EXPECT_TRUE(cloud->session().has_value());
    }

    std::unique_ptr<zavora::CloudSync> driver() {
        auto d = std::make_unique<zavora::CloudSync>(library.bank, library.root(), config,
                                                     secrets);
        d->setWatchers(fakes.watchers());
        return d;
    }

    // An administrator past the second step; returns the authenticator's secret.
    QString promote() {
        cloudtest::Backend::promote(email.toStdString());
        const zavora::TotpEnrollment e = cloudtest::run(cloud->enrollTotp("Velmora"));
        cloudtest::run(cloud->verifyTotp(
            e.factorID, QString::fromStdString(cloudtest::Backend::totp(e.secret.toStdString()))));
        EXPECT_TRUE(cloud->profile() && cloud->profile()->secondFactor.value_or(false));
        return e.secret;
    }

    QString id() const { return cloud && cloud->session() ? cloud->session()->userID : QString(); }
};

// The window's own store over a library in `folder`, signed in to a new confirmed account (as
// the gate builds it after a sign-in); with `administrator`, the account is one that passed the
// second step.
struct SignedInStore {
    cloudtest::Fakes fakes;
    std::unique_ptr<zavora::DownloadsStore> store;
    QString email;

    SignedInStore(const QString& folder, const QString& tag, bool administrator = false)
        : store(std::make_unique<zavora::DownloadsStore>(zavora::SessionStorage(folder),
                                                         zavora::DownloadsStore::Clients{})),
          email(cloudtest::uniqueEmail(tag)) {
        store->refreshOnOpen = false;
        zavora::CloudSync* c = cloud();
        EXPECT_NE(c, nullptr);
        c->setWatchers(fakes.watchers());
        c->use(std::make_shared<zavora::MemoryPasswordStore>(),
               cloudtest::Backend::shared().config());
        EXPECT_FALSE(cloudtest::run(c->createAccount(email, cloudtest::kPassword)));
        cloudtest::run(c->confirm(email, cloudtest::codeFor(email), zavora::CodeKind::signUp));
        if (!administrator) return;
        cloudtest::Backend::promote(email.toStdString());
        const zavora::TotpEnrollment e = cloudtest::run(c->enrollTotp("Velmora"));
        cloudtest::run(c->verifyTotp(
            e.factorID, QString::fromStdString(cloudtest::Backend::totp(e.secret.toStdString()))));
    }
    zavora::CloudSync* cloud() const { return store->cloud(); }
};

// The window's content over `store` on `tab`, as small as the program's window gets (1000 × 610
// under its menu bar), shown.
inline std::unique_ptr<zavora::RootView> smallWindow(zavora::DownloadsStore& store,
                                                     zavora::Settings& settings,
                                                     zavora::MainTab tab) {
    zavora::RootView::Options options;
    options.tab = tab;
    options.settings = &settings;
    auto view = std::make_unique<zavora::RootView>(store, options);
    view->resize(1000, 610);
    view->show();
    return view;
}

}  // namespace accounttest
