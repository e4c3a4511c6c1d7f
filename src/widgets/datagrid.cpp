/*
 * Builds a grid widget on a QTreeView. A GridModel takes its rows from a MemTable, through a
 * MemTableModel, or from UnboundRows, and adds group and footer rows. The view, header, delegate,
 * indicator strip, footer and group box defined here draw and take input. Each of them reads the
 * owning DataGrid's look_, columns_ and state_ directly. Column widths come from best fit,
 * fit-within, weights or stretch, measured with fitText and cached per column until texts, sums,
 * font or style change. Model resets are bracketed by saveViewState and restoreViewState, so the
 * focused record, its column and which groups are open survive a reset.
 */
#include "datagrid.h"

#include "alanbasliklari.h"
#include "gridlogic.h"
#include "memtable.h"
#include "memtable_model.h"

#include <QApplication>
#include <QCache>
#include <QDrag>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// MIME format of a header drag: the dragged section's logical column index written as decimal text
// by GridHeader and read back by GroupBox::dropEvent.
const QString columnMime = QStringLiteral("application/x-tarvik-grid-column");

} // namespace

// ---------------------------------------------------------------------------------------------------
// GridRow

QVariant GridRow::value(const QString &field) const
{
    // A GridRow with no grid, as focusedRecord returns when no record is focused, yields an
    // invalid QVariant instead of reading a source row.
    return grid_ ? grid_->sourceValue(row_, field) : QVariant();
}

// Same rule as value(): without a grid the text is an empty string.
QString GridRow::text(const QString &field) const
{
    return grid_ ? grid_->sourceText(row_, field) : QString();
}

// ---------------------------------------------------------------------------------------------------
// Texts in boxes: wrapped at blanks, ended in "…" when they do not fit, never cut without a mark.

FittedText fitText(const QFontMetrics &fm, const QString &text, const QSize &box, bool wrap, bool keepBreaks)
{
    // fits is set to false below only where a line had to be elided; widest is the widest line
    // before any eliding, so callers learn how wide the whole text would need to be.
    FittedText out;
    QString t = text;
    // Carriage returns are dropped so that CRLF text breaks exactly like LF text.
    t.remove(u'\r');
    // Without keepBreaks the text becomes a single paragraph, each line feed turning into a blank.
    if (!keepBreaks)
        t.replace(u'\n', u' ');
    const int width = std::max(0, box.width());
    // Clamped to 1 so the line count below never divides by zero.
    const int step = std::max(1, fm.lineSpacing());
    // Lines that fit the box's height; the leading is added back because the last line needs no
    // gap under it. Example: height 40, lineSpacing 16, leading 1 gives (40 + 1) / 16 = 2 lines.
    // At least one line is kept even in a box too low for it.
    const int maxLines = std::max(1, (box.height() + fm.leading()) / step);
    QStringList lines;
    for (const QString &paragraph : t.split(u'\n')) {
        // Without wrapping each paragraph is one line however wide; lines too wide are elided
        // further down.
        if (!wrap) {
            lines.append(paragraph);
            continue;
        }
        QString line;
        // Greedy wrapping: a word joins the current line while the joined text still fits the
        // width. Runs of blanks collapse to one, because empty parts are skipped. A word wider
        // than the box stands alone on its line and is elided later.
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : QString(line + u' ' + word);
            // An empty line always takes the next word, so no wrapped line stays empty while words
            // remain.
            if (line.isEmpty() || fm.horizontalAdvance(candidate) <= width) {
                line = candidate;
            } else {
                lines.append(line);
                line = word;
            }
        }
        // An empty paragraph still adds one empty line, so blank lines between paragraphs are
        // kept.
        lines.append(line);
    }
    // Trailing blank lines are dropped, but one line always remains, even for an empty text.
    while (lines.size() > 1 && lines.back().trimmed().isEmpty())
        lines.removeLast();
    for (const QString &l : lines)
        out.widest = std::max(out.widest, fm.horizontalAdvance(l));
    // Example: room for 2 lines and lines A, B, C: B and C are joined into "B C" as the second
    // line, which the loop below elides if it is wider than the box.
    if (lines.size() > maxLines) {
        // The last line that fits carries on into what does not, and ends in "…".
        QString last = lines[maxLines - 1];
        for (qsizetype i = maxLines; i < lines.size(); ++i)
            last += u' ' + lines[i];
        lines.resize(maxLines);
        lines.back() = last;
        // The joined line counts toward widest, so a caller such as cellFit reports the width the
        // hidden rest would need.
        out.widest = std::max(out.widest, fm.horizontalAdvance(last));
    }
    // Each line wider than the box is cut at the right with an ellipsis and marks the whole result
    // as not fitting.
    for (QString &l : lines) {
        if (fm.horizontalAdvance(l) > width) {
            l = fm.elidedText(l, Qt::ElideRight, width);
            out.fits = false;
        }
    }
    out.lines = lines;
    return out;
}

// Draws a text through fitText in the painter's current font and returns fitText's fits flag.
// Alignment chooses where the block of lines sits; each line is then placed inside the block.
bool drawFittedText(QPainter &p, const QRect &rect, Qt::Alignment alignment, const QString &text, bool wrap, bool keepBreaks)
{
    const QFontMetrics fm(p.font());
    const FittedText f = fitText(fm, text, rect.size(), wrap, keepBreaks);
    const int step = fm.lineSpacing();
    // The height of the block: one lineSpacing per line, minus the leading that the last line does
    // not need. Example: 2 lines, spacing 16, leading 1 gives 31 pixels.
    const int block = static_cast<int>(f.lines.size()) * step - fm.leading();
    int y = rect.top();
    if (alignment & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - block) / 2;
    else if (alignment & Qt::AlignBottom)
        y = rect.bottom() + 1 - block;
    // Without a horizontal flag the lines are drawn at the left.
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask ? alignment & Qt::AlignHorizontal_Mask : Qt::AlignLeft;
    for (const QString &line : f.lines) {
        // Each line is drawn top-aligned in its own strip one font height tall, so the block's y
        // decides the vertical place and drawText's own alignment only handles the horizontal one.
        p.drawText(QRect(rect.left(), y, rect.width(), fm.height()), static_cast<int>(h | Qt::AlignTop), line);
        y += step;
    }
    return f.fits;
}

// ---------------------------------------------------------------------------------------------------
// The tree view: incremental search, the row indicator, the row menu and the double click.

class GridView : public QTreeView
{
public:
    // GridView reaches into DataGrid's members (search_, model_, look_) directly, so it must be
    // created with the grid that owns it.
    explicit GridView(DataGrid *grid) : QTreeView(grid), grid_(grid) {}

    // Overrides the view's type-ahead search with DataGrid::incrementalSearch over the grid's
    // ordered rows.
    void keyboardSearch(const QString &search) override
    {
        // Nothing happens unless incremental search was turned on with setIncrementalSearch.
        if (!grid_->search_ || search.isEmpty())
            return;
        // Keys typed within the application's keyboard input interval extend the text; after a
        // longer pause a new search starts from the next key.
        if (!typed_.isValid() || typed_.elapsed() > QApplication::keyboardInputInterval())
            text_.clear();
        typed_.start();
        text_ += search;
        // When the longer prefix matches nothing, the key just typed is taken off again, so the
        // next key extends the last prefix that did match.
        if (!grid_->incrementalSearch(text_))
            text_.chop(search.size());
    }

    // Row number on screen from pixel position, used by the delegate for striping; it relies on
    // the uniform row height set in the grid's constructor. Example: a row whose top is at 44 in
    // the viewport, scrolled by 66, with rows 22 high is row (44 + 66) / 22 = 5.
    int rowIndexAt(const QModelIndex &index) const
    {
        const int h = grid_->rowHeight();
        // With no usable height the model row stands in for the visual row.
        if (h <= 0)
            return index.row();
        // Adding the scroll offset gives the position in the whole content, so a row keeps its
        // stripe colour as it scrolls.
        return (visualRect(index).top() + verticalOffset()) / h;
    }

    // The strip is repainted on scrolling and on a change of the current index, since it marks the
    // current row.
    void setStrip(QWidget *strip) { strip_ = strip; }
    // Exposes the protected updateGeometries so the grid can make the view ask the header's
    // sizeHint again; the header's height follows how many lines its captions need.
    void refreshHeader() { updateGeometries(); }
    QWidget *strip() const { return strip_; }
    using QTreeView::verticalOffset;

protected:
    // The strip draws its marker at the current row's screen position, which has just moved.
    void scrollContentsBy(int dx, int dy) override
    {
        QTreeView::scrollContentsBy(dx, dy);
        if (strip_)
            strip_->update();
    }

    // The marker moves to the new current row.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QTreeView::currentChanged(current, previous);
        if (strip_)
            strip_->update();
    }

    // A right click first makes the clicked row current so the row menu acts on it; a click below
    // the last row keeps the current row.
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QModelIndex idx = indexAt(event->pos()); // viewport coordinates
        if (idx.isValid())
            setCurrentIndex(idx);
        grid_->showRowMenu(event->globalPos());
    }

    // A group row is one band across the columns: its branch where the tree's column starts, then its
    // text to the end of the last column.
    void drawRow(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Data and footer rows are drawn cell by cell through the delegate; only group rows are
        // painted here as one band.
        if (grid_->model_->rowKind(index) != GridModel::RowKind::Group) {
            QTreeView::drawRow(p, option, index);
            return;
        }
        const GridLook &look = grid_->look_;
        const bool selected = selectionModel()->isSelected(index);
        int left = 0, right = 0;
        // visibleColumns is in screen order: the first visible section gives the band's left edge
        // and the furthest right edge of any visible section gives its right edge.
        for (int c : grid_->visibleColumns()) {
            const int x = header()->sectionViewportPosition(c);
            if (right == 0)
                left = x;
            right = std::max(right, x + header()->sectionSize(c));
        }
        const QRect band(left, option.rect.top(), right - left, option.rect.height());
        p->save();
        p->fillRect(band, selected ? look.selection : look.groupRow);
        int depth = 0;
        // Nesting depth, counted through parents, sets how far the branch indicator is indented.
        for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
            ++depth;
        // The branch indicator sits at the band's left plus one indentation per level of nesting.
        const int branch = left + depth * indentation();
        QTreeView::drawBranches(p, QRect(branch, band.top(), indentation(), band.height()), index);
        QFont f = option.font;
        f.setBold(true);
        p->setFont(f);
        p->setPen(selected ? look.selectionText : look.groupText);
        // The text starts 4 pixels past the branch indicator and stops 4 pixels before the band
        // ends; it is elided to that width.
        const QRect text = band.adjusted(branch - left + indentation() + 4, 0, -4, 0);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        p->setPen(look.gridLine);
        p->drawLine(band.bottomLeft(), band.bottomRight());
        p->restore();
    }

    // Only group rows get the tree's expand and collapse indicators.
    void drawBranches(QPainter *p, const QRect &rect, const QModelIndex &index) const override
    {
        // Data and footer rows get their indentation in the row's colours, without tree lines.
        if (grid_->model_->rowKind(index) == GridModel::RowKind::Group) {
            QTreeView::drawBranches(p, rect, index);
            return;
        }
        const GridLook &look = grid_->look_;
        // Footer rows take the group row colour and data rows the even row colour, whatever their
        // stripe.
        p->fillRect(rect, grid_->model_->rowKind(index) == GridModel::RowKind::Footer ? look.groupRow : look.even);
    }

    // Tooltips are handled here in full: the event is always consumed, so the model's own tooltip
    // role never shows in the viewport.
    bool viewportEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            // A text that ends in "…" is shown whole in a tip.
            auto *help = static_cast<QHelpEvent *>(event);
            // cellFit reports shown only for text cells that lie on screen; for others the tip is
            // hidden.
            const DataGrid::CellFit fit = grid_->cellFit(indexAt(help->pos()));
            if (fit.shown && !fit.fits)
                QToolTip::showText(help->globalPos(), fit.text, viewport());
            else
                QToolTip::hideText();
            return true;
        }
        return QTreeView::viewportEvent(event);
    }

    // The base class runs first, so a double click on a group row opens or closes it. Only data
    // rows emit doubleClicked, carrying the caption of the column the current index is in.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QTreeView::mouseDoubleClickEvent(event);
        const QModelIndex idx = indexAt(event->position().toPoint());
        if (idx.isValid() && grid_->model_->rowKind(idx) == GridModel::RowKind::Data)
            Q_EMIT grid_->doubleClicked(grid_->focusedColumnCaption());
    }

