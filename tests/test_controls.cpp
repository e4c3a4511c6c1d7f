// The small controls and the look: TGifResim's animation flag, the marquee's cycle, the currency box,
// the Zircon style with its fallback, and the tab painter on screen.

#include "controls.h"
#include "grid_test_support.h"
#include "look.h"
#include "test_support_qt.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyleOptionButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace Qt::Literals::StringLiterals;

TEST(GifResim, AnimateFlagFollowsTheRules)
{
    TGifResim gif;
    ASSERT_TRUE(gif.loadPicture(gridtest::twoFrameGif()));
    EXPECT_TRUE(gif.isGif());
    EXPECT_EQ(gif.pictureSize(), QSize(2, 2));
    EXPECT_FALSE(gif.isAnimating());
    gif.GosterAnim();
    EXPECT_TRUE(gif.isVisible());
    EXPECT_TRUE(gif.animate());
    EXPECT_TRUE(gif.isAnimating());
    gif.setAnimate(true); // the same value: nothing changes
    EXPECT_TRUE(gif.isAnimating());
    gif.GizleDurdur();
    EXPECT_FALSE(gif.isVisible());
    EXPECT_FALSE(gif.animate());
    EXPECT_FALSE(gif.isAnimating());

    // Another format only stores the flag.
    QImage img(8, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(gif.loadPicture(gridtest::pictureBytes(img, "PNG")));
    EXPECT_FALSE(gif.isGif());
    gif.setAnimate(true);
    EXPECT_TRUE(gif.animate());
    EXPECT_FALSE(gif.isAnimating());
    EXPECT_EQ(gif.pictureSize(), QSize(8, 4));

    // Bytes that are no picture leave the control empty; so do truncated ones.
    EXPECT_FALSE(gif.loadPicture(QByteArray("GIF89a but nothing after")));
    EXPECT_FALSE(gif.hasPicture());
    EXPECT_FALSE(gif.loadPicture(gridtest::pictureBytes(img, "JPG").left(40)));
    EXPECT_FALSE(gif.hasPicture());
    gif.show();
    EXPECT_FALSE(gif.grab().isNull());
}

TEST(GifResim, AnimatedGifChangesFrames)
{
    TGifResim gif;
    gif.resize(20, 20);
    gif.setScaledContents(true);
    ASSERT_TRUE(gif.loadPicture(gridtest::twoFrameGif()));
    gif.GosterAnim();
    const QColor first = gif.grab().toImage().pixelColor(10, 10);
    EXPECT_TRUE(waitUntil([&] { return gif.grab().toImage().pixelColor(10, 10) != first; }));
}

TEST(Marquee, ScrollsCyclicallyWithSpacing)
{
    Marquee m;
    m.resize(300, 40);
    EXPECT_EQ(m.cycleWidth(), 0);
    m.advance(10); // an empty band scrolls nothing
    EXPECT_EQ(m.offset(), 0);
    m.setSpacing(5);
    m.addText(u"Kampanya başladı"_s);
    m.addText(u"<b>Yeni</b> stoklar"_s, Marquee::Style::Html);
    m.addDrawnItem(40, [](QPainter &p, const QRect &r) { p.fillRect(r, Qt::green); });
    const int textWidth = m.fontMetrics().horizontalAdvance(u"Kampanya başladı"_s);
    EXPECT_GE(m.cycleWidth(), textWidth + 5 + 5 + 40 + 5);
    const int cycle = m.cycleWidth();
    m.advance(cycle - 3);
    m.advance(10);
    EXPECT_EQ(m.offset(), 7);
    EXPECT_EQ(m.plainText(), u"Kampanya başladı Yeni stoklar"_s);
    EXPECT_EQ(m.accessibleName(), m.plainText());
    m.start();
    EXPECT_TRUE(m.isActive());
    EXPECT_TRUE(waitUntil([&] { return m.offset() != 7; }));
    m.stop();
    m.show();
    EXPECT_FALSE(m.grab().isNull());
    m.clear();
    EXPECT_EQ(m.itemCount(), 0);
}

TEST(CurrencyBox, ShowsTheMaskAndReadsTypedNumbers)
{
    struct Case
    {
        QString mask;
        double value;
        QString shown;
    };
    const Case cases[] = {
        {u"#,###,##0.00"_s, 1234567.891, u"1.234.567,89"_s},
        {u"#,###,##0.00"_s, 0, u"0,00"_s},
        {u",0.00 TL;-,0.00 TL"_s, 200, u"200,00 TL"_s},
        {u",0.00 TL;-,0.00 TL"_s, -1500.5, u"-1.500,50 TL"_s},
    };
    CurrencyBox box;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask.toStdString());
        box.setDisplayMask(c.mask);
        box.setValue(c.value);
        EXPECT_EQ(box.text(), c.shown);
    }
    box.setDisplayMask(u"#,###,##0.00"_s);
    box.show();
    box.setFocus();
    box.selectAll();
    QTest::keyClicks(&box, u"180,5"_s);
    EXPECT_DOUBLE_EQ(box.value(), 180.5);
    QTest::keyClicks(&box, u"x"_s);
    EXPECT_DOUBLE_EQ(box.value(), 0); // unreadable counts as 0
    box.setReadOnly(true);
    box.setValue(5);
    box.clearFocus();
    EXPECT_EQ(box.text(), u"5,00"_s);
}

