#include "request_form.h"

#include <QtGlobal>

#include <mutex>

namespace tarvik {

namespace {

struct Installed
{
    std::mutex mutex;
    RequestFormOpener opener;
};

Installed &installed()
{
    static Installed i;
    return i;
}

} // namespace

RequestFormOpener setRequestFormOpener(RequestFormOpener opener)
{
    Installed &i = installed();
    const std::lock_guard lock(i.mutex);
    std::swap(i.opener, opener);
    return opener;
}

void openRequestForm(QWidget *owner, const QString &title, const QString &address)
{
    RequestFormOpener opener;
    {
        Installed &i = installed();
        const std::lock_guard lock(i.mutex);
        opener = i.opener;
    }
    if (!opener) {
        qWarning("tarvik: the request form (%s) needs the embedded browser, which this program does not carry",
                 qUtf8Printable(address));
        return;
    }
    opener(owner, title, address);
}

} // namespace tarvik
