/*
 * Refuses new outbox content when the text already in the giden table plus the incoming bytes
 * would pass kOutboxSizeLimit. Each refusal is logged, and the caller gets an ELimit RemoteError.
 */
#include "net/outbox_limits.h"

#include "store/database.h"
#include "errors.h"

#include <QSqlQuery>
#include <QtDebug>

namespace tarvik::server {

void requireOutboxRoom(Database &db, qint64 incomingBytes)
{
    // The texts' size in bytes (UTF-8), as each store counts it.
    QSqlQuery q = db.exec(db.backend() == Backend::Postgres ? QStringLiteral("SELECT coalesce(sum(octet_length(icerik)), 0) FROM giden")
                                                           : QStringLiteral("SELECT coalesce(sum(length(CAST(icerik AS BLOB))), 0) FROM giden"));
    // An empty result counts as zero bytes held. coalesce already turns an empty table's sum into
    // 0.
    const qint64 held = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    // Reaching the limit exactly is still allowed. For example, 64 MiB held and 0 incoming returns
    // here.
    if (held + incomingBytes <= kOutboxSizeLimit)
        return;
    qWarning("outbox full: it holds %lld bytes, the limit is %lld; %lld more refused (empty what was handled from the giden table)",
             static_cast<long long>(held), static_cast<long long>(kOutboxSizeLimit), static_cast<long long>(incomingBytes));
    throw RemoteError(QStringLiteral("ELimit"),
                      QStringLiteral("Mesaj kutusu dolu; mesajınız şu anda alınamıyor. Lütfen daha sonra yeniden deneyin "
                                     "veya bizi telefonla arayın."));
}

} // namespace tarvik::server
