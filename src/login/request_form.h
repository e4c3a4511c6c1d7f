#pragma once

// The request form window shows the server's web page in an embedded browser. The login library does
// not link the browser: the program installs the window (tarvik_webform's installRequestFormWindow),
// so only the program and the form's own test carry it.

#include <QString>

#include <functional>

class QWidget;

namespace tarvik {

// Shows the request form modally over `owner` with `title`, opened on `address`; returns when it closes.
using RequestFormOpener = std::function<void(QWidget *owner, const QString &title, const QString &address)>;

// Installs the opener and returns the previous one (empty when none was installed).
RequestFormOpener setRequestFormOpener(RequestFormOpener opener);

// Opens the request form through the installed opener. Without one (a build or a test without the
// embedded browser) it writes a warning naming the address and returns.
void openRequestForm(QWidget *owner, const QString &title, const QString &address);

} // namespace tarvik