private:
    // The grid this view draws for; its members are read directly in the painting and event code
    // above.
    DataGrid *grid_;
    QWidget *strip_ = nullptr;
    // Time of the last typed key, deciding whether new keys extend text_ or start a new search.
    QElapsedTimer typed_;
    QString text_;
};

// ---------------------------------------------------------------------------------------------------
// The row indicator: a narrow band left of the rows, marking the focused row.

class IndicatorStrip : public QWidget
{
public:
    // The strip belongs to the grid and sits to the left of the view in the grid's layout; it
    // reads the view's geometry to line up with the rows.
    IndicatorStrip(DataGrid *grid, QTreeView *view) : QWidget(grid), grid_(grid), view_(view)
    {
        // Clicks pass through the strip, so it only shows state and never changes it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const GridLook &look = grid_->look_;
        // The viewport's rectangle in strip coordinates: both the view and the strip are children
        // of the grid, so the view's position is added and the strip's own taken off.
        const QRect vp = view_->viewport()->geometry().translated(view_->geometry().topLeft() - geometry().topLeft());
        const QRect band(0, vp.top(), width(), vp.height());
        // The whole strip first takes the footer colour, then the part beside the rows takes the
        // indicator colour.
        p.fillRect(rect(), look.footer);
        p.fillRect(band, look.indicator);
        // The corner beside the header gets the header's gradient and bottom border, so the header
        // seems to run over the strip.
        if (!view_->isHeaderHidden()) {
            const QRect corner(0, vp.top() - view_->header()->height(), width(), view_->header()->height());
            QLinearGradient g(corner.topLeft(), corner.bottomLeft());
            g.setColorAt(0, look.headerTop);
            g.setColorAt(1, look.headerBottom);
            p.fillRect(corner, g);
            p.setPen(look.headerBorder);
            p.drawLine(corner.bottomLeft(), corner.bottomRight());
        }
        const QModelIndex cur = view_->currentIndex();
        if (!cur.isValid())
            return;
        const std::vector<int> visible = grid_->visibleColumns();
        // The row's rect is taken at the first visible column, since the current column may be
        // hidden and would give an empty rect.
        const QRect r = view_->visualRect(visible.empty() ? cur : cur.siblingAtColumn(visible.front()));
        // Nothing is drawn when the current row is scrolled out of the viewport.
        if (r.isEmpty() || r.bottom() < 0 || r.top() > vp.height())
            return;
        const QRect row(0, vp.top() + r.top(), width(), r.height());
        p.setClipRect(band);
        // Strips at least 9 pixels wide show a right-pointing triangle at the row's centre, white
        // on a dark indicator colour and dark grey on a light one. Narrower strips fill the row's
        // part with the selection colour instead.
        if (width() >= 9) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(look.indicator.lightness() < 128 ? QColor(Qt::white) : QColor(40, 40, 40));
            p.setPen(Qt::NoPen);
            // Half a pixel puts the triangle's centre on the pixel's centre when antialiased.
            const qreal cx = row.center().x() + 0.5, cy = row.center().y() + 0.5;
            const QPointF tri[3] = {QPointF(cx - 2.5, cy - 4.5), QPointF(cx + 3, cy), QPointF(cx - 2.5, cy + 4.5)};
            p.drawPolygon(tri, 3);
        } else {
            p.fillRect(row, look.selection);
        }
    }

private:
    DataGrid *grid_;
    QTreeView *view_;
};

// ---------------------------------------------------------------------------------------------------
// The header: painted by the skin, with filter buttons, the header menu and dragging to the group box.

class GridHeader : public QHeaderView
{
public:
    // The header paints its own sections, opens filter menus from its buttons, and starts the drag
    // that groups by a column. Sorting is done by the grid through sectionClicked, not by the
    // view.
    explicit GridHeader(DataGrid *grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setDefaultAlignment(Qt::AlignCenter);
        setTextElideMode(Qt::ElideRight);
    }

    // A height set with setHeaderHeight wins; otherwise the header is one line high, or two when
    // any visible caption is wider than its room.
    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        if (grid_->headerHeight_ > 0) {
            s.setHeight(grid_->headerHeight_);
        } else {
            // Two lines when a caption needs them at the width its column has.
            int lines = 1;
            for (int c : grid_->visibleColumns()) {
                // The section is made 1000 pixels high so captionRect depends on the width alone.
                const QRect section(0, 0, sectionSize(c), 1000);
                const QRect room = captionRect(section, c);
                // A caption's one-line width is compared with its room. Two lines is the most this
                // counts, so a caption needing three still gets a two-line header. Example:
                // lineSpacing 15 gives 2 * 15 + 8 = 38 pixels.
                if (fontMetrics().horizontalAdvance(grid_->caption(c)) > room.width())
                    lines = 2;
            }
            s.setHeight(std::max(s.height(), lines * fontMetrics().lineSpacing() + 8));
        }
        return s;
    }

    // A 12 by 12 square ending 4 pixels inside the section's right edge, centred vertically.
    QRect filterButtonRect(const QRect &section) const
    {
        return QRect(section.right() - 15, section.center().y() - 6, 12, 12);
    }

    // Needs filter buttons turned on, a column in range, a field, and a kind other than Picture or
    // Custom. createHeaderMenu asks the same question, so with buttons off the header menu has no
    // filter submenu either.
    bool filterable(int column) const
    {
        if (!grid_->filterButtons_ || column < 0 || column >= grid_->columnCount())
            return false;
        const GridColumn &c = grid_->column(column);
        return !c.field.isEmpty() && c.kind != CellKind::Picture && c.kind != CellKind::Custom;
    }

    // A section too narrow for its caption and a button keeps only the caption; its filter list is
    // still in the header menu.
    bool showsButton(int column) const
    {
        // A section is given the button only when it has at least 44 pixels and room for its
        // caption on two lines with the button beside it.
        return filterable(column) && sectionSize(column) >= std::max(44, grid_->headerWordWidth(column, true));
    }

    // Where a section's caption goes: inside its padding, left of the filter button and sort mark.
    QRect captionRect(const QRect &section, int logical) const
    {
        // 4 pixels of side padding and 2 above and below; the button takes 14 more and the sort
        // mark 10, the same amounts headerWordWidth counts.
        QRect text = section.adjusted(4, 2, -4, -2);
        if (showsButton(logical))
            text.setRight(text.right() - 14);
        if (isSortIndicatorShown() && sortIndicatorSection() == logical)
            text.setRight(text.right() - 10);
        return text;
    }

protected:
    // A caption's tooltip shows only when the caption does not fit its room even on wrapped lines;
    // the event is always consumed.
    bool viewportEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const int logical = logicalIndexAt(help->pos());
            if (logical >= 0) {
                const QRect section(sectionViewportPosition(logical), 0, sectionSize(logical), height());
                const QRect text = captionRect(section, logical);
                // The caption is wrapped the way paintSection draws it, so the tip appears exactly
                // when the drawn caption ends in an ellipsis.
                if (!fitText(fontMetrics(), grid_->caption(logical), text.size(), true, false).fits) {
                    QToolTip::showText(help->globalPos(), grid_->caption(logical), viewport());
                    return true;
                }
            }
            QToolTip::hideText();
            return true;
        }
        return QHeaderView::viewportEvent(event);
    }

    // Every section is drawn as a gradient with borders on its right and bottom edges, then its
    // caption, sort mark and filter button.
    void paintSection(QPainter *p, const QRect &rect, int logical) const override
    {
        const GridLook &look = grid_->look_;
        p->save();
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, look.headerTop);
        g.setColorAt(1, look.headerBottom);
        p->fillRect(rect, g);
        p->setPen(look.headerBorder);
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        const QRect text = captionRect(rect, logical);
        p->setPen(look.headerText);
        p->setFont(font());
        // Two lines when the caption has two words and the room; else it ends in "…".
        drawFittedText(*p, text, Qt::AlignCenter, grid_->caption(logical), true, false);
        if (isSortIndicatorShown() && sortIndicatorSection() == logical) {
            // The sort mark sits in the 10 pixels captionRect left right of the caption, at the
            // section's vertical centre.
            const int x = text.right() + 5, y = rect.center().y();
            p->setRenderHint(QPainter::Antialiasing);
            p->setBrush(look.headerText);
            p->setPen(Qt::NoPen);
            // Ascending points the triangle up, descending down.
            const bool up = sortIndicatorOrder() == Qt::AscendingOrder;
            const QPointF tri[3] = {QPointF(x - 4, up ? y + 2 : y - 2), QPointF(x + 4, up ? y + 2 : y - 2),
                                    QPointF(x, up ? y - 3 : y + 3)};
            p->drawPolygon(tri, 3);
        }
        if (showsButton(logical)) {
            const QRect b = filterButtonRect(rect);
            // The button is filled with filterActive while its column has an active filter, so a
            // filtered column stands out.
            const bool active = grid_->model_->filter(logical).isActive();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(look.headerBorder.darker(120)));
            p->setBrush(active ? look.filterActive : look.headerTop.lighter(104));
            p->drawRoundedRect(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            p->setPen(Qt::NoPen);
            p->setBrush(active ? QColor(Qt::white) : look.headerText);
            const QPointF c = QRectF(b).center();
            const QPointF tri[3] = {c + QPointF(-3.5, -1.5), c + QPointF(3.5, -1.5), c + QPointF(0, 2.5)};
            p->drawPolygon(tri, 3);
        }
        p->restore();
    }

    // A left click on a filter button opens that column's filter menu under the section and is
    // consumed, so no sort or section move starts. The menu deletes itself when closed.
    void mousePressEvent(QMouseEvent *event) override
    {
        const int logical = logicalIndexAt(event->position().toPoint());
        // Columns whose section is too narrow for a button never reach the button test.
        if (event->button() == Qt::LeftButton && showsButton(logical)) {
            const QRect section(sectionViewportPosition(logical), 0, sectionSize(logical), height());
            if (filterButtonRect(section).contains(event->position().toPoint())) {
                QMenu *menu = grid_->createFilterMenu(logical, this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(mapToGlobal(QPoint(section.left(), height())));
                return;
            }
        }
        // The pressed column and position are kept for the drag to the group box; any other button
        // clears the drag.
        pressed_ = event->button() == Qt::LeftButton ? logical : -1;
        pressPos_ = event->position().toPoint();
        // userSizing_ stays on until the release, so resizes in between are the user's and end the
        // grid's width rule.
        grid_->userSizing_ = true; // a section resized from here on is the user's doing
        QHeaderView::mousePressEvent(event);
    }

    // Dragging a header above the header's top edge, by more than the drag distance, while the
    // group box is shown starts a column drag instead of a section move.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Dragging a header up, out of the header, towards the group box groups by its column.
        if (pressed_ >= 0 && (event->buttons() & Qt::LeftButton) && grid_->isGroupBoxVisible()
            && event->position().y() < -QApplication::startDragDistance()) {
            const int column = pressed_;
            pressed_ = -1;
            // A made-up release ends the header's own press handling (moving or resizing a
            // section) before QDrag takes the mouse, so the header is not left pressed.
            QMouseEvent release(QEvent::MouseButtonRelease, pressPos_, mapToGlobal(pressPos_), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QHeaderView::mouseReleaseEvent(&release);
            auto *mime = new QMimeData;
            mime->setData(columnMime, QByteArray::number(column));
            auto *drag = new QDrag(this);
            drag->setMimeData(mime);
            // exec runs until the drop ends; the group box accepts it as a move and groups by the
            // column.
            drag->exec(Qt::MoveAction);
            return;
        }
        QHeaderView::mouseMoveEvent(event);
    }

    // After the release no drag can start and resizes are no longer counted as the user's.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        pressed_ = -1;
        QHeaderView::mouseReleaseEvent(event);
        grid_->userSizing_ = false;
    }

    // The base class fits a section when its divider is double clicked; marking this as the user's
    // sizing makes it end the width rule as well.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        grid_->userSizing_ = true; // a double click on a divider fits the section
        QHeaderView::mouseDoubleClickEvent(event);
        grid_->userSizing_ = false;
    }