TEST(SpinAndDate, EnterIsReportedAndDaysAreWhole)
{
    SpinBox spin;
    spin.setRange(1, 1000);
    int enters = 0;
    QObject::connect(&spin, &SpinBox::enterPressed, &spin, [&] { ++enters; });
    spin.show();
    QTest::keyClick(&spin, Qt::Key_Return);
    EXPECT_EQ(enters, 1);
    DatePicker date;
    EXPECT_EQ(date.day(), QDate::currentDate());
    EXPECT_EQ(date.displayFormat(), u"dd.MM.yyyy"_s);
}

TEST(Look, ZirconAppliesAndFallsBackWithAMessage)
{
    RecordedBoxes boxes;
    QStyle *before = QApplication::style();
    Q_UNUSED(before);
    EXPECT_FALSE(applyZirconLook(u"NoSuchStyle"_s));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
    EXPECT_NE(dynamic_cast<TabPainterStyle *>(QApplication::style()), nullptr); // tabs still painted
    EXPECT_TRUE(applyZirconLook());
    EXPECT_NE(dynamic_cast<ZirconStyle *>(QApplication::style()), nullptr);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(3, 147, 208));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST(TabPainter, BadgeDrawnOnlyForCountsAboveZero)
{
    applyZirconLook();
    QTabWidget tabs;
    const QStringList captions = {u"3=Sepet"_s, u"0=Stok Listesi"_s, u"2,5=Bakiyeler"_s, u"Duyurular"_s};
    for (qsizetype i = 0; i < captions.size(); ++i)
        tabs.addTab(new QWidget, QString());
    for (int i = 0; i < captions.size(); ++i)
        setTabCaption(tabs.tabBar(), i, captions[i]);
    tabs.resize(700, 120);
    tabs.setCurrentIndex(3); // the selected tab carries an accent line of the badge's colour
    tabs.show();
    const QImage shot = tabs.grab().toImage();
    auto hasBadge = [&](int tab) {
        const QRect r = tabs.tabBar()->tabRect(tab).translated(tabs.tabBar()->mapTo(&tabs, QPoint(0, 0)));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - 3) < 40 && std::abs(c.green() - 147) < 40 && std::abs(c.blue() - 208) < 40)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasBadge(0));
    EXPECT_FALSE(hasBadge(1));
    EXPECT_FALSE(hasBadge(2));
    EXPECT_EQ(tabs.tabBar()->accessibleTabName(0), u"Sepet (3)"_s);
    EXPECT_EQ(tabs.tabBar()->accessibleTabName(2), u"Bakiyeler"_s);
}

