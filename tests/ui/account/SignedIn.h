// A confirmed account on the backend stand-in, signed in through a sync driver over a library of
// its own (a real record database in a temporary folder), with quiet outside events and the
// session kept in memory. `driver` makes another driver over the same library and session (the
// one a screen is given); `promote` makes the account an administrator who passed the second
// step, with the authenticator's secret kept for later codes.
#pragma once

#include <QString>
#include <memory>

#include "Accounts.h"
#include "Backend.h"
#include "Driver.h"
#include "cloud/CloudSync.h"
#include "support/MemoryPasswordStore.h"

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

}  // namespace accounttest