private:
    DataGrid *grid_;
    int pressed_ = -1;
    QPoint pressPos_;
};

// ---------------------------------------------------------------------------------------------------
// Cells: background by row, kind by column, grid lines.

class GridDelegate : public QStyledItemDelegate
{
public:
    // Each decoded picture costs 1, so the cache keeps at most 64 of them and drops the others as
    // new ones come in.
    explicit GridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), grid_(grid) { pictures_.setMaxCost(64); }

    // Called from saveViewState, since the cache keys are source row numbers.
    void clearPictures() { pictures_.clear(); }

    // Every row gets the grid's one row height, as the uniform row heights of the view expect.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(grid_->rowHeight());
        return s;
    }

    // Paints a cell by its row kind and its column's kind: background, then the cell's content,
    // grid lines and, when asked, the focus frame.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const GridLook &look = grid_->look_;
        const GridModel::RowKind kind = grid_->model_->rowKind(index);
        const GridColumn &col = grid_->column(index.column());
        const bool selected = option.state & QStyle::State_Selected;
        // view_ is always created as a GridView in the grid's constructor, which makes this cast
        // hold.
        const int rowIndex = static_cast<GridView *>(grid_->view_)->rowIndexAt(index);
        const QRect r = option.rect;
        p->save();
        // Stripes follow the visual row number, so group rows count in the alternation.
        QColor back = selected ? look.selection : (rowIndex % 2 == 0 ? look.even : look.odd);
        QColor fore = selected ? look.selectionText : look.text;
        if (kind == GridModel::RowKind::Group) {
            back = selected ? look.selection : look.groupRow;
            fore = selected ? look.selectionText : look.groupText;
        } else if (kind == GridModel::RowKind::Footer) {
            back = look.footer;
            fore = look.footerText;
        }
        p->fillRect(r, back);

        bool done = false;
        // A custom drawer gets the first try; if it returns false the cell falls through to the
        // text painter.
        if (kind == GridModel::RowKind::Data && col.kind == CellKind::Custom && col.draw) {
            CellPaint cell;
            cell.rect = r;
            cell.rowIndex = rowIndex;
            cell.selected = selected;
            // The drawer reads the record through a GridRow built on the source row, so fields are
            // read by name whatever the sort or grouping.
            cell.row = GridRow(grid_, grid_->model_->sourceRow(index));
            cell.font = &option.font;
            p->setFont(option.font);
            p->setPen(fore);
            done = col.draw(*p, cell);
        }
        if (!done) {
            if (kind == GridModel::RowKind::Data && col.kind == CellKind::Icons)
                paintIcon(p, r, col, index);
            else if (kind == GridModel::RowKind::Data && col.kind == CellKind::CheckBox)
                paintCheck(p, option, r, col, index);
            else if (kind == GridModel::RowKind::Data && col.kind == CellKind::Picture)
                paintPicture(p, r, index);
            else
                paintText(p, option, r, col, index, kind, fore);
        }
        // Each cell draws its own right and bottom lines; textRect keeps texts off that last pixel
        // column.
        p->setPen(look.gridLine);
        p->drawLine(r.topRight(), r.bottomRight());
        p->drawLine(r.bottomLeft(), r.bottomRight());
        // The focus frame, when turned on, is drawn only on the current cell and only while the
        // view has focus, one pixel inside the cell.
        if (grid_->focusRect_ && index == grid_->view_->currentIndex() && grid_->view_->hasFocus()) {
            QStyleOptionFocusRect fr;
            fr.rect = r.adjusted(1, 1, -1, -1);
            fr.backgroundColor = back;
            grid_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, p, grid_->view_);
        }
        p->restore();
    }

private:
    // Draws the display text through drawFittedText inside the column's padded text rectangle.
    void paintText(QPainter *p, const QStyleOptionViewItem &option, const QRect &r, const GridColumn &col,
                   const QModelIndex &index, GridModel::RowKind kind, const QColor &fore) const
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        // Alignment comes from the model's alignment role for data and footer rows.
        Qt::Alignment flags = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        QFont font = option.font;
        bool wrap = false, keepBreaks = true;
        // Group rows are bold, left aligned and on one line, with line breaks turned to blanks.
        if (kind == GridModel::RowKind::Group) {
            font.setBold(true);
            flags = Qt::AlignLeft | Qt::AlignVCenter;
            keepBreaks = false;
        } else if (kind == GridModel::RowKind::Data) {
            // Data rows wrap by the column's setting and keep line breaks when the column is
            // multi-line or wraps. Footer rows keep the initial values: no wrap, breaks kept.
            wrap = col.wordWrap;
            keepBreaks = col.multiLine || col.wordWrap;
        }
        p->setFont(font);
        p->setPen(fore);
        drawFittedText(*p, DataGrid::textRect(r, col.padding), flags, text, wrap, keepBreaks);
    }

    // The icon is chosen by the first entry whose value matches the raw cell value; with no match
    // nothing is drawn.
    void paintIcon(QPainter *p, const QRect &r, const GridColumn &col, const QModelIndex &index) const
    {
        const QVariant v = index.data(GridModel::RawValueRole);
        for (const ValueImage &vi : col.icons) {
            if (!sameValue(vi.value, v))
                continue;
            // A matching entry with a null image stops the search and leaves the cell empty.
            if (vi.image.isNull())
                return;
            QSize s = vi.image.size();
            // Icons larger than the cell less 2 pixels on each side are scaled down with their
            // aspect ratio kept; smaller icons keep their own size.
            if (s.height() > r.height() - 4 || s.width() > r.width() - 4)
                s.scale(r.size() - QSize(4, 4), Qt::KeepAspectRatio);
            // Without a horizontal flag on the column the icon is centred.
            const Qt::Alignment h = col.alignment & Qt::AlignHorizontal_Mask ? col.alignment & Qt::AlignHorizontal_Mask
                                                                             : Qt::AlignHCenter;
            const QRect target = QStyle::alignedRect(Qt::LeftToRight, h | Qt::AlignVCenter, s, r.adjusted(2, 2, -2, -2));
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, vi.image);
            return;
        }
    }

    // Draws a checkbox for show only: its state is On only for Qt::Checked from the check state
    // role, and Off for anything else, partly checked included.
    void paintCheck(QPainter *p, const QStyleOptionViewItem &option, const QRect &r, const GridColumn &col,
                    const QModelIndex &index) const
    {
        QStyleOptionButton box;
        const int size = grid_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid_->view_);
        const Qt::Alignment h = col.alignment & Qt::AlignHorizontal_Mask ? col.alignment & Qt::AlignHorizontal_Mask
                                                                         : Qt::AlignHCenter;
        // The box is sized by the style's indicator width and aligned like the column, centred by
        // default.
        box.rect = QStyle::alignedRect(Qt::LeftToRight, h | Qt::AlignVCenter, QSize(size, size), r);
        box.state = QStyle::State_Enabled
                    | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        box.palette = option.palette;
        grid_->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, grid_->view_);
    }

    // Draws the image decoded from a cell's raw bytes, cached by source row and column.
    void paintPicture(QPainter *p, const QRect &r, const QModelIndex &index) const
    {
        const int src = grid_->model_->sourceRow(index);
        // The source row goes above bit 16 and the column below it. Example: row 3, column 2 gives
        // 3 * 65536 + 2 = 196610.
        const qint64 key = (static_cast<qint64>(src) << 16) | index.column();
        QImage *img = pictures_.object(key);
        // On a miss the raw value is decoded once. A failed decode, or a value that is not a byte
        // array, is cached as a null image, so it is not decoded again at each paint.
        if (!img) {
            const QVariant v = index.data(GridModel::RawValueRole);
            QImage decoded;
            if (v.typeId() == QMetaType::QByteArray)
                decoded = QImage::fromData(v.toByteArray()); // format recognised from the bytes
            img = new QImage(decoded);
            pictures_.insert(key, img, 1);
        }
        if (img->isNull())
            return; // no picture or bytes that are none: the cell stays empty
        QSize s = img->size();
        s.scale(r.size() - QSize(4, 4), Qt::KeepAspectRatio);
        // The picture is fitted into the cell less 4 pixels, keeping its aspect, but never
        // enlarged in both directions. Example: 100 by 50 in a 196 by 20 room becomes 40 by 20.
        if (s.width() > img->width() && s.height() > img->height())
            s = img->size();
        const QRect target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, s, r);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(target, *img);
    }

    DataGrid *grid_;
    // mutable because paint and the painters it calls are const.
    mutable QCache<qint64, QImage> pictures_;
};

// ---------------------------------------------------------------------------------------------------
// Footer: the summaries under their columns.

class GridFooter : public QWidget
{
public:
    // Opaque painting is safe here because paintEvent fills the whole rectangle first.
    explicit GridFooter(DataGrid *grid) : QWidget(grid), grid_(grid) { setAttribute(Qt::WA_OpaquePaintEvent); }

    // Height follows the footer text with the most line breaks. Example: two lines with a font
    // height of 15 give 40 pixels.
    QSize sizeHint() const override
    {
        int lines = 1;
        for (int c = 0; c < grid_->columnCount(); ++c)
            lines = std::max(lines, static_cast<int>(grid_->model_->footerText(c).count(u'\n')) + 1);
        return QSize(100, lines * fontMetrics().height() + 10);
    }

    // updateGeometry makes the layout ask sizeHint again when the summaries gain or lose lines.
    void refresh()
    {
        updateGeometry();
        update();
    }

