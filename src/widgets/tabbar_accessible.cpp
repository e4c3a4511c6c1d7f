#include "tabbar_accessible.h"

#include "gridlogic.h"
#include "look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace tarvik {

namespace {

class AccessibleTab final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    AccessibleTab(WrappingTabBar *bar, int index) : bar_(bar), index_(index) {}

    int index() const { return index_; }

    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return bar_ ? parent()->window() : nullptr; }
    QAccessibleInterface *parent() const override { return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = bar_->accessibleTabName(index_);
            return name.isEmpty() ? parseTabCaption(bar_->tabText(index_)).baslik : name;
        }
        case QAccessible::Description: return bar_->tabToolTip(index_);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = bar_->currentIndex() == index_;
        s.focused = s.selected && bar_->hasFocus();
        s.disabled = !bar_->isTabEnabled(index_);
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        return s;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = bar_->tabRectAt(index_);
        return r.isNull() ? QRect() : QRect(bar_->mapToGlobal(r.topLeft()), r.size());
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && bar_->isTabEnabled(index_))
            bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<WrappingTabBar> bar_;
    int index_;
};

class AccessibleTabBar final : public QAccessibleWidget
{
public:
    explicit AccessibleTabBar(WrappingTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~AccessibleTabBar() override
    {
        for (const auto &[index, id] : tabs_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        if (const auto it = tabs_.find(index); it != tabs_.end())
            return QAccessible::accessibleInterface(it->second);
        auto *tab = new AccessibleTab(bar(), index);
        tabs_[index] = QAccessible::registerAccessibleInterface(tab);
        return tab;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || child->role() != QAccessible::PageTab)
            return -1;
        for (const auto &[index, id] : tabs_) {
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const int index = bar()->tabIndexAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface *focusChild() const override { return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr; }

private:
    WrappingTabBar *bar() const { return static_cast<WrappingTabBar *>(object()); }
    mutable std::map<int, QAccessible::Id> tabs_;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *bar = qobject_cast<WrappingTabBar *>(object))
        return new AccessibleTabBar(bar);
    return nullptr;
}

} // namespace

void installWrappingTabBarAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace tarvik
