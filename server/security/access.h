#pragma once

// Who may call what, and on which accounts. Every method but the few an anonymous connection needs
// wants an authenticated session, and every account, basket line, order, order line, movement and card
// receipt a call names must lie in the session's scope:
//
//   - user types 1 (representative): the accounts whose representative (cari.temsilci) is the user's;
//   - user type 2 (representative with pricing rights): every account;
//   - every other user type (0, 3, 4, 5, ...: a dealer): its own account (kullanici.cari) only;
//   - an administrative session: every account.
//
// Anything else is refused with EAccessDenied before anything is written.

#include "net/rpc_server.h"
#include "transfer_objects.h"

#include <QList>
#include <QString>

namespace tarvik::server {

class Database;

// The methods an anonymous connection may call: the login's identity record
// (BuyukGetir) and the two echo tests of a connection (EchoString, ReverseString).
bool openWithoutLogin(MethodId method);

// Puts the login check in front of every handler of `dispatcher`: a method not open without login
// refuses an unauthenticated session with EAuthenticationRequired.
void guardMethods(Dispatcher &dispatcher);

// The scope of one call's session.
class Scope
{
public:
    Scope(const ServerCall &call, Database &db);

    // Whether the rules hold for this call: not an administrative session.
    bool restricted() const { return restricted_; }
    const Session &session() const { return session_; }
    bool representative() const { return session_.userType == 1 || session_.userType == 2; }

    // Whether account `carino` lies in the scope (always, when not restricted).
    bool contains(int carino) const;
    // Raises EAccessDenied unless account `carino` lies in the scope.
    void require(int carino) const;
    // The same for an account the catalogue prices for: 0 (no account chosen yet) is always allowed.
    void requirePricing(int carino) const;
    // The accounts the session may see, in account code order (restricted sessions only).
    QList<int> accounts() const;

    // The owner of a numbered thing is looked up and checked; a number that names nothing passes (the
    // method then says it found nothing, as it always did).
    void requireBasketLine(int sirano) const;   // sepet.sirano
    void requireOrder(qlonglong idno) const;    // siparis.idno
    void requireOrderLine(int sirano) const;    // siparis_satir.sirano
    void requireMovement(int idno) const;       // hareket.idno: invoices and collections
    void requireReceipt(int sirano) const;      // sanalpos.sirano
    // A machine identity the call names (mail, contact data) must be the connection's own.
    void requireMachine(const QString &machineId) const;
    // Raises EAccessDenied with `what` unless the session's user type is one of `types`.
    void requireUserType(std::initializer_list<int> types, const QString &what) const;

    // The account an identity record names, for counters: a dealer's own account whatever the record
    // says; a representative's chosen account when it lies in the scope (0 when none is chosen).
    int counterAccount(const TSonucBilgisi *identity) const;

private:
    void requireOwner(const QString &sql, qlonglong key) const;

    const Session &session_;
    Database &db_;
    bool restricted_;
};

// ---- prices a caller may not set ----

// The price a new basket line of `stokno` gets for account `carino`: the campaign price without
// discounts when the stock has one, else the list price with the account's discount rates; the stock's
// VAT rate. Raises a clear error when there is no such stock or account.
struct CataloguePrice
{
    double price = 0;
    double rates[4] = {0, 0, 0, 0};
    double vat = 0;
    bool campaign = false;
    // The net unit price: the price after the rates, as the stock dialog computes it for one piece.
    double netUnit() const;
};
CataloguePrice cataloguePrice(Database &db, int carino, int stokno);

// A representative's unit price for a line of `stokno` of account `carino` with discount `rates`:
// refused (EPriceError) when it is not a positive amount, or when the net unit price it gives is below the
// catalogue's net unit price for that account (the floor). The callers let a price that stays as stored
// pass without this check.
void requireRepresentativePrice(Database &db, int carino, int stokno, double price, const double rates[4]);

} // namespace tarvik::server