    // The footer's part under the rows on screen, and a column's summary box and its text's room.
    QRect viewportSpan() const
    {
        // The footer spans the grid's whole width from its left edge (the layout has no margins),
        // so the view's position plus its viewport's position puts the span under the rows, past
        // the indicator strip.
        const int x0 = grid_->view_->geometry().left() + grid_->view_->viewport()->geometry().left();
        return QRect(x0, 0, grid_->view_->viewport()->width(), height());
    }
    QRect cellRect(int column) const
    {
        QHeaderView *h = grid_->header_;
        // sectionViewportPosition already takes horizontal scrolling into account, so summaries
        // scroll with their columns; each box is inset 3 pixels top and bottom.
        return QRect(viewportSpan().left() + h->sectionViewportPosition(column), 3, h->sectionSize(column), height() - 6);
    }
    QRect textRect(int column) const
    {
        const int pad = grid_->column(column).padding;
        // The column's padding on both sides and 2 pixels more on the right.
        return cellRect(column).adjusted(pad, 0, -(pad + 2), 0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const GridLook &look = grid_->look_;
        p.fillRect(rect(), look.footer);
        p.setPen(look.headerBorder);
        p.drawLine(rect().topLeft(), rect().topRight());
        const QRect shown = viewportSpan();
        p.setClipRect(shown); // nothing past the grid's edge
        for (int c = 0; c < grid_->columnCount(); ++c) {
            const QString text = grid_->model_->footerText(c);
            // Hidden columns and columns without a summary are skipped.
            if (grid_->header_->isSectionHidden(c) || text.isEmpty())
                continue;
            const QRect cell = cellRect(c);
            p.setPen(look.headerBorder);
            p.setBrush(look.even);
            // Each summary sits in a box outlined in the header border colour and filled with the
            // even row colour.
            p.drawRect(cell.adjusted(1, 0, -2, -1));
            p.setPen(look.footerText);
            // Summaries are right aligned and elided at the box's width.
            drawFittedText(p, textRect(c), Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }

private:
    DataGrid *grid_;
};

// ---------------------------------------------------------------------------------------------------
// Group box: takes dragged headers; one button per grouped column, which removes that grouping.

class GroupBox : public QWidget
{
public:
    // Shows the grouped columns as buttons, or a hint label when nothing is grouped, and accepts
    // header drags to add a grouping.
    explicit GroupBox(DataGrid *grid) : QWidget(grid), grid_(grid), layout_(new QHBoxLayout(this))
    {
        setAcceptDrops(true);
        setAutoFillBackground(true);
        setAccessibleName(QStringLiteral("Grup kutusu"));
        layout_->setContentsMargins(6, 4, 6, 4);
        layout_->setSpacing(4);
        refresh();
    }

    // Rebuilds the whole content at each call; applyLook and groupBy call it so colours and
    // buttons follow the grid.
    void refresh()
    {
        // Every layout item is taken out, the trailing stretch included, and each one's widget, if
        // any, deleted with it.
        while (QLayoutItem *item = layout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The box's colours come from the grid's look.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, grid_->look_.groupBox);
        pal.setColor(QPalette::WindowText, grid_->look_.groupBoxText);
        setPalette(pal);
        const QStringList fields = grid_->groupedFields();
        // The hint label stands in for the buttons while no column is grouped.
        if (fields.isEmpty()) {
            auto *hint = new QLabel(QStringLiteral("Gruplamak için bir sütun başlığını buraya sürükleyin"), this);
            hint->setForegroundRole(QPalette::WindowText);
            layout_->addWidget(hint);
        }
        for (const QString &f : fields) {
            auto *chip = new QToolButton(this);
            const QString caption = grid_->caption(grid_->columnIndex(f));
            chip->setText(QString(caption + u"  ✕"));
            chip->setAccessibleName(caption);
            chip->setToolTip(QStringLiteral("Bu sütuna göre gruplamayı kaldır"));
            chip->setAutoRaise(false);
            // At click time the field is taken out of the grouping then in force, and the rest
            // regrouped.
            QObject::connect(chip, &QToolButton::clicked, grid_, [g = grid_, f] {
                QStringList now = g->groupedFields();
                now.removeAll(f);
                g->groupBy(now);
            });
            layout_->addWidget(chip);
        }
        layout_->addStretch(1);
    }

protected:
    // Only header drags from the grid, carrying columnMime, are accepted.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasFormat(columnMime))
            event->acceptProposedAction();
    }

    // Adds the dropped column's field after the fields already grouped.
    void dropEvent(QDropEvent *event) override
    {
        const int column = event->mimeData()->data(columnMime).toInt();
        // Column numbers outside the grid's columns are ignored.
        if (column < 0 || column >= grid_->columnCount())
            return;
        QStringList fields = grid_->groupedFields();
        const QString f = grid_->column(column).field;
        // Columns without a field, or already grouped, change nothing, though the drop is still
        // accepted.
        if (!f.isEmpty() && !fields.contains(f)) {
            fields.append(f);
            grid_->groupBy(fields);
        }
        event->acceptProposedAction();
    }

private:
    DataGrid *grid_;
    QHBoxLayout *layout_;
};

// ---------------------------------------------------------------------------------------------------
// DataGrid

DataGrid::DataGrid(QWidget *parent) : QWidget(parent), look_(gridLook(GridSkin::Standard))
{
    // The model reads the grid's column list through a pointer; the destructor clears that pointer
    // before the columns go.
    model_ = new GridModel(this);
    model_->setColumns(&columns_);
    // Display masks come from the table only while a table is bound and no unbound rows are in
    // use; otherwise, and for source columns past the table's columns, the mask is empty.
    model_->setMaskLookup([this](int sourceColumn) {
        return table_ && unbound_ == nullptr && sourceColumn < table_->columnCount() ? table_->displayMask(sourceColumn)
                                                                                     : QString();
    });
    // The table model starts without a table; setTable and attach give it one.
    tableModel_ = new MemTableModel(nullptr, this);

    view_ = new GridView(this);
    header_ = new GridHeader(this);
    // The header is installed before the model so the view builds its sections on GridHeader.
    view_->setHeader(header_);
    delegate_ = new GridDelegate(this);
    view_->setItemDelegate(delegate_);
    view_->setModel(model_);
    // Uniform row heights are what rowIndexAt's division by the row height relies on.
    view_->setUniformRowHeights(true);
    // No tree decoration or indentation until a grouping exists; updateBranches turns them on.
    view_->setRootIsDecorated(false);
    view_->setIndentation(0);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view_->setExpandsOnDoubleClick(true);
    // The view does not sort; header clicks go to headerClicked, which sorts in the model.
    view_->setSortingEnabled(false);
    strip_ = new IndicatorStrip(this, view_);
    strip_->setFixedWidth(indicatorWidth_);
    view_->setStrip(strip_);
    // The strip's marker moves with vertical scrolling.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, strip_, qOverload<>(&QWidget::update));
    header_->setSortIndicatorShown(false);
    header_->setStretchLastSection(false);
    header_->setSectionsMovable(true);

    groupBox_ = new GroupBox(this);
    groupBox_->setVisible(false);
    footer_ = new GridFooter(this);
    footer_->setVisible(false);

    filterBar_ = new QWidget(this);
    auto *fl = new QHBoxLayout(filterBar_);
    fl->setContentsMargins(4, 2, 4, 2);
    auto *clear = new QToolButton(filterBar_);
    clear->setText(QStringLiteral("Filtreyi Temizle"));
    clear->setAccessibleName(clear->text());
    connect(clear, &QToolButton::clicked, this, &DataGrid::clearFilters);
    filterText_ = new QLabel(filterBar_);
    fl->addWidget(clear);
    fl->addWidget(filterText_, 1);
    filterBar_->setVisible(false);

    // Top to bottom: group box, then strip and view side by side taking the spare height, then
    // footer, then filter bar.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(groupBox_);
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(strip_);
    middle->addWidget(view_, 1);
    layout->addLayout(middle, 1);
    layout->addWidget(footer_);
    layout->addWidget(filterBar_);

    // The model builds GridRow objects bound to this grid, so row values are read by field name
    // through it.
    model_->setRowMaker([this](int sourceRow) { return GridRow(this, sourceRow); });
    // The width rule follows new rows and sums; a section the user sizes ends it.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { forgetMeasures(); });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { forgetMeasures(); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { forgetMeasures(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { forgetMeasures(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { forgetMeasures(); });
    connect(model_, &GridModel::summariesChanged, this, [this] { forgetMeasures(); });
    // After a reset or a change of sums the width rule is run again, queued, so several changes in
    // a row cost one run.
    connect(model_, &QAbstractItemModel::modelReset, this, &DataGrid::scheduleRule);
    connect(model_, &GridModel::summariesChanged, this, &DataGrid::scheduleRule);
    // Only resizes the user makes, not those the grid makes itself, end the width rule and forget
    // pinned widths.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        // sizing_ is set around the grid's own resizes; userSizing_ is set by the header between
        // press and release.
        if (userSizing_ && !sizing_) {
            rule_ = WidthRule::None;
            pinned_.clear();
            view_->refreshHeader();
        }
    });
    // The focused record, its column and the open groups are saved before each reset and restored
    // after it.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, &DataGrid::saveViewState);
    connect(model_, &QAbstractItemModel::modelReset, this, &DataGrid::restoreViewState);
    connect(model_, &GridModel::summariesChanged, this, [this] { footer_->refresh(); });
    // The selection model exists only once setModel has run, which is why this connection comes
    // after it.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &DataGrid::currentChanged);
    connect(header_, &QHeaderView::sectionClicked, this, &DataGrid::headerClicked);
    connect(header_, &QHeaderView::sectionResized, footer_, qOverload<>(&QWidget::update));
    connect(header_, &QHeaderView::sectionMoved, footer_, qOverload<>(&QWidget::update));
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, qOverload<>(&QWidget::update));
    // The header menu is built for the column under the pointer, -1 where there is none, and
    // deletes itself when closed.
    connect(header_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = createHeaderMenu(header_->logicalIndexAt(pos), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header_->mapToGlobal(pos));
    });
    applyLook();
}

// Tears down models, then child widgets, while the grid's members are still there for them to
// read.
DataGrid::~DataGrid()
{
    // The models go before the columns they point at.
    view_->setModel(nullptr);
    // The model no longer points at columns_, which are destroyed with the grid.
    model_->setColumns(nullptr);
    // The header, footer and group box ask the grid for its settings while they are hidden or closed;
    // they go now, while the grid is still whole (QWidget's destructor would hide them when this part
    // of the object is already gone).
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

// A bound table replaces any unbound rows. While detached the table is remembered but not given to
// the table model until attach.
void DataGrid::setTable(MemTable *table)
{
    table_ = table;
    // The unbound rows object is owned by the grid and deleted here.
    if (unbound_) {
        delete unbound_;
        unbound_ = nullptr;
    }
    // The grid model is set on the table model in either case, so the grid shows table rows or,
    // while detached, none.
    tableModel_->setTable(attached_ ? table : nullptr);
    model_->setSource(tableModel_);
}

// Switches the grid to rows filled in code; an existing UnboundRows object is reused with the new
// fields, otherwise one owned by the grid is made.
UnboundRows *DataGrid::useUnboundRows(const QStringList &fields)
{
    table_ = nullptr;
    tableModel_->setTable(nullptr);
    // The returned pointer stays owned by the grid and is deleted by setTable.
    if (!unbound_)
        unbound_ = new UnboundRows(fields, this);
    else
        unbound_->setFields(fields);
    model_->setSource(unbound_);
    return unbound_;
}

// Takes the table away from the table model while the grid is detached; unbound rows are left as
// they are.
void DataGrid::detach()
{
    attached_ = false;
    if (!unbound_)
        tableModel_->setTable(nullptr);
}

void DataGrid::attach()
{
    attached_ = true;
    if (!unbound_)
        tableModel_->setTable(table_);
}

bool DataGrid::isAttached() const
{
    return attached_;
}

// Appends a column and returns its index; visibility and menu offering come from column.show and
// column.fixed.
int DataGrid::addColumn(GridColumn column)
{
    const int index = static_cast<int>(columns_.size());
    ColumnState st;
    // Only Show::Yes starts visible.
    st.visible = column.show == Show::Yes;
    // Offered in the column menu: hidden columns with Show::No, and shown columns that are not
    // fixed.
    st.offered = column.show == Show::No || (column.show == Show::Yes && !column.fixed);
    columns_.push_back(std::move(column));
    state_.push_back(st);
    // The model learns about the new column before the header section is resized, so the section
    // exists.
    model_->columnsChanged();
    forgetMeasures();
    // sizing_ marks the resize as the grid's own, so sectionResized does not end a width rule.
    sizing_ = true;
    header_->resizeSection(index, columns_.back().width);
    sizing_ = false;
    // Hides the section when the column starts hidden, and updates branches, footer and stretch.
    applyVisibility(index);
    return index;
}

int DataGrid::columnIndex(const QString &field) const
{
    return model_->columnOf(field);
}

// Out-of-range columns, such as -1 from columnIndex, give an empty caption.
QString DataGrid::caption(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return captionOf(columns_[static_cast<std::size_t>(column)]);
}

// The tree position follows the first visible column, so branches are placed again whenever
// visibility changes.
void DataGrid::applyVisibility(int column)
{
    // state_ holds the wanted visibility; the view's hidden flag is brought in line with it here.
    view_->setColumnHidden(column, !state_[static_cast<std::size_t>(column)].visible);
    updateBranches();
    footer_->update();
    if (stretch_)
        stretchNow();
}

void DataGrid::setColumnVisible(const QString &field, bool visible)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    state_[static_cast<std::size_t>(c)].visible = visible;
    applyVisibility(c);
}

