// A request as the program sends its own to a server it names (the backend, the map tiles): Qt
// follows no redirect (the caller decides on each one), nothing is read from or kept in Qt's
// cache, and no cookie is sent or kept. What a request needs beyond that (headers, a deadline),
// the caller sets.
#pragma once

#include <QNetworkRequest>
#include <QUrl>

namespace zavora {

inline QNetworkRequest directRequest(const QUrl& url) {
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return req;
}

}  // namespace zavora
