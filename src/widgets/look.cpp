/*
 * Builds the program's look from four parts: a proxy style that paints tab labels as a title plus
 * a count badge, a tab bar that wraps its tabs onto several rows, the "Zircon" style with its
 * palette and flat drawing, and colour sets for the grid skins. Captions are split by
 * parseTabCaption, and tabLabelLayout places the icon, title and badge; paintTabLabel and
 * WrappingTabBar::labelLayout both use that layout, so what is painted matches what is reported.
 * WrappingTabBar ignores QTabBar's own positions: tabRects lays the tabs out afresh, and sizing,
 * hit testing, hover, tooltips and painting all recompute from it. applyZirconLook installs the
 * style and palette.
 */
#include "look.h"

#include "tabbar_accessible.h"

#include "gridlogic.h"
#include "messages.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolTip>
#include <QTranslator>

namespace tarvik {

// ---------------------------------------------------------------------------------------------------
// Tab painter

TabPainterStyle::TabPainterStyle(QStyle *base) : QProxyStyle(base)
{
}

// The key form lets QProxyStyle create the base style itself through the style factory; the
// fallback in applyZirconLook uses it.
TabPainterStyle::TabPainterStyle(const QString &baseKey) : QProxyStyle(baseKey)
{
}

// The icon sits 3 px from the left edge, centred vertically, at 16×16 if iconSize is invalid, and
// the text area starts 3 px right of it. For a rect (0,0,120,40) with a 16 px icon, the icon is at
// (3,11), its right edge is 18, and the text area spans x 21..119 and y 5..34.
TabLabelLayout tabLabelLayout(const QStyleOptionTab &tab, const QFontMetrics &fm)
{
    TabLabelLayout l;
    const TabCaption caption = parseTabCaption(tab.text);
    QRect r = tab.rect;
    if (!tab.icon.isNull()) {
        const QSize s = tab.iconSize.isValid() ? tab.iconSize : QSize(16, 16);
        l.icon = QRect(r.left() + 3, r.center().y() - s.height() / 2, s.width(), s.height());
        r.setLeft(l.icon.right() + 3);
    }
    // The title in the rest, 5 px in from the top and the bottom; the badge in that rectangle less 2 px
    // at the sides and grown by 3 px at the top and the bottom, at its top right.
    l.textArea = r.adjusted(0, 5, 0, -5);
    l.titleText = caption.baslik;
    l.badgeText = tabBadge(caption);
    // The pixels a one-line text takes, from its box (its baseline one ascent below the box's top).
    auto ink = [&fm](const QRect &box, const QString &text) {
        // tightBoundingRect is measured from the baseline origin, so it is moved to the box's left
        // edge and one ascent below its top.
        return fm.tightBoundingRect(text).translated(box.left(), box.top() + fm.ascent());
    };
    const QRect titleBox = fm.boundingRect(l.textArea, Qt::AlignCenter | Qt::TextWordWrap, l.titleText);
    // A title that fits on one line gets its exact ink rectangle. A wrapping title gets the whole
    // wrapped box, since the ink of several lines is not measured.
    l.title = fm.horizontalAdvance(l.titleText) <= l.textArea.width() ? ink(titleBox, l.titleText) : titleBox;
    if (!l.badgeText.isEmpty()) {
        // The badge box reaches 3 px above and below the title area and stays 2 px in from its
        // sides, aligned at the top right.
        l.badgeBox = fm.boundingRect(l.textArea.adjusted(2, -3, -2, 3), Qt::AlignRight | Qt::AlignTop, l.badgeText);
        l.badge = ink(l.badgeBox, l.badgeText);
    }
    return l;
}

void paintTabLabel(QPainter *painter, const QStyleOptionTab &tab, const QWidget *widget)
{
    // The metrics and the drawing use the same font, so the layout matches what is painted.
    const QFont font = widget ? widget->font() : painter->font();
    const TabLabelLayout l = tabLabelLayout(tab, QFontMetrics(font));
    painter->save();
    if (!l.icon.isNull()) {
        const QIcon::Mode mode = tab.state & QStyle::State_Enabled ? QIcon::Normal : QIcon::Disabled;
        tab.icon.paint(painter, l.icon, Qt::AlignCenter, mode);
    }
    // The selected tab uses WindowText and the others ButtonText, from the Disabled colour group
    // when the tab is not enabled.
    const QPalette::ColorRole role = tab.state & QStyle::State_Selected ? QPalette::WindowText : QPalette::ButtonText;
    painter->setPen(tab.palette.color(tab.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled, role));
    painter->setFont(font);
    painter->drawText(l.textArea, Qt::AlignCenter | Qt::TextWordWrap, l.titleText);
    if (!l.badgeText.isEmpty()) {
        // The badge keeps badgeColor whether or not the tab is enabled or selected.
        painter->setPen(QColor::fromRgb(badgeColor));
        painter->drawText(l.badgeBox, Qt::AlignRight | Qt::AlignTop, l.badgeText);
    }
    painter->restore();
}

void TabPainterStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    // Only the tab label is replaced; tab shapes and every other element go to the base style.
    if (element != CE_TabBarTabLabel || !tab) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    paintTabLabel(painter, *tab, widget);
}