bool DataGrid::isColumnVisible(const QString &field) const
{
    const int c = columnIndex(field);
    return c >= 0 && state_[static_cast<std::size_t>(c)].visible;
}

void DataGrid::setColumnOffered(const QString &field, bool offered)
{
    const int c = columnIndex(field);
    if (c >= 0)
        state_[static_cast<std::size_t>(c)].offered = offered;
}

bool DataGrid::isColumnOffered(const QString &field) const
{
    const int c = columnIndex(field);
    return c >= 0 && state_[static_cast<std::size_t>(c)].offered;
}

// Unknown fields are ignored. Under a width rule the width is pinned and the rule runs again, so
// the other columns share the rest.
void DataGrid::setColumnWidth(const QString &field, int width)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    // In applyRule a pinned width is never taken below the content width of a column whose texts
    // are read whole.
    if (rule_ != WidthRule::None) {
        pinned_[c] = width; // the rule keeps it; the other columns share the rest
        applyRule();
        return;
    }
    sizing_ = true;
    header_->resizeSection(c, width);
    sizing_ = false;
}

int DataGrid::columnWidth(const QString &field) const
{
    const int c = columnIndex(field);
    return c >= 0 ? header_->sectionSize(c) : 0;
}

// Logical indices of the visible columns in the order they appear on screen.
std::vector<int> DataGrid::visibleColumns() const
{
    std::vector<int> out;
    for (int v = 0; v < header_->count(); ++v) {
        const int c = header_->logicalIndex(v);
        // Sections outside the grid's columns are skipped.
        if (c >= 0 && c < columnCount() && state_[static_cast<std::size_t>(c)].visible)
            out.push_back(c);
    }
    return out;
}

// Example: padding 3 in a cell at 0,0 sized 100 by 22 gives x 3 to 95 and y 2 to 19.
QRect DataGrid::textRect(const QRect &cell, int padding)
{
    // The grid line takes the cell's last pixel column.
    return cell.adjusted(padding, 2, -(padding + 1), -2);
}

// A lazily sized cache: when the column count changes, all cached measures are reset. The method
// is const but hands out a reference into the cache.
DataGrid::Measure &DataGrid::measure(int column) const
{
    // Sizes differ after addColumn or after forgetMeasures, which resets the cache.
    if (measures_.size() != columns_.size())
        measures_.assign(columns_.size(), Measure());
    return measures_[static_cast<std::size_t>(column)];
}

// Whether a column's texts must be read whole, so width rules never cut them; computed once and
// cached until the measures are forgotten.
bool DataGrid::isFixedContent(int column) const
{
    if (column < 0 || column >= columnCount())
        return false;
    Measure &m = measure(column);
    if (!m.fixedKnown) {
        m.fixed = measureFixed(column);
        m.fixedKnown = true;
    }
    return m.fixed;
}

int DataGrid::contentWidth(int column) const
{
    if (column < 0 || column >= columnCount())
        return 0;
    Measure &m = measure(column);
    if (!m.contentKnown) {
        m.content = measureContent(column);
        m.contentKnown = true;
    }
    return m.content;
}

// Icons and checkboxes are always fixed, pictures never, custom columns and text columns by
// fitContent; other text columns by the type of their values.
bool DataGrid::measureFixed(int column) const
{
    const GridColumn &col = columns_[static_cast<std::size_t>(column)];
    switch (col.kind) {
    case CellKind::Icons:
    case CellKind::CheckBox: return true;
    case CellKind::Picture: return false;
    case CellKind::Custom: return col.fitContent;
    case CellKind::Text: break;
    }
    if (col.fitContent)
        return true;
    // Numbers and dates, by the first value that is not empty.
    const std::vector<int> &rows = model_->orderedRows();
    // At most the first 2000 rows in display order are looked at; the first non-empty value
    // decides alone, and a sample with no value gives false.
    const std::size_t sample = std::min<std::size_t>(rows.size(), 2000);
    for (std::size_t i = 0; i < sample; ++i) {
        const QVariant v = model_->value(rows[i], column);
        if (!v.isValid() || v.isNull())
            continue;
        // Number, date and time types count as fixed; any other type makes the column running
        // text.
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QDate:
        case QMetaType::QDateTime:
        case QMetaType::QTime: return true;
        default: return false;
        }
    }
    return false;
}

// The pixel width a column's content needs, padding included, for best fit and the width rule.
int DataGrid::measureContent(int column) const
{
    const GridColumn &col = columns_[static_cast<std::size_t>(column)];
    int w = 0;
    switch (col.kind) {
    case CellKind::Icons:
        for (const ValueImage &vi : col.icons)
            w = std::max(w, vi.image.isNull() ? 0 : vi.image.width() + 8);
        return w;
    // The style's checkbox width plus 12 pixels.
    case CellKind::CheckBox: return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view_) + 12;
    // Pictures, and custom columns with no text function, have no text to measure and take their
    // configured width.
    case CellKind::Picture: return col.width;
    case CellKind::Custom:
        if (!col.textOf)
            return col.width;
        break;
    case CellKind::Text: break;
    }
    const QFontMetrics fm(view_->font());
    const bool keepBreaks = col.multiLine || col.wordWrap;
    const std::vector<int> &rows = model_->orderedRows();
    const std::size_t sample = std::min<std::size_t>(rows.size(), 2000);
    // One-line texts are measured straight away; texts with breaks by their widest line, through
    // fitText on an unbounded box without wrapping.
    auto widest = [&](const QString &text) {
        if (!text.contains(u'\n'))
            return fm.horizontalAdvance(text);
        return fitText(fm, text, QSize(1 << 20, 1 << 20), false, keepBreaks).widest;
    };
    // Numbers: their texts differ in width only by their digits and sign (digits are as wide as each
    // other), so the largest and the smallest value give the widest text.
    int largest = -1, smallest = -1;
    double high = 0, low = 0;
    // The shortcut applies only to text columns with at least one sampled row.
    bool numbers = col.kind == CellKind::Text && sample > 0;
    for (std::size_t i = 0; i < sample && numbers; ++i) {
        const QVariant v = model_->value(rows[i], column);
        if (!v.isValid() || v.isNull())
            continue;
        const int type = v.typeId();
        // Any other type in the sample turns the shortcut off and every distinct text is measured
        // instead.
        if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::Float) {
            numbers = false;
            break;
        }
        const double d = v.toDouble();
        if (largest < 0 || d > high) {
            high = d;
            largest = static_cast<int>(i);
        }
        if (smallest < 0 || d < low) {
            low = d;
            smallest = static_cast<int>(i);
        }
    }
    // Example: values 7, -1250.5 and 300 give 300 as the largest and -1250.5 as the smallest, and
    // only the texts of those two rows are measured.
    if (numbers) {
        for (int i : {largest, smallest})
            if (i >= 0)
                w = std::max(w, widest(model_->text(rows[static_cast<std::size_t>(i)], column)) + 2 * col.padding + 1);
    } else {
        // Each distinct text is measured once.
        QSet<QString> seen; // stock names, brands and models come again and again
        for (std::size_t i = 0; i < sample; ++i) {
            const QString text = model_->text(rows[i], column);
            if (!seen.contains(text)) {
                seen.insert(text);
                w = std::max(w, widest(text) + 2 * col.padding + 1);
            }
        }
    }
    // The footer's summary also counts, measured in the footer's font, with 2 pixels more than the
    // cells.
    const FittedText footer = fitText(footer_->fontMetrics(), model_->footerText(column), QSize(1 << 20, 1 << 20), false, true);
    if (footer.widest > 0)
        w = std::max(w, footer.widest + 2 * col.padding + 2);
    return w;
}

// Caption width on one line plus 16 pixels, 16 more when the column is filterable and 10 more when
// it carries the sort mark. Example: a 60 pixel caption on a filterable, unsorted column gives 92.
int DataGrid::headerWidth(int column) const
{
    const bool sorted = header_->isSortIndicatorShown() && header_->sortIndicatorSection() == column;
    return header_->fontMetrics().horizontalAdvance(caption(column)) + 16 + (header_->filterable(column) ? 16 : 0)
           + (sorted ? 10 : 0);
}

namespace {

// The narrowest a text goes on two lines, broken at a blank (its words' widths added up, with a blank
// between them).
int twoLineWidth(const QFontMetrics &fm, const QString &text)
{
    // Only blanks break a caption; other characters never do.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return words.isEmpty() ? 0 : fm.horizontalAdvance(words.front());
    const int blank = fm.horizontalAdvance(u' ');
    // upTo[k] is the width of the first k words with one blank between them.
    std::vector<int> upTo(static_cast<std::size_t>(words.size()) + 1, 0); // width of the first k words
    for (qsizetype k = 0; k < words.size(); ++k)
        upTo[static_cast<std::size_t>(k) + 1] = upTo[static_cast<std::size_t>(k)] + fm.horizontalAdvance(words[k]) + (k > 0 ? blank : 0);
    const int all = upTo.back();
    int least = all;
    // Each break after word split gives two lines; the wider counts, and the least over all breaks
    // is returned. Example: words 30, 40 and 50 wide, blank 5: all 130; after the first word
    // max(30, 95) = 95, after the second max(75, 50) = 75, so 75.
    for (std::size_t split = 1; split < upTo.size() - 1; ++split)
        least = std::min(least, std::max(upTo[split], all - upTo[split] - blank));
    return least;
}

} // namespace

// The narrowest section that shows the caption on two lines without cutting a word.
int DataGrid::headerWordWidth(int column, bool withButton) const
{
    // As captionRect() leaves room.
    const bool sorted = header_->isSortIndicatorShown() && header_->sortIndicatorSection() == column;
    // 9 pixels for the caption's padding, 14 for the filter button when asked and filterable, 10
    // for the sort mark.
    return twoLineWidth(QFontMetrics(header_->font()), caption(column)) + 9
           + (withButton && header_->filterable(column) ? 14 : 0) + (sorted ? 10 : 0);
}

// Best fit is never narrower than the caption on one line.
int DataGrid::bestFitWidth(int column) const
{
    const GridColumn &col = columns_[static_cast<std::size_t>(column)];
    int w = headerWidth(column);
    switch (col.kind) {
    // Checkboxes get at least 28 pixels and pictures at least 120, whatever their content.
    case CellKind::CheckBox: return std::max(w, 28);
    case CellKind::Picture: return std::max(w, 120);
    case CellKind::Icons: return std::max(w, contentWidth(column));
    // Text columns get 3 pixels more than their measured content.
    default: return std::max(w, contentWidth(column) + 3);
    }
}

