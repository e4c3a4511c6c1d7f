#include "methods/server_methods.h"

#include "security/access.h"
#include "store/replay.h"

#include <algorithm>

namespace tarvik::server {

std::shared_ptr<Dispatcher> makeDispatcher(std::shared_ptr<Database> database, const ServerOptions &options)
{
    auto d = std::make_shared<Dispatcher>();
    d->add(MethodId::EchoString, [](ServerCall &c) { c.setResult(c.string("Value")); });
    d->add(MethodId::ReverseString, [](ServerCall &c) {
        // Reverse by code point, so that a character outside the BMP stays whole.
        const QString in = c.string("Value");
        QList<uint> ucs4 = in.toUcs4();
        std::reverse(ucs4.begin(), ucs4.end());
        c.setResult(QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs4.constData()), ucs4.size()));
    });
    if (database) {
        d->setAuthenticator([database](const Credentials &credentials) { return authenticateSession(*database, credentials); });
        addIdentityAndCatalogue(*d, database, options);
        addBasket(*d, database);
        addOrders(*d, database);
        addAccounts(*d, database);
        addPublishing(*d, database);
    }
    d->setAdminSecret(options.adminSecret);
    // A write's retry after a lost answer gets the first answer; the login check stands in front of it.
    rememberAnswers(*d, std::make_shared<AnswerCache>(database));
    guardMethods(*d);
    return d;
}

} // namespace tarvik::server