// The base style's width includes the full caption with its badge text. That caption is swapped
// for the title alone, and the width is raised to at least need. Example: title 60 px, "(999)" 30
// px and a 16 px icon give need = 60 + 60 + 24 + 22 = 166.
QSize TabPainterStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                        const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            // Room for the title and for a badge of up to three digits on either side of it, whatever
            // the count is now: a badge that appears does not move the tabs.
            const TabCaption c = parseTabCaption(tab->text);
            const QFontMetrics fm(widget ? widget->font() : QApplication::font());
            const int need = fm.horizontalAdvance(c.baslik) + 2 * fm.horizontalAdvance(QStringLiteral("(999)")) + 24
                             + (tab->icon.isNull() ? 0 : tab->iconSize.width() + 6);
            s.setWidth(std::max(s.width() - fm.horizontalAdvance(tab->text) + fm.horizontalAdvance(c.baslik), need));
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------------
// The wrapping tab bar and the page control

namespace {
constexpr int kBarTop = 2; // above the first row
constexpr int kRowGap = 2; // between rows
} // namespace

// Scroll buttons and eliding are off because tabs wrap to new rows instead. Moving is off because
// the mouse handlers below never drag. WA_Hover makes Qt send the hover events that drive hover_.
WrappingTabBar::WrappingTabBar(QWidget *parent) : QTabBar(parent)
{
    installWrappingTabBarAccessibility(); // the tabs where they are painted, for screen readers and automation
    setUsesScrollButtons(false);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setDrawBase(false);
    setMovable(false);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

// updateGeometry makes the layout ask for sizeHint again, since the row height changes the bar's
// height.
void WrappingTabBar::setTabMetrics(int height, int minimumWidth)
{
    height_ = height;
    minimumWidth_ = minimumWidth;
    updateGeometry();
    update();
}

// Example: a 16 px icon (22 with its gap), a 70 px title and a 30 px "(999)" (34 with its room),
// with a minimum of 80, give max(80, 112, 64) = 112.
int WrappingTabBar::tabWidth(int index) const
{
    // The title on one line beside the icon, with room at both ends; the badge goes above the title.
    const QFontMetrics fm(font());
    const int icon = tabIcon(index).isNull() ? 0 : iconSize().width() + 6;
    const int title = fm.horizontalAdvance(parseTabCaption(tabText(index)).baslik);
    const int badge = fm.horizontalAdvance(QStringLiteral("(999)")) + 4;
    return std::max({minimumWidth_, icon + title + 20, icon + badge + 8});
}

// Never less than 1, and taken from the parent when there is one, because the tab control gives
// the bar the width the bar asks for.
int WrappingTabBar::availableWidth() const
{
    // The tab control gives the bar the width it asks for up to its own.
    const QWidget *p = parentWidget();
    return std::max(1, p ? p->width() : width());
}

// One rect per tab index, with a null rect for hidden tabs so positions stay aligned with indexes.
// A new row starts only when x > 0, so a tab wider than width sits alone on its row instead of
// looping. Example: width 300 and three tabs of 120 px put the third at x 0, y = 2 + height_ + 2.
std::vector<QRect> WrappingTabBar::tabRects(int width) const
{
    std::vector<QRect> rects;
    int x = 0, y = kBarTop;
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i)) {
            rects.emplace_back();
            continue;
        }
        const int w = tabWidth(i);
        if (x > 0 && x + w > width) {
            x = 0;
            y += height_ + kRowGap;
        }
        rects.emplace_back(x, y, w, height_);
        x += w;
    }
    return rects;
}