// Applies widths to the paired columns; extra entries in the longer vector are ignored.
void DataGrid::resizeSections(const std::vector<int> &columns, const std::vector<int> &widths)
{
    const bool wasSizing = sizing_;
    sizing_ = true;
    // Only sections whose size changes are resized, which avoids needless resize signals.
    for (std::size_t i = 0; i < columns.size() && i < widths.size(); ++i)
        if (header_->sectionSize(columns[i]) != widths[i])
            header_->resizeSection(columns[i], widths[i]);
    // The earlier flag is put back so a call made while sizing_ is already set leaves it set.
    sizing_ = wasSizing;
    view_->refreshHeader(); // its height follows its captions' lines
}

// Best fit ends any width rule and forgets pinned widths, so later changes keep these widths.
void DataGrid::bestFit()
{
    rule_ = WidthRule::None;
    pinned_.clear();
    const std::vector<int> cols = visibleColumns();
    std::vector<int> widths;
    for (int c : cols)
        widths.push_back(bestFitWidth(c));
    resizeSections(cols, widths);
}

// A width rule of -1 width means the grid's own width at each run.
void DataGrid::fitToWidth()
{
    rule_ = WidthRule::FitWithin;
    ruleWidth_ = -1;
    pinned_.clear();
    applyRule();
}

// Queues one applyRule for the next event loop pass; more requests before then are folded into it.
void DataGrid::scheduleRule()
{
    if (rule_ == WidthRule::None || rulePending_)
        return;
    rulePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct applyRule run in between clears rulePending_, and then the queued run does
            // nothing.
            if (rulePending_)
                applyRule();
        },
        Qt::QueuedConnection);
}

// Recomputes all visible widths under the current rule, trying ever narrower least widths until
// they fit the grid.
void DataGrid::applyRule()
{
    rulePending_ = false;
    if (rule_ == WidthRule::None)
        return;
    std::vector<int> hidden, hiddenWidths;
    // Pinned widths of hidden columns are applied now, so they hold when the columns are shown.
    for (const auto &[c, w] : pinned_) {
        if (!state_[static_cast<std::size_t>(c)].visible) {
            hidden.push_back(c); // shown later, it has its width
            hiddenWidths.push_back(w);
        }
    }
    resizeSections(hidden, hiddenWidths);

    const std::vector<int> cols = visibleColumns();
    // applyWeights(int) may set an explicit width; otherwise the grid's current width is used.
    const int gridWidth = ruleWidth_ >= 0 ? ruleWidth_ : width();
    const int available = gridWidth - 30; // the rule's room for the indicator, frame and scroll bar
    const std::size_t n = cols.size();
    std::vector<bool> fixed(n), pinned(n);
    std::vector<int> content(n), widths(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        fixed[i] = isFixedContent(cols[i]);
        content[i] = fixed[i] ? contentWidth(cols[i]) : 0;
        const auto it = pinned_.find(cols[i]);
        pinned[i] = it != pinned_.end();
        if (pinned[i])
            widths[i] = std::max(it->second, content[i]); // a set width, but never less than the text needs
    }
    // What each column needs: a text read whole its widest text, running text its widest line; and every
    // column the width of its caption on two lines, broken only between words.
    std::vector<int> word(n), bare(n), need(n);
    for (std::size_t i = 0; i < n; ++i) {
        word[i] = headerWordWidth(cols[i], true);
        bare[i] = headerWordWidth(cols[i], false);
        need[i] = fixed[i] ? content[i] : contentWidth(cols[i]);
    }
    // The widths the rule gives with the least widths `minimums` (pinned columns keep theirs), and
    // whether they fit the grid.
    std::vector<std::size_t> shared;
    // Pinned columns keep their widths; the others share what is left, each by its weight,
    // negative weights counting as 0.
    int pinnedSum = 0, weightSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (pinned[i]) {
            pinnedSum += widths[i];
        } else {
            shared.push_back(i);
            weightSum += std::max(0, columns_[static_cast<std::size_t>(cols[i])].weight);
        }
    }
    if (rule_ == WidthRule::Weights && weightSum <= 0 && pinnedSum == 0)
        return; // nothing to share: the widths stay
    std::vector<int> fitted(n); // best fit, for the rule that starts from it
    // FitWithin starts from each column's best fit, or its pinned width.
    if (rule_ == WidthRule::FitWithin)
        for (std::size_t i = 0; i < n; ++i)
            fitted[i] = pinned[i] ? widths[i] : std::max(content[i], bestFitWidth(cols[i]));
    // Fills out with the widths one set of least widths gives and returns whether their total fits
    // the available room.
    auto layout = [&](const std::vector<int> &minimums, std::vector<int> &out) {
        out = widths;
        if (rule_ == WidthRule::Weights) {
            std::vector<int> weights, least;
            for (std::size_t i : shared) {
                weights.push_back(columns_[static_cast<std::size_t>(cols[i])].weight);
                least.push_back(minimums[i]);
            }
            // Weights share the grid's width less the pinned sum.
            std::vector<int> w = sharedWidths(weights, least, gridWidth - pinnedSum);
            // An empty result from sharedWidths falls back to the least widths.
            if (w.empty())
                w = least;
            for (std::size_t k = 0; k < shared.size(); ++k)
                out[shared[k]] = w[k];
        } else {
            // FitWithin: pinned columns are held at their width; the others may shrink from their
            // best fit down to their least widths.
            std::vector<bool> flexible(n);
            std::vector<int> least(n);
            for (std::size_t i = 0; i < n; ++i) {
                flexible[i] = !pinned[i];
                least[i] = pinned[i] ? fitted[i] : minimums[i];
            }
            out = fittedWidths(fitted, least, flexible, available);
        }
        // Summed in long long so large widths do not overflow.
        long long total = 0;
        for (int w : out)
            total += w;
        return total <= available;
    };
    // Steps, the first that fits the grid: texts read whole at their width, running text on one line, each
    // caption with its filter button; running text down to its caption; captions without their filter
    // buttons (the header menu still filters). No caption is ever cut inside a word and texts read whole
    // never give way: when even the last step does not fit, the grid scrolls sideways.
    std::vector<std::vector<int>> steps;
    // A step's least width for each column is the larger of its caption width and its content
    // width (texts read whole) or the step's own least width (running text).
    auto step = [&](const std::vector<int> &caption, auto flexibleLeast) {
        std::vector<int> m(n);
        for (std::size_t i = 0; i < n; ++i)
            m[i] = std::max(caption[i], fixed[i] ? content[i] : flexibleLeast(i));
        steps.push_back(m);
    };
    // First step: running text at its full measured width, captions with room for their filter
    // buttons.
    step(word, [&](std::size_t i) { return need[i]; });
    // Second step: running text may shrink down to its caption's width.
    step(word, [&](std::size_t) { return 0; });
    // Third step: captions without the room for their filter buttons.
    step(bare, [&](std::size_t) { return 0; });
    std::vector<int> chosen;
    std::size_t used = 0;
    // The first step whose layout fits the room is used.
    for (; used < steps.size(); ++used)
        if (layout(steps[used], chosen))
            break;
    // When no step fits, the last step's widths are used anyway and the grid scrolls sideways.
    if (used == steps.size())
        layout(steps.back(), chosen);
    widths = chosen;
    resizeSections(cols, widths);
    footer_->update();
}

// While on, stretchNow runs again on each resize and on each change of column visibility.
void DataGrid::setStretch(bool on)
{
    stretch_ = on;
    if (on)
        stretchNow();
}

// Current widths of the visible columns are spread to the viewport's width by stretchedWidths.
void DataGrid::stretchNow()
{
    const std::vector<int> cols = visibleColumns();
    std::vector<int> widths;
    for (int c : cols)
        widths.push_back(header_->sectionSize(c));
    resizeSections(cols, stretchedWidths(widths, view_->viewport()->width()));
}

// Weights for the grid's width now; afterwards scheduled runs use whatever width the grid has
// then.
bool DataGrid::applyWeights()
{
    const bool done = applyWeights(width());
    ruleWidth_ = -1; // from now on the grid's own width
    return done;
}

// Switches to the weights rule for the given width and forgets pinned widths; returns false
// without running the rule when no visible column has a positive weight, though the rule stays
// set.
bool DataGrid::applyWeights(int gridWidth)
{
    rule_ = WidthRule::Weights;
    ruleWidth_ = gridWidth;
    pinned_.clear();
    int weightSum = 0;
    for (int c : visibleColumns())
        weightSum += std::max(0, columns_[static_cast<std::size_t>(c)].weight);
    if (weightSum <= 0)
        return false;
    applyRule();
    return true;
}

// Turning sorting off drops the model's sort and the header's mark; turning it on sorts nothing
// until a header click.
void DataGrid::setSortingEnabled(bool on)
{
    sorting_ = on;
    if (!on) {
        model_->setSort(-1, Qt::AscendingOrder);
        header_->setSortIndicatorShown(false);
    }
}

// Clicks on the sorted column swap the order, starting ascending; a click on another column sorts
// ascending.
void DataGrid::headerClicked(int column)
{
    if (!sorting_ || column < 0)
        return;
    const Qt::SortOrder order = model_->sortColumn() == column && model_->sortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    sortBy(columns_[static_cast<std::size_t>(column)].field, order);
}

void DataGrid::sortBy(const QString &field, Qt::SortOrder order)
{
    // An empty or unknown field clears the sort.
    const int c = field.isEmpty() ? -1 : columnIndex(field);
    model_->setSort(c, order);
    header_->setSortIndicatorShown(c >= 0);
    if (c >= 0)
        header_->setSortIndicator(c, order);
    header_->viewport()->update();
    scheduleRule(); // the sorted column's caption makes room for the sort mark
}

void DataGrid::setFilterButtons(bool on)
{
    filterButtons_ = on;
    header_->viewport()->update();
}

// An unknown field passes column -1 to the model.
void DataGrid::setFilter(const QString &field, const ColumnFilter &filter)
{
    model_->setFilter(columnIndex(field), filter);
    updateFilterBar();
}

void DataGrid::clearFilters()
{
    model_->clearFilters();
    updateFilterBar();
}

// The bar shows only while some filter is active, with the model's description of the filters; the
// header is repainted so filter buttons show their state.
void DataGrid::updateFilterBar()
{
    const bool on = model_->hasFilters();
    filterText_->setText(model_->filterDescription());
    filterBar_->setVisible(on);
    header_->viewport()->update();
}

void DataGrid::setIncrementalSearch(bool on)
{
    search_ = on;
}

// Searches for the typed prefix and makes the found record current; false leaves the current row
// as it was.
bool DataGrid::incrementalSearch(const QString &text)
{
    const QModelIndex cur = view_->currentIndex();
    int column = cur.isValid() ? cur.column() : -1;
    // Searches in the current column, or in the first visible column when none is current or the
    // current one is hidden.
    if (column < 0 || view_->isColumnHidden(column)) {
        const std::vector<int> vis = visibleColumns();
        if (vis.empty())
            return false;
        column = vis.front();
    }
    // Without a current record the search starts at the first ordered row.
    int from = 0;
    const int src = model_->sourceRow(cur);
    if (src >= 0) {
        const auto &rows = model_->orderedRows();
        // The start is the current record's place in display order.
        from = static_cast<int>(std::find(rows.begin(), rows.end(), src) - rows.begin());
    }
    // The result is a position in the ordered rows, turned back into the record's index below.
    const int pos = model_->findPrefix(column, text, from);
    if (pos < 0)
        return false;
    const QModelIndex idx = model_->indexOfSourceRow(model_->orderedRows()[static_cast<std::size_t>(pos)], column);
    // Group rows above the found record are opened, so it can be shown.
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        view_->expand(p);
    view_->setCurrentIndex(idx);
    view_->scrollTo(idx);
    return true;
}