TEST(ZirconLook, ATickedBoxLooksTicked)
{
    applyZirconLook();
    // The box's picture: how many of its pixels are the accent, white, and how dark the darkest is.
    struct Look
    {
        int accent = 0, white = 0;
    };
    auto look = [](bool checked, bool enabled) {
        QCheckBox box(u"Beni hatırla"_s);
        box.setChecked(checked);
        box.setEnabled(enabled);
        box.resize(box.sizeHint());
        const QImage img = box.grab().toImage();
        QStyleOptionButton opt;
        opt.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, &box);
        Look l;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - 3) < 30 && std::abs(c.green() - 147) < 30 && std::abs(c.blue() - 208) < 30)
                    ++l.accent;
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                    ++l.white;
            }
        l.accent = l.accent * 100 / std::max(1, indicator.width() * indicator.height());
        l.white = l.white * 100 / std::max(1, indicator.width() * indicator.height());
        return l;
    };
    const Look ticked = look(true, true), unticked = look(false, true), disabled = look(true, false);
    if (!qEnvironmentVariableIsEmpty("TARVIK_CHECK_PNG")) {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        for (const auto &[checked, enabled] : {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}}) {
            auto *b = new QCheckBox(u"Beni hatırla"_s, &row);
            b->setChecked(checked);
            b->setEnabled(enabled);
            layout->addWidget(b);
        }
        row.grab().save(qEnvironmentVariable("TARVIK_CHECK_PNG"));
    }
    EXPECT_GT(ticked.accent, 30);   // a filled box in the accent …
    EXPECT_GT(ticked.white, 5);     // … with a white tick on it
    EXPECT_EQ(unticked.accent, 0);  // unticked: a white box
    EXPECT_GT(unticked.white, 30);
    EXPECT_EQ(disabled.accent, 0);  // disabled: no accent, ticked or not
}

