#pragma once

// The demo server's users (tarvik-server --demo), for fixtures that connect as the login would: the name
// and password of a role, put on a connection the way the login window puts what was typed.

#include "connection.h"
#include "remote_connection.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

inline tarvik::Credentials demoCredentials(const QString &role = QStringLiteral("dealer"))
{
    const QString name = role == QLatin1String("dealer") ? QStringLiteral("DEMO") : role.toUpper();
    return {name, QStringLiteral("1234"), QString()};
}

inline void demoGirisi(tarvik::RemoteConnection &c, const QString &role = QStringLiteral("dealer"))
{
    const tarvik::Credentials k = demoCredentials(role);
    c.setDSAuthenticationUser(k.user);
    c.setDSAuthenticationPassword(k.password);
}

inline void demoGirisi(tarvik::TcpConnection &c, const QString &role = QStringLiteral("dealer"))
{
    c.setCredentials(demoCredentials(role));
}

// Edits of a running demo server's database, made beside it the way the distributor's own system would:
// a machine registered for a demo user, a stock's catalogue price.
namespace demo_db {

// A connection named `name` to the database of a demo server: an SQLite file, or a PostgreSQL database
// given as postgresql://user@host:port/name (as the tests' throw-away cluster gives it).
inline QSqlDatabase open(const QString &name, const QString &location)
{
    const bool postgres = location.startsWith(QLatin1String("postgresql://"));
    QSqlDatabase db = QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    if (postgres) {
        const QUrl url(location);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
    } else {
        db.setDatabaseName(location);
    }
    if (db.open() && !postgres)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
    return db;
}

inline bool exec(const QString &dbPath, const QString &sql, const QVariantList &values)
{
    const QString name = QStringLiteral("demo-edit");
    bool done = false;
    {
        QSqlDatabase db = open(name, dbPath);
        if (db.isOpen()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            done = q.exec() && q.numRowsAffected() == 1;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// Registers `machine` for the demo user of `role` (dealer, rep1, rep2, type3, type4).
inline bool registerMachine(const QString &dbPath, const QString &machine, const QString &role)
{
    const QStringList roles = {QStringLiteral("dealer"), QStringLiteral("rep1"), QStringLiteral("rep2"), QStringLiteral("type3"),
                               QStringLiteral("type4")};
    const qsizetype user = roles.indexOf(role);
    return user >= 0
           && exec(dbPath, QStringLiteral("INSERT INTO makine (kimlik, kullanici) VALUES (?, ?)"
                                          " ON CONFLICT(kimlik) DO UPDATE SET kullanici = excluded.kullanici"),
                   {machine, int(user + 1)});
}

// Makes `role`'s login on `c` present a machine of his own, registered beside the server.
inline bool logInOnOwnMachine(tarvik::RemoteConnection &c, const QString &dbPath, const QString &role)
{
    const QString machine = QStringLiteral("TEST-%1").arg(role.toUpper());
    demoGirisi(c, role);
    c.setMachineId(machine);
    return registerMachine(dbPath, machine, role);
}

// Sets the list price of stock `stock` (no campaign price).
inline bool setListPrice(const QString &dbPath, int stock, double price)
{
    return exec(dbPath, QStringLiteral("UPDATE stok SET liste_fiyat = ?, kamp_fiyat = 0 WHERE no = ?"), {price, stock});
}

// Sets the discount rates 1-4 of account `account`.
inline bool setAccountRates(const QString &dbPath, int account, double r1, double r2 = 0, double r3 = 0, double r4 = 0)
{
    return exec(dbPath, QStringLiteral("UPDATE cari SET isk1 = ?, isk2 = ?, isk3 = ?, isk4 = ? WHERE no = ?"), {r1, r2, r3, r4, account});
}

} // namespace demo_db