void DataGrid::setRowSelect(bool on)
{
    view_->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void DataGrid::setHeaderVisible(bool on)
{
    view_->setHeaderHidden(!on);
}

void DataGrid::setHeaderHeight(int pixels)
{
    headerHeight_ = pixels;
    header_->setFixedHeight(pixels);
}

// A pixel height greater than 0 replaces the font-based default.
void DataGrid::setRowHeight(int pixels)
{
    rowHeight_ = pixels;
    // doItemsLayout makes the view take the new height, since uniform row heights are stored.
    view_->doItemsLayout();
    view_->viewport()->update();
}

// Default: the view's font height plus 10 pixels. Example: 16 gives 26.
int DataGrid::rowHeight() const
{
    return rowHeight_ > 0 ? rowHeight_ : view_->fontMetrics().height() + 10;
}

// Zero or less hides the strip.
void DataGrid::setIndicatorWidth(int pixels)
{
    indicatorWidth_ = pixels;
    strip_->setFixedWidth(std::max(0, pixels));
    strip_->setVisible(pixels > 0);
}

void DataGrid::setFocusRectVisible(bool on)
{
    focusRect_ = on;
}

void DataGrid::setPixelScrolling(bool on)
{
    view_->setVerticalScrollMode(on ? QAbstractItemView::ScrollPerPixel : QAbstractItemView::ScrollPerItem);
}

void DataGrid::setColumnsMovable(bool on)
{
    header_->setSectionsMovable(on);
}

// Fixed sections cannot be resized by the user.
void DataGrid::setColumnsSizable(bool on)
{
    header_->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
}

// The whole look is replaced, so colours set before with the single setters are replaced too.
void DataGrid::setSkin(GridSkin skin)
{
    look_ = gridLook(skin);
    applyLook();
}

void DataGrid::setIndicatorColor(const QColor &c)
{
    look_.indicator = c;
    applyLook();
}

void DataGrid::setGridLineColor(const QColor &c)
{
    look_.gridLine = c;
    applyLook();
}

void DataGrid::setSelectionColors(const QColor &back, const QColor &text)
{
    look_.selection = back;
    look_.selectionText = text;
    applyLook();
}

void DataGrid::setRowColors(const QColor &even, const QColor &odd)
{
    look_.even = even;
    look_.odd = odd;
    applyLook();
}

// The view's palette follows the look so what the view draws itself matches the delegate's
// colours; then every part repaints.
void DataGrid::applyLook()
{
    QPalette pal = view_->palette();
    pal.setColor(QPalette::Base, look_.even);
    pal.setColor(QPalette::AlternateBase, look_.odd);
    pal.setColor(QPalette::Text, look_.text);
    pal.setColor(QPalette::Highlight, look_.selection);
    pal.setColor(QPalette::HighlightedText, look_.selectionText);
    view_->setPalette(pal);
    // The group box takes its colours when rebuilt.
    groupBox_->refresh();
    view_->viewport()->update();
    header_->viewport()->update();
    footer_->update();
    if (view_->strip())
        view_->strip()->update();
}

void DataGrid::setFooterVisible(bool on)
{
    footer_->setVisible(on);
}

// Setting summaries always shows the footer.
void DataGrid::setFooterSummaries(std::vector<GridSummary> summaries)
{
    model_->setFooterSummaries(std::move(summaries));
    footer_->setVisible(true);
}

QString DataGrid::footerText(const QString &field) const
{
    return model_->footerText(columnIndex(field));
}

void DataGrid::setGroupBoxVisible(bool on)
{
    groupBox_->setVisible(on);
}

// isHidden answers by the widget's own flag, so it is right even while the grid itself is not on
// screen.
bool DataGrid::isGroupBoxVisible() const
{
    return !groupBox_->isHidden();
}

// Unknown fields and repeated fields are dropped, keeping the given order; an empty list ends
// grouping.
void DataGrid::groupBy(const QStringList &fields)
{
    std::vector<int> cols;
    for (const QString &f : fields) {
        const int c = columnIndex(f);
        if (c >= 0 && std::find(cols.begin(), cols.end(), c) == cols.end())
            cols.push_back(c);
    }
    // Open or closed exceptions of the former groups are forgotten before regrouping.
    toggledGroups_.clear();
    updateBranches();
    model_->setGrouping(cols);
    groupBox_->refresh();
}

QStringList DataGrid::groupedFields() const
{
    QStringList out;
    for (int c : model_->grouping())
        out.append(columns_[static_cast<std::size_t>(c)].field);
    return out;
}

void DataGrid::setGroupSummaries(std::vector<GridSummary> summaries)
{
    model_->setGroupSummaries(std::move(summaries));
}

// Grouped grids show branch indicators with 18 pixels of indentation; ungrouped grids neither.
void DataGrid::updateBranches()
{
    const bool grouped = !model_->grouping().empty();
    view_->setRootIsDecorated(grouped);
    view_->setIndentation(grouped ? 18 : 0);
    // The tree's branches (and the group rows spanned from them) go in the first column on screen; a
    // grid grouped by a hidden first column would otherwise draw its group rows empty.
    const std::vector<int> visible = visibleColumns();
    view_->setTreePosition(visible.empty() ? 0 : visible.front());
}

namespace {

// Calls f on each group row depth first, a group before the groups nested in it; the kind is read
// from column 0 and data rows are skipped.
template<class F>
void forEachGroup(QAbstractItemModel *m, const QModelIndex &parent, F &&f)
{
    const int n = m->rowCount(parent);
    for (int r = 0; r < n; ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        if (i.data(GridModel::RowKindRole).toInt() == static_cast<int>(GridModel::RowKind::Group)) {
            f(i);
            forEachGroup(m, i, f);
        }
    }
}

} // namespace

// Closed becomes the default for every group, and per-group exceptions are forgotten, so groups
// stay closed after a reset.
void DataGrid::collapseAll()
{
    groupsExpanded_ = false;
    toggledGroups_.clear();
    view_->collapseAll();
}

// Open becomes the default for every group, and per-group exceptions are forgotten.
void DataGrid::expandAll()
{
    groupsExpanded_ = true;
    toggledGroups_.clear();
    view_->expandAll();
}

// One checkable entry per offered column, checked while visible; toggling shows or hides the
// column at once.
QMenu *DataGrid::createColumnMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Sütunlar"), parent);
    for (int c = 0; c < columnCount(); ++c) {
        // Columns not offered, such as shown fixed columns, cannot be hidden from the menu.
        if (!state_[static_cast<std::size_t>(c)].offered)
            continue;
        QAction *a = menu->addAction(caption(c));
        a->setCheckable(true);
        a->setChecked(state_[static_cast<std::size_t>(c)].visible);
        const QString field = columns_[static_cast<std::size_t>(c)].field;
        // The lambda keeps the column index, so it acts on the column at that index when the entry
        // is toggled.
        connect(a, &QAction::toggled, this, [this, c](bool on) {
            state_[static_cast<std::size_t>(c)].visible = on;
            applyVisibility(c);
        });
    }
    return menu;
}

// Builds the header menu for a column, or for no column with -1: sort entries, group entries, the
// filter submenu, best fit, clearing filters and the column list.
QMenu *DataGrid::createHeaderMenu(int column, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool valid = column >= 0 && column < columnCount();
    // Sort entries appear only when sorting is on; the entry that removes a sort only while one
    // exists.
    if (valid && sorting_) {
        const QString f = columns_[static_cast<std::size_t>(column)].field;
        connect(menu->addAction(QStringLiteral("Artan Sırala")), &QAction::triggered, this,
                [this, f] { sortBy(f, Qt::AscendingOrder); });
        connect(menu->addAction(QStringLiteral("Azalan Sırala")), &QAction::triggered, this,
                [this, f] { sortBy(f, Qt::DescendingOrder); });
        if (model_->sortColumn() >= 0)
            connect(menu->addAction(QStringLiteral("Sıralamayı Kaldır")), &QAction::triggered, this,
                    [this] { sortBy(QString()); });
        menu->addSeparator();
    }
    // Group entries need the group box shown and a column with a field.
    if (valid && isGroupBoxVisible() && !columns_[static_cast<std::size_t>(column)].field.isEmpty()) {
        const QString f = columns_[static_cast<std::size_t>(column)].field;
        QStringList now = groupedFields();
        // The new grouping is worked out when the menu is built and carried by the action.
        if (now.contains(f)) {
            now.removeAll(f);
            connect(menu->addAction(QStringLiteral("Gruplamadan Çıkar")), &QAction::triggered, this,
                    [this, now] { groupBy(now); });
        } else {
            now.append(f);
            connect(menu->addAction(QStringLiteral("Bu Sütuna Göre Grupla")), &QAction::triggered, this,
                    [this, now] { groupBy(now); });
        }
        if (!model_->grouping().empty()) {
            connect(menu->addAction(QStringLiteral("Tümünü Genişlet")), &QAction::triggered, this, &DataGrid::expandAll);
            connect(menu->addAction(QStringLiteral("Tümünü Daralt")), &QAction::triggered, this, &DataGrid::collapseAll);
        }
        menu->addSeparator();
    }
    // filterable also requires the filter buttons on.
    if (valid && header_->filterable(column)) {
        QMenu *filter = createFilterMenu(column, menu);
        filter->setTitle(QStringLiteral("Filtre"));
        menu->addMenu(filter);
    }
    // Best fit and the column list are offered even for a point off every section.
    connect(menu->addAction(QStringLiteral("En Uygun Genişlik")), &QAction::triggered, this, &DataGrid::bestFit);
    if (model_->hasFilters())
        connect(menu->addAction(QStringLiteral("Filtreyi Temizle")), &QAction::triggered, this, &DataGrid::clearFilters);
    menu->addSeparator();
    QMenu *columns = createColumnMenu(menu);
    menu->addMenu(columns);
    // The column submenu is disabled when no column is offered.
    columns->setEnabled(!columns->isEmpty());
    return menu;
}

// An empty menu for columns out of range; otherwise entries for all, blanks, non-blanks, then each
// value the model lists for the column.
QMenu *DataGrid::createFilterMenu(int column, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (column < 0 || column >= columnCount())
        return menu;
    const QString field = columns_[static_cast<std::size_t>(column)].field;
    const ColumnFilter now = model_->filter(column);
    auto add = [&](const QString &text, ColumnFilter f) {
        QAction *a = menu->addAction(text);
        a->setCheckable(true);
        // An entry is checked when its kind and text match the column's current filter.
        a->setChecked(now.kind == f.kind && now.text == f.text);
        connect(a, &QAction::triggered, this, [this, field, f] { setFilter(field, f); });
    };
    // A default ColumnFilter is the "all rows" entry.
    add(QStringLiteral("(Tümü)"), ColumnFilter());
    add(QStringLiteral("(Boş)"), ColumnFilter{ColumnFilter::Blanks, {}});
    add(QStringLiteral("(Boş Değil)"), ColumnFilter{ColumnFilter::NonBlanks, {}});
    menu->addSeparator();
    // Each listed value filters on equality with its text.
    const QStringList values = model_->filterValues(column);
    for (const QString &v : values)
        add(v, ColumnFilter{ColumnFilter::Equals, v});
    return menu;
}

// Calls nest; only the outermost begin suspends the model and view updates.
void DataGrid::beginUpdate()
{
    if (updates_++ == 0) {
        model_->suspend();
        view_->setUpdatesEnabled(false);
    }
}

// An end without a begin is ignored; the last end resumes the model, the view and the footer.
void DataGrid::endUpdate()
{
    if (updates_ == 0)
        return;
    if (--updates_ == 0) {
        model_->resume();
        view_->setUpdatesEnabled(true);
        footer_->refresh();
    }
}

