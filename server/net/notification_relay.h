#pragma once

// Notifications across the servers that share one PostgreSQL database. A broadcast made on one server
// (`tarvik-server notify` reaches only the server it connects to) is published on the database's channel
// with NOTIFY; every other server listens on that channel and sends it to its own clients. So a client
// gets the notification whichever server its channel is connected to.
//
// The listener keeps a connection of its own and checks it every few seconds; after the database was
// gone it connects and listens again. A broadcast made while a listener was away does not reach that
// server's clients (PostgreSQL keeps nothing for a listener that is not connected): the clients fetch
// everything afresh at their next notification or login anyway.

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace tarvik::server {

class Database;

class NotificationRelay
{
public:
    // The channel on the database.
    static constexpr char kChannel[] = "tarvik_bildirim";
    // PostgreSQL refuses a NOTIFY payload of 8000 bytes or more.
    static constexpr int kMaxPayload = 7999;

    using Deliver = std::function<void(const std::string &argumentJson)>;

    // Starts listening on `database`'s channel (a PostgreSQL database); `deliver` gets, on the listener's
    // thread, what the other servers broadcast. Waits for the first attempt to listen; when that fails it
    // says why in the log and keeps trying.
    NotificationRelay(std::shared_ptr<Database> database, Deliver deliver);
    ~NotificationRelay();
    NotificationRelay(const NotificationRelay &) = delete;
    NotificationRelay &operator=(const NotificationRelay &) = delete;

    // Hands this server's broadcast to the others (on the calling thread's connection of the database).
    // DatabaseError when it cannot, for instance an argument too large for PostgreSQL's channel.
    void publish(const std::string &argumentJson);

    // Whether the listener listens now (for tests and the log).
    bool listening() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tarvik::server
