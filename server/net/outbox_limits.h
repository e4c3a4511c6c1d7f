#pragma once

// How much the outbox (`giden`: mails, password change requests, request forms waiting for the
// distributor's people) may hold, and how often one machine may file a mail into it.

#include <QtGlobal>

namespace tarvik::server {

class Database;

// The outbox's total content, in bytes (UTF-8). Past it nothing new is filed until the distributor's
// people empty it (every refusal is logged); with the per-sender limits below it is reached only by a
// flood from many senders or an outbox nobody empties.
inline constexpr qint64 kOutboxSizeLimit = 64LL * 1024 * 1024;

// Mails and password change requests (MailGonserCariNormal, MailGonserCari) one machine identity may file.
inline constexpr int kMailsPerMinute = 5;
inline constexpr int kMailsPerDay = 50;

// Throws RemoteError of class ELimit (and logs it) when `incomingBytes` more would take the outbox past
// kOutboxSizeLimit.
void requireOutboxRoom(Database &db, qint64 incomingBytes);

} // namespace tarvik::server
