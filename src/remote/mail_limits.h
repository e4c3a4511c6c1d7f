#pragma once

// How long the texts of a mail to the distributor (MailGonserCariNormal) and of a password change request
// (MailGonserCari) may be. Shared by the client, which refuses a longer text before sending and says the
// limit, and by the server, which refuses it as well and files nothing. Lengths count UTF-16 code units,
// as QString::size() does on both sides (a letter outside the Basic Multilingual Plane counts 2).

#include <QtGlobal>

namespace tarvik {

// The message of a mail (`konu`), in the comma-text form in which it is sent: every line, the commas
// between them, the quotes around a line and the doubled quotes inside it.
inline constexpr qsizetype kMailMetniSiniri = 20000;

// Every other text of the two methods: the subject, the firm, address, phone and tax data, the contact
// person, the user name, the wanted password, the mail address, the cargo depot, the machine identity.
inline constexpr qsizetype kMailAlanSiniri = 500;

} // namespace tarvik
