#pragma once

// The program's look: the visual style "Zircon" (our own proxy style and palette over Fusion), the tab
// painter that every tab bar of the program is drawn with, and the named grid skins.

#include <QColor>
#include <QProxyStyle>
#include <QString>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

class QStyleOptionTab;

namespace tarvik {

// Where the tab painter puts a tab's parts: its icon 3 px from the left, its title centred in the rest,
// its badge "(3)" at the top right. `title` and `badge` are the pixels their texts take (a title broken
// over lines: its box); `badgeBox` is where the badge is drawn.
struct TabLabelLayout
{
    QRect icon, textArea, title, badge, badgeBox;
    QString titleText, badgeText;
};
TabLabelLayout tabLabelLayout(const QStyleOptionTab &tab, const QFontMetrics &fm);
// Paints a tab's icon, title and badge as the tab painter does, whatever the widget's style.
void paintTabLabel(QPainter *painter, const QStyleOptionTab &tab, const QWidget *widget);

// Draws each tab of a tab bar from its count caption: "3=Sepet" as the title "Sepet" with the badge
// "(3)" in RGB(3, 147, 208) at the top right; "0=Stok Listesi" as "Stok Listesi" without a badge; a
// caption without "=" as it is. The tab's icon sits 3 px from its left edge. Everything else of the tab
// bar is the base style's.
class TabPainterStyle : public QProxyStyle
{
public:
    explicit TabPainterStyle(QStyle *base = nullptr);
    explicit TabPainterStyle(const QString &baseKey);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
};

inline constexpr QRgb badgeColor = 0xff0393d0; // RGB(3, 147, 208)

// Sets a tab's caption and, for assistive technology, the same text as the painter shows it
// ("Sepet (3)" for "3=Sepet").
void setTabCaption(QTabBar *bar, int index, const QString &caption);

// A tab bar whose tabs flow into as many rows as its width needs (no scroll arrows, no hidden tabs).
// Each tab is as wide as its icon and title need, at least `minimumWidth`, and `height` high; the
// widths come from the titles alone, so a badge that appears or changes never moves a tab. Painted by
// the tab painter over the style's tab shapes.
class WrappingTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit WrappingTabBar(QWidget *parent = nullptr);
    void setTabMetrics(int height, int minimumWidth);
    // The tabs' places for a given width (QTabBar::tabRect is the single-row layout and not used).
    std::vector<QRect> tabRects(int width) const;
    QRect tabRectAt(int index) const;
    int tabIndexAt(const QPoint &pos) const;
    int rowCount() const;
    // The parts of a tab as painted now.
    TabLabelLayout labelLayout(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int tabWidth(int index) const;
    int availableWidth() const;
    QStyleOptionTab tabOption(int index, const QRect &rect) const;
    int height_ = 50;
    int minimumWidth_ = 120;
    int hover_ = -1;
};

// The program's tab control: a QTabWidget whose tabs wrap into rows (WrappingTabBar).
class PageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);
    WrappingTabBar *wrappingBar() const { return bar_; }
    void setTabMetrics(int height, int minimumWidth);

private:
    WrappingTabBar *bar_;
};

// Qt's own texts (the standard save, open and colour dialogs, context menus) in Turkish, from Qt's
// translations; true when they were found.
bool installQtTurkish();

// "Zircon": light surfaces, dark slate chrome, cyan accent. A proxy over Fusion.
class ZirconStyle : public TabPainterStyle
{
public:
    explicit ZirconStyle(QStyle *base);

    void polish(QPalette &palette) override;
    using QProxyStyle::polish;
    QPalette standardPalette() const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

    static QPalette zirconPalette();
};

// Applies the style "Zircon" to the application (built on the base style `baseKey`). When that style
// cannot be made, an error box says so and the program goes on with its default look, still with the
// tab painter. Returns true when Zircon is on. Call once, after the QApplication exists.
bool applyZirconLook(const QString &baseKey = QStringLiteral("Fusion"));

// The grid skins the windows name: the light "Whiteprint" of the main window's grids and "VS2010"
// of the document, report and account grids; Standard follows the application palette.
enum class GridSkin { Standard, Whiteprint, VS2010 };

struct GridLook
{
    QColor headerTop, headerBottom, headerText, headerBorder;
    QColor gridLine;
    QColor even, odd, text;
    QColor selection, selectionText;
    QColor groupRow, groupText, footer, footerText;
    QColor groupBox, groupBoxText;
    QColor indicator;
    QColor filterActive;
};
GridLook gridLook(GridSkin skin);

} // namespace tarvik