TEST(WrappingTabs, TabsFlowIntoRowsWithoutArrowsAndKeepTheirWidths)
{
    applyZirconLook();
    PageControl tabs;
    tabs.setTabMetrics(50, 120);
    tabs.setIconSize(QSize(32, 32));
    QPixmap icon(32, 32);
    icon.fill(Qt::darkGreen);
    const QStringList titles = {u"Stok Listesi"_s, u"Sepet"_s, u"Önceki Siparişler"_s, u"Cari Ekstre"_s,
                                u"Yeni Stoklar"_s, u"Kampanyalı Stoklar"_s, u"Duyurular"_s, u"Bakiyeler"_s};
    for (const QString &t : titles) {
        const int i = tabs.addTab(new QLabel(t), QIcon(icon), QString());
        setTabCaption(tabs.tabBar(), i, t);
    }
    WrappingTabBar *bar = tabs.wrappingBar();
    ASSERT_EQ(tabs.tabBar(), bar);
    auto rectsInside = [&] {
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRectAt(i);
            EXPECT_TRUE(bar->rect().contains(r)) << titles[i].toStdString();
            EXPECT_EQ(r.height(), 50);
            EXPECT_GE(r.width(), 120);
        }
    };

    tabs.resize(1366, 500);
    tabs.show();
    QApplication::processEvents();
    EXPECT_EQ(bar->rowCount(), 1);
    rectsInside();
    std::vector<QRect> wide;
    for (int i = 0; i < bar->count(); ++i)
        wide.push_back(bar->tabRectAt(i));

    tabs.resize(520, 500);
    QApplication::processEvents();
    EXPECT_GE(bar->rowCount(), 3);
    rectsInside();
    EXPECT_GE(bar->height(), bar->rowCount() * 50);
    EXPECT_GE(tabs.currentWidget()->mapTo(&tabs, QPoint(0, 0)).y(), bar->geometry().bottom()); // pages below the rows
    for (QToolButton *b : bar->findChildren<QToolButton *>())
        EXPECT_FALSE(b->isVisible()) << "a scroll arrow";

    // A click on a tab of a lower row selects it.
    const int last = bar->count() - 1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRectAt(last).center());
    EXPECT_EQ(tabs.currentIndex(), last);

    // Assistive technology sees each tab where it is painted, by its name, and can press it.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), bar->count());
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(titles[i].toStdString());
        QAccessibleInterface *tab = list->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), titles[i]);
        const QRect painted(bar->mapToGlobal(bar->tabRectAt(i).topLeft()), bar->tabRectAt(i).size());
        EXPECT_EQ(tab->rect(), painted);
        EXPECT_EQ(list->childAt(painted.center().x(), painted.center().y()), tab);
        EXPECT_EQ(list->indexOfChild(tab), i);
        EXPECT_EQ(tab->state().selected, i == last);
    }
    EXPECT_GT(list->child(last)->rect().top(), list->child(0)->rect().top()); // a lower row
    QAccessibleActionInterface *press = list->child(2)->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabs.currentIndex(), 2);
    tabs.setCurrentIndex(last);

    // Badges do not move tabs; each sits inside its tab, clear of the title and the icon.
    std::vector<int> widths;
    for (int i = 0; i < bar->count(); ++i)
        widths.push_back(bar->tabRectAt(i).width());
    const QStringList counted = {u"0=Stok Listesi"_s, u"12=Sepet"_s, u"Önceki Siparişler"_s, u"Cari Ekstre"_s,
                                 u"1500=Yeni Stoklar"_s, u"48=Kampanyalı Stoklar"_s, u"3=Duyurular"_s, u"2,5=Bakiyeler"_s};
    for (int i = 0; i < bar->count(); ++i)
        setTabCaption(bar, i, counted[i]);
    QApplication::processEvents();
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(counted[i].toStdString());
        EXPECT_EQ(bar->tabRectAt(i).width(), widths[static_cast<std::size_t>(i)]);
        const TabLabelLayout l = bar->labelLayout(i);
        EXPECT_TRUE(l.textArea.contains(l.title));
        if (!l.badgeText.isEmpty()) {
            EXPECT_TRUE(bar->tabRectAt(i).contains(l.badge));
            EXPECT_FALSE(l.badge.intersects(l.title));
            EXPECT_FALSE(l.badge.intersects(l.icon));
        }
    }
    EXPECT_EQ(bar->labelLayout(1).badgeText, u"(12)"_s);
    EXPECT_TRUE(bar->labelLayout(7).badgeText.isEmpty());
    EXPECT_EQ(bar->accessibleTabName(4), u"Yeni Stoklar (1500)"_s);

    // The selected tab of a lower row shows its badge whole: the picture has the badge's colour there.
    tabs.setCurrentIndex(1);
    const QImage shot = bar->grab().toImage();
    const QRect badge = bar->labelLayout(1).badge;
    int blue = 0;
    for (int y = badge.top(); y <= badge.bottom(); ++y)
        for (int x = badge.left(); x <= badge.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            blue += std::abs(c.red() - 3) < 60 && std::abs(c.green() - 147) < 60 && std::abs(c.blue() - 208) < 60;
        }
    EXPECT_GT(blue, 5);

    tabs.resize(1366, 500);
    QApplication::processEvents();
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_EQ(bar->tabRectAt(i), wide[static_cast<std::size_t>(i)]) << "same place as before the badges";
}

TEST(QtTexts, StandardDialogsSpeakTurkish)
{
    ASSERT_TRUE(installQtTurkish()) << "Qt's translations (qt6-translations-l10n) are missing";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), u"Kaydet"_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"İptal"_s);
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"), u"File &name:"_s);
}
