#pragma once
// The captions of the server's field names, for the grid columns a window lists without a caption of its
// own: a dealer reads "Cari Kod" or "Alınan Sipariş", not CARIKOD or ALINANSIPARIS. A caption the window
// gives always wins; a field not listed here keeps its name.

#include <QString>

namespace tarvik {

struct GridColumn;

// The caption of `field` (an empty text when there is none).
QString alanBasligi(const QString &field);

// The header text of a grid column: its caption, else the caption of its field, else the field's name.
QString captionOf(const GridColumn &column);

} // namespace tarvik
