#pragma once

// What the parts of the in-memory table (memtable.cpp, memtable_index.cpp) share; not for its users.

#include "datatable.h"

#include <QVariant>

#include <cstdint>

namespace tarvik::memtable_detail {

// The column types whose cells are numbers: Int32, Int64, Double and Boolean.
bool isNumberType(DbxType t);
// A value as a number: true when it is one or reads as one (text with the Turkish or the C decimal
// separator). `integral` tells a whole number, given in `asInt` as well.
bool toNumber(const QVariant &v, double &out, bool &integral, std::int64_t &asInt);

} // namespace tarvik::memtable_detail