// Visual row number: without grouping the model row, with grouping the count of rows above it.
// indexAbove walks only rows in open groups, so rows inside closed groups are not counted.
int DataGrid::visualRowIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    if (model_->grouping().empty())
        return index.row();
    int n = 0;
    // The walk is linear in the row's position.
    for (QModelIndex i = view_->indexAbove(index.siblingAtColumn(0)); i.isValid(); i = view_->indexAbove(i))
        ++n;
    return n;
}

int DataGrid::focusedRowIndex() const
{
    return visualRowIndex(view_->currentIndex());
}

// A default GridRow when nothing is current or the current row has no source row.
GridRow DataGrid::focusedRecord() const
{
    const int src = model_->sourceRow(view_->currentIndex());
    return src >= 0 ? GridRow(this, src) : GridRow();
}

// Makes a record current, keeping the current column or using column 0; false when the model has
// no index for the record.
bool DataGrid::focusSourceRow(int sourceRow)
{
    const int col = std::max(0, view_->currentIndex().column());
    const QModelIndex idx = model_->indexOfSourceRow(sourceRow, col);
    // Only an index that exists can become current.
    if (!idx.isValid())
        return false;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        view_->expand(p);
    view_->setCurrentIndex(idx);
    view_->scrollTo(idx);
    return true;
}

// Counts rows from the top through indexBelow, open groups only. Example: 3 takes three steps down
// from the first row.
bool DataGrid::focusRowIndex(int rowIndex)
{
    if (rowIndex < 0)
        return false;
    QModelIndex i = model_->index(0, 0);
    // The walk stops early when the rows run out, and then false is returned.
    for (int n = 0; n < rowIndex && i.isValid(); ++n)
        i = view_->indexBelow(i);
    if (!i.isValid())
        return false;
    // The current column is kept, or column 0 when none.
    view_->setCurrentIndex(i.siblingAtColumn(std::max(0, view_->currentIndex().column())));
    return true;
}

// Empty when nothing is current.
QString DataGrid::focusedColumnCaption() const
{
    const QModelIndex cur = view_->currentIndex();
    return cur.isValid() ? caption(cur.column()) : QString();
}

// Unknown fields, or nothing current, leave the current index as it is.
void DataGrid::setFocusedColumn(const QString &field)
{
    const int c = columnIndex(field);
    const QModelIndex cur = view_->currentIndex();
    if (c >= 0 && cur.isValid())
        view_->setCurrentIndex(cur.siblingAtColumn(c));
}

// Source row numbers in display order, as the model keeps them.
const std::vector<int> &DataGrid::rowsInOrder() const
{
    return model_->orderedRows();
}

QTreeView *DataGrid::view() const
{
    return view_;
}

QWidget *DataGrid::footerWidget() const
{
    return footer_;
}

QWidget *DataGrid::groupBoxWidget() const
{
    return groupBox_;
}

// Values are read by source row and field name, as GridRow does.
QVariant DataGrid::sourceValue(int sourceRow, const QString &field) const
{
    return model_->fieldValue(sourceRow, field);
}

QString DataGrid::sourceText(int sourceRow, const QString &field) const
{
    return model_->fieldText(sourceRow, field);
}

// Runs before each model reset: keeps the current record and column, and which groups differ from
// the default open state.
void DataGrid::saveViewState()
{
    const QModelIndex cur = view_->currentIndex();
    savedSourceRow_ = model_->sourceRow(cur);
    // Without a current index the earlier column is kept.
    savedColumn_ = cur.isValid() ? cur.column() : savedColumn_;
    // Remember groups whose state differs from the default, by their values.
    if (!model_->grouping().empty()) {
        toggledGroups_.clear();
        forEachGroup(model_, QModelIndex(), [this](const QModelIndex &i) {
            if (view_->isExpanded(i) != groupsExpanded_)
                toggledGroups_.insert(model_->groupPath(i));
        });
    }
    // Pictures are cached by source row, whose records may differ after the reset.
    delegate_->clearPictures();
}

// Runs after each model reset: puts back branches, group open states, the current record and the
// filter bar.
void DataGrid::restoreViewState()
{
    // Branches first, so the tree position matches the new grouping.
    updateBranches();
    if (!model_->grouping().empty()) {
        forEachGroup(model_, QModelIndex(), [this](const QModelIndex &i) {
            // Groups are matched by their values, so a group keeps its state even when its
            // position changes.
            const bool toggled = toggledGroups_.count(model_->groupPath(i)) > 0;
            // Open when the default is open and the group was not toggled, or the default is
            // closed and it was.
            view_->setExpanded(i, groupsExpanded_ != toggled);
        });
    }
    // Focus the same record when it is still shown, else the first row (as a freshly opened table),
    // in a column on screen.
    if (savedColumn_ < columnCount() && !state_[static_cast<std::size_t>(savedColumn_)].visible) {
        const std::vector<int> visible = visibleColumns();
        savedColumn_ = visible.empty() ? 0 : visible.front();
    }
    // The saved record in the saved column; its groups are opened so it can be shown.
    QModelIndex idx = model_->indexOfSourceRow(savedSourceRow_, savedColumn_);
    if (idx.isValid()) {
        for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
            view_->expand(p);
    } else {
        // Fallback: the first top-level row, in the saved column held inside the column range.
        idx = model_->index(0, std::min(savedColumn_, std::max(0, columnCount() - 1)));
    }
    if (idx.isValid())
        view_->setCurrentIndex(idx);
    // Called directly, since a reset may leave nothing current and no signal would fire.
    currentChanged();
    updateFilterBar();
    footer_->refresh();
    if (view_->strip())
        view_->strip()->update();
}

// Emits focusedRecordChanged only when the source row differs from the one last emitted.
void DataGrid::currentChanged()
{
    const int src = model_->sourceRow(view_->currentIndex());
    // Moving to another column of the same record emits nothing.
    if (src == lastEmitted_)
        return;
    lastEmitted_ = src;
    Q_EMIT focusedRecordChanged(src);
}

// Nothing happens until a row menu has been set.
void DataGrid::showRowMenu(const QPoint &pos)
{
    if (rowMenu_)
        rowMenu_->popup(pos);
}

// A new font or style changes every measured width.
void DataGrid::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        forgetMeasures();
}

// Stretch is reapplied on each resize; other width rules are not rerun here.
void DataGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (stretch_)
        stretchNow();
    // resized is emitted after the stretch has been applied.
    Q_EMIT resized();
}

// Whether a cell's text fits the part of it that is on screen, with the full text and the widths
// needed and available.
DataGrid::CellFit DataGrid::cellFit(const QModelIndex &index) const
{
    CellFit out;
    if (!index.isValid() || index.model() != model_)
        return out;
    const GridModel::RowKind kind = model_->rowKind(index);
    // Group rows draw their own band, so they are never reported.
    if (kind == GridModel::RowKind::Group)
        return out;
    const GridColumn &col = columns_[static_cast<std::size_t>(index.column())];
    const bool dataRow = kind == GridModel::RowKind::Data;
    // Data cells without text (icons, checkboxes, pictures, and custom columns without a text
    // function) are not reported.
    if (dataRow && col.kind != CellKind::Text && !(col.kind == CellKind::Custom && col.textOf))
        return out;
    // Data rows measure the model's full text for the record; footer rows take the index's display
    // text.
    out.text = dataRow ? model_->text(model_->sourceRow(index), index.column()) : index.data().toString();
    const QRect cell = view_->visualRect(index);
    const int right = view_->viewport()->width() - 1;
    if (out.text.isEmpty() || cell.isEmpty() || cell.left() > right || cell.right() < 0)
        return out;
    QRect room = textRect(cell, col.padding);
    // The room is clipped to the viewport on both sides.
    room.setRight(std::min(room.right(), right)); // past the grid's edge nothing is seen
    room.setLeft(std::max(room.left(), 0));
    // Wrapping and breaks follow the delegate's rules: data rows by the column, footer rows no
    // wrap with breaks kept.
    const FittedText f = fitText(view_->fontMetrics(), out.text, room.size(), dataRow && col.wordWrap,
                                 !dataRow || col.multiLine || col.wordWrap);
    out.shown = true;
    out.fits = f.fits;
    out.needed = f.widest;
    out.available = room.width();
    return out;
}

// Lists every caption, cell and summary now on screen that does not fit, in that order.
std::vector<DataGrid::UnfitText> DataGrid::unfitTexts() const
{
    std::vector<UnfitText> out;
    const std::vector<int> cols = visibleColumns();
    if (cols.empty())
        return out;
    auto add = [&](UnfitText::Part part, int row, int c, const QString &text, int needed, int available) {
        UnfitText u;
        u.part = part;
        u.rowIndex = row;
        u.column = c;
        u.field = columns_[static_cast<std::size_t>(c)].field;
        u.caption = caption(c);
        u.text = text;
        u.needed = needed;
        u.available = available;
        // Each entry notes whether the column's texts are read whole.
        u.fixedContent = isFixedContent(c);
        out.push_back(u);
    };
    const int right = view_->viewport()->width() - 1;
    if (!view_->isHeaderHidden()) {
        for (int c : cols) {
            // Sections fully outside the viewport are skipped; a partly shown caption is clipped
            // to the viewport's right edge.
            const QRect section(header_->sectionViewportPosition(c), 0, header_->sectionSize(c), header_->height());
            if (section.left() > right || section.right() < 0)
                continue;
            // The caption is wrapped as paintSection draws it.
            QRect room = header_->captionRect(section, c);
            room.setRight(std::min(room.right(), right));
            const FittedText f = fitText(header_->fontMetrics(), caption(c), room.size(), true, false);
            if (!f.fits)
                add(UnfitText::Part::Header, -1, c, caption(c), f.widest, room.width());
        }
    }
    // The rows shown whole.
    const int bottom = view_->viewport()->height();
    // Walks down from the top through rows in open groups, in the first visible column.
    for (QModelIndex i = model_->index(0, cols.front()); i.isValid(); i = view_->indexBelow(i)) {
        const QRect r = view_->visualRect(i.siblingAtColumn(cols.front()));
        // Rows are on screen in order, so the first row starting below the viewport ends the walk.
        if (r.top() >= bottom)
            break;
        // Rows scrolled above the top, or cut by the bottom edge, are skipped.
        if (r.top() < 0 || r.bottom() >= bottom)
            continue;
        for (int c : cols) {
            const CellFit f = cellFit(i.siblingAtColumn(c));
            if (f.shown && !f.fits)
                add(UnfitText::Part::Cell, visualRowIndex(i), c, f.text, f.needed, f.available);
        }
    }
    if (!footer_->isHidden()) {
        // Summaries are measured only in the footer's part under the rows.
        const QRect span = footer_->viewportSpan();
        for (int c : cols) {
            const QString text = model_->footerText(c);
            QRect room = footer_->textRect(c);
            // Columns with no summary, or wholly outside the span, are skipped.
            if (text.isEmpty() || room.left() > span.right() || footer_->cellRect(c).right() < span.left())
                continue;
            room.setRight(std::min(room.right(), span.right()));
            room.setLeft(std::max(room.left(), span.left()));
            const FittedText f = fitText(footer_->fontMetrics(), text, room.size(), false, true);
            if (!f.fits)
                add(UnfitText::Part::Footer, -1, c, text, f.widest, room.width());
        }
    }
    return out;
}

// Chooses the width rule by screen width: wider than 1152 pixels uses weights, otherwise fit
// within the grid.
void KolonGenislikAyarla(DataGrid &grid, int screenWidth)
{
    // A negative width means the primary screen's width, or 0 when there is no screen.
    if (screenWidth < 0) {
        const QScreen *s = QGuiApplication::primaryScreen();
        screenWidth = s ? s->geometry().width() : 0;
    }
    // applyWeights leaves the widths unchanged when no visible column has a positive weight.
    if (screenWidth > 1152)
        grid.applyWeights();
    else
        grid.fitToWidth();
}

} // namespace tarvik