QRect WrappingTabBar::tabRectAt(int index) const
{
    // Out-of-range indexes give a null rect.
    const std::vector<QRect> rects = tabRects(width());
    return index >= 0 && index < static_cast<int>(rects.size()) ? rects[static_cast<std::size_t>(index)] : QRect();
}

int WrappingTabBar::tabIndexAt(const QPoint &pos) const
{
    // Returns -1 when pos lies in a gap, past the last tab or outside every row.
    const std::vector<QRect> rects = tabRects(width());
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return static_cast<int>(i);
    return -1;
}

int WrappingTabBar::rowCount() const
{
    // Rows only move downward in tabRects, so each new top value marks a new row; hidden tabs'
    // null rects are skipped.
    int rows = 0, lastTop = -1;
    for (const QRect &r : tabRects(width())) {
        if (!r.isNull() && r.top() != lastTop) {
            ++rows;
            lastTop = r.top();
        }
    }
    return rows;
}

QSize WrappingTabBar::sizeHint() const
{
    // The height is the bottom of the lowest row, and never less than one row. Two rows of 30 px
    // give 2 + 30 + 2 + 30 = 64.
    const int w = availableWidth();
    int bottom = kBarTop + height_;
    for (const QRect &r : tabRects(w))
        if (!r.isNull())
            bottom = std::max(bottom, r.bottom() + 1);
    return QSize(w, bottom);
}

QSize WrappingTabBar::minimumSizeHint() const
{
    // The minimum is one row, so the bar can be laid out before its width is known.
    return QSize(minimumWidth_, kBarTop + height_);
}

QSize WrappingTabBar::tabSizeHint(int index) const
{
    return QSize(tabWidth(index), height_);
}

QSize WrappingTabBar::minimumTabSizeHint(int index) const
{
    // The minimum equals the hint so tabs never shrink below their title and badge room.
    return tabSizeHint(index);
}

QStyleOptionTab WrappingTabBar::tabOption(int index, const QRect &rect) const
{
    QStyleOptionTab opt;
    // initStyleOption fills in the text, icon and base state. The rect is then replaced with the
    // wrapped one, and Middle/NotAdjacent are used because wrapped rows have no single first or
    // last tab.
    initStyleOption(&opt, index);
    opt.rect = rect;
    opt.position = QStyleOptionTab::Middle;
    opt.selectedPosition = QStyleOptionTab::NotAdjacent;
    // The hover and focus flags are cleared and set again from hover_ and the current index, so
    // they follow the wrapped rects.
    opt.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    if (index == hover_ && isEnabled())
        opt.state |= QStyle::State_MouseOver;
    if (index == currentIndex() && hasFocus())
        opt.state |= QStyle::State_HasFocus;
    return opt;
}

TabLabelLayout WrappingTabBar::labelLayout(int index) const
{
    return tabLabelLayout(tabOption(index, tabRectAt(index)), QFontMetrics(font()));
}

bool WrappingTabBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        // A repaint is asked for only when the hovered tab changes. Returning true keeps the event
        // from QTabBar.
        const int i = tabIndexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        if (i != hover_) {
            hover_ = i;
            update();
        }
        return true;
    }
    case QEvent::HoverLeave:
        hover_ = -1;
        update();
        return true;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = tabIndexAt(help->pos());
        // The tooltip is looked up through the wrapped rects. Where no tab or no tip is found, any
        // shown tip is hidden.
        if (i >= 0 && !tabToolTip(i).isEmpty())
            QToolTip::showText(help->globalPos(), tabToolTip(i), this);
        else
            QToolTip::hideText();
        return true;
    }
    default: return QTabBar::event(event);
    }
}

void WrappingTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const std::vector<QRect> rects = tabRects(width());
    // The selected tab last, over its neighbours' edges.
    std::vector<int> order;
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex())
            order.push_back(i);
    if (currentIndex() >= 0)
        order.push_back(currentIndex());
    for (int i : order) {
        const QRect &r = rects[static_cast<std::size_t>(i)];
        if (r.isNull())
            continue;
        const QStyleOptionTab opt = tabOption(i, r);
        // The shape comes from the style, but the label is painted directly with paintTabLabel, so
        // titles and badges look the same whichever style draws the shape.
        style()->drawControl(QStyle::CE_TabBarTabShape, &opt, &p, this);
        paintTabLabel(&p, opt, this);
    }
}

void WrappingTabBar::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored so the event can go to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // QTabBar's handler is not called, so selection comes only from this hit test, and disabled
    // tabs cannot be chosen.
    const int i = tabIndexAt(event->position().toPoint());
    if (i >= 0 && isTabEnabled(i))
        setCurrentIndex(i);
    event->accept();
}

void WrappingTabBar::mouseMoveEvent(QMouseEvent *event)
{
    event->accept(); // tabs are not dragged
}

void WrappingTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// The bar is parented to this control and installed in the constructor, before any tab is added,
// as QTabWidget requires of setTabBar.
PageControl::PageControl(QWidget *parent) : QTabWidget(parent), bar_(new WrappingTabBar(this))
{
    setTabBar(bar_);
    setUsesScrollButtons(false);
}

void PageControl::setTabMetrics(int height, int minimumWidth)
{
    bar_->setTabMetrics(height, minimumWidth);
}

bool installQtTurkish()
{
    // The translator is parented to the application so it lives as long as the application. It
    // loads Qt's own "qtbase" texts for Turkish from Qt's translations folder; on failure it is
    // deleted and false is returned.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void setTabCaption(QTabBar *bar, int index, const QString &caption)
{
    // The full caption is stored as the tab text, because the layout and sizing code parse the
    // title and badge from it.
    bar->setTabText(index, caption);
    const TabCaption c = parseTabCaption(caption);
    const QString badge = tabBadge(c);
    // The accessible name is the title followed by a space and the badge, or just the title when
    // there is no badge.
    bar->setAccessibleTabName(index, badge.isEmpty() ? c.baslik : QString(c.baslik + u' ' + badge));
}

// ---------------------------------------------------------------------------------------------------
// Zircon

namespace {

// Named colours shared by the palette and the drawing code below.
const QColor slate(61, 65, 74);      // chrome
const QColor slateLight(84, 90, 102);
const QColor accent(3, 147, 208);    // the badge's cyan
const QColor surface(236, 238, 241);
const QColor text(38, 42, 48);

} // namespace

ZirconStyle::ZirconStyle(QStyle *base) : TabPainterStyle(base)
{
    setObjectName(QStringLiteral("Zircon"));
}

// A static function, so applyZirconLook can set the palette on the application without an
// instance.
QPalette ZirconStyle::zirconPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(241, 241, 241));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(222, 226, 231));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(228, 231, 235));
    p.setColor(QPalette::Mid, QColor(176, 182, 190));
    p.setColor(QPalette::Dark, slate);
    p.setColor(QPalette::Shadow, QColor(30, 32, 37));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::ToolTipBase, slate);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(130, 136, 145));
    // All three text roles get the same grey in the Disabled group.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, QColor(150, 155, 162));
    return p;
}

QPalette ZirconStyle::standardPalette() const
{
    return zirconPalette();
}

void ZirconStyle::polish(QPalette &palette)
{
    // polish replaces whatever palette it is given with Zircon's.
    palette = zirconPalette();
}

int ZirconStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    // The wider tab spacing applies where QTabBar's own sizing is used; WrappingTabBar's sizes
    // come from tabWidth.
    case PM_TabBarTabVSpace: return 14;
    case PM_TabBarTabHSpace: return 26;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return 16; // a check box one sees at a glance
    default: return TabPainterStyle::pixelMetric(metric, option, widget);
    }
}

void ZirconStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    if (element == CE_TabBarTabShape) {
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            // Flat tabs on the slate strip: the selected one light with an accent line on top.
            const bool selected = tab->state & State_Selected;
            const bool hot = tab->state & State_MouseOver;
            // Unselected tabs start 2 px lower so the selected one stands taller. The right edge
            // is pulled in 1 px for the separator line drawn there.
            QRect r = tab->rect.adjusted(0, selected ? 0 : 2, -1, 0);
            painter->save();
            // Selected tabs are light, hovered ones a lightened slate, and the rest a pale grey.
            painter->fillRect(r, selected ? surface : (hot ? slateLight.lighter(130) : QColor(205, 210, 217)));
            if (selected)
                painter->fillRect(QRect(r.left(), r.top(), r.width(), 3), accent);
            painter->setPen(QColor(176, 182, 190));
            painter->drawLine(r.topRight(), r.bottomRight());
            painter->restore();
            return;
        }
    }
    // Header sections get a light vertical gradient with a line on the right and bottom edges, so
    // adjacent sections are divided.
    if (element == CE_HeaderSection) {
        painter->save();
        QLinearGradient g(option->rect.topLeft(), option->rect.bottomLeft());
        g.setColorAt(0, QColor(246, 247, 249));
        g.setColorAt(1, QColor(226, 229, 234));
        painter->fillRect(option->rect, g);
        painter->setPen(QColor(190, 195, 203));
        painter->drawLine(option->rect.topRight(), option->rect.bottomRight());
        painter->drawLine(option->rect.bottomLeft(), option->rect.bottomRight());
        painter->restore();
        return;
    }
    // Everything else goes through TabPainterStyle, which also paints the tab labels.
    TabPainterStyle::drawControl(element, option, painter, widget);
}

void ZirconStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element == PE_FrameTabWidget) {
        painter->save();
        painter->setPen(QColor(176, 182, 190));
        painter->setBrush(surface);
        // The rect is shrunk by 1 px so the 1 px pen stays inside the frame.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    if (element == PE_IndicatorCheckBox) {
        // Ticked reads as ticked: a box filled with the accent and a white tick; unticked is a white box
        // with a dark border; disabled ones are grey either way.
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        // side is the smaller dimension less 1, and the box is centred in the rect with a
        // half-pixel offset so its 1 px border falls on pixel centres. A 16×16 rect gives a box at
        // (0.5,0.5) of 14×14.
        const int side = std::min(option->rect.width(), option->rect.height()) - 1;
        const QRectF box(option->rect.left() + (option->rect.width() - side) / 2 + 0.5,
                         option->rect.top() + (option->rect.height() - side) / 2 + 0.5, side - 1, side - 1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor mark = enabled ? accent : QColor(176, 182, 190);
        painter->setPen(QPen(on || partly ? mark.darker(115) : (enabled ? QColor(96, 104, 116) : QColor(190, 195, 203)), 1));
        painter->setBrush(on || partly ? mark : (enabled ? QColor(Qt::white) : QColor(236, 238, 241)));
        painter->drawRoundedRect(box, 2, 2);
        // The tick is at least 2 px wide; for a 14 px box it is 14/6 ≈ 2.33.
        painter->setPen(QPen(Qt::white, std::max(2.0, box.width() / 6.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // State_On draws the tick and State_NoChange a horizontal bar; both use the accent fill
        // set above.
        if (on) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.53);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.73);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->drawPath(tick);
        } else if (partly) {
            painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                              QPointF(box.right() - box.width() * 0.25, box.center().y()));
        }
        painter->restore();
        return;
    }
    // Pressed buttons are left entirely to the base style. Raised ones get a 1 px accent ring
    // inside their edge when they have focus.
    if (element == PE_PanelButtonCommand && !(option->state & State_Sunken)) {
        TabPainterStyle::drawPrimitive(element, option, painter, widget);
        if (option->state & State_HasFocus) {
            painter->save();
            painter->setPen(QPen(accent, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
            painter->restore();
        }
        return;
    }
    TabPainterStyle::drawPrimitive(element, option, painter, widget);
}

bool applyZirconLook(const QString &baseKey)
{
    // baseKey names the style Zircon draws over.
    QStyle *base = QStyleFactory::create(baseKey);
    if (!base) {
        // If the key is unknown, an error message is shown and TabPainterStyle is installed over
        // the current style, so tab labels still show their badges; false is returned.
        MesajGoster(QStringLiteral("\"Zircon\" görünümü yüklenemedi; varsayılan görünüm kullanılıyor."), MesajTuru::Hata,
                    MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        QApplication::setStyle(new TabPainterStyle(QApplication::style()->name()));
        return false;
    }
    auto *style = new ZirconStyle(base);
    QApplication::setStyle(style);
    // The palette is set on the application explicitly after the style is installed.
    QApplication::setPalette(ZirconStyle::zirconPalette());
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Grid skins

GridLook gridLook(GridSkin skin)
{
    // Whiteprint and VS2010 are fixed colour sets. Standard maps each role onto the application
    // palette as it is at call time.
    GridLook l;
    switch (skin) {
    case GridSkin::Whiteprint:
        l.headerTop = QColor(255, 255, 255);
        l.headerBottom = QColor(244, 245, 247);
        l.headerText = QColor(60, 64, 72);
        l.headerBorder = QColor(214, 217, 222);
        l.gridLine = QColor(226, 228, 231);
        l.even = QColor(255, 255, 255);
        l.odd = QColor(250, 250, 251);
        l.text = QColor(33, 33, 33);
        l.selection = QColor(210, 240, 249);
        l.selectionText = QColor(0, 0, 0);
        l.groupRow = QColor(243, 245, 248);
        l.groupText = QColor(50, 55, 64);
        l.footer = QColor(247, 248, 250);
        l.footerText = QColor(40, 44, 52);
        l.groupBox = QColor(236, 239, 243);
        l.groupBoxText = QColor(110, 116, 126);
        l.indicator = QColor(66, 66, 66);
        l.filterActive = QColor(3, 147, 208);
        break;
    case GridSkin::VS2010:
        l.headerTop = QColor(235, 240, 248);
        l.headerBottom = QColor(203, 213, 232);
        l.headerText = QColor(30, 40, 62);
        l.headerBorder = QColor(142, 155, 188);
        l.gridLine = QColor(208, 215, 229);
        l.even = QColor(255, 255, 255);
        l.odd = QColor(245, 247, 251);
        l.text = QColor(0, 0, 0);
        l.selection = QColor(255, 239, 187);
        l.selectionText = QColor(0, 0, 0);
        l.groupRow = QColor(220, 227, 240);
        l.groupText = QColor(30, 40, 62);
        l.footer = QColor(225, 231, 242);
        l.footerText = QColor(30, 40, 62);
        l.groupBox = QColor(41, 57, 85);
        l.groupBoxText = QColor(206, 212, 223);
        l.indicator = QColor(188, 199, 216);
        l.filterActive = QColor(229, 195, 101);
        break;
    case GridSkin::Standard: {
        // The palette is read on each call, so after applyZirconLook this skin follows Zircon's
        // colours.
        const QPalette p = QApplication::palette();
        l.headerTop = p.color(QPalette::Button).lighter(108);
        l.headerBottom = p.color(QPalette::Button);
        l.headerText = p.color(QPalette::ButtonText);
        l.headerBorder = p.color(QPalette::Mid);
        l.gridLine = p.color(QPalette::Midlight);
        l.even = p.color(QPalette::Base);
        l.odd = p.color(QPalette::AlternateBase);
        l.text = p.color(QPalette::Text);
        l.selection = p.color(QPalette::Highlight);
        l.selectionText = p.color(QPalette::HighlightedText);
        l.groupRow = p.color(QPalette::Window);
        l.groupText = p.color(QPalette::WindowText);
        l.footer = p.color(QPalette::Window);
        l.footerText = p.color(QPalette::WindowText);
        l.groupBox = p.color(QPalette::Mid);
        l.groupBoxText = p.color(QPalette::BrightText);
        l.indicator = p.color(QPalette::Dark);
        l.filterActive = p.color(QPalette::Highlight);
        break;
    }
    }
    return l;
}

} // namespace tarvik
