#pragma once

#include <QUrl>

// Where an address the page asks to open goes. The web application's own site is the scheme https
// with the start page's host and port; only it opens inside the console.
namespace WebLinks {

enum class Route
{
    Console, // a window of the console, sharing the web view's profile
    System,  // the system's default browser, mail or telephone program
    Refused, // nowhere
};

// True when url is https on home's host and port (443 when neither gives one).
bool isOwnSite(const QUrl& url, const QUrl& home);

// Links the attendant follows and windows the page opens: the own site in the console, other web
// addresses and mailto:/tel: to the system, every other scheme (file:, javascript:, data:, custom
// ones) nowhere.
Route route(const QUrl& target, const QUrl& home);

} // namespace WebLinks
